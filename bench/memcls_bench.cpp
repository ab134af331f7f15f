// Cost of one tracked allocation and free, against the system allocator, alone and from two threads.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "base/memcls.h"

static void BM_TrackedAllocateFree(benchmark::State& state) {
  const auto size = state.range(0);
  for (auto _ : state) {
    void* block = MEMCLS::Allocate(size, __FILE__, __LINE__);
    benchmark::DoNotOptimize(block);
    MEMCLS::Free(block, __FILE__, __LINE__);
  }
}
BENCHMARK(BM_TrackedAllocateFree)->Arg(32)->Arg(4096)->ThreadRange(1, 2);

static void BM_SystemMallocFree(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    void* block = std::malloc(size);
    benchmark::DoNotOptimize(block);
    std::free(block);
  }
}
BENCHMARK(BM_SystemMallocFree)->Arg(32)->Arg(4096)->ThreadRange(1, 2);
