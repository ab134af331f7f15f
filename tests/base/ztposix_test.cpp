/*
 * Checks ZTPOSIX's clock, process id, time-zone offset, sleep and compact-timestamp parsing
 * against the standard library and POSIX. The TimeZone fixture saves TZ in SetUp and restores or
 * removes it in TearDown, calling tzset so that later code sees the original zone again.
 */
#include "base/platform/ztposix.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Whole seconds since the epoch, used to bracket Now.
std::int64_t SystemSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST(TimeLayer, NowReadsTheWallClockWithMilliseconds) {
  const std::int64_t before = SystemSeconds();
  std::int64_t seconds = 0;
  std::int32_t milliseconds = -1;
  ASSERT_EQ(ZTPOSIX::Now(&seconds, &milliseconds), 1);
  const std::int64_t after = SystemSeconds();
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
  EXPECT_GE(milliseconds, 0);
  EXPECT_LE(milliseconds, 999);
  EXPECT_EQ(ZTPOSIX::ProcessId(), static_cast<int>(getpid()));
}

// Restores TZ after a test that changes it.
class TimeZone : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* zone = std::getenv("TZ");
    hadZone_ = zone != nullptr;
    if (hadZone_) saved_ = zone;
  }
  void TearDown() override {
    if (hadZone_) setenv("TZ", saved_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  bool hadZone_ = false;
  std::string saved_;
};

TEST_F(TimeZone, LocalOffsetFollowsTheZoneEastPositive) {
  const struct {
    const char* zone;
    std::int32_t offset;
  } cases[] = {{"UTC0", 0}, {"XXX-2", 7200}, {"YYY5", -18000}, {"ZZZ-5:30", 19800}};
  for (const auto& c : cases) {
    setenv("TZ", c.zone, 1);
    // No case expects this value, so an offset that is never written fails.
    std::int32_t offset = 12345;
    EXPECT_EQ(ZTPOSIX::LocalOffset(&offset), 1) << c.zone;
    EXPECT_EQ(offset, c.offset) << c.zone;
  }
}

TEST(TimeLayer, SleepWaitsAtLeastTheSecondsOnTheMonotonicClock) {
  const std::int64_t start = ZTPOSIX::MonotonicMilliseconds();
  ZTPOSIX::Sleep(0);
  ZTPOSIX::Sleep(-5);
  const std::int64_t afterNothing = ZTPOSIX::MonotonicMilliseconds();
  EXPECT_GE(afterNothing, start);
  ZTPOSIX::Sleep(1);
  EXPECT_GE(ZTPOSIX::MonotonicMilliseconds() - afterNothing, 1000);
}

TEST(TimeLayer, ParseCompactTakesExactlySeventeenDigits) {
  CalendarTime c{};
  ASSERT_EQ(ZTPOSIX::ParseCompact("20030917101112123", &c), 1);
  EXPECT_EQ(c.year, 2003);
  EXPECT_EQ(c.month, 9);
  EXPECT_EQ(c.day, 17);
  EXPECT_EQ(c.hour, 10);
  EXPECT_EQ(c.minute, 11);
  EXPECT_EQ(c.second, 12);
  EXPECT_EQ(c.millisecond, 123);
  // The layout is YYYYMMDDhhmmssmmm. Texts of 16 or 18 digits, or with a blank, a dash, a sign, no
  // characters or non-digits, are refused and leave the output untouched.
  for (const char* bad : {"2003091710111212", "200309171011121234", "2003 917101112123",
                          "2003-917101112123", "+0030917101112123", "", "(Infinity)"}) {
    CalendarTime untouched{1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(ZTPOSIX::ParseCompact(bad, &untouched), 0) << bad;
    EXPECT_EQ(untouched.year, 1) << bad;
  }
  EXPECT_EQ(ZTPOSIX::ParseCompact(nullptr, &c), 0);
}

}  // namespace
