#pragma once
// Tracked memory pool: every object and buffer of a deliverable is allocated here with the caller's
// source file and line (objects also with their class name). Sizes are checked, usage is counted,
// bad requests are reported on the standard error stream.
//
// Each block carries a 16-byte header holding the size asked for, so the caller's bytes are aligned
// for every type. Any thread may allocate and free; the counters stay exact under concurrency.
#include <cstddef>
#include <cstdint>

class MEMCLS {
 public:
  static constexpr const char kClassName[] = "MEMCLS";
  static constexpr std::int64_t kMaxRequest = 0x500000;  // 5 MiB
  static constexpr std::size_t kHeaderSize = 16;
  static constexpr std::uint32_t kInitialisedMark = 0x55555555;  // "UUUU"

  // Resets the counters, keeps the application name when one is given, sets the initialised mark.
  static int Init(const char* applicationName);
  static void Exit() {}

  // Returns null for a size of 0 or above kMaxRequest (after the two "MEMORY PROBLEM" lines on the
  // standard error stream), and when the system has no memory (silently). Blocks are not zeroed.
  static void* Allocate(std::int64_t size, const char* file, int line, const char* className = nullptr);
  // Allocate of count x size bytes, set to zero. An overflowing product is an invalid size.
  static void* AllocateZeroed(std::int64_t count, std::int64_t size, const char* file, int line);
  // Allocates the new size, copies the smaller of the two sizes, frees the old block. On failure
  // the old block is left as it was. A null address behaves as Allocate.
  static void* Reallocate(void* address, std::int64_t newSize, const char* file, int line);
  // Releases a block that Allocate returned; null is ignored.
  static void Free(void* address, const char* file, int line);

  static std::int32_t BlockCount();
  static std::int32_t BytesInUse();
  static std::int32_t PeakBytes();
  static std::uint32_t InitialisedMark();
  static const char* ApplicationName();
};

#define TARN_ALLOC(size) MEMCLS::Allocate((size), __FILE__, __LINE__)
#define TARN_FREE(address) MEMCLS::Free((address), __FILE__, __LINE__)
