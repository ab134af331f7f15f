/*
 * ZVLPOSIX implements ZVLOCK over a std::recursive_mutex, so the thread holding it may Lock again;
 * each Lock needs its own matching Unlock.
 */
#pragma once
// The platform lock: a re-entrant mutex.
#include <mutex>

#include "base/zvlock.h"

class ZVLPOSIX : public ZVLOCK {
 public:
  static constexpr const char kClassName[] = "ZVLPOSIX";
  const char* ClassName() const override { return kClassName; }

  static ZVLPOSIX* New(const char* file, int line) { return NewObject<ZVLPOSIX>(file, line); }
  int Init() { return 1; }

  void Lock() override ACQUIRE() { mutex_.lock(); }
  void Unlock() override RELEASE() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};
