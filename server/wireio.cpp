/*
 * Reads and writes the fixed-column fields of wire messages and their 4-byte length prefixes.
 * FieldReader moves an offset through a message view. Each read method takes its width through
 * Take and checks the bytes. On a mismatch it puts the offset back to the field's start and
 * records the first failure, and from then on every later read returns false. FieldWriter appends
 * to a caller's vector, and FormatNumber fills the numeric columns for both Number and NumberAt.
 */
#include "server/wireio.h"

#include <cstdio>

namespace tarnserver {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool AllDigits(std::string_view text) {
  for (char c : text) {
    if (!IsDigit(c)) return false;
  }
  // An empty text is not a number, so a zero-width numeric field always fails.
  return !text.empty();
}

int64_t DigitsValue(std::string_view digits) {
  int64_t value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

int64_t PowerOfTen(size_t exponent) {
  int64_t power = 1;
  // The loop stops at 10^18, the largest power of ten an int64_t holds, so a wider field gets that
  // modulus.
  for (size_t i = 0; i < exponent && i < 18; ++i) power *= 10;
  return power;
}

}  // namespace

bool FieldReader::Fail(const char* field, const char* problem) {
  // Only the first failure is kept, so the text names where parsing first went wrong.
  if (error_.empty()) {
    char text[200];
    std::snprintf(text, sizeof text, "%s at offset %zu: %s", field, offset_, problem);
    error_ = text;
  }
  return false;
}

bool FieldReader::Take(size_t width, std::string_view* bytes, const char* field) {
  if (!Ok()) return false;
  // The check is two comparisons so that offset_ + width cannot wrap. An offset past the end,
  // which can happen after Limit narrows the message, also fails.
  if (message_.size() < offset_ || message_.size() - offset_ < width) return Fail(field, "message ends inside it");
  *bytes = message_.substr(offset_, width);
  offset_ += width;
  return true;
}

bool FieldReader::Literal(std::string_view expected, const char* field) {
  std::string_view bytes;
  size_t start = offset_;
  if (!Take(expected.size(), &bytes, field)) return false;
  if (bytes == expected) return true;
  // The offset goes back to the field's start, so the error text names where the field begins.
  offset_ = start;
  return Fail(field, "does not hold its fixed text");
}

bool FieldReader::Blanks(size_t width, const char* field) {
  std::string_view bytes;
  size_t start = offset_;
  if (!Take(width, &bytes, field)) return false;
  if (bytes.find_first_not_of(' ') == std::string_view::npos) return true;
  offset_ = start;
  return Fail(field, "is not blank");
}

bool FieldReader::Text(size_t width, std::string_view* value, const char* field) { return Take(width, value, field); }

bool FieldReader::OneOf(std::string_view allowed, char* value, const char* field) {
  std::string_view bytes;
  size_t start = offset_;
  if (!Take(1, &bytes, field)) return false;
  if (allowed.find(bytes[0]) != std::string_view::npos) {
    *value = bytes[0];
    return true;
  }
  offset_ = start;
  return Fail(field, "holds a character it may not");
}

bool FieldReader::Number(size_t width, int64_t* value, const char* field) {
  std::string_view bytes;
  size_t start = offset_;
  if (!Take(width, &bytes, field)) return false;
  if (AllDigits(bytes)) {
    *value = DigitsValue(bytes);
    return true;
  }
  // A minus sign needs at least one digit after it: "-5" in two columns is -5, while "-" alone or
  // " 5" fails.
  if (width > 1 && bytes[0] == '-' && AllDigits(bytes.substr(1))) {
    *value = -DigitsValue(bytes.substr(1));
    return true;
  }
  offset_ = start;
  return Fail(field, "is not a number");
}

bool FieldReader::OptionalNumber(size_t width, bool* present, int64_t* value, const char* field) {
  // An all-blank field counts as absent. If the reader has already failed, the blank test is
  // skipped and Number returns false, with *present set to true.
  if (Ok() && message_.size() >= offset_ + width &&
      message_.substr(offset_, width).find_first_not_of(' ') == std::string_view::npos) {
    offset_ += width;
    *present = false;
    *value = 0;
    return true;
  }
  *present = true;
  return Number(width, value, field);
}

bool FieldReader::Block(size_t digits, std::string_view* content, const char* field) {
  std::string_view lengthText;
  size_t start = offset_;
  if (!Take(digits, &lengthText, field)) return false;
  if (!AllDigits(lengthText)) {
    offset_ = start;
    return Fail(field, "has no length in digits");
  }
  int64_t length = DigitsValue(lengthText);
  // The length is compared with the bytes left after the length digits, so an over-long length
  // never reaches substr. For example, "0010" with 6 bytes left fails and resets the offset.
  if (static_cast<uint64_t>(length) > message_.size() - offset_) {
    offset_ = start;
    return Fail(field, "is longer than the message");
  }
  *content = message_.substr(offset_, static_cast<size_t>(length));
  offset_ += static_cast<size_t>(length);
  return true;
}

bool FieldReader::RecordBlock(std::string_view* data, const char* field) {
  std::string_view block;
  if (!Block(5, &block, field)) return false;
  // Example: a block holding "00000000003abc" has 14 bytes, and its first 11 digits read 3, which
  // equals 14 - 11, so data is "abc". These two failures leave the offset after the block, which
  // Block has already consumed.
  if (block.size() < 11 || !AllDigits(block.substr(0, 11))) return Fail(field, "holds no record length");
  if (static_cast<uint64_t>(DigitsValue(block.substr(0, 11))) != block.size() - 11) {
    return Fail(field, "has a record length that does not match the block");
  }
  *data = block.substr(11);
  return true;
}

bool FieldReader::AtEnd(const char* what) {
  if (!Ok()) return false;
  if (offset_ == message_.size()) return true;
  return Fail(what, "is followed by bytes that belong to no field");
}

void FormatNumber(int64_t value, size_t width, char* columns) {
  bool negative = value < 0;
  size_t digits = negative ? width - 1 : width;
  // Writing the magnitude as -(value + 1) + 1 avoids negating INT64_MIN, which has no positive
  // int64_t.
  uint64_t magnitude = negative ? static_cast<uint64_t>(-(value + 1)) + 1 : static_cast<uint64_t>(value);
  // Digits that do not fit the columns are dropped from the left: 12345 in width 3 writes "345",
  // and -7 in width 3 writes "-07".
  magnitude %= static_cast<uint64_t>(PowerOfTen(digits));
  for (size_t i = width; i > (negative ? 1u : 0u); --i) {
    columns[i - 1] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
  if (negative) columns[0] = '-';
}

void FieldWriter::Text(std::string_view value, size_t width) {
  // The value is cut to the width and blanks pad the rest, so exactly width columns are written.
  std::string_view cut = value.substr(0, width);
  Bytes(cut);
  Blanks(width - cut.size());
}

void FieldWriter::Number(int64_t value, size_t width) {
  size_t at = out_.size();
  out_.resize(at + width);
  FormatNumber(value, width, out_.data() + at);
}

// Overwrites columns already written, such as a length known only after the fields that follow it.
// The caller must keep offset + width within the buffer.
void FieldWriter::NumberAt(size_t offset, int64_t value, size_t width) {
  FormatNumber(value, width, out_.data() + offset);
}

void FieldWriter::Block(size_t digits, std::string_view content) {
  Number(static_cast<int64_t>(content.size()), digits);
  Bytes(content);
}

void FieldWriter::RecordBlock(std::string_view record) {
  // The outer 5-digit length also counts the 11 length digits. A 3-byte record gives "00014", then
  // "00000000003" and the record, the layout the reader's RecordBlock checks.
  Number(static_cast<int64_t>(record.size() + 11), 5);
  Block(11, record);
}

uint32_t ReadPrefix(const unsigned char* bytes) {
  // Big-endian: the bytes 00 00 01 02 read as 258, and WritePrefix writes them back in the same
  // order.
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]};
}

void WritePrefix(uint32_t length, char* bytes) {
  bytes[0] = static_cast<char>(length >> 24);
  bytes[1] = static_cast<char>(length >> 16);
  bytes[2] = static_cast<char>(length >> 8);
  bytes[3] = static_cast<char>(length);
}

}  // namespace tarnserver
