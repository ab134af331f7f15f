#pragma once
// Re-entrant lock: the owning thread may take it again; every Lock needs its Unlock.
// ZVLOCK is the abstract class; Create makes the platform lock (ZVLPOSIX).
#include "base/threadsafety.h"
#include "base/zobj.h"

class CAPABILITY("mutex") ZVLOCK : public ZOBJ {
 public:
  static constexpr const char kClassName[] = "ZVLOCK";
  const char* ClassName() const override { return kClassName; }

  virtual void Lock() ACQUIRE() = 0;
  virtual void Unlock() RELEASE() = 0;

  // Creates the platform's lock from the tracked memory pool, or returns null.
  static ZVLOCK* Create(const char* file, int line);
};

// Holds a ZVLOCK for the lifetime of a scope.
class SCOPED_CAPABILITY ZVLockGuard {
 public:
  explicit ZVLockGuard(ZVLOCK* lock) ACQUIRE(lock) : lock_(lock) { lock_->Lock(); }
  ~ZVLockGuard() RELEASE() { lock_->Unlock(); }
  ZVLockGuard(const ZVLockGuard&) = delete;
  ZVLockGuard& operator=(const ZVLockGuard&) = delete;

 private:
  ZVLOCK* lock_;
};
