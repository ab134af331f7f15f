/*
 * Checks DATTIM, which holds an instant as a day number counted from 1901-01-01 plus milliseconds
 * into that day, with day 72684 at time 0 standing for infinity. The tests convert to and from
 * calendar fields, two text forms and offset local text, do arithmetic by seconds, milliseconds,
 * days and durations, and compare and order instants. A recurring rule is that every conversion or
 * arithmetic step that fails returns 0 and leaves the object exactly as it was, which the tests
 * check by starting from the marker instant day 5, 6 ms.
 */
#include "base/dattim.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Formats into a buffer sized by the class's own constant and returns the result as a string.
std::string Text(const DATTIM& instant) {
  char buffer[DATTIM::kTextSize];
  instant.FormatText(buffer, sizeof buffer);
  return buffer;
}

std::string Compact(const DATTIM& instant) {
  char buffer[DATTIM::kCompactSize];
  instant.FormatCompact(buffer, sizeof buffer);
  return buffer;
}

// An instant at a given day and time of day.
class At : public DATTIM {
 public:
  // Lets a test build an instant from a day and milliseconds in one expression, so it can be const
  // or sit inside a case table.
  At(std::int32_t days, std::int32_t milliseconds) { Set(days, milliseconds); }
};

void ExpectAt(const DATTIM& instant, std::int32_t days, std::int32_t milliseconds) {
  std::int32_t d = 0, ms = 0;
  instant.Get(&d, &ms);
  EXPECT_EQ(d, days);
  EXPECT_EQ(ms, milliseconds);
}

TEST(DateTime, NewObjectIsInfinityAndIsFreed) {
  const std::int32_t blocks = MEMCLS::BlockCount();
  DATTIM* instant = DATTIM::New(__FILE__, __LINE__);
  ASSERT_NE(instant, nullptr);
  EXPECT_STREQ(instant->ClassName(), "DATTIM");
  EXPECT_TRUE(instant->IsInfinity());
  EXPECT_EQ(Compact(*instant), "(Infinity)");
  EXPECT_EQ(Text(*instant), "(Infinity)");
  ExpectAt(*instant, 72684, 0);
  instant->Destroy();
  EXPECT_EQ(MEMCLS::BlockCount(), blocks);
}

// A day number counts from 1901-01-01 as day 0: the three years 1901 to 1903 make 1095 days, so
// 1904-02-29 is 1095 + 31 + 28 = 1154, and 1905-01-01 is 1095 + 366 = 1461; 10:11:12.123 is
// 36000000 + 660000 + 12123 = 36672123 ms.
TEST(DateTime, FromBrokenDownAcceptsTheRangeAndRefusesTheRest) {
  const struct {
    CalendarTime calendar;
    bool accepted;
    std::int32_t days, milliseconds;
  } cases[] = {
      {{1901, 1, 1, 0, 0, 0, 0}, true, 0, 0},
      {{2099, 12, 31, 23, 59, 59, 999}, true, 72683, 86399999},
      {{2003, 9, 17, 10, 11, 12, 123}, true, 37514, 36672123},
      {{1904, 2, 29, 0, 0, 0, 0}, true, 1154, 0},
      {{1904, 3, 1, 0, 0, 0, 0}, true, 1155, 0},
      {{1905, 1, 1, 0, 0, 0, 0}, true, 1461, 0},
      {{1900, 12, 31, 23, 59, 59, 999}, false, 0, 0},
      {{2100, 1, 1, 0, 0, 0, 0}, false, 0, 0},
      {{2003, 0, 1, 0, 0, 0, 0}, false, 0, 0},
      {{2003, 13, 1, 0, 0, 0, 0}, false, 0, 0},
      {{2003, 1, 0, 0, 0, 0, 0}, false, 0, 0},
      {{2003, 1, 32, 0, 0, 0, 0}, false, 0, 0},
      {{2003, 2, 29, 0, 0, 0, 0}, false, 0, 0},
      {{2003, 4, 31, 0, 0, 0, 0}, false, 0, 0},
      {{2003, 1, 1, 24, 0, 0, 0}, false, 0, 0},
      {{2003, 1, 1, 0, 60, 0, 0}, false, 0, 0},
      {{2003, 1, 1, 0, 0, 60, 0}, false, 0, 0},
      {{2003, 1, 1, 0, 0, 0, 1000}, false, 0, 0},
      {{2003, 1, 1, -1, 0, 0, 0}, false, 0, 0},
      {{2003, 1, 1, 0, 0, 0, -1}, false, 0, 0},
  };
  for (const auto& c : cases) {
    const CalendarTime& in = c.calendar;
    SCOPED_TRACE(testing::Message() << in.year << "-" << in.month << "-" << in.day << " " << in.hour
                                    << ":" << in.minute << ":" << in.second << "." << in.millisecond);
    // The marker instant shows that a refused conversion does not touch the object.
    At instant(5, 6);
    EXPECT_EQ(instant.FromBrokenDown(in), c.accepted ? 1 : 0);
    if (!c.accepted) {
      ExpectAt(instant, 5, 6);
      continue;
    }
    ExpectAt(instant, c.days, c.milliseconds);
    CalendarTime out{};
    instant.ToBrokenDown(&out);
    EXPECT_EQ(out.year, in.year);
    EXPECT_EQ(out.month, in.month);
    EXPECT_EQ(out.day, in.day);
    EXPECT_EQ(out.hour, in.hour);
    EXPECT_EQ(out.minute, in.minute);
    EXPECT_EQ(out.second, in.second);
    EXPECT_EQ(out.millisecond, in.millisecond);
  }
}

// Runs roughly 72,700 days; ASSERT stops at the first day that fails to round trip, so one bad day
// does not flood the output.
TEST(DateTime, EveryDayOfTheRangeRoundTripsThroughCalendarValues) {
  DATTIM instant;
  for (std::int32_t day = 0; day < DATTIM::kInfinityDay; ++day) {
    instant.Set(day, 0);
    CalendarTime c{};
    instant.ToBrokenDown(&c);
    DATTIM back;
    ASSERT_EQ(back.FromBrokenDown(c), 1) << day;
    ASSERT_EQ(back.Compare(instant), 0) << day;
  }
}

TEST(DateTime, TextFormsRoundTrip) {
  const struct {
    const char* input;
    const char* display;
    const char* compact;
  } cases[] = {
      {"2003-09-17 10:11:12.123", "2003-09-17 10:11:12.123", "20030917101112123"},
      {"2003- 9- 7  1: 2: 3.  4", "2003-09-07 01:02:03.004", "20030907010203004"},
      {"1901-01-01 00:00:00.000", "1901-01-01 00:00:00.000", "19010101000000000"},
      {"2099-12-31 23:59:59.999", "2099-12-31 23:59:59.999", "20991231235959999"},
      {"2096-02-29 12:00:00.500", "2096-02-29 12:00:00.500", "20960229120000500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    DATTIM fromText;
    ASSERT_EQ(fromText.SetFromText(c.input), 1);
    EXPECT_EQ(Text(fromText), c.display);
    EXPECT_EQ(Compact(fromText), c.compact);
    DATTIM fromCompact;
    ASSERT_EQ(fromCompact.SetFromCompact(c.compact), 1);
    EXPECT_EQ(fromCompact.Compare(fromText), 0);
    DATTIM fromDisplay;
    ASSERT_EQ(fromDisplay.SetFromText(c.display), 1);
    EXPECT_EQ(fromDisplay.Compare(fromText), 0);
  }
}

TEST(DateTime, BadTextFailsAndLeavesTheObject) {
  // Missing parts, an impossible date, a year past the range, a negative millisecond field and the
  // infinity text are all refused.
  for (const char* text : {"2003-09-17 10:11", "2003-09-17 10:11:12", "", "tomorrow",
                           "2003-02-30 00:00:00.000", "2100-01-01 00:00:00.000",
                           "2003-09-17 10:11:12.-12", "(Infinity)"}) {
    At instant(5, 6);
    EXPECT_EQ(instant.SetFromText(text), 0) << text;
    ExpectAt(instant, 5, 6);
  }
  At instant(5, 6);
  EXPECT_EQ(instant.SetFromText(nullptr), 0);
  EXPECT_EQ(instant.SetFromCompact("20030230000000000"), 0);
  // A compact form one digit short is refused even though its digits look like a valid time.
  EXPECT_EQ(instant.SetFromCompact("2003091710111212"), 0);
  ExpectAt(instant, 5, 6);
}

TEST(DateTime, TextWithOffsetIsTurnedIntoUtc) {
  DATTIM instant;
  // The offset in seconds is subtracted, so local time 01:11 at +7200 becomes 23:11 on the
  // previous day.
  ASSERT_EQ(instant.SetFromTextWithOffset("2003-09-17 01:11:12.123", 7200), 1);
  EXPECT_EQ(Text(instant), "2003-09-16 23:11:12.123");
  ASSERT_EQ(instant.SetFromTextWithOffset("2003-09-17 23:00:00.000", -3600), 1);
  EXPECT_EQ(Text(instant), "2003-09-18 00:00:00.000");
  instant.Set(5, 6);
  // Subtracting an hour would fall before day 0, so the call fails and the marker is kept.
  EXPECT_EQ(instant.SetFromTextWithOffset("1901-01-01 00:59:59.999", 3600), 0);
  ExpectAt(instant, 5, 6);
}

TEST(DateTime, AddingCarriesAndBorrowsAndRefusesDaysBelowZero) {
  constexpr std::int32_t kLastMs = DATTIM::kMillisecondsPerDay - 1;
  enum Unit { kSeconds, kMilliseconds, kDays };
  const struct {
    std::int32_t days, milliseconds;
    Unit unit;
    std::int32_t amount;
    bool ok;
    std::int32_t endDays, endMilliseconds;
  } cases[] = {
      {0, 0, kSeconds, -1, false, 0, 0},
      {1, 0, kSeconds, -1, true, 0, kLastMs - 999},
      {0, 86399000, kSeconds, 1, true, 1, 0},
      {10, 500, kSeconds, 3 * 86400 + 5, true, 13, 5500},
      {10, 500, kSeconds, -(2 * 86400 + 1), true, 7, 86399500},
      {2, 0, kSeconds, -2 * 86400, true, 0, 0},
      {2, 0, kSeconds, -2 * 86400 - 1, false, 2, 0},
      {0, 0, kMilliseconds, -1, false, 0, 0},
      {0, kLastMs, kMilliseconds, 1, true, 1, 0},
      {1, 0, kMilliseconds, -1, true, 0, kLastMs},
      {3, 100, kMilliseconds, -(DATTIM::kMillisecondsPerDay + 200), true, 1, kLastMs - 99},
      {0, 7, kDays, -1, false, 0, 7},
      {1, 7, kDays, 36, true, 37, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.days << "/" << c.milliseconds << " + " << c.amount);
    At instant(c.days, c.milliseconds);
    const int result = c.unit == kSeconds        ? instant.AddSeconds(c.amount)
                       : c.unit == kMilliseconds ? instant.AddMilliseconds(c.amount)
                                                 : instant.AddDays(c.amount);
    EXPECT_EQ(result, c.ok ? 1 : 0);
    ExpectAt(instant, c.endDays, c.endMilliseconds);
  }
}

TEST(DateTime, DifferenceAndAddDurationAreInverse) {
  const At later(100, 5000);
  const At earlier(98, 86395000);
  DATTIM::Duration forward{}, backward{};
  // 100/5000 minus 98/86395000 is 2 days less 86390000 ms, which normalises to 1 day and 10000 ms;
  // the reverse has both parts negative.
  later.Difference(earlier, &forward);
  EXPECT_EQ(forward.days, 1);
  EXPECT_EQ(forward.milliseconds, 10000);
  earlier.Difference(later, &backward);
  EXPECT_EQ(backward.days, -1);
  EXPECT_EQ(backward.milliseconds, -10000);

  At moved(98, 86395000);
  ASSERT_EQ(moved.AddDuration(forward), 1);
  EXPECT_EQ(moved.Compare(later), 0);
  ASSERT_EQ(moved.AddDuration(backward), 1);
  EXPECT_EQ(moved.Compare(earlier), 0);

  // A distance that would end before day 0 fails, whether or not the time of day borrows.
  for (DATTIM::Duration tooFar : {DATTIM::Duration{-1, -5000}, DATTIM::Duration{-1, 0},
                                  DATTIM::Duration{0, -43200001}}) {
    // Starting at noon of day 0, a negative day count or more than 43200000 ms back would both
    // reach day −1.
    At start(0, 43200000);
    EXPECT_EQ(start.AddDuration(tooFar), 0) << tooFar.days << "/" << tooFar.milliseconds;
    ExpectAt(start, 0, 43200000);
  }
}

TEST(DateTime, CompareAndDistance) {
  const struct {
    At a, b;
    int compare;
    std::int64_t distance;
  } cases[] = {
      {At(10, 0), At(10, 0), 0, 0},
      {At(10, 0), At(9, 86399999), 1, 1},
      {At(9, 0), At(12, 5), -1, -3},
      {At(10, 61999), At(10, 1000), 1, 60},
      {At(10, 1000), At(10, 2999), -1, -1},
      {At(72684, 0), At(72683, 86399999), 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a.Compare(c.b), c.compare) << Text(c.a) << " vs " << Text(c.b);
    EXPECT_EQ(c.b.Compare(c.a), -c.compare);
    EXPECT_EQ(c.a.IsLater(c.b), c.compare == 1);
    EXPECT_EQ(c.a.DistanceDays(c.b), c.distance) << Text(c.a) << " vs " << Text(c.b);
  }
  // Day 80000 counts as infinity, while the last millisecond of day 72683 does not.
  EXPECT_TRUE(At(80000, 0).IsInfinity());
  EXPECT_FALSE(At(72683, 86399999).IsInfinity());
}

TEST(DateTime, WeekdayCountsFromMonday) {
  const struct {
    const char* text;
    int weekday;
  } cases[] = {{"2003-09-17 00:00:00.000", 3}, {"1901-01-01 00:00:00.000", 2},
               {"1901-01-06 23:59:59.999", 7}, {"1901-01-07 00:00:00.000", 1},
               {"2099-12-31 00:00:00.000", 4}};
  for (const auto& c : cases) {
    DATTIM instant;
    ASSERT_EQ(instant.SetFromText(c.text), 1);
    EXPECT_EQ(instant.Weekday(), c.weekday) << c.text;
  }
}

TEST(DateTime, NowIsInRangeAndBetweenPastAndFuture) {
  DATTIM now;
  ASSERT_EQ(now.SetNow(), 1);
  EXPECT_FALSE(now.IsInfinity());
  CalendarTime c{};
  now.ToBrokenDown(&c);
  // Checks only that the system clock gives a year from 2020 on.
  EXPECT_GE(c.year, 2020);
  At past(0, 0);
  EXPECT_FALSE(past.IsLaterThanNow());
  DATTIM future;
  future.Assign(now);
  ASSERT_EQ(future.AddDays(1), 1);
  EXPECT_TRUE(future.IsLaterThanNow());
  // Adding a day to infinity still leaves an instant later than now.
  future.SetInfinity();
  future.AddDays(1);
  EXPECT_TRUE(future.IsLaterThanNow());
}

TEST(DateTime, PrintShowsTheDebugForm) {
  testing::internal::CaptureStdout();
  At(37514, 36672123).Print();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "(DATTIM::Days=37514 Milliseconds=36672123)\n");
}

}  // namespace
