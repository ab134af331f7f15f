/*
 * Exercises STRZ, a string that keeps short text inline and moves longer text into a MEMCLS pool
 * block, and its static helpers for fixed-width copies, number fields, case-blind comparison and
 * wildcard matching. Objects come either from STRZ::New or as plain values set up with Init, and
 * both kinds end with Destroy; the fixture's block count catches any object that does not. Most
 * methods answer 1 on success and 0 on refusal.
 */
#include "base/strz.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

// Every test must hand back all the pool blocks it took.
struct StrzTest : ::testing::Test {
  void SetUp() override { blocksBefore = MEMCLS::BlockCount(); }
  void TearDown() override { EXPECT_EQ(MEMCLS::BlockCount(), blocksBefore); }
  std::int32_t blocksBefore = 0;
};

TEST_F(StrzTest, GrowsFromInlineToExactHeapBlockAndKeepsIt) {
  STRZ* s = STRZ::New(__FILE__, __LINE__);
  ASSERT_NE(s, nullptr);
  const std::string hundred(100, 'a');
  ASSERT_EQ(s->Assign(hundred.c_str()), 1);
  EXPECT_TRUE(s->IsInline());
  const std::int32_t bytesBefore = MEMCLS::BytesInUse();
  ASSERT_EQ(s->AppendChar('b'), 1);
  EXPECT_FALSE(s->IsInline());
  // Measured from after the 100-character Assign: 101 characters plus the terminator are 102
  // bytes, so the heap block is sized to the text and not rounded up.
  EXPECT_EQ(MEMCLS::BytesInUse() - bytesBefore, 102);
  EXPECT_EQ(std::string(s->Text()), hundred + "b");
  EXPECT_EQ(s->Length(), 101);
  // A shorter text stays in the heap block, which is still the right size for it.
  ASSERT_EQ(s->Assign("short"), 1);
  EXPECT_FALSE(s->IsInline());
  EXPECT_STREQ(s->Text(), "short");
  s->Destroy();
}

TEST_F(StrzTest, CreationRefusesANegativeWidth) {
  EXPECT_EQ(STRZ::New(__FILE__, __LINE__, -1), nullptr);
  STRZ embedded;
  // A refused Init leaves the object usable; Init(7) then starts it empty and left-aligned.
  EXPECT_EQ(embedded.Init(-3), 0);
  EXPECT_EQ(embedded.Init(7), 1);
  EXPECT_EQ(embedded.Width(), 7);
  EXPECT_EQ(embedded.Alignment(), STRZ::kAlignLeft);
  EXPECT_EQ(embedded.Length(), 0);
  embedded.Destroy();
}

TEST_F(StrzTest, FailedGrowthKeepsTheOldContent) {
  STRZ s;
  s.Init();
  const std::string tooBig(MEMCLS::kMaxRequest, 'x');  // with its terminator one byte over the limit
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(s.Assign("keep"), 1);
  EXPECT_EQ(s.AssignN(tooBig.data(), static_cast<int>(tooBig.size())), 0);
  EXPECT_STREQ(s.Text(), "keep");
  const std::string longer(150, 'y');
  ASSERT_EQ(s.Assign(longer.c_str()), 1);
  // Now the content sits in a heap block, and a refused append keeps both it and its length of
  // 150.
  EXPECT_EQ(s.Append(tooBig.c_str()), 0);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::string(s.Text()), longer);
  EXPECT_EQ(s.Length(), 150);
  s.Destroy();
}

TEST_F(StrzTest, AppendingItsOwnTextSurvivesTheMove) {
  STRZ s;
  s.Init();
  const std::string sixty(60, 'q');
  s.Assign((sixty + "XYZ").c_str());
  ASSERT_EQ(s.Append(s), 1);  // 126 characters: moves to the heap while reading the inline text
  EXPECT_EQ(std::string(s.Text()), sixty + "XYZ" + sixty + "XYZ");
  // Offset 60 lies inside the block being replaced: 66 characters (XYZ, sixty q, XYZ) are added to
  // 126, giving 192.
  ASSERT_EQ(s.Append(s.Text() + 60), 1);  // reads the heap block that is being replaced
  EXPECT_EQ(std::string(s.Text()), sixty + "XYZ" + sixty + "XYZ" + "XYZ" + sixty + "XYZ");
  // From offset 63 the source is 129 characters long and overlaps the destination, which starts at
  // offset 0.
  ASSERT_EQ(s.Assign(s.Text() + 63), 1);  // overlapping move inside the block
  EXPECT_EQ(std::string(s.Text()), sixty + "XYZXYZ" + sixty + "XYZ");
  s.Destroy();
}

TEST_F(StrzTest, AssignAppendAndNumbers) {
  STRZ s, other;
  s.Init();
  other.Init();
  // The count is taken as given, so the embedded NUL is kept; the 6-byte memcmp also checks the
  // terminator after the fifth byte.
  EXPECT_EQ(s.AssignN("ab\0cd", 5), 1);
  EXPECT_EQ(s.Length(), 5);
  EXPECT_EQ(std::memcmp(s.Text(), "ab\0cd", 6), 0);
  // A negative count and a null text are both refused, and the 5-byte content stays.
  EXPECT_EQ(s.AssignN("zz", -1), 0);
  EXPECT_EQ(s.Assign(nullptr), 0);
  EXPECT_EQ(s.Length(), 5);
  s.AssignChar('x');
  s.Append("-");
  s.AppendNumber(-42);
  s.AppendChar('/');
  s.AppendNumber(LONG_MIN);
  other.Assign(s);
  other.Append(s);
  EXPECT_STREQ(s.Text(), "x--42/-9223372036854775808");
  EXPECT_STREQ(other.Text(), "x--42/-9223372036854775808x--42/-9223372036854775808");
  s.Assign("ab \t  ");
  // Only blanks are trimmed, so the tab stops the trim.
  s.TrimRight();
  EXPECT_STREQ(s.Text(), "ab \t");
  s.Assign("   ");
  s.TrimRight();
  EXPECT_EQ(s.Length(), 0);
  s.Destroy();
  other.Destroy();
}

TEST_F(StrzTest, CompareIsByteOrderAsSign) {
  STRZ s;
  s.Init();
  s.Assign("abc");
  struct Case {
    const char* other;
    int expected;
  };
  // Compare answers only -1, 0 or 1 and orders bytes as unsigned, so "\xe9" sorts above "abc";
  // "ABC" sorts below it, and a null text sorts below everything.
  for (const Case& c : {Case{"abc", 0}, Case{"abd", -1}, Case{"ab", 1}, Case{"abcd", -1}, Case{"\xe9", -1},
                        Case{"ABC", 1}, Case{nullptr, 1}}) {
    EXPECT_EQ(s.Compare(c.other), c.expected) << (c.other ? c.other : "null");
  }
  EXPECT_EQ(s.CompareN("abzz", 2), 0);
  EXPECT_EQ(s.CompareN("abzz", 3), -1);
  STRZ high;
  high.Init();
  high.Assign("\xe9");
  EXPECT_EQ(high.Compare(s), 1);  // bytes above 127 sort after ASCII
  s.Destroy();
  high.Destroy();
}

TEST_F(StrzTest, CopyFixedPlacesCutsAndPads) {
  struct Case {
    const char* text;
    int width;
    int alignment;
    const char* expected;
  };
  // CopyFixed writes exactly width bytes and no terminator; a short text is padded according to
  // its alignment, and a long one keeps its first width bytes under either alignment.
  const Case cases[] = {
      {"abc", 5, STRZ::kAlignLeft, "abc  "},     {"abc", 5, STRZ::kAlignRight, "  abc"},
      {"abcdefg", 5, STRZ::kAlignLeft, "abcde"}, {"abcdefg", 5, STRZ::kAlignRight, "abcde"},
      {"", 3, STRZ::kAlignRight, "   "},         {"abc", 0, STRZ::kAlignLeft, ""},
  };
  for (const Case& c : cases) {
    STRZ s;
    s.Init(c.width);
    s.Assign(c.text);
    if (c.alignment == STRZ::kAlignRight) s.AlignRight();
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    ASSERT_EQ(s.CopyFixed(buffer), 1);
    EXPECT_EQ(std::string(buffer, c.width), c.expected) << c.text << " " << c.width;
    EXPECT_EQ(buffer[c.width], '#') << "wrote past the width";
    ASSERT_EQ(s.CopyFixedTerminated(buffer, c.width + 1), 1);
    EXPECT_STREQ(buffer, c.expected);
    s.Destroy();
  }
}

TEST_F(StrzTest, WidthAndAlignmentSetters) {
  STRZ s;
  s.Init(4);
  s.Assign("ab");
  // Refused setters change nothing: 0 is not an alignment, and a negative width also stops a valid
  // alignment from being applied.
  EXPECT_EQ(s.SetWidth(-1), 0);
  EXPECT_EQ(s.Width(), 4);
  EXPECT_EQ(s.SetWidthAndAlign(3, 0), 0);
  EXPECT_EQ(s.SetWidthAndAlign(-2, STRZ::kAlignRight), 0);
  EXPECT_EQ(s.Alignment(), STRZ::kAlignLeft);
  ASSERT_EQ(s.SetWidthAndAlign(3, STRZ::kAlignRight), 1);
  char buffer[4] = "###";
  // There is no room for 3 characters plus a terminator; the call fails but still leaves an empty
  // string.
  EXPECT_EQ(s.CopyFixedTerminated(buffer, 3), 0);  // no room for the terminator
  EXPECT_STREQ(buffer, "");
  char fits[4];
  ASSERT_EQ(s.CopyFixedTerminated(fits, 4), 1);
  EXPECT_STREQ(fits, " ab");
  s.AlignLeft();
  s.CopyFixedTerminated(fits, 4);
  EXPECT_STREQ(fits, "ab ");
  s.Destroy();
}

TEST(StrzHelpers, CompareNoCase) {
  // The result is the difference of the upper-cased bytes, not just a sign: "abc" against "ab"
  // gives 'C' minus the terminator, and "" against "x" gives -'X'.
  EXPECT_EQ(STRZ::CompareNoCase("Tarn Srv", "tARN sRV"), 0);
  EXPECT_EQ(STRZ::CompareNoCase("a", "b"), 'A' - 'B');
  EXPECT_EQ(STRZ::CompareNoCase("abc", "ab"), 'C');
  EXPECT_EQ(STRZ::CompareNoCase("", "x"), -'X');
  EXPECT_EQ(STRZ::CompareNoCase(nullptr, ""), 0);
}

TEST(StrzHelpers, NumbersFillExactlyTheWidth) {
  using Fill = int (*)(char*, long, int);
  struct Case {
    Fill fill;
    long n;
    int width;
    const char* expected;
    int result;
  };
  // Each filler writes exactly width characters and a terminator. A number that does not fit
  // returns 0 but keeps its sign and its lowest digits: 123456 in 3 gives "456", -123 in 3 gives
  // "-23", and -7 in 1 gives only "-".
  const Case cases[] = {
      {STRZ::NumberZeroFilled, -42, 5, "-0042", 1}, {STRZ::NumberZeroFilled, 42, 5, "00042", 1},
      {STRZ::NumberZeroFilled, 0, 1, "0", 1},       {STRZ::NumberBlankFilled, -42, 5, "  -42", 1},
      {STRZ::NumberBlankFilled, 7, 3, "  7", 1},    {STRZ::NumberZeroFilled, 123456, 3, "456", 0},
      {STRZ::NumberBlankFilled, -123, 3, "-23", 0}, {STRZ::NumberZeroFilled, -7, 1, "-", 0},
      {STRZ::NumberZeroFilled, 5, 0, "", 0},
  };
  for (const Case& c : cases) {
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(c.fill(buffer, c.n, c.width), c.result) << c.n << " in " << c.width;
    EXPECT_STREQ(buffer, c.expected) << c.n << " in " << c.width;
  }
  char field[8];
  std::memset(field, '#', sizeof field);
  // NumberFixed writes 6 digits and no terminator, so the seventh byte keeps its '#'.
  EXPECT_EQ(STRZ::NumberFixed(field, 31, 6), 1);
  EXPECT_EQ(std::string(field, 7), "000031#");
  EXPECT_EQ(STRZ::NumberFixed(field, 1, -1), 0);
  char text[STRZ::kNumberTextSize];
  STRZ::NumberToText(text, LONG_MIN);
  EXPECT_STREQ(text, "-9223372036854775808");
}

TEST(StrzHelpers, BlankPaddedAndCutCopies) {
  char field[8];
  std::memset(field, '#', sizeof field);
  STRZ::CopyBlankPadded(field, "ab", 5);
  EXPECT_EQ(std::string(field, 6), "ab   #");
  STRZ::CopyBlankPadded(field, "abcdefg", 5);
  EXPECT_EQ(std::string(field, 6), "abcde#");
  STRZ::CopyBlankPadded(field, nullptr, 3);
  // No terminator is written, and a null source gives blanks, so only the first three bytes
  // change.
  EXPECT_EQ(std::string(field, 4), "   d");
  char cut[8];
  STRZ::FormatCut(cut, "abcdef", 3);
  EXPECT_STREQ(cut, "abc");
  STRZ::FormatCut(cut, "ab", 5);
  EXPECT_STREQ(cut, "ab");
  EXPECT_EQ(STRZ::FormatCut(cut, "ab", -1), 0);
}

TEST(StrzHelpers, MatchWildcards) {
  struct Case {
    const char* text;
    const char* pattern;
    int exact;
    int expected;  // 0 is a match
  };
  // Match answers 0 for a match. '*' takes any run, including an empty one, and '%' takes exactly
  // one character. The pattern ends at its first blank, so "AB" matches "AB CD" but "AB CD" itself
  // does not. An exact value of 0 ignores case.
  const Case cases[] = {
      {"AB", "A*B", 1, 0},     {"AxyzB", "A*B", 1, 0},   {"AxBxB", "A*B", 1, 0},     {"AxBx", "A*B", 1, 1},
      {"xAB", "A*B", 1, 1},    {"ABC", "A%C", 1, 0},     {"ABBC", "A%C", 1, 1},      {"AC", "A%C", 1, 1},
      {"abc", "ABC", 0, 0},    {"abc", "ABC", 1, 1},     {"anything", "*", 1, 0},    {"", "*", 1, 0},
      {"", "", 1, 0},          {"x", "", 1, 1},          {"", "%", 1, 1},            {"AB", "AB CD", 1, 0},
      {"AB CD", "AB CD", 1, 1}, {"ABC", "A* ", 1, 0},    {"a*b", "a*b", 1, 0},       {"xyaazb", "*a*b", 1, 0},
      {"TARNSRV1", "tarn*%", 0, 0}, {"TARN", "tarn*%", 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(STRZ::Match(c.text, c.pattern, c.exact), c.expected) << c.text << " / " << c.pattern;
  }
  EXPECT_EQ(STRZ::Match(nullptr, "*", 0), 1);
}

TEST(StrzHelpers, MatchManyStarsOnALongTextEnds) {
  // The first pattern can fail only at its final 'b', after ten stars have spread over 20000
  // characters; both calls must return.
  const std::string text(20000, 'a');
  EXPECT_EQ(STRZ::Match(text.c_str(), "*a*a*a*a*a*a*a*a*a*a*b", 1), 1);
  EXPECT_EQ(STRZ::Match(text.c_str(), "*a*a*a*a*a*a*a*a*a*a", 1), 0);
}

}  // namespace
