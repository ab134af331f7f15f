/*
 * Converts between the stored day number and time of day and calendar fields, text, the system
 * clock and durations. In the range 1901 to 2099 every fourth year is a leap year, so dates are
 * reckoned in 1461-day cycles whose fourth year is the leap one. Second and millisecond arithmetic
 * goes through Move, which rebuilds the pair from one 64-bit millisecond count. Setters that can
 * fail check their input, or work on a copy, before storing, so a failure leaves the object as it
 * was.
 */
#include "base/dattim.h"

#include <cstdio>
#include <limits>

namespace {

constexpr std::int32_t kDaysPerCycle = 1461;  // four years, the last of them a leap year
constexpr std::int32_t kEpochDay = 25202;     // 1970-01-01
// Start of each month within its year, for a common and a leap year; entry 12 is the year's length.
constexpr int kMonthStart[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

// Division and remainder that round towards minus infinity, so that a remainder is never negative.
std::int64_t FloorDiv(std::int64_t value, std::int64_t divisor) {
  const std::int64_t quotient = value / divisor;
  // The remainder takes the dividend's sign, so a negative one means the quotient was rounded up:
  // -1 / 86400 gives 0, which is corrected to -1, the day before.
  return (value % divisor < 0) ? quotient - 1 : quotient;
}

// Positions count from 1901, so position 3 is 1904, 1908 and so on; 2000 is a leap year and 1900
// and 2100 lie outside the range, so no century rule is needed.
bool IsLeapPosition(int positionInCycle) { return positionInCycle == 3; }

bool IsValid(const CalendarTime& c) {
  if (c.year < 1901 || c.year > 2099 || c.month < 1 || c.month > 12) return false;
  const int* monthStart = kMonthStart[IsLeapPosition((c.year - 1901) % 4)];
  const int monthLength = monthStart[c.month] - monthStart[c.month - 1];
  return c.day >= 1 && c.day <= monthLength && c.hour >= 0 && c.hour <= 23 && c.minute >= 0 &&
         c.minute <= 59 && c.second >= 0 && c.second <= 59 && c.millisecond >= 0 &&
         c.millisecond <= 999;
}

}  // namespace

int DATTIM::Init() {
  SetInfinity();
  return 1;
}

int DATTIM::SetNow() {
  std::int64_t seconds = 0;
  std::int32_t milliseconds = 0;
  if (!ZTPOSIX::Now(&seconds, &milliseconds)) return 0;
  // The clock counts seconds from 1970; flooring keeps the time of day non-negative even before
  // 1970.
  const std::int64_t day = FloorDiv(seconds, 86400);
  // Days from kInfinityDay on would read as infinity, so they are refused along with those before
  // 1901.
  if (day + kEpochDay < 0 || day + kEpochDay >= kInfinityDay) return 0;
  Set(static_cast<std::int32_t>(day + kEpochDay),
      static_cast<std::int32_t>((seconds - day * 86400) * 1000 + milliseconds));
  return 1;
}

void DATTIM::Assign(const DATTIM& other) { Set(other.days_, other.milliseconds_); }

int DATTIM::SetFromCompact(const char* text) {
  CalendarTime calendar{};
  return ZTPOSIX::ParseCompact(text, &calendar) && FromBrokenDown(calendar);
}

int DATTIM::SetFromText(const char* text) {
  if (text == nullptr) return 0;
  CalendarTime c{};
  // Each %d skips leading whitespace, which lets blanks stand for leading zeros.
  const int numbers = std::sscanf(text, "%4d-%2d-%2d %2d:%2d:%2d.%3d", &c.year, &c.month, &c.day,
                                  &c.hour, &c.minute, &c.second, &c.millisecond);
  return numbers == 7 && FromBrokenDown(c);
}

int DATTIM::SetFromTextWithOffset(const char* text, std::int32_t offsetSeconds) {
  DATTIM parsed;
  // Subtracting the offset turns local time into UTC: 12:00 at offset 3600 becomes 11:00.
  if (!parsed.SetFromText(text) || !parsed.Move(-std::int64_t{offsetSeconds} * 1000)) return 0;
  Assign(parsed);
  return 1;
}

int DATTIM::LocalOffset(std::int32_t* seconds) { return ZTPOSIX::LocalOffset(seconds); }

void DATTIM::SetInfinity() { Set(kInfinityDay, 0); }

void DATTIM::Set(std::int32_t days, std::int32_t milliseconds) {
  days_ = days;
  milliseconds_ = milliseconds;
}

int DATTIM::AddDays(std::int32_t days) {
  const std::int64_t day = std::int64_t{days_} + days;
  // The upper check is the int32 limit, not kInfinityDay, so a result past the range is accepted
  // and reads as infinity.
  if (day < 0 || day > std::numeric_limits<std::int32_t>::max()) return 0;
  days_ = static_cast<std::int32_t>(day);
  return 1;
}

int DATTIM::AddSeconds(std::int32_t seconds) { return Move(std::int64_t{seconds} * 1000); }

int DATTIM::AddMilliseconds(std::int32_t milliseconds) { return Move(milliseconds); }

void DATTIM::Difference(const DATTIM& other, Duration* duration) const {
  // For this at day 1 00:00:00.500 and other at day 2 00:00:01.000, total is -86400500, giving -1
  // day and -500 milliseconds.
  const std::int64_t total = (std::int64_t{days_} - other.days_) * kMillisecondsPerDay +
                             (std::int64_t{milliseconds_} - other.milliseconds_);
  // Division towards zero gives both parts the sign of the distance.
  duration->days = static_cast<std::int32_t>(total / kMillisecondsPerDay);
  duration->milliseconds = static_cast<std::int32_t>(total % kMillisecondsPerDay);
}

int DATTIM::AddDuration(const Duration& duration) {
  return Move(std::int64_t{duration.days} * kMillisecondsPerDay + duration.milliseconds);
}

int DATTIM::Compare(const DATTIM& other) const {
  if (days_ != other.days_) return days_ < other.days_ ? -1 : 1;
  if (milliseconds_ != other.milliseconds_) return milliseconds_ < other.milliseconds_ ? -1 : 1;
  return 0;
}

std::int64_t DATTIM::DistanceDays(const DATTIM& other) const {
  if (days_ != other.days_) return std::int64_t{days_} - other.days_;
  // Truncated towards zero: times of day 1500 ms apart give 1.
  return (std::int64_t{milliseconds_} - other.milliseconds_) / 1000;
}

bool DATTIM::IsLater(const DATTIM& other) const { return Compare(other) == 1; }

bool DATTIM::IsInfinity() const { return days_ >= kInfinityDay; }

bool DATTIM::IsLaterThanNow() const {
  DATTIM now;
  // An unreadable clock leaves `now` at infinity, so only an infinite instant counts as later.
  now.SetNow();
  return IsLater(now);
}

void DATTIM::FormatCompact(char* buffer, std::size_t size) const {
  FormatAs(buffer, size, "%04d%02d%02d%02d%02d%02d%03ld");
}

void DATTIM::FormatText(char* buffer, std::size_t size) const {
  FormatAs(buffer, size, "%04d-%02d-%02d %02d:%02d:%02d.%03ld");
}

void DATTIM::FormatAs(char* buffer, std::size_t size, const char* format) const {
  if (IsInfinity()) {
    std::snprintf(buffer, size, "(Infinity)");
    return;
  }
  CalendarTime c{};
  ToBrokenDown(&c);
  std::snprintf(buffer, size, format, c.year, c.month, c.day, c.hour, c.minute, c.second,
                static_cast<long>(c.millisecond));
}

void DATTIM::Get(std::int32_t* days, std::int32_t* milliseconds) const {
  *days = days_;
  *milliseconds = milliseconds_;
}

int DATTIM::Weekday() const {
  // The + 7 and the second % 7 keep the result from 0 to 6; day 5 gives (5 + 2) % 7 = 0, which is
  // mapped to 7, Sunday.
  const int weekday = static_cast<int>((std::int64_t{days_} + 2) % 7 + 7) % 7;  // day 0 was a Tuesday
  return weekday == 0 ? 7 : weekday;
}

int DATTIM::FromBrokenDown(const CalendarTime& c) {
  if (!IsValid(c)) return 0;
  const int position = (c.year - 1901) % 4;
  // For 1905-03-01, position 0 and cycle 1 give 1461 + 0 + 59 + 0 = 1520.
  days_ = kDaysPerCycle * ((c.year - 1901) / 4) + 365 * position +
          kMonthStart[IsLeapPosition(position)][c.month - 1] + c.day - 1;
  milliseconds_ = ((c.hour * 60 + c.minute) * 60 + c.second) * 1000 + c.millisecond;
  return 1;
}

void DATTIM::ToBrokenDown(CalendarTime* calendar) const {
  // Through one millisecond count, so that any stored pair gives sound calendar values.
  const std::int64_t total = std::int64_t{days_} * kMillisecondsPerDay + milliseconds_;
  const std::int64_t day = FloorDiv(total, kMillisecondsPerDay);
  const std::int64_t timeOfDay = total - day * kMillisecondsPerDay;
  const std::int64_t cycle = FloorDiv(day, kDaysPerCycle);
  const int dayOfCycle = static_cast<int>(day - cycle * kDaysPerCycle);
  // dayOfCycle runs from 0 to 1460; 1460 / 365 is 4, which the cap turns into position 3, day 365
  // of the leap year, its 31 December.
  const int position = dayOfCycle / 365 < 3 ? dayOfCycle / 365 : 3;
  const int dayOfYear = dayOfCycle - 365 * position;
  const int* monthStart = kMonthStart[IsLeapPosition(position)];
  int month = 1;
  while (month < 12 && monthStart[month] <= dayOfYear) ++month;
  calendar->year = static_cast<int>(1901 + 4 * cycle + position);
  calendar->month = month;
  calendar->day = dayOfYear - monthStart[month - 1] + 1;
  calendar->hour = static_cast<int>(timeOfDay / 3600000);
  calendar->minute = static_cast<int>(timeOfDay / 60000 % 60);
  calendar->second = static_cast<int>(timeOfDay / 1000 % 60);
  calendar->millisecond = static_cast<int>(timeOfDay % 1000);
}

void DATTIM::Print() const {
  std::printf("(DATTIM::Days=%ld Milliseconds=%ld)\n", static_cast<long>(days_),
              static_cast<long>(milliseconds_));
}

int DATTIM::Move(std::int64_t delta) {
  const std::int64_t total = std::int64_t{days_} * kMillisecondsPerDay + milliseconds_ + delta;
  // The check is against the int32 limit, so moving into infinity succeeds. A non-negative total
  // keeps the remainder from 0 to kMillisecondsPerDay - 1: day 10 at 00:00 moved by -1 gives day 9
  // at 86399999.
  if (total < 0 || total / kMillisecondsPerDay > std::numeric_limits<std::int32_t>::max()) return 0;
  Set(static_cast<std::int32_t>(total / kMillisecondsPerDay),
      static_cast<std::int32_t>(total % kMillisecondsPerDay));
  return 1;
}
