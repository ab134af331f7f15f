#pragma once
// Fixed-column fields of the wire messages, read and written by the server's own code.
//
// FieldReader walks a received message from left to right and checks every field strictly: numbers
// are all digits or a minus sign and digits, literal columns hold exactly their text, blocks have
// their length in digits and fit the message. The first failure stops the reader and keeps a text
// that names the field and its offset. FieldWriter appends fields to a caller's buffer, which keeps
// its capacity from message to message.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnserver {

class FieldReader {
 public:
  explicit FieldReader(std::string_view message, size_t offset = 0) : message_(message), offset_(offset) {}

  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }
  size_t Offset() const { return offset_; }
  // Narrows the message to its first `end` bytes (the body before a trailer).
  void Limit(size_t end) { message_ = message_.substr(0, end); }

  bool Literal(std::string_view expected, const char* field);
  bool Blanks(size_t width, const char* field);
  bool Text(size_t width, std::string_view* value, const char* field);
  // One character that must be one of `allowed`.
  bool OneOf(std::string_view allowed, char* value, const char* field);
  bool Number(size_t width, int64_t* value, const char* field);
  // A number, or a field of blanks (then *present is false).
  bool OptionalNumber(size_t width, bool* present, int64_t* value, const char* field);
  // A length of `digits` digits followed by that many bytes.
  bool Block(size_t digits, std::string_view* content, const char* field);
  // A 5-digit data block that holds exactly one record: an 11-digit length and that many bytes.
  bool RecordBlock(std::string_view* data, const char* field);
  bool AtEnd(const char* what);
  // Records a failure found by the caller about the field at the current offset.
  bool Fail(const char* field, const char* problem);

 private:
  bool Take(size_t width, std::string_view* bytes, const char* field);

  std::string_view message_;
  size_t offset_;
  std::string error_;
};

class FieldWriter {
 public:
  explicit FieldWriter(std::vector<char>& out) : out_(out) {}

  size_t Size() const { return out_.size(); }
  void Bytes(std::string_view bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
  void Char(char c) { out_.push_back(c); }
  void Blanks(size_t width) { out_.insert(out_.end(), width, ' '); }
  // The value cut to the width, then blanks to fill it.
  void Text(std::string_view value, size_t width);
  void Number(int64_t value, size_t width);
  // Overwrites `width` columns at `offset` with a number.
  void NumberAt(size_t offset, int64_t value, size_t width);
  void Block(size_t digits, std::string_view content);
  // A 5-digit data block that holds one record: an 11-digit length and the record.
  void RecordBlock(std::string_view record);

 private:
  std::vector<char>& out_;
};

// The w columns of a number: digits, zero-filled; a negative value is a minus sign and w-1 digits.
void FormatNumber(int64_t value, size_t width, char* columns);
// Reads a 4-byte big-endian length prefix.
uint32_t ReadPrefix(const unsigned char* bytes);
void WritePrefix(uint32_t length, char* bytes);

}  // namespace tarnserver
