#pragma once
// DICT: a hashed dictionary with a fixed entry table. Keys are either zero-terminated texts of at most
// the key length, or binary keys of exactly the key length; each entry keeps its own copy of the key.
// Chains hang from the buckets; free entries are handed out round the table from the slot after the
// last one given, so as long as nothing is removed, walking the table gives the order of insertion.
// Not thread-safe: the owner serialises access.
#include <cstddef>
#include <cstdint>

#include "base/bascoll.h"

class DICT : public BASCOLL {
 public:
  static constexpr const char kClassName[] = "DICT";
  const char* ClassName() const override { return kClassName; }

  static constexpr int kTextKeys = 1;
  static constexpr int kBinaryKeys = 2;
  // Status of the last insertion.
  static constexpr int kSuccess = 1;
  static constexpr int kKeyPresent = 2;
  static constexpr int kNoFreeEntry = 3;
  static constexpr int kKeyTooLong = 4;  // also a null key

  struct Entry;

  // Creation fails for a key kind other than 1 or 2, or a key length, bucket count or capacity below 1.
  static DICT* New(const char* file, int line, int keyKind, int keyLength, int buckets, int capacity) {
    return NewObject<DICT>(file, line, keyKind, keyLength, buckets, capacity);
  }
  int Init(int keyKind, int keyLength, int buckets, int capacity);
  void Destroy() override;

  // Returns the status; a key already present keeps its payload.
  virtual int Insert(const void* key, void* payload);
  // 1 and the payload (when payload is not null) if the key is present, else 0.
  virtual int Lookup(const void* key, void** payload) const;
  // Takes the entry out: with a payload address the payload is handed to the caller, without one it
  // is treated by the ownership mode. 1 if the key was present, else 0.
  virtual int Remove(const void* key, void** payload = nullptr);
  virtual Entry* First() const;
  virtual Entry* Next(const Entry* entry) const;
  virtual bool IsEnd(const Entry* entry) const { return entry == nullptr; }
  virtual const void* Key(const Entry* entry) const;
  virtual void* Payload(const Entry* entry) const;

  int Status() const { return status_; }
  int KeyKind() const { return keyKind_; }

  void* FirstPosition() const override { return First(); }
  void* NextPosition(void* position) const override { return Next(static_cast<Entry*>(position)); }
  void* PayloadAt(void* position) const override { return Payload(static_cast<Entry*>(position)); }

  // ELF / PJW hash of n bytes, each taken as a signed byte.
  static std::uint32_t Hash(const void* bytes, std::size_t n);

 private:
  // Bytes of key that count (text without terminator); -1 for a null or too long key.
  int KeyBytes(const void* key) const;
  Entry** ChainOf(const void* key, int keyBytes) const;
  bool SameKey(const Entry* entry, const void* key, int keyBytes) const;
  // The link that points at the entry holding key, or at the chain's end when there is none.
  Entry** Find(const void* key, int keyBytes) const;
  Entry* FreeEntry();
  // The first used entry at or after slot, or null.
  Entry* UsedFrom(std::ptrdiff_t slot) const;

  int keyKind_ = kTextKeys;
  int keyLength_ = 0;
  int bucketCount_ = 0;
  int capacity_ = 0;
  int lastSlot_ = -1;
  Entry** buckets_ = nullptr;
  Entry* entries_ = nullptr;
  char* keyStore_ = nullptr;  // capacity_ keys of keyLength_ + 1 bytes
  int status_ = kSuccess;
};
