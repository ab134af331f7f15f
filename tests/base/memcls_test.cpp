/*
 * Tests the MEMCLS memory pool: refusal and a two-line report on standard error for sizes outside
 * 1 to 0x500000 bytes, the in-use, peak and block counters, alignment, Reallocate and
 * AllocateZeroed, and exact counters under threads. It also covers NewObject, which builds a ZOBJ
 * subclass in a pool block and frees the block when Init fails, and the reentrant ZVLOCK from the
 * platform header. PoolTest calls MEMCLS::Init with an application name before each test; that
 * name prefixes each report, and each test frees what it allocates so the counters can be checked
 * against zero.
 */
#include "base/memcls.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "base/platform/zvlposix.h"

namespace {

struct PoolTest : ::testing::Test {
  void SetUp() override { MEMCLS::Init("TarnTest"); }
};

// Zero, one byte over 0x500000 and a negative size are each refused with null and two lines: the
// amount in decimal, then the file and line passed to Allocate. No block is counted afterwards.
TEST_F(PoolTest, RefusesInvalidSizesWithTwoLinesOnStandardError) {
  struct Case {
    std::int64_t size;
    const char* firstLine;
  };
  const Case cases[] = {
      {0, "TarnTest-> MEMORY PROBLEM: Trying to allocate an invalid amount (0 bytes)!\n"},
      {0x500001, "TarnTest-> MEMORY PROBLEM: Trying to allocate an invalid amount (5242881 bytes)!\n"},
      {-5, "TarnTest-> MEMORY PROBLEM: Trying to allocate an invalid amount (-5 bytes)!\n"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(MEMCLS::Allocate(c.size, "where.cpp", 42), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              std::string(c.firstLine) + "TarnTest->                 Problem detected at: where.cpp (42)\n");
  }
  EXPECT_EQ(MEMCLS::BlockCount(), 0);
}

TEST_F(PoolTest, LargestRequestSucceeds) {
  // 0x500000 bytes is the largest size accepted; the memset over all of it checks that the whole
  // block is usable.
  void* block = MEMCLS::Allocate(0x500000, __FILE__, __LINE__);
  ASSERT_NE(block, nullptr);
  std::memset(block, 0xAB, 0x500000);
  MEMCLS::Free(block, __FILE__, __LINE__);
}

TEST(PoolName, LongApplicationNameIsCutToEightInTheReport) {
  // Only the first eight characters of the name given to Init appear before '->'.
  MEMCLS::Init("ApplicationName");
  ::testing::internal::CaptureStderr();
  MEMCLS::Allocate(0, "f", 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr().substr(0, 10), "Applicat->");
}

// After the first block is freed, PeakBytes still holds the most ever in use at once, 100 + 50 =
// 150, and BytesInUse counts the requested sizes, here 50.
TEST_F(PoolTest, CountersAndPeak) {
  void* first = MEMCLS::Allocate(100, __FILE__, __LINE__);
  void* second = MEMCLS::Allocate(50, __FILE__, __LINE__);
  MEMCLS::Free(first, __FILE__, __LINE__);
  EXPECT_EQ(MEMCLS::BytesInUse(), 50);
  EXPECT_EQ(MEMCLS::PeakBytes(), 150);
  EXPECT_EQ(MEMCLS::BlockCount(), 1);
  MEMCLS::Free(second, __FILE__, __LINE__);
  EXPECT_EQ(MEMCLS::BytesInUse(), 0);
  EXPECT_EQ(MEMCLS::InitialisedMark(), 0x55555555u);
}

// Odd sizes such as 1 and 17 must still give addresses aligned for std::max_align_t, so a block
// can hold any type.
TEST_F(PoolTest, BlocksAreAlignedForEveryType) {
  for (int size : {1, 3, 8, 17, 100}) {
    void* block = MEMCLS::Allocate(size, __FILE__, __LINE__);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u) << size;
    MEMCLS::Free(block, __FILE__, __LINE__);
  }
}

// Shrinking to 4 keeps the first 4 bytes and sets BytesInUse to the new size; growing to 1000
// keeps them as well, and the block count stays 1.
TEST_F(PoolTest, ReallocateKeepsContents) {
  auto* block = static_cast<char*>(MEMCLS::Allocate(10, __FILE__, __LINE__));
  std::memcpy(block, "0123456789", 10);
  block = static_cast<char*>(MEMCLS::Reallocate(block, 4, __FILE__, __LINE__));
  EXPECT_EQ(std::string(block, 4), "0123");
  EXPECT_EQ(MEMCLS::BytesInUse(), 4);
  block = static_cast<char*>(MEMCLS::Reallocate(block, 1000, __FILE__, __LINE__));
  EXPECT_EQ(std::string(block, 4), "0123");
  EXPECT_EQ(MEMCLS::BytesInUse(), 1000);
  EXPECT_EQ(MEMCLS::BlockCount(), 1);
  MEMCLS::Free(block, __FILE__, __LINE__);
}

// Asking for one byte over the limit returns null, yet the old pointer stays valid with its bytes,
// so a caller must keep it until Reallocate succeeds. The report on standard error is captured
// only to keep it out of the output.
TEST_F(PoolTest, FailedReallocateLeavesTheOldBlock) {
  auto* block = static_cast<char*>(MEMCLS::Allocate(4, __FILE__, __LINE__));
  std::memcpy(block, "abcd", 4);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(MEMCLS::Reallocate(block, 0x500001, __FILE__, __LINE__), nullptr);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::string(block, 4), "abcd");
  MEMCLS::Free(block, __FILE__, __LINE__);
}

// 7 × 9 = 63 bytes, all checked for zero. INT64_MAX / 2 × 4 does not fit in 64 bits, and the call
// must return null.
TEST_F(PoolTest, AllocateZeroedClearsAndRefusesOverflow) {
  auto* block = static_cast<unsigned char*>(MEMCLS::AllocateZeroed(7, 9, __FILE__, __LINE__));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 63; ++i) EXPECT_EQ(block[i], 0);
  MEMCLS::Free(block, __FILE__, __LINE__);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(MEMCLS::AllocateZeroed(INT64_MAX / 2, 4, __FILE__, __LINE__), nullptr);
  ::testing::internal::GetCapturedStderr();
}

// Four threads each allocate and free a pair of blocks 20000 times, and every counter must end at
// 0. One thread holds at most 16 + 63 + 8 = 87 bytes at once, so the peak is at most 4 × 87 = 348
// and at least 24 from one pair.
TEST_F(PoolTest, ConcurrentCountersStayExact) {
  constexpr int kThreads = 4, kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < kRounds; ++i) {
        void* a = MEMCLS::Allocate(16 + i % 64, __FILE__, __LINE__);
        void* b = MEMCLS::Allocate(8, __FILE__, __LINE__);
        MEMCLS::Free(a, __FILE__, __LINE__);
        MEMCLS::Free(b, __FILE__, __LINE__);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(MEMCLS::BlockCount(), 0);
  EXPECT_EQ(MEMCLS::BytesInUse(), 0);
  EXPECT_LE(MEMCLS::PeakBytes(), kThreads * (16 + 63 + 8));
  EXPECT_GE(MEMCLS::PeakBytes(), 16 + 8);
}

// A small owned object shows the New/Init/Destroy protocol: Init failure frees the block.
class Probe : public ZOBJ {
 public:
  static constexpr const char kClassName[] = "PROBE";
  const char* ClassName() const override { return kClassName; }
  // NewObject passes its extra arguments on to Init, and a return of 0 counts as failure.
  int Init(bool succeed) { return succeed ? 1 : 0; }
};

// A failed Init leaves no block; a successful object is owned and counts exactly sizeof(Probe)
// bytes, and DestroyAndClear frees it and nulls the pointer.
TEST_F(PoolTest, NewObjectFreesTheBlockWhenInitFails) {
  EXPECT_EQ(NewObject<Probe>(__FILE__, __LINE__, false), nullptr);
  EXPECT_EQ(MEMCLS::BlockCount(), 0);
  Probe* probe = NewObject<Probe>(__FILE__, __LINE__, true);
  ASSERT_NE(probe, nullptr);
  EXPECT_TRUE(probe->IsOwned());
  EXPECT_EQ(MEMCLS::BytesInUse(), static_cast<std::int32_t>(sizeof(Probe)));
  DestroyAndClear(probe);
  EXPECT_EQ(probe, nullptr);
  EXPECT_EQ(MEMCLS::BlockCount(), 0);
}

// The main thread takes the lock twice. The other thread's guard waits until both Unlock calls, so
// shared is still 1 after the first Unlock and becomes 2 only once the lock is fully released.
TEST_F(PoolTest, ConcurrentLockIsReentrant) {
  ZVLOCK* lock = ZVLOCK::Create(__FILE__, __LINE__);
  ASSERT_NE(lock, nullptr);
  EXPECT_STREQ(lock->ClassName(), "ZVLPOSIX");
  lock->Lock();
  lock->Lock();
  int shared = 0;
  std::thread other([&] { ZVLockGuard guard(lock); shared = 2; });
  shared = 1;
  lock->Unlock();
  EXPECT_EQ(shared, 1);
  lock->Unlock();
  other.join();
  EXPECT_EQ(shared, 2);
  lock->Destroy();
}

}  // namespace
