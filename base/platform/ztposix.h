#pragma once
// The time layer beneath the date-time object and the time-outs: wall clock, local offset, sleeping,
// the process id and the compact date-time form. Class-level operations only; every one is safe to
// call from any thread.
#include <cstdint>

// Calendar values of one instant, as the date-time object and the compact parser exchange them.
struct CalendarTime {
  int year;
  int month;
  int day;
  int hour;
  int minute;
  int second;
  int millisecond;
};

class ZTPOSIX {
 public:
  static constexpr const char kClassName[] = "ZTPOSIX";
  static constexpr int kCompactLength = 17;  // YYYYMMDDhhmmssmmm

  ZTPOSIX() = delete;

  // Seconds since 1970-01-01 00:00:00 UTC and the milliseconds of that second, read together.
  static int Now(std::int64_t* seconds, std::int32_t* milliseconds);
  // Local time's distance from UTC at this moment, in seconds east, daylight saving included.
  static int LocalOffset(std::int32_t* seconds);
  // Does nothing for 0 or less.
  static void Sleep(int seconds);
  static int ProcessId();
  // Milliseconds on a clock that never jumps, for measuring time-outs; the origin is arbitrary.
  static std::int64_t MonotonicMilliseconds();
  // Splits exactly 17 digits YYYYMMDDhhmmssmmm into calendar values, unchecked beyond being digits.
  static int ParseCompact(const char* text, CalendarTime* calendar);
};
