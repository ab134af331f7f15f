/*
 * Implements STRZ, a growable terminated text with a fixed width and alignment for output into
 * fixed fields, plus static helpers for numbers, padding, comparison and wildcard matching. Text
 * starts in the inline buffer and moves to a MEMCLS block once it outgrows kInlineCapacity. Every
 * assign and append goes through Splice, which keeps length_ and the terminator right. Width and
 * alignment only affect CopyFixed and CopyFixedTerminated. Init must run first, since it points
 * text_ at the inline buffer.
 */
#include "base/strz.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

int Sign(int difference) { return (difference > 0) - (difference < 0); }

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// Right-aligns n in exactly width characters filled with fill. A zero fill puts the sign first
// (as "%0*ld" does), a blank fill just before the digits.
int FillNumber(char* buffer, long n, int width, char fill) {
  if (buffer == nullptr || width < 0) return 0;
  char digits[STRZ::kNumberTextSize];
  const int count = std::snprintf(digits, sizeof digits, "%ld", n);
  const int negative = n < 0 ? 1 : 0;
  const int digitCount = count - negative;
  // Example: n = -42, width 5 gives count 3, digitCount 2, room 4, shown 2; a '0' fill yields
  // "-0042", a blank fill "  -42". n = 12345 in width 3 keeps the low digits "345" and returns 0.
  const int room = std::max(width - negative, 0);
  const int shown = std::min(digitCount, room);
  std::memset(buffer, fill, static_cast<std::size_t>(width));
  std::memcpy(buffer + width - shown, digits + count - shown, static_cast<std::size_t>(shown));
  if (negative && width > 0) buffer[fill == '0' ? 0 : width - shown - 1] = '-';
  return digitCount <= room ? 1 : 0;
}

}  // namespace

int STRZ::Init(int width) {
  if (width < 0) return 0;
  text_ = inline_;
  inline_[0] = '\0';
  capacity_ = kInlineCapacity;
  length_ = 0;
  alignment_ = kAlignLeft;
  width_ = width;
  return 1;
}

void STRZ::Destroy() {
  ReleaseHeap();
  ZOBJ::Destroy();
}

void STRZ::ReleaseHeap() {
  if (text_ != inline_) MEMCLS::Free(text_, __FILE__, __LINE__);
  text_ = inline_;
  inline_[0] = '\0';
  capacity_ = kInlineCapacity;
  length_ = 0;
}

int STRZ::Splice(int keep, const char* bytes, std::int64_t n) {
  // needed counts the terminator. Growing copies the kept prefix, then the new bytes, into a fresh
  // block; within capacity, memmove lets bytes point into text_ itself, so appending a string to
  // itself works either way.
  const std::int64_t needed = keep + n + 1;
  if (needed > capacity_) {
    // The pool refuses anything near the int range, so the casts below stay exact.
    auto* block = static_cast<char*>(MEMCLS::Allocate(needed, __FILE__, __LINE__));
    if (block == nullptr) return 0;
    std::memcpy(block, text_, static_cast<std::size_t>(keep));
    if (n > 0) std::memcpy(block + keep, bytes, static_cast<std::size_t>(n));
    // The old block is freed only after both copies, because bytes may point into it.
    if (text_ != inline_) MEMCLS::Free(text_, __FILE__, __LINE__);
    text_ = block;
    capacity_ = static_cast<int>(needed);
  } else {
    if (n > 0) std::memmove(text_ + keep, bytes, static_cast<std::size_t>(n));
  }
  length_ = static_cast<int>(keep + n);
  text_[length_] = '\0';
  return 1;
}

int STRZ::Assign(const char* text) { return text == nullptr ? 0 : Splice(0, text, std::strlen(text)); }

int STRZ::Append(const char* text) { return text == nullptr ? 0 : Splice(length_, text, std::strlen(text)); }

int STRZ::AssignChar(char c) { return Splice(0, &c, 1); }

int STRZ::AppendChar(char c) { return Splice(length_, &c, 1); }

int STRZ::Assign(const STRZ& other) { return Splice(0, other.text_, other.length_); }

int STRZ::Append(const STRZ& other) { return Splice(length_, other.text_, other.length_); }

int STRZ::AssignN(const char* bytes, int n) {
  if (n < 0 || (bytes == nullptr && n > 0)) return 0;
  return Splice(0, bytes, n);
}

int STRZ::Compare(const STRZ& other) const { return Compare(other.text_); }

// A null text compares as the empty string; the result is reduced to -1, 0 or 1.
int STRZ::Compare(const char* text) const { return Sign(std::strcmp(text_, text != nullptr ? text : "")); }

int STRZ::CompareN(const char* text, int n) const {
  // A non-positive n compares nothing and reports equal.
  if (n <= 0) return 0;
  return Sign(std::strncmp(text_, text != nullptr ? text : "", static_cast<std::size_t>(n)));
}

int STRZ::CopyFixed(char* buffer) const {
  if (buffer == nullptr) return 0;
  // Text longer than width_ is cut to its first width_ characters, and the rest is filled with
  // blanks on the side alignment_ picks: "ab" in width 5 right-aligned gives "   ab". No
  // terminator is written, so buffer needs width_ bytes.
  const int shown = std::min(length_, width_);
  const int pad = width_ - shown;
  const int start = alignment_ == kAlignRight ? pad : 0;
  std::memset(buffer, ' ', static_cast<std::size_t>(width_));
  std::memcpy(buffer + start, text_, static_cast<std::size_t>(shown));
  return 1;
}

int STRZ::CopyFixedTerminated(char* buffer, int size) const {
  if (buffer == nullptr || size <= 0) return 0;
  // size must leave one byte beyond width_ for the terminator; a smaller buffer gets an empty
  // string and 0.
  if (size <= width_) {
    buffer[0] = '\0';
    return 0;
  }
  CopyFixed(buffer);
  buffer[width_] = '\0';
  return 1;
}

int STRZ::SetWidth(int n) {
  if (n < 0) return 0;
  width_ = n;
  return 1;
}

int STRZ::SetWidthAndAlign(int n, int alignment) {
  if (n < 0 || (alignment != kAlignLeft && alignment != kAlignRight)) return 0;
  width_ = n;
  alignment_ = alignment;
  return 1;
}

void STRZ::TrimRight() {
  while (length_ > 0 && text_[length_ - 1] == ' ') --length_;
  text_[length_] = '\0';
}

int STRZ::AppendNumber(long n) {
  char digits[kNumberTextSize];
  NumberToText(digits, n);
  return Append(digits);
}

int STRZ::CompareNoCase(const char* a, const char* b) {
  if (a == nullptr) a = "";
  if (b == nullptr) b = "";
  for (;; ++a, ++b) {
    const unsigned char left = static_cast<unsigned char>(Upper(*a));
    const unsigned char right = static_cast<unsigned char>(Upper(*b));
    // Upper-cases both characters and returns their difference as unsigned chars, so the sign
    // orders like strcmp over the upper-cased texts; it stops at the first terminator.
    if (left != right || left == '\0') return left - right;
  }
}

int STRZ::NumberToText(char* buffer, long n) {
  if (buffer == nullptr) return 0;
  std::snprintf(buffer, kNumberTextSize, "%ld", n);
  return 1;
}

int STRZ::NumberZeroFilled(char* buffer, long n, int width) {
  const int fits = FillNumber(buffer, n, width, '0');
  // Unlike NumberFixed, these terminate at width, so the buffer needs width + 1 bytes.
  if (buffer != nullptr && width >= 0) buffer[width] = '\0';
  return fits;
}

int STRZ::NumberBlankFilled(char* buffer, long n, int width) {
  const int fits = FillNumber(buffer, n, width, ' ');
  if (buffer != nullptr && width >= 0) buffer[width] = '\0';
  return fits;
}

// Writes exactly width bytes with no terminator.
int STRZ::NumberFixed(char* buffer, long n, int width) { return FillNumber(buffer, n, width, '0'); }

int STRZ::CopyBlankPadded(char* dest, const char* text, int width) {
  if (dest == nullptr || width < 0) return 0;
  // strnlen stops at width, so text need not be terminated within width; the rest of dest is
  // blanks and no terminator follows.
  const std::size_t copied = text != nullptr ? strnlen(text, static_cast<std::size_t>(width)) : 0;
  if (copied > 0) std::memcpy(dest, text, copied);
  std::memset(dest + copied, ' ', static_cast<std::size_t>(width) - copied);
  return 1;
}

int STRZ::FormatCut(char* buffer, const char* text, int n) {
  if (buffer == nullptr || n < 0) return 0;
  // Copies at most n bytes and then terminates, so buffer needs n + 1 bytes.
  const std::size_t copied = text != nullptr ? strnlen(text, static_cast<std::size_t>(n)) : 0;
  if (copied > 0) std::memcpy(buffer, text, copied);
  buffer[copied] = '\0';
  return 1;
}

// Walks text and pattern once, remembering only the latest "*": when a later step fails, that star
// takes one more character and the rest is tried again. This tries every position after the star,
// first to last, as backtracking would, but in time bounded by the product of the two lengths.
int STRZ::Match(const char* text, const char* pattern, int exact) {
  // Returns 0 for a match and 1 otherwise; a null text or pattern counts as no match.
  if (text == nullptr || pattern == nullptr) return 1;
  // The pattern ends at its first blank; anything after that blank is ignored.
  const std::size_t patternEnd = std::strcspn(pattern, " ");
  std::size_t p = 0, t = 0, starP = 0, starT = 0;
  bool haveStar = false;
  while (text[t] != '\0') {
    // '*' records where to resume; '%' matches any one character; when exact is zero, characters
    // are compared after toupper.
    if (p < patternEnd && pattern[p] == '*') {
      haveStar = true;
      starP = ++p;
      starT = t;
    } else if (p < patternEnd &&
               (pattern[p] == '%' || pattern[p] == text[t] || (!exact && Upper(pattern[p]) == Upper(text[t])))) {
      ++p;
      ++t;
    } else if (haveStar) {
      // Example: pattern "a*c" against "abcc": 'a' matches, the star is noted, 'b' fails so the
      // star takes it, 'c' matches, then text is left with the pattern used up, so the star takes
      // that 'c' too and the final 'c' matches, giving 0.
      p = starP;
      t = ++starT;
    } else {
      return 1;
    }
  }
  while (p < patternEnd && pattern[p] == '*') ++p;
  return p == patternEnd ? 0 : 1;
}
