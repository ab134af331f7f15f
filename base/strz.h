#pragma once
// STRZ: the growable text of the system, with a display width and an alignment for the fixed-width
// columns of traces, dumps and request fields; plus class-level helpers on plain zero-terminated texts.
//
// Short texts live in the inline buffer. A longer one moves to a block of the tracked memory pool of
// exactly length + 1 bytes; the inline buffer is never released. When that block cannot be had the
// operation returns 0 and the string keeps its old content. Not thread-safe: one owner at a time.
#include <cstdint>

#include "base/zobj.h"

class STRZ : public ZOBJ {
 public:
  static constexpr const char kClassName[] = "STRZ";
  static constexpr int kInlineCapacity = 101;  // 100 characters and the terminator
  static constexpr int kAlignLeft = -1;
  static constexpr int kAlignRight = 1;
  // Room NumberToText needs: "-9223372036854775808" and the terminator.
  static constexpr int kNumberTextSize = 21;

  STRZ() noexcept : text_(inline_) { inline_[0] = '\0'; }

  // A negative width makes creation fail.
  static STRZ* New(const char* file, int line, int width = 0) { return NewObject<STRZ>(file, line, width); }
  int Init(int width = 0);

  const char* ClassName() const override { return kClassName; }
  void Destroy() override;

  virtual int Length() const { return length_; }
  // A null text is refused (0) and changes nothing.
  virtual int Assign(const char* text);
  virtual int Append(const char* text);
  virtual int AssignChar(char c);
  virtual int AppendChar(char c);
  virtual int Assign(const STRZ& other);
  virtual int Append(const STRZ& other);
  // Takes exactly n bytes (NULs included) and terminates them.
  virtual int AssignN(const char* bytes, int n);
  // Byte order, -1/0/1; a null text compares as empty.
  virtual int Compare(const STRZ& other) const;
  virtual int Compare(const char* text) const;
  virtual int CompareN(const char* text, int n) const;
  // Writes exactly Width() bytes: the text placed by the alignment and padded with blanks, a longer
  // text cut to its first Width() characters. Not terminated.
  virtual int CopyFixed(char* buffer) const;
  // The same and a terminator; returns 0 (and an empty text) when size cannot hold Width() + 1.
  virtual int CopyFixedTerminated(char* buffer, int size) const;
  virtual void AlignRight() { alignment_ = kAlignRight; }
  virtual void AlignLeft() { alignment_ = kAlignLeft; }
  // A negative width, or an alignment other than kAlignLeft/kAlignRight, is ignored (0).
  virtual int SetWidth(int n);
  virtual int SetWidthAndAlign(int n, int alignment);
  virtual void TrimRight();
  virtual int AppendNumber(long n);

  const char* Text() const { return text_; }
  int Width() const { return width_; }
  int Alignment() const { return alignment_; }
  bool IsInline() const { return text_ == inline_; }

  // 0 when equal, otherwise the difference of the first differing upper-cased characters.
  static int CompareNoCase(const char* a, const char* b);
  // Signed decimal, terminated; buffer holds kNumberTextSize bytes.
  static int NumberToText(char* buffer, long n);
  // Exactly width characters right-aligned: zero fill puts "-" first, blank fill puts it before the
  // digits. A number that does not fit keeps its lowest digits and the result is 0.
  static int NumberZeroFilled(char* buffer, long n, int width);   // terminated
  static int NumberBlankFilled(char* buffer, long n, int width);  // terminated
  static int NumberFixed(char* buffer, long n, int width);        // zero fill, not terminated
  // At most width characters of text, then blanks up to width; not terminated.
  static int CopyBlankPadded(char* dest, const char* text, int width);
  // At most n characters of text, terminated (buffer holds n + 1 bytes).
  static int FormatCut(char* buffer, const char* text, int n);
  // Wildcard match: 0 on a match, 1 otherwise. "*" any run, "%" one character, a blank or the end of
  // the pattern only the end of the text; letters ignore case unless exact is non-zero.
  static int Match(const char* text, const char* pattern, int exact);

 private:
  // Makes the text its first keep characters followed by n bytes, which may lie in the text itself.
  int Splice(int keep, const char* bytes, std::int64_t n);
  void ReleaseHeap();

  char* text_;
  char inline_[kInlineCapacity];
  int capacity_ = kInlineCapacity;
  int length_ = 0;
  int alignment_ = kAlignLeft;
  int width_ = 0;
};
