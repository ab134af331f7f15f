#pragma once
// Field conventions shared by every message exchanged with the server: fixed-width decimal numbers,
// blank-padded text, the scrambled password, and blocks (a decimal length followed by that many bytes).
//
// A message layout is written as an array of Field values, in column order, and emitted in two steps:
// FieldsLength measures it (so that a builder can refuse before it writes anything), WriteFields
// writes it. Nothing here allocates, keeps state, or knows about sockets.
#include <cstdint>
#include <span>

namespace wire {

// The total length of a message is a 5-digit field, so no message can be longer than this.
inline constexpr std::int32_t kMaxMessageLength = 99999;
// A number is read from at most this many characters.
inline constexpr int kMaxNumberWidth = 19;
inline constexpr int kPasswordWidth = 16;
// Records (conversation data, distribution records): an 11-digit length, then the bytes.
inline constexpr int kRecordLengthWidth = 11;
inline constexpr int kDataBlockLengthWidth = 5;
inline constexpr int kExtensionLengthWidth = 4;

// A part of a message: offset from the start of the message and length in bytes. A fixed column of a
// layout is one too: its offset and its width.
struct Span {
  std::int32_t offset = 0;
  std::int32_t length = 0;

  constexpr std::int32_t End() const { return offset + length; }
};

// Right-aligned, zero-filled decimal in exactly width characters; a negative value is "-" and
// width - 1 digits; a value too large keeps its lowest digits.
void WriteNumber(char* dest, std::int64_t value, int width);
// The text up to width characters or its first NUL, then blanks to width; null writes blanks.
void WriteText(char* dest, const char* text, int width);
// The 16 scrambled bytes of the password, cut at the first zero byte they hold and blank-filled to
// 16, as the server expects them; a null password writes blanks.
void WritePassword(char* dest, const char* password);
// Reads a number field of width characters (at most kMaxNumberWidth are looked at): leading blanks,
// an optional sign, then digits up to the first other character. Blanks read as 0; a value beyond
// the 64-bit range is held at the range's end.
std::int64_t ReadNumber(const char* field, int width);
// The number field in the given column of message.
std::int64_t ReadNumber(const char* message, Span column);

// Reads the block that starts at offset in message: a length of lengthWidth digits, then that many
// bytes. 1 with *content set when the length field and the bytes lie inside [offset, end) and the
// length is not negative; otherwise 0.
int ReadBlock(const char* message, std::int64_t offset, std::int64_t end, int lengthWidth, Span* content);

struct Field {
  enum class Kind : std::uint8_t { kLiteral, kBlanks, kText, kNumber, kPassword, kBytes, kInPlace };

  Kind kind = Kind::kBlanks;
  const char* bytes = nullptr;  // literal, text, password or data bytes
  std::int64_t value = 0;       // number
  std::int64_t width = 0;       // bytes the field occupies

  // A constant of the layout, written as it stands ("CSCONS", "0000", "N").
  static constexpr Field Literal(const char* text) {
    std::int64_t n = 0;
    while (text[n] != '\0') ++n;
    return {Kind::kLiteral, text, 0, n};
  }
  static constexpr Field Blanks(std::int64_t n) { return {Kind::kBlanks, nullptr, 0, n}; }
  static constexpr Field Text(const char* text, int width) { return {Kind::kText, text, 0, width}; }
  static constexpr Field Number(std::int64_t value, int width) { return {Kind::kNumber, nullptr, value, width}; }
  static constexpr Field Password(const char* password) { return {Kind::kPassword, password, 0, kPasswordWidth}; }
  // n bytes copied from data; data may already be the destination (the copy is then skipped).
  static constexpr Field Bytes(const void* data, std::int64_t n) {
    return {Kind::kBytes, static_cast<const char*>(data), 0, n};
  }
  // n bytes that the caller has already put in place: counted, never written.
  static constexpr Field InPlace(std::int64_t n) { return {Kind::kInPlace, nullptr, 0, n}; }
};

// The number of bytes the fields occupy; -TARN_RC_INVLEN when a width is negative, -TARN_RC_NODATA
// when a field of bytes has none to give.
std::int64_t FieldsLength(std::span<const Field> fields);
// Writes fields whose FieldsLength was not negative, from dest on; returns the end of what it wrote.
char* WriteFields(char* dest, std::span<const Field> fields);

}  // namespace wire
