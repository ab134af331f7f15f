#pragma once
// INIFILE: reads and writes the line-oriented settings file.
//
//   [SECTION]             a header; the text between the brackets, cut to 63 characters
//   Key = value ; note    an entry; the value ends at ";" and loses trailing blanks
//   Key = "  quoted\t"    a quoted value keeps every byte, with C-style backslash escapes
//   # or ; comment
//
// A physical line longer than 1023 characters reads as several lines, so the writer refuses to
// write any line longer than that (and keys, names and comments holding a line end): otherwise
// the tail of a value could read back as an entry of its own.
//
// Quoted values written here use \" \\ \a \b \t \n \v \f \r and exactly three octal digits
// (\ooo) for every other byte outside 0x20-0x7E, so every value of bytes 1 to 255 reads back
// unchanged through NextEntry.
//
// Owns its file object. One thread at a time.
#include <cstddef>

#include "base/zobj.h"
#include "base/zvfile.h"

class INIFILE : public ZOBJ {
 public:
  static constexpr const char kClassName[] = "INIFILE";
  static constexpr int kSectionSize = 64;         // 63 characters and the terminator
  static constexpr std::size_t kLineSize = 1024;  // 1023 characters and the terminator

  static INIFILE* New(const char* file, int line) { return NewObject<INIFILE>(file, line); }
  int Init();

  const char* ClassName() const override { return kClassName; }
  // Closes and destroys the file object.
  void Destroy() override;

  // Both close an open file first and start with no current section. 1, or 0 when the file
  // cannot be opened.
  virtual int OpenRead(const char* name);
  // Created when missing, emptied when present.
  virtual int OpenWrite(const char* name);
  // Delivers the next entry of an accepted section: with a filter, the section whose name equals
  // it without regard to case; without one (null), any named section. Key and value are each cut
  // to room - 1 characters. 1 when an entry was delivered; 0 at the end of the file, when no file
  // is open, and when room is below 1 or a buffer is null (nothing read then).
  virtual int NextEntry(const char* filter, int room, char* key, char* value);
  // The writers return 1, or 0 when the file refused a byte or the text would not read back as
  // one line (then nothing is written).
  virtual int WriteSection(const char* name);
  virtual int WriteSectionComment(const char* name, const char* comment);
  // An empty or null value writes "key = " alone.
  virtual int WriteText(const char* key, const char* value);
  virtual int WriteNumber(const char* key, long n);
  // Writes the character as a one-character text, so a blank, ";" or a control reads back too.
  virtual int WriteChar(const char* key, char c);
  // 0 when bytes still buffered could not be written.
  virtual int Close();

  // The section of the last header read, empty before the first one.
  const char* Section() const { return section_; }

 private:
  bool Accepts(const char* filter) const;
  bool TakeHeader(const char* text, const char* filter);
  int WriteLine(const char* text, std::size_t length, bool blankLineFirst);

  ZVFILE* file_ = nullptr;
  char section_[kSectionSize] = {};
  // A "[" without "]" was read: nothing is accepted until the next good header.
  bool headerBroken_ = false;
};
