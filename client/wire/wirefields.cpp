/*
 * Encodes and decodes the fixed-width fields of the wire format. FieldsLength measures and
 * validates a Field array without writing, and WriteFields then writes each field in turn,
 * advancing by its width. Callers must check the measured length against their buffer first,
 * because WriteFields does no bounds check. On the read side, ReadNumber parses a blank-led signed
 * decimal column, and ReadBlock uses it to bound a length-prefixed block inside a message.
 */
#include "client/wire/wirefields.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/passcode.h"
#include "base/strz.h"
#include "tarncl.h"

namespace wire {

void WriteNumber(char* dest, std::int64_t value, int width) { STRZ::NumberFixed(dest, value, width); }

void WriteText(char* dest, const char* text, int width) { STRZ::CopyBlankPadded(dest, text, width); }

void WritePassword(char* dest, const char* password) {
  WriteText(dest, reinterpret_cast<const char*>(PASSCODE::Scramble(password)), kPasswordWidth);
}

std::int64_t ReadNumber(const char* field, int width) {
  const int n = std::min(width, kMaxNumberWidth);
  // Parsing skips leading blanks, takes one optional sign and stops at the first non-digit: "
  // -42" gives -42, "12a45" gives 12 and an all-blank field gives 0.
  int i = 0;
  while (i < n && field[i] == ' ') ++i;
  const bool negative = i < n && field[i] == '-';
  if (i < n && (field[i] == '-' || field[i] == '+')) ++i;
  // 19 digits fit an unsigned 64-bit value; only the conversion to signed can overflow.
  std::uint64_t magnitude = 0;
  for (; i < n && field[i] >= '0' && field[i] <= '9'; ++i) magnitude = magnitude * 10 + (field[i] - '0');
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // Values beyond the int64 range saturate to its maximum or minimum.
  if (!negative) return static_cast<std::int64_t>(std::min(magnitude, kMax));
  if (magnitude > kMax) return std::numeric_limits<std::int64_t>::min();
  return -static_cast<std::int64_t>(magnitude);
}

std::int64_t ReadNumber(const char* message, Span column) { return ReadNumber(message + column.offset, column.length); }

int ReadBlock(const char* message, std::int64_t offset, std::int64_t end, int lengthWidth, Span* content) {
  // Refuses when the length field itself would run past end.
  if (offset < 0 || offset + lengthWidth > end) return 0;
  const std::int64_t n = ReadNumber(message + offset, lengthWidth);
  const std::int64_t start = offset + lengthWidth;
  // The content must lie wholly before end: with end 50, offset 40 and width 5, lengths 0 to 5 are
  // accepted.
  if (n < 0 || n > end - start) return 0;
  content->offset = static_cast<std::int32_t>(start);
  content->length = static_cast<std::int32_t>(n);
  return 1;
}

std::int64_t FieldsLength(std::span<const Field> fields) {
  std::int64_t total = 0;
  for (const Field& field : fields) {
    // The first bad field in order decides the error; a zero-width Bytes field may have null
    // bytes, which lets absent optional records be sent.
    if (field.width < 0) return -TARN_RC_INVLEN;
    if (field.kind == Field::Kind::kBytes && field.width > 0 && field.bytes == nullptr) return -TARN_RC_NODATA;
    // Any one message is at most kMaxMessageLength long, so a larger sum needs no exact value.
    constexpr std::int64_t kBeyond = std::int64_t{kMaxMessageLength} + 1;
    total = std::min(total + std::min(field.width, kBeyond), kBeyond);
  }
  return total;
}

char* WriteFields(char* dest, std::span<const Field> fields) {
  for (const Field& field : fields) {
    const auto n = static_cast<std::size_t>(field.width);
    switch (field.kind) {
      case Field::Kind::kLiteral:
        std::memcpy(dest, field.bytes, n);
        break;
      case Field::Kind::kBlanks:
        std::memset(dest, ' ', n);
        break;
      case Field::Kind::kText:
        WriteText(dest, field.bytes, static_cast<int>(field.width));
        break;
      case Field::Kind::kNumber:
        WriteNumber(dest, field.value, static_cast<int>(field.width));
        break;
      case Field::Kind::kPassword:
        WritePassword(dest, field.bytes);
        break;
      case Field::Kind::kBytes:
        // memmove allows the source and destination to overlap, and equal pointers mean the data
        // already lies in place, as with START's authentication data.
        if (n > 0 && dest != field.bytes) std::memmove(dest, field.bytes, n);
        break;
      case Field::Kind::kInPlace:
        break;
    }
    // Every kind, InPlace included, advances by its width, so skipped columns keep their place and
    // later fields land after them.
    dest += n;
  }
  return dest;
}

}  // namespace wire
