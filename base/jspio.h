#pragma once
// The record writer: lines of the form  name=value;  with "/" as the escape character.
//
//   JSPIO    the record format. It knows the syntax and writes through its output operations,
//            which a subclass supplies.
//   JSPPRY   the file-bound writer: sends the output operations to an open stream and indents.
//   MSGPROD  the producer facade: holds a record writer and forwards the record operations to it.
//
// Every operation returns 1, or 0 at the first output that fails; a failed record is left partial.
#include <cstddef>
#include <cstdio>

#include "base/zobj.h"

class JSPIO : public ZOBJ {
 public:
  static constexpr const char kClassName[] = "JSPIO";
  const char* ClassName() const override { return kClassName; }

  // Indentation, the name, "=", the value, ";", a line feed. Null texts are refused before anything
  // is written.
  virtual int WritePair(const char* name, const char* value);
  // The text with "/" before every "/" and every terminator character, then the terminator.
  virtual int WriteEscaped(const char* text, char terminator);

  // Output operations.
  virtual int WriteChar(char c) = 0;
  virtual int Write(const char* bytes, std::size_t n) = 0;
  virtual int Newline() = 0;
  // A negative step changes the level before the blanks are written, a positive one after.
  virtual int Indent(int step) = 0;
  // Whether each record starts with Indent(0) and ends with Newline().
  virtual bool IndentsEachLine() const = 0;
  virtual bool EndsEachRecord() const = 0;
};

class JSPPRY : public JSPIO {
 public:
  static constexpr const char kClassName[] = "JSPPRY";
  const char* ClassName() const override { return kClassName; }

  static JSPPRY* New(const char* file, int line) { return NewObject<JSPPRY>(file, line); }
  int Init();

  // The stream stays the caller's: it opens and closes it. Output without a stream fails.
  virtual void SetStream(std::FILE* stream) { stream_ = stream; }
  virtual void SetIndentEachLine(bool on) { indentEachLine_ = on; }
  virtual void SetEndEachRecord(bool on) { endEachRecord_ = on; }
  int Level() const { return level_; }

  int WriteChar(char c) override;
  int Write(const char* bytes, std::size_t n) override;
  int Newline() override { return WriteChar('\n'); }
  // Two blanks per level; the level never goes below 0.
  int Indent(int step) override;
  bool IndentsEachLine() const override { return indentEachLine_; }
  bool EndsEachRecord() const override { return endEachRecord_; }

 private:
  void Step(int step);

  std::FILE* stream_ = nullptr;
  int level_ = 0;
  bool indentEachLine_ = true;
  bool endEachRecord_ = true;
};

class MSGPROD : public ZOBJ {
 public:
  static constexpr const char kClassName[] = "MSGPROD";
  const char* ClassName() const override { return kClassName; }

  static MSGPROD* New(const char* file, int line) { return NewObject<MSGPROD>(file, line); }
  int Init();

  // The writer is not owned: Destroy leaves it to whoever created it.
  virtual void Bind(JSPIO* writer) { writer_ = writer; }
  // Forwarded unchanged; 0 while no writer is bound.
  virtual int WritePair(const char* name, const char* value);
  virtual int WriteEscaped(const char* text, char terminator);
  JSPIO* Writer() const { return writer_; }

 private:
  JSPIO* writer_ = nullptr;
};
