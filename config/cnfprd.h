#pragma once
// The reader of the older CNF configuration files. A file holds products ("[NAME]" headers), a
// product holds groups (each started by an item NAME="..."), a group holds items NAME="value".
// CNFPRD reads one product of one file into memory at creation; CNFGRP is one of its groups.
//
// File syntax, read character by character: ";" starts a comment up to the end of the line, even
// inside quotes. Header and item names lose their blanks and tabs and are upper-cased; values are
// kept exactly as they stand between double quotes, and line ends between or inside the parts of
// an item are dropped. An unquoted value runs to the end of the line (trailing blanks dropped).
// Items before the first NAME of the product belong to the group with the empty name.
//
// Not thread-safe: one owner at a time.
#include "base/dict.h"
#include "base/zobj.h"

class ZVFILE;

class CNFGRP : public ZOBJ {
 public:
  static constexpr const char kClassName[] = "CNFGRP";
  static constexpr int kNameMax = 32;        // group and item names are kept to this
  static constexpr int kValueOutSize = 65;   // GetItem's out text: 64 characters and the terminator
  static constexpr int kCapacity = 100;      // items per group

  static CNFGRP* New(const char* file, int line, const char* name) {
    return NewObject<CNFGRP>(file, line, name);
  }
  // A null name makes creation fail; a longer name is cut to kNameMax.
  int Init(const char* name);

  const char* ClassName() const override { return kClassName; }
  // Frees the item dictionary and with it every value.
  void Destroy() override;
  // Stores a copy of value; an item of the same name is replaced and its old value freed. 0 for a
  // null argument, a name over kNameMax, no memory, or a full group (the old value then stays).
  virtual int SetItem(const char* name, const char* value);
  // 1 and the value cut to 64 characters; 0 and an empty text when the item is not there.
  virtual int GetItem(const char* name, char* value) const;
  virtual const char* Name() const { return name_; }

 private:
  char name_[kNameMax + 1] = {};
  DICT* items_ = nullptr;  // owns a pool copy of each value
};

class CNFPRD : public ZOBJ {
 public:
  static constexpr const char kClassName[] = "CNFPRD";
  static constexpr const char kModuleTag[] = "CNFPRD";
  static constexpr int kProductMax = 31;  // product and item names read from a file
  static constexpr int kValueMax = 63;    // values read from a file
  static constexpr int kPathMax = 4095;   // the longest path a file can be found under
  static constexpr int kCapacity = 100;   // groups per product
  static constexpr int kKeyLength = 33;
  static constexpr int kBuckets = 100;

  // Finds fileName in the current directory, then in each directory of PATH (a name holding a '/'
  // is taken as it stands), and reads the product given in upper case. Null when the file or the
  // product is not found; the reasons are reported through the message call.
  static CNFPRD* New(const char* file, int line, const char* product, const char* fileName, int trace) {
    return NewObject<CNFPRD>(file, line, product, fileName, trace);
  }
  int Init(const char* product, const char* fileName, int trace);

  const char* ClassName() const override { return kClassName; }
  // Destroys the group dictionary and with it every group.
  void Destroy() override;
  virtual const char* GetPath() const { return path_; }
  // Creates a group and enters it; 0 when the name is taken, the product is full or memory fails.
  virtual int AddGroup(const char* name, CNFGRP** group);
  // Exact name lookup; the empty name finds the group of items before the first NAME.
  virtual int GetGroup(const char* name, CNFGRP** group) const;
  // The groups in the order they were read, for a First/Next walk; GroupOf turns a payload of it
  // into its group.
  virtual const DICT* Groups() const { return groups_; }

  static CNFGRP* GroupOf(void* payload) { return static_cast<CNFGRP*>(static_cast<ZOBJ*>(payload)); }

 private:
  // Opens the first hit of the search into file and records its path; 0 when there is none.
  int Find(const char* fileName, ZVFILE* file);
  int TryOpen(const char* directory, const char* fileName, ZVFILE* file);
  // Reads the whole stream; 1 when the product was found.
  int Read(ZVFILE* file);

  friend class CnfScanner;
  char product_[kProductMax + 1] = {};
  char path_[kPathMax + 1] = {};
  DICT* groups_ = nullptr;  // destroys its groups
  int trace_ = 0;
};
