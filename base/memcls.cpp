/*
 * Counts every allocation in process-wide atomic counters and stores each block's requested size
 * in a 16-byte header in front of the bytes it hands out. Allocate rejects sizes outside 1 to
 * kMaxRequest, writes the header and updates the counters. Free and Reallocate read the size back
 * from that header, so they accept only addresses that Allocate returned. Init resets the counters
 * and must run before the statistics mean anything.
 */
#include "base/memcls.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Shared by every thread. Relaxed atomics keep each counter exact on its own, but the three are
// not updated together, so a reader may see them out of step.
std::atomic<std::int32_t> blockCount{0};
std::atomic<std::int32_t> bytesInUse{0};
std::atomic<std::int32_t> peakBytes{0};
std::atomic<std::uint32_t> initialisedMark{0};
// Stays empty until Init gets a name; snprintf cuts a longer name to 63 characters.
char applicationName[64] = "";

// Compare-exchange loop: on failure compare_exchange_weak reloads peak, so the loop ends once
// bytes no longer exceeds the peak or the store succeeds.
void RaisePeak(std::int32_t bytes) {
  std::int32_t peak = peakBytes.load(std::memory_order_relaxed);
  while (bytes > peak && !peakBytes.compare_exchange_weak(peak, bytes, std::memory_order_relaxed)) {
  }
}

void ReportInvalidSize(std::int64_t size, const char* file, int line) {
  // %-8.8s pads or cuts the application name to exactly eight columns.
  std::fprintf(stderr, "%-8.8s-> MEMORY PROBLEM: Trying to allocate an invalid amount (%lld bytes)!\n",
               applicationName, static_cast<long long>(size));
  std::fprintf(stderr, "%-8.8s->                 Problem detected at: %s (%d)\n", applicationName,
               file != nullptr ? file : "", line);
  std::fflush(stderr);
}

unsigned char* HeaderOf(void* address) { return static_cast<unsigned char*>(address) - MEMCLS::kHeaderSize; }

// The size occupies the header's first four bytes; memcpy reads it without a type-punning cast.
std::int32_t SizeOf(void* address) {
  std::int32_t size;
  std::memcpy(&size, HeaderOf(address), sizeof size);
  return size;
}

}  // namespace

int MEMCLS::Init(const char* name) {
  blockCount = 0;
  bytesInUse = 0;
  peakBytes = 0;
  if (name != nullptr) std::snprintf(applicationName, sizeof applicationName, "%s", name);
  initialisedMark = kInitialisedMark;
  return 1;
}

void* MEMCLS::Allocate(std::int64_t size, const char* file, int line, const char* /*className*/) {
  // Rejects zero and negative sizes as well as oversized ones.
  if (size <= 0 || size > kMaxRequest) {
    ReportInvalidSize(size, file, line);
    return nullptr;
  }
  auto* header = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(size) + kHeaderSize));
  if (header == nullptr) return nullptr;
  const auto size32 = static_cast<std::int32_t>(size);
  std::memcpy(header, &size32, sizeof size32);
  // fetch_add returns the old total, so with 100 bytes in use a 50-byte block offers 150 as the
  // new peak.
  RaisePeak(bytesInUse.fetch_add(size32, std::memory_order_relaxed) + size32);
  blockCount.fetch_add(1, std::memory_order_relaxed);
  return header + kHeaderSize;
}

void* MEMCLS::AllocateZeroed(std::int64_t count, std::int64_t size, const char* file, int line) {
  // A count or size of 0 gives a total of 0, which Allocate reports as invalid. An overflow
  // becomes -1, which is reported the same way.
  const bool overflows = count < 0 || size < 0 ||
                         (size != 0 && count > std::numeric_limits<std::int64_t>::max() / size);
  const std::int64_t total = overflows ? -1 : count * size;
  void* block = Allocate(total, file, line);
  if (block != nullptr) std::memset(block, 0, static_cast<std::size_t>(total));
  return block;
}

void* MEMCLS::Reallocate(void* address, std::int64_t newSize, const char* file, int line) {
  // Allocating first leaves the old block intact when this fails.
  void* block = Allocate(newSize, file, line);
  if (block == nullptr || address == nullptr) return block;
  const std::int64_t oldSize = SizeOf(address);
  std::memcpy(block, address, static_cast<std::size_t>(oldSize < newSize ? oldSize : newSize));
  Free(address, file, line);
  return block;
}

void MEMCLS::Free(void* address, const char* /*file*/, int /*line*/) {
  if (address == nullptr) return;
  // The size must be read from the header before the block is freed.
  bytesInUse.fetch_sub(SizeOf(address), std::memory_order_relaxed);
  blockCount.fetch_sub(1, std::memory_order_relaxed);
  std::free(HeaderOf(address));
}

std::int32_t MEMCLS::BlockCount() { return blockCount.load(); }
std::int32_t MEMCLS::BytesInUse() { return bytesInUse.load(); }
std::int32_t MEMCLS::PeakBytes() { return peakBytes.load(); }
std::uint32_t MEMCLS::InitialisedMark() { return initialisedMark.load(); }
const char* MEMCLS::ApplicationName() { return applicationName; }
