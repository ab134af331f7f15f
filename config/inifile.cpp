#include "config/inifile.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t kMaxLine = INIFILE::kLineSize - 1;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Blank, tab, line feed, vertical tab, form feed, carriage return.
bool IsWhite(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Judged without a locale, so a file means the same everywhere: bytes from 128 up are escaped.
bool IsPrintable(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

bool IsDecimal(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (IsDecimal(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const char* SkipBlanks(const char* p) {
  while (IsBlank(*p)) ++p;
  return p;
}

// Copies the first min(length, limit) bytes of text, terminated.
void CopyCut(char* dest, const char* text, std::size_t length, std::size_t limit) {
  const std::size_t n = length < limit ? length : limit;
  std::memcpy(dest, text, n);
  dest[n] = '\0';
}

// ---- reading

// Escapes of a backslash and a letter, as byte and letter; read and written alike.
constexpr char kLetterEscapes[][2] = {{'\a', 'a'}, {'\b', 'b'}, {'\t', 't'}, {'\n', 'n'},
                                      {'\v', 'v'}, {'\f', 'f'}, {'\r', 'r'}};

// "\?", "\\", "\"" and a backslash before any other character stand for that character.
char ByteOfLetter(char letter) {
  for (const auto& escape : kLetterEscapes)
    if (escape[1] == letter) return escape[0];
  return letter;
}

// What follows the backslash when c is written escaped by one character, or 0.
char EscapeLetter(unsigned char c) {
  for (const auto& escape : kLetterEscapes)
    if (static_cast<unsigned char>(escape[0]) == c) return escape[1];
  return c == '"' || c == '\\' ? static_cast<char>(c) : '\0';
}

// Decodes the escape after a backslash into byte; returns where the text goes on.
const char* DecodeEscape(const char* p, unsigned char& byte) {
  unsigned value = 0;
  if (*p >= '0' && *p <= '7') {
    value = static_cast<unsigned>(*p++ - '0');
    for (int i = 0; i < 2 && IsDecimal(*p); ++i) value = value * 8 + static_cast<unsigned>(*p++ - '0');
  } else if (*p == 'x') {
    ++p;
    for (int i = 0; i < 3 && HexValue(*p) >= 0; ++i)
      value = value * 16 + static_cast<unsigned>(HexValue(*p++));
  } else if (*p != '\0') {
    value = static_cast<unsigned char>(ByteOfLetter(*p++));
  }
  byte = static_cast<unsigned char>(value & 0xFF);
  return p;
}

// From after the opening quote up to the closing one or the line's end; a zero byte ends it too.
void TakeQuoted(const char* p, std::size_t limit, char* value) {
  std::size_t n = 0;
  while (*p != '\0' && *p != '"' && n < limit) {
    unsigned char byte = static_cast<unsigned char>(*p);
    p = byte == '\\' ? DecodeEscape(p + 1, byte) : p + 1;
    if (byte == 0) break;
    value[n++] = static_cast<char>(byte);
  }
  value[n] = '\0';
}

// Cut to the room first, then at the first ";", then trailing blanks and tabs go.
void TakeUnquoted(const char* text, std::size_t limit, char* value) {
  std::size_t length = strnlen(text, limit);
  if (const void* semicolon = std::memchr(text, ';', length))
    length = static_cast<std::size_t>(static_cast<const char*>(semicolon) - text);
  while (length > 0 && IsBlank(text[length - 1])) --length;
  CopyCut(value, text, length, limit);
}

void TakeKey(const char* start, const char* equals, std::size_t limit, char* key) {
  const char* end = equals;
  while (end > start && IsBlank(end[-1])) --end;
  CopyCut(key, start, static_cast<std::size_t>(end - start), limit);
}

void TakeValue(const char* text, std::size_t limit, char* value) {
  text = SkipBlanks(text);
  if (*text == '"') {
    TakeQuoted(text + 1, limit, value);
  } else {
    TakeUnquoted(text, limit, value);
  }
}

// ---- writing

// One line under construction; it stops taking bytes once the longest readable line is passed.
class LineText {
 public:
  void Add(const char* bytes, std::size_t n) {
    if (!fits_ || n > kMaxLine - length_) {
      fits_ = false;
      return;
    }
    std::memcpy(text_ + length_, bytes, n);
    length_ += n;
  }
  void Add(const char* text) { Add(text, std::strlen(text)); }
  void Add(char c) { Add(&c, 1); }
  bool Fits() const { return fits_; }
  const char* Text() const { return text_; }
  std::size_t Length() const { return length_; }

 private:
  char text_[kMaxLine];
  std::size_t length_ = 0;
  bool fits_ = true;
};

bool HoldsLineEnd(const char* text) { return std::strpbrk(text, "\r\n") != nullptr; }

// The reader cuts a plain value at ";" and drops blanks around it, so such values are quoted.
bool NeedsQuotes(const char* value, std::size_t length) {
  const auto first = static_cast<unsigned char>(value[0]);
  const auto last = static_cast<unsigned char>(value[length - 1]);
  if (IsWhite(first) || first == '"' || IsWhite(last)) return true;
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (!IsPrintable(c) || c == ';') return true;
  }
  return false;
}

// Always three octal digits: the reader takes at most three, so a following digit stays itself.
void AddQuotedByte(LineText& line, unsigned char c) {
  if (const char letter = EscapeLetter(c)) {
    const char escape[2] = {'\\', letter};
    line.Add(escape, sizeof escape);
  } else if (IsPrintable(c)) {
    line.Add(static_cast<char>(c));
  } else {
    const char octal[4] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                           static_cast<char>('0' + (c & 7))};
    line.Add(octal, sizeof octal);
  }
}

void AddValue(LineText& line, const char* value) {
  const std::size_t length = std::strlen(value);
  if (length == 0 || !NeedsQuotes(value, length)) {
    line.Add(value, length);
    return;
  }
  line.Add('"');
  for (std::size_t i = 0; i < length; ++i) AddQuotedByte(line, static_cast<unsigned char>(value[i]));
  line.Add('"');
}

}  // namespace

int INIFILE::Init() {
  file_ = ZVFILE::Create(__FILE__, __LINE__);
  section_[0] = '\0';
  headerBroken_ = false;
  return file_ != nullptr ? 1 : 0;
}

void INIFILE::Destroy() {
  DestroyAndClear(file_);
  ZOBJ::Destroy();
}

// A section left over from an earlier file must not claim the lines before the first header.
int INIFILE::OpenRead(const char* name) {
  section_[0] = '\0';
  headerBroken_ = false;
  return file_->Open(name, ZVFILE::kRead | ZVFILE::kText);
}

int INIFILE::OpenWrite(const char* name) {
  section_[0] = '\0';
  headerBroken_ = false;
  return file_->Open(name, ZVFILE::kWrite | ZVFILE::kText);
}

int INIFILE::Close() { return file_->Close(); }

bool INIFILE::Accepts(const char* filter) const {
  if (headerBroken_) return false;
  return filter != nullptr ? strcasecmp(filter, section_) == 0 : section_[0] != '\0';
}

// text follows the "["; returns whether the new section is accepted.
bool INIFILE::TakeHeader(const char* text, const char* filter) {
  const char* close = std::strchr(text, ']');
  headerBroken_ = close == nullptr;
  if (headerBroken_) {
    section_[0] = '\0';
    return false;
  }
  CopyCut(section_, text, static_cast<std::size_t>(close - text), kSectionSize - 1);
  return Accepts(filter);
}

int INIFILE::NextEntry(const char* filter, int room, char* key, char* value) {
  if (room < 1 || key == nullptr || value == nullptr) return 0;
  const auto limit = static_cast<std::size_t>(room - 1);
  key[0] = '\0';
  value[0] = '\0';
  bool accepted = Accepts(filter);
  char line[kLineSize];
  while (file_->ReadLine(line, sizeof line) > 0) {
    const char* start = SkipBlanks(line);
    if (*start == '\0' || *start == '#' || *start == ';') continue;
    if (*start == '[') {
      accepted = TakeHeader(start + 1, filter);
      continue;
    }
    const char* equals = std::strchr(start, '=');
    if (!accepted || equals == nullptr) continue;
    TakeKey(start, equals, limit, key);
    TakeValue(equals + 1, limit, value);
    return 1;
  }
  return 0;
}

int INIFILE::WriteLine(const char* text, std::size_t length, bool blankLineFirst) {
  if (blankLineFirst && file_->Newline() == 0) return 0;
  if (file_->Write(text, length) != length) return 0;
  return file_->Newline();
}

int INIFILE::WriteSection(const char* name) { return WriteSectionComment(name, nullptr); }

// Without a comment this is the plain header.
int INIFILE::WriteSectionComment(const char* name, const char* comment) {
  if (name == nullptr || HoldsLineEnd(name) || (comment != nullptr && HoldsLineEnd(comment))) return 0;
  LineText line;
  line.Add('[');
  line.Add(name);
  line.Add(']');
  if (comment != nullptr) {
    line.Add(" ; ");
    line.Add(comment);
  }
  return line.Fits() ? WriteLine(line.Text(), line.Length(), true) : 0;
}

int INIFILE::WriteText(const char* key, const char* value) {
  if (key == nullptr || HoldsLineEnd(key)) return 0;
  LineText line;
  line.Add(key);
  line.Add(" = ");
  AddValue(line, value != nullptr ? value : "");
  return line.Fits() ? WriteLine(line.Text(), line.Length(), false) : 0;
}

int INIFILE::WriteNumber(const char* key, long n) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%ld", n);
  return WriteText(key, digits);
}

int INIFILE::WriteChar(const char* key, char c) {
  const char text[2] = {c, '\0'};
  return WriteText(key, text);
}
