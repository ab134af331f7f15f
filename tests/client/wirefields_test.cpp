/*
 * Checks the fixed-width field helpers of the wire format: zero-filled signed numbers,
 * blank-padded text, the scrambled password field, and finding a length-prefixed block inside a
 * message. Each writer gets a buffer filled with '#', so the test also shows exactly how many
 * bytes it writes.
 */
#include "client/wire/wirefields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

TEST(WireNumberField, WritesZeroFilledSignedAndKeepsLowestDigits) {
  struct Case {
    std::int64_t value;
    int width;
    const char* expected;
  } cases[] = {
      {123, 5, "00123"},     {0, 5, "00000"},       {99999, 5, "99999"},
      {-1, 9, "-00000001"},  {123456, 5, "23456"},  {-123456, 5, "-3456"},
      {31536000, 9, "031536000"},
  };
  // A negative value keeps its sign in the first column, so -1 in width 9 reads "-00000001"; a
  // value too large keeps its lowest digits, so 123456 in width 5 gives "23456" and -123456 gives
  // "-3456".
  for (const Case& c : cases) {
    // One '#' past the width shows the writer stops at width bytes.
    std::string field(static_cast<std::size_t>(c.width) + 1, '#');
    wire::WriteNumber(field.data(), c.value, c.width);
    EXPECT_EQ(field, std::string(c.expected) + "#") << c.value;
  }
}

TEST(WireNumberField, ReadsBlanksSignDigitsAndStopsAtOtherCharacters) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* field;
    int width;
    std::int64_t expected;
  } cases[] = {
      {"00123", 5, 123},
      {"  -42", 5, -42},
      {"+0007", 5, 7},
      {"     ", 5, 0},
      {"-    ", 5, 0},
      {"12 34", 5, 12},
      {"0012x", 5, 12},
      {"00123", 3, 1},  // only the width is looked at
      {"9223372036854775807", 19, kMax},
      {"9999999999999999999", 19, kMax},  // beyond the range: held at its end
      {"-999999999999999999", 19, -999999999999999999},
      {"00000000000000000019", 20, 1},  // never more than 19 characters
  };
  // Reading skips leading blanks, takes one sign and stops at the first other character; values
  // past the int64 range stay at its maximum, and at most 19 characters are read, so the
  // 20-character case reads "0000000000000000001", which is 1.
  for (const Case& c : cases) EXPECT_EQ(wire::ReadNumber(c.field, c.width), c.expected) << c.field;
}

TEST(WireTextField, CopiesUpToWidthOrNulThenBlanks) {
  struct Case {
    const char* text;
    int width;
    std::string expected;
  } cases[] = {
      {"AB", 5, "AB   "},
      {"ABCDEFGHIJ", 8, "ABCDEFGH"},
      {nullptr, 4, "    "},
      {"", 3, "   "},
  };
  for (const Case& c : cases) {
    std::string field(static_cast<std::size_t>(c.width), '#');
    wire::WriteText(field.data(), c.text, c.width);
    EXPECT_EQ(field, c.expected);
  }
  // A NUL inside the width ends the copy, and the rest of the field is filled with blanks.
  const char withNul[] = {'A', '\0', 'B'};
  std::string field(3, '#');
  wire::WriteText(field.data(), withNul, 3);
  EXPECT_EQ(field, "A  ");
}

// Scrambled bytes from an RC4 implementation outside this project, under the key "qelMortu".
TEST(WirePasswordField, HoldsTheScrambledBytesCutAtTheFirstZeroByte) {
  std::string field(16, '#');
  wire::WritePassword(field.data(), "secret");
  EXPECT_EQ(field, std::string("\xc3\x95\x4f\xc6\x2a\x81\xc2\x4a\xd8\xd1\x9a\x1c\x29\x46\xf0\x17", 16));

  // "pw,d" scrambles to c0 87 00 d0 ...: the field keeps the two bytes before the zero.
  wire::WritePassword(field.data(), "pw,d");
  EXPECT_EQ(field, std::string("\xc0\x87", 2) + std::string(14, ' '));

  // A null password blanks the whole 16-byte field.
  wire::WritePassword(field.data(), nullptr);
  EXPECT_EQ(field, std::string(16, ' '));
}

TEST(WireBlock, IsReadOnlyWhenLengthAndBytesLieBeforeTheEnd) {
  const std::string message = "xx0003abcyy";
  wire::Span content;
  // The block's 4-digit length field starts at offset 2 and the message is taken to end at 9, so
  // the content starts at 2 + 4 = 6 and runs for 3 bytes, ending exactly at 9.
  ASSERT_EQ(wire::ReadBlock(message.data(), 2, 9, 4, &content), 1);
  EXPECT_EQ(content.offset, 6);
  EXPECT_EQ(content.length, 3);
  EXPECT_EQ(wire::ReadBlock(message.data(), 2, 8, 4, &content), 0);  // bytes past the end
  EXPECT_EQ(wire::ReadBlock(message.data(), 2, 5, 4, &content), 0);  // length field past the end
  const std::string negative = "-001a";
  // A length field holding a negative number is refused.
  EXPECT_EQ(wire::ReadBlock(negative.data(), 0, 5, 4, &content), 0);
}

}  // namespace
