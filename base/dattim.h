#pragma once
// One instant as a day number since 1901-01-01 (day 0) and a time of day in milliseconds, for the
// range 1901-01-01 00:00:00.000 to 2099-12-31 23:59:59.999. Day kInfinityDay (2100-01-01) and every
// later day stand for infinity; a new object holds infinity.
//
// Arithmetic that would go below day 0 fails with 0 and leaves the object as it was.
#include <cstddef>
#include <cstdint>

#include "base/platform/ztposix.h"
#include "base/zobj.h"

class DATTIM : public ZOBJ {
 public:
  static constexpr const char kClassName[] = "DATTIM";
  static constexpr std::int32_t kInfinityDay = 72684;
  static constexpr std::int32_t kMillisecondsPerDay = 86400000;
  static constexpr std::size_t kTextSize = 24;     // display form and terminator
  static constexpr std::size_t kCompactSize = 18;  // compact form and terminator

  // A distance between two instants; a negative distance has both parts negative.
  struct Duration {
    std::int32_t days;
    std::int32_t milliseconds;
  };

  static DATTIM* New(const char* file, int line) { return NewObject<DATTIM>(file, line); }
  int Init();

  const char* ClassName() const override { return kClassName; }
  // The current time in UTC; fails when the clock cannot be read or is outside the range.
  virtual int SetNow();
  virtual void Assign(const DATTIM& other);
  virtual int SetFromCompact(const char* text);
  // "YYYY-MM-DD hh:mm:ss.mmm", blanks allowed in place of leading zeros; all seven numbers needed.
  virtual int SetFromText(const char* text);
  // The text is local time `offsetSeconds` east of UTC; the object holds UTC.
  virtual int SetFromTextWithOffset(const char* text, std::int32_t offsetSeconds);
  virtual int LocalOffset(std::int32_t* seconds);
  virtual void SetInfinity();
  // The caller passes a time of day from 0 to kMillisecondsPerDay - 1.
  virtual void Set(std::int32_t days, std::int32_t milliseconds);
  virtual int AddDays(std::int32_t days);
  virtual int AddSeconds(std::int32_t seconds);
  virtual int AddMilliseconds(std::int32_t milliseconds);
  // This instant minus `other`.
  virtual void Difference(const DATTIM& other, Duration* duration) const;
  virtual int AddDuration(const Duration& duration);
  // -1, 0 or 1, by days first, then time of day.
  virtual int Compare(const DATTIM& other) const;
  // Days between the two, or when the days are equal, whole seconds between the times of day.
  virtual std::int64_t DistanceDays(const DATTIM& other) const;
  virtual bool IsLater(const DATTIM& other) const;
  virtual bool IsInfinity() const;
  virtual bool IsLaterThanNow() const;
  // "YYYYMMDDhhmmssmmm", or "(Infinity)"; cut to `size`.
  virtual void FormatCompact(char* buffer, std::size_t size) const;
  // "YYYY-MM-DD hh:mm:ss.mmm", or "(Infinity)"; cut to `size`.
  virtual void FormatText(char* buffer, std::size_t size) const;

  void Get(std::int32_t* days, std::int32_t* milliseconds) const;
  // 1 (Monday) to 7 (Sunday).
  int Weekday() const;
  // Fails outside the range and for dates that do not exist (2003-02-29, 2003-04-31).
  int FromBrokenDown(const CalendarTime& calendar);
  void ToBrokenDown(CalendarTime* calendar) const;
  // The debug form on the standard output.
  void Print() const;

 private:
  // Moves the instant by `delta` milliseconds; fails below day 0 or beyond the day counter.
  int Move(std::int64_t delta);
  // Writes the calendar values with `format` (display or compact form), or "(Infinity)".
  void FormatAs(char* buffer, std::size_t size, const char* format) const;

  std::int32_t days_ = kInfinityDay;
  std::int32_t milliseconds_ = 0;
};
