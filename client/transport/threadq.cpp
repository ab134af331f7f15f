#include "client/transport/threadq.h"

#include <condition_variable>
#include <mutex>
#include <new>

namespace {

enum WaiterState : int { kWaiting = 0, kClaimed = 1, kDone = 2 };

}  // namespace

struct THREADQ::Shared {
  ReceiveFunction receive = nullptr;
  void* context = nullptr;
  Waiter* head = nullptr;  // oldest record; its thread is the leader
  Waiter* tail = nullptr;  // newest record
  std::atomic<std::int32_t> activeCount{0};
};

struct THREADQ::Waiter {
  // Auto-reset event. Signal notifies while it holds the mutex: the waiter may end its call and
  // drop the record as soon as it has the mutex back, so no signaller touches the event after that.
  class Event {
   public:
    void Signal() {
      std::lock_guard<std::mutex> hold(mutex_);
      signalled_ = true;
      wakeup_.notify_one();
    }
    void Wait() {
      std::unique_lock<std::mutex> hold(mutex_);
      wakeup_.wait(hold, [this] { return signalled_; });
      signalled_ = false;
    }

   private:
    std::mutex mutex_;
    std::condition_variable wakeup_;
    bool signalled_ = false;
  };

  // Written under the queue lock; read without it only by the owner after a wake-up, to see that
  // it is done and may leave.
  std::atomic<int> state{kWaiting};
  std::intptr_t k1 = 0;
  std::intptr_t k2 = 0;
  std::intptr_t k3 = 0;
  std::int32_t result = 0;
  Waiter* previous = nullptr;
  Waiter* next = nullptr;
  Event event;
  std::intptr_t k4 = 0;
};

int THREADQ::Init(ReceiveFunction receive, void* context) {
  if (receive == nullptr) return 0;
  void* block = MEMCLS::AllocateZeroed(1, sizeof(Shared), __FILE__, __LINE__);
  if (block == nullptr) return 0;
  shared_ = ::new (block) Shared();
  shared_->receive = receive;
  shared_->context = context;
  lock_ = ZVLOCK::Create(__FILE__, __LINE__);
  return lock_ != nullptr ? 1 : 0;
}

void THREADQ::Destroy() {
  if (shared_ != nullptr) {
    shared_->~Shared();
    MEMCLS::Free(shared_, __FILE__, __LINE__);
    shared_ = nullptr;
  }
  DestroyAndClear(lock_);
  ZOBJ::Destroy();
}

void THREADQ::Lock() { lock_->Lock(); }

void THREADQ::Unlock() { lock_->Unlock(); }

bool THREADQ::IsIdle() const { return shared_->activeCount.load() == 0; }

std::int32_t THREADQ::Run(std::intptr_t k1, std::intptr_t k2, std::intptr_t k3, std::intptr_t k4,
                          Callback callback, void* callbackArgument) {
  shared_->activeCount.fetch_add(1);
  Waiter record;
  record.k1 = k1;
  record.k2 = k2;
  record.k3 = k3;
  record.k4 = k4;

  lock_->Lock();
  record.previous = shared_->tail;
  if (shared_->tail != nullptr) {
    shared_->tail->next = &record;
  } else {
    shared_->head = &record;
  }
  shared_->tail = &record;

  for (;;) {
    if (shared_->head != &record) {
      shared_->head->event.Signal();
      lock_->Unlock();
      if (callback != nullptr) callback(callbackArgument);
      record.event.Wait();
      if (record.state.load() == kDone) break;
      lock_->Lock();
      continue;
    }
    lock_->Unlock();
    Waiter* served = &record;
    const std::int32_t result = shared_->receive(shared_->context, &served);
    lock_->Lock();
    if (served != nullptr && served != &record) {
      Complete(served, result);
      continue;
    }
    record.result = result;
    Leave(&record);
    lock_->Unlock();
    break;
  }

  const std::int32_t result = record.result;
  shared_->activeCount.fetch_sub(1);
  return result;
}

int THREADQ::Claim(Waiter** record, std::intptr_t* k1, std::intptr_t* k2, std::intptr_t* k3,
                   std::intptr_t* k4, int wait) {
  for (;;) {
    lock_->Lock();
    // Claimed records always precede waiting ones, so the oldest waiting record ends the run of
    // waiting records at the tail.
    Waiter* oldest = shared_->tail;
    while (oldest != nullptr && oldest->previous != nullptr && oldest->previous->state.load() == kWaiting) {
      oldest = oldest->previous;
    }
    if (oldest != nullptr && oldest->state.load() == kWaiting) {
      oldest->state.store(kClaimed);
      if (record != nullptr) *record = oldest;
      if (k1 != nullptr) *k1 = oldest->k1;
      if (k2 != nullptr) *k2 = oldest->k2;
      if (k3 != nullptr) *k3 = oldest->k3;
      if (k4 != nullptr) *k4 = oldest->k4;
      lock_->Unlock();
      return 1;
    }
    // The head is the caller's own record: it stays on the queue while its thread is in here.
    Waiter* leader = shared_->head;
    lock_->Unlock();
    if (wait == 0 || leader == nullptr) return 0;
    leader->event.Wait();
  }
}

// With the queue lock held.
void THREADQ::Unlink(Waiter* record) {
  if (record->previous != nullptr) {
    record->previous->next = record->next;
  } else {
    shared_->head = record->next;
  }
  if (record->next != nullptr) {
    record->next->previous = record->previous;
  } else {
    shared_->tail = record->previous;
  }
  record->previous = nullptr;
  record->next = nullptr;
}

// With the queue lock held. The owner may leave as soon as it sees the state done after its wake-up,
// so the signal is the last touch of the record.
void THREADQ::Complete(Waiter* record, std::int32_t result) {
  Unlink(record);
  record->result = result;
  record->state.store(kDone);
  record->event.Signal();
}

// With the queue lock held. The new head is signalled before the lock is released: once the lock is
// free, an arriving thread could wake it, it could lead and leave, and its record would be gone.
void THREADQ::Leave(Waiter* leader) {
  Unlink(leader);
  if (shared_->head != nullptr) shared_->head->event.Signal();
}
