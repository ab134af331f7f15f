/*
 * Replaces malloc, calloc and realloc with versions that count one call each and then forward to
 * the C library's own entry points. Note does the bookkeeping: it counts nothing while counting is
 * off, and nothing for a thread whose kernel id sits in one of the excused slots. Excuse fills
 * those slots by claiming the first one still at zero.
 */
#include "heap_count.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

// The C library's allocator under its own names.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* address, std::size_t size);
}

namespace {

std::atomic<bool> counting{false};
std::atomic<std::int64_t> allocations{0};
std::atomic<pid_t> excused[heapcount::kMaxExcused];
// Cached so that an allocation costs no system call; 0 until the thread's first counted one.
thread_local pid_t thisThread = 0;

void Note() {
  if (!counting.load(std::memory_order_relaxed)) return;
  if (thisThread == 0) thisThread = gettid();
  // A linear scan of kMaxExcused slots; unused slots hold 0, which no thread id matches.
  for (const auto& thread : excused) {
    if (thread.load(std::memory_order_relaxed) == thisThread) return;
  }
  allocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

extern "C" {
void* malloc(std::size_t size) noexcept {
  Note();
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
  Note();
  return __libc_calloc(count, size);
}
void* realloc(void* address, std::size_t size) noexcept {
  Note();
  return __libc_realloc(address, size);
}
}

namespace heapcount {

std::set<pid_t> ThreadIds() {
  std::set<pid_t> ids;
  std::error_code ignored;
  // An unreadable directory leaves the set empty instead of throwing; each entry's name is one
  // thread's id.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ignored)) {
    ids.insert(static_cast<pid_t>(std::stol(entry.path().filename().string())));
  }
  return ids;
}

bool Excuse(pid_t thread) {
  for (auto& slot : excused) {
    pid_t empty = 0;
    // A slot is claimed only while it still holds 0, so two threads excusing at once take
    // different slots; the same thread excused twice takes two.
    if (slot.compare_exchange_strong(empty, thread)) return true;
  }
  return false;
}

void SetCounting(bool on) { counting.store(on); }

std::int64_t Allocations() { return allocations.load(); }

}  // namespace heapcount
