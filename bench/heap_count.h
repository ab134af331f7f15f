#pragma once
// Counts this program's heap allocations (malloc, calloc and realloc, where the tracked memory
// pool and operator new end) while counting is on. The tracked pool's own counters say what is
// held at a moment, not how often a block was taken and given back, so the steady-state figure of
// a verb is counted here. Threads can be excused, so that the in-process server's allocations do
// not count against the client.
//
// Linked into a program, this file replaces the C library's allocation entry points with ones
// that count and then call the C library's own allocator.
#include <sys/types.h>

#include <cstdint>
#include <set>

namespace heapcount {

inline constexpr int kMaxExcused = 8;

// The ids of the process's threads at this moment.
std::set<pid_t> ThreadIds();
// Allocations of this thread no longer count; false when kMaxExcused are excused already.
bool Excuse(pid_t thread);
void SetCounting(bool on);
// The allocations counted so far.
std::int64_t Allocations();

}  // namespace heapcount
