/*
 * Writes name=value; records: WritePair escapes each text through WriteEscaped and sends the bytes
 * to the abstract output operations. JSPPRY carries those out on a caller's stream with a clamped
 * indentation level, and MSGPROD forwards the record calls to its bound writer.
 */
#include "base/jspio.h"

#include <climits>
#include <cstring>

int JSPIO::WritePair(const char* name, const char* value) {
  if (name == nullptr || value == nullptr) return 0;
  if (IndentsEachLine() && !Indent(0)) return 0;
  if (!WriteEscaped(name, '=') || !WriteEscaped(value, ';')) return 0;
  return EndsEachRecord() ? Newline() : 1;
}

int JSPIO::WriteEscaped(const char* text, char terminator) {
  if (text == nullptr) return 0;
  // With ';' as terminator, "a;b/c" is written as a/;b//c; .
  const char escapedChars[] = {'/', terminator, '\0'};
  for (;;) {
    const std::size_t run = std::strcspn(text, escapedChars);
    if (run > 0 && !Write(text, run)) return 0;
    text += run;
    // The terminator goes out unescaped only here, at the end.
    if (*text == '\0') return WriteChar(terminator);
    if (!WriteChar('/') || !WriteChar(*text)) return 0;
    ++text;
  }
}

int JSPPRY::Init() {
  stream_ = nullptr;
  level_ = 0;
  indentEachLine_ = true;
  endEachRecord_ = true;
  return 1;
}

int JSPPRY::WriteChar(char c) { return stream_ != nullptr && std::fputc(c, stream_) != EOF ? 1 : 0; }

int JSPPRY::Write(const char* bytes, std::size_t n) {
  if (stream_ == nullptr) return 0;
  return n == 0 || std::fwrite(bytes, 1, n, stream_) == n ? 1 : 0;
}

void JSPPRY::Step(int step) {
  const long long level = static_cast<long long>(level_) + step;
  // Summed in long long and clamped to 0 to INT_MAX, so no step overflows or goes below 0.
  level_ = level < 0 ? 0 : level > INT_MAX ? INT_MAX : static_cast<int>(level);
}

int JSPPRY::Indent(int step) {
  if (step < 0) Step(step);
  for (int level = 0; level < level_; ++level) {
    if (!Write("  ", 2)) return 0;
  }
  if (step > 0) Step(step);
  return 1;
}

int MSGPROD::Init() {
  writer_ = nullptr;
  return 1;
}

int MSGPROD::WritePair(const char* name, const char* value) {
  return writer_ != nullptr ? writer_->WritePair(name, value) : 0;
}

int MSGPROD::WriteEscaped(const char* text, char terminator) {
  return writer_ != nullptr ? writer_->WriteEscaped(text, terminator) : 0;
}
