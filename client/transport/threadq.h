#pragma once
// Thread queue: lets the calling threads share one connection without a thread of the library's own.
//
// Every thread that calls Run puts a waiter record on the queue and blocks. The thread whose record
// is at the head of the queue is the leader: it calls the queue's receive function, which does the
// I/O for everybody (finds requests with Claim, sends them, receives responses) and returns one
// result at a time together with the waiter it belongs to. Run hands that result to the waiter and
// wakes its thread. When the leader's own result comes back the leader leaves, and the next record
// in line becomes the head and its thread the leader. Requests are claimed oldest first.
//
// Ownership: the queue owns its shared record (receive function, context, waiter list, active count)
// and its lock. Waiter records live on the stack of the thread inside Run; they are opaque outside
// this class. The context is not owned.
//
// Locking:
// - The queue lock (a re-entrant ZVLOCK) guards the waiter list (head, tail, links) and every
//   record's state, request values and result. Lock/Unlock take the same lock, so that a holder
//   (the server's START exchange, its sequence counter) keeps requests from joining or leaving.
// - Each record's wake-up is an auto-reset event: a signal given before the wait is kept, several
//   signals before one wait count as one. A record's event is signalled only with the queue lock
//   held: by an arriving thread (to the head), by a leaving leader (to the new head) and by the
//   leader (to a record it completes).
// - The active count is atomic; a thread leaves it as the last thing it does in Run.
//
// Contract for the receive function (`ReceiveFunction`):
// - Called only by the leader, never with the queue lock held, with the context given at creation
//   and the address of a record pointer that holds the leader's own record on entry.
// - Returns a result and sets the record pointer to the waiter the result belongs to: a record it
//   claimed and has not returned before, or the leader's own (null also means the leader's own).
//   Returning anything else is a fault of the caller.
// - The leader's own request is found by Claim like any other. A claimed record stays valid until the
//   receive function returns it, even after its claimer has left and another leader took over.
// - Successive leaders call it one at a time, each call ordered after the previous one by the queue
//   lock, so the context's leader-only state (the list of requests sent) needs no lock of its own.
// - It may call Claim, Lock/Unlock and IsIdle; it must not call Run.
//
// Contract for the callback given to Run: called by an arriving thread (one that is not the head),
// without the queue lock, after its record is on the queue, so that a leader blocked elsewhere (in a
// receive on the channel) comes back to claim the new request. It must return promptly and must not
// call Run or Claim.
//
// Run must not be called with the queue lock held (the arriving thread could never be served).
// The queue must be idle (IsIdle) when it is destroyed.
#include <atomic>
#include <cstdint>

#include "base/zobj.h"
#include "base/zvlock.h"

class THREADQ : public ZOBJ {
 public:
  static constexpr const char kClassName[] = "THREADQ";

  // A thread's place in the queue; the receive function only hands it back.
  struct Waiter;

  // Results are the return codes of the requests served, hence 32-bit.
  using ReceiveFunction = std::int32_t (*)(void* context, Waiter** record);
  using Callback = void (*)(void* argument);

  // Null when the receive function is null or the shared record or the lock cannot be had.
  static THREADQ* New(const char* file, int line, ReceiveFunction receive, void* context) {
    return NewObject<THREADQ>(file, line, receive, context);
  }
  int Init(ReceiveFunction receive, void* context);

  const char* ClassName() const override { return kClassName; }
  // Frees the shared record and destroys the lock.
  void Destroy() override;
  virtual void Lock();
  virtual void Unlock();
  // Queues a request of four values and blocks until the leader has set its result (leading
  // meanwhile when this thread's record becomes the head). `callback` may be null.
  virtual std::int32_t Run(std::intptr_t k1, std::intptr_t k2, std::intptr_t k3, std::intptr_t k4,
                           Callback callback, void* callbackArgument);
  // Called only from the receive function. Claims the oldest request not yet claimed and returns 1
  // with its record and values (any out pointer may be null). With none: returns 0 at once when
  // `wait` is 0; otherwise waits for the next arriving thread to signal the leader's own record and
  // looks again, without limit. Returns 0 when no thread is inside Run.
  virtual int Claim(Waiter** record, std::intptr_t* k1, std::intptr_t* k2, std::intptr_t* k3,
                    std::intptr_t* k4, int wait);
  // True when no thread is inside Run.
  virtual bool IsIdle() const;

 private:
  struct Shared;

  void Unlink(Waiter* record);
  void Complete(Waiter* record, std::int32_t result);
  void Leave(Waiter* leader);

  Shared* shared_ = nullptr;
  ZVLOCK* lock_ = nullptr;
};
