#pragma once
// The reader: the thread queue's receive function, run by whichever thread leads the server's
// thread queue. It sends the requests of every queued thread on the one connection, keeps a pending
// entry for each until its response comes, receives responses in slices (10 seconds in the
// product), hands each to the request whose id it carries, and completes requests that time out or
// that a failing connection leaves without an answer.
//
// State (all of it leader-only, except the two atomics): the pending list, newest first; the
// connection-lost mark and the code saved with it; the receive area (one message of the largest
// size the wire allows, allocated once).
//
// Outcomes a request can get from here:
//   1      its response, copied into its buffer;
//   -700   (TARN_RC_CL_DAO) a response longer than the request's buffer (the server sent more than
//          it announced); nothing is copied and the connection stays in use;
//   -701   no memory for its pending entry;
//   -734   (TARN_RC_CL_TIMEOUT) no response within its time-out, found when a slice ends quietly;
//   -748   (TARN_RC_CL_LINK_OFFLINE) the connection is being dropped or is gone;
//   the channel's code for a failed send (this request only) or a failed receive (every pending
//   request, through the connection-lost mark), the error reply's code, or -52 after a response
//   with an unknown request id (SRV001).
// Requests claimed while the connection-lost mark is set are not sent on the failing connection:
// they get the saved code at once.
#include <atomic>
#include <cstdint>

#include "client/transport/threadq.h"

class TARNSERV;

// One request on the thread queue, handed to THREADQ::Run as its first value. It lives on the
// requesting thread's stack until its result is set.
struct QueuedRequest {
  char* buffer;                  // the request, replaced by its response
  std::int32_t capacity;         // bytes the buffer holds
  std::int32_t length;           // the request's length
  std::int32_t responseLength;   // set with a result of 1
  std::int32_t timeout;          // seconds; negative: no limit
};

class RequestReader {
 public:
  static constexpr std::int32_t kDefaultSliceSeconds = 10;

  RequestReader() = default;
  RequestReader(const RequestReader&) = delete;
  RequestReader& operator=(const RequestReader&) = delete;

  // Allocates the receive area; 0 without memory.
  int Init(TARNSERV* server);
  // Frees the receive area and any pending entry left.
  void Destroy();

  // THREADQ::ReceiveFunction; the context is the reader.
  static std::int32_t Receive(void* context, THREADQ::Waiter** record);

  bool ConnectionLost() const { return lost_.load(); }
  std::int32_t SavedCode() const { return savedCode_.load(); }
  // Only with the thread queue idle (or from inside it).
  void ClearConnectionLost() { lost_.store(false); }
  int PendingCount() const { return pendingCount_.load(); }
  // Whether a thread joining the queue is to send the leader a wake-up: only when none is on its
  // way since the leader last took one, so that a burst of arrivals costs one datagram.
  bool TakeWakeTurn() { return !wakeSent_.exchange(true); }
  // A new channel has no wake-up on its way.
  void ForgetWake() { wakeSent_.store(false); }
  // The length of one receive slice in seconds (at least 1); tests shorten it.
  void SetSliceSeconds(std::int32_t seconds) { sliceSeconds_.store(seconds > 0 ? seconds : 1); }

 private:
  struct Pending;
  enum class Event { kMessage, kInterrupted, kSliceEnded, kOffline, kFailed };

  std::int32_t Next(THREADQ::Waiter** record);
  bool SendClaimed(THREADQ::Waiter** record, std::int32_t* result);
  std::int32_t SendOne(const QueuedRequest& request);
  void Register(Pending* entry, THREADQ::Waiter* waiter, QueuedRequest* request);
  Event Await(std::int32_t* code);
  bool Deliver(THREADQ::Waiter** record, std::int32_t* result);
  bool CompleteExpired(THREADQ::Waiter** record, std::int32_t* result);
  std::int32_t FailNewest(std::int32_t code, THREADQ::Waiter** record);
  void MarkLost(std::int32_t code);
  Pending* Find(const char* requestId) const;
  std::int32_t Complete(Pending* entry, std::int32_t result, THREADQ::Waiter** record);

  TARNSERV* server_ = nullptr;
  char* area_ = nullptr;
  std::int32_t received_ = 0;
  Pending* newest_ = nullptr;  // the pending list, newest first
  bool expiryDue_ = false;  // a slice ended quietly: other entries may have expired too
  std::atomic<bool> lost_{false};
  std::atomic<std::int32_t> savedCode_{0};
  std::atomic<int> pendingCount_{0};
  std::atomic<bool> wakeSent_{false};
  std::atomic<std::int32_t> sliceSeconds_{kDefaultSliceSeconds};
};
