/*
 * Implements the ZTPOSIX class operations over the POSIX clocks, localtime_r and sleep_for,
 * keeping no state between calls. Now, LocalOffset and ParseCompact return 1 on success and 0 on
 * failure; Now and ParseCompact write their outputs only on success, while LocalOffset zeroes its
 * result first.
 */
#include "base/platform/ztposix.h"

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <thread>

namespace {

// Reads `count` digits at `text` as a number; 0 when one of them is not a digit.
int ReadDigits(const char*& text, int count, int* value) {
  *value = 0;
  // text is taken by reference and advances past each digit read, so consecutive calls read
  // consecutive fields; on a non-digit it stops at that character.
  for (int i = 0; i < count; ++i, ++text) {
    if (*text < '0' || *text > '9') return 0;
    *value = *value * 10 + (*text - '0');
  }
  return 1;
}

}  // namespace

int ZTPOSIX::Now(std::int64_t* seconds, std::int32_t* milliseconds) {
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
  *seconds = now.tv_sec;
  *milliseconds = static_cast<std::int32_t>(now.tv_nsec / 1000000);
  return 1;
}

int ZTPOSIX::LocalOffset(std::int32_t* seconds) {
  *seconds = 0;
  // localtime_r need not notice a changed TZ on its own.
  tzset();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr) return 0;
  *seconds = static_cast<std::int32_t>(local.tm_gmtoff);
  return 1;
}

void ZTPOSIX::Sleep(int seconds) {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

int ZTPOSIX::ProcessId() { return static_cast<int>(getpid()); }

std::int64_t ZTPOSIX::MonotonicMilliseconds() {
  timespec now{};
  // The result of clock_gettime is not checked; on failure the zero-initialized timespec yields 0.
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int ZTPOSIX::ParseCompact(const char* text, CalendarTime* calendar) {
  if (text == nullptr) return 0;
  CalendarTime parsed{};
  // Field widths 4+2+2+2+2+2+3 add up to the 17 digits of kCompactLength, read in that order.
  const bool digits = ReadDigits(text, 4, &parsed.year) && ReadDigits(text, 2, &parsed.month) &&
                      ReadDigits(text, 2, &parsed.day) && ReadDigits(text, 2, &parsed.hour) &&
                      ReadDigits(text, 2, &parsed.minute) && ReadDigits(text, 2, &parsed.second) &&
                      ReadDigits(text, 3, &parsed.millisecond);
  // Text shorter than 17 characters already failed because its terminator is not a digit; this
  // check also rejects text longer than 17.
  if (!digits || *text != '\0') return 0;
  *calendar = parsed;
  return 1;
}
