#pragma once
// The connection: the one link to the server that every thread of the process shares. It owns the
// channel (one per connection), the table of requests sent and not yet answered, and the state of
// the link (offline, starting, open, lost with its saved code, closing).
//
// How a request travels: the calling thread registers it (its entry lives in the request itself,
// on the caller's stack) and, unless another thread is sending already (which then takes it
// along), sends every request queued by then in one gathered write, from copies made under the
// mutex (so a response may take the request's place in its buffer at any time); then it waits. One of the waiting threads is the leader:
// it receives for everybody, hands each response to the request whose id it carries, completes the
// requests whose time-out has passed after every pass, and when its own request is done hands the
// lead to a waiting thread. A thread that arrives while the leader waits therefore sends at once,
// without waking anyone.
//
// A pass of the leader ends with a message, a wake-up (a close) or the end of a quiet slice (10
// seconds unless a test shortens it); after each pass, requests whose time-out has passed in whole
// seconds get -734. A message that began to arrive, or a send, that is not done within one slice
// breaks the link (-749).
//
// Outcomes a request gets from Exchange: 1 with the response in its buffer; -700 when the response
// does not fit the request's buffer; -734 on its time-out; -748 without an open link or when the
// connection is closed while it waits; -781 (internal) when a request with the same id is already
// waiting; the channel's code when its send failed; and once the link is lost (receive failure,
// stall, error reply, response with an unknown id: SRV001) every waiting request, and every request
// that comes until the connection is closed, gets the saved code. The caller then closes the
// connection (Close), and the next connecting verb opens a new one.
//
// Locks: `mutex_` guards the state, the channel pointer, the pending table and the leader's turn;
// it is never held across network I/O. `sendMutex_` is held across a gathered send (it orders the
// bytes of concurrent senders on the wire) and is taken before `mutex_`. The channel is destroyed
// only when no request is inside, so a thread inside Exchange uses it without `mutex_`.
#include <atomic>
#include <condition_variable>
#include <cstdint>

#include "base/threadsafety.h"
#include "client/transport/netchan.h"
#include "client/wire/requests.h"

// A request on its way: the caller fills the first five fields; the rest belongs to the connection
// while the request is inside Exchange.
struct QueuedRequest {
  char* buffer = nullptr;          // the request, replaced by its response
  std::int32_t capacity = 0;       // bytes the buffer holds
  std::int32_t length = 0;         // the request's length
  std::int32_t responseLength = 0; // set with a result of 1
  std::int32_t timeout = -1;       // seconds; negative: no limit

  char requestId[wire::kRequestIdWidth] = {};
  std::int64_t expiresAt = -1;       // monotonic milliseconds; negative: never
  std::int32_t result = 0;
  bool toSend = false;               // registered, not yet handed to the channel
  std::uint64_t ticket = 0;          // tells it from a later request at the same address
  bool done = false;
  bool leads = false;                // handed the lead by the leaving leader
  bool waiting = false;              // its thread waits for the result (and may take the lead)
  QueuedRequest* newer = nullptr;    // the pending list, newest first
  QueuedRequest* older = nullptr;
  QueuedRequest* nextInBucket = nullptr;
  QueuedRequest* nextToSend = nullptr;
  QueuedRequest* previousToSend = nullptr;
  std::condition_variable wakeup;
};

class Connection {
 public:
  static constexpr std::int32_t kDefaultSliceSeconds = 10;
  // Requests sent in one gathered write at the most; more go in the next.
  static constexpr int kBatchSize = 64;

  enum class StartTurn { kAlreadyOpen, kMine, kClosing };

  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  // Destroys the channel, if any. No request may be inside.
  ~Connection();

  // ---- opening. The thread that gets kMine opens a channel and runs the START exchange on it
  // while nobody else can see it, then publishes it (or gives up) with FinishStart. Other threads
  // that want to start meanwhile wait for that outcome.
  StartTurn BeginStart() EXCLUDES(mutex_);
  // `channel`: the started channel, now owned here; null when the start failed.
  void FinishStart(NETCHAN* channel) EXCLUDES(mutex_);

  // A channel exists and no close is in progress (also while the link is lost and not yet closed).
  bool IsConnected() const EXCLUDES(mutex_);
  // The link failed and the connection is to be closed.
  bool IsLost() const EXCLUDES(mutex_);

  std::int32_t Exchange(QueuedRequest* request) EXCLUDES(mutex_, sendMutex_);

  // Ends the connection: wakes the leader, gives every waiting request -748, waits until no request
  // is inside and destroys the channel. Returns at once when there is no channel or another close
  // is in progress.
  void Close() EXCLUDES(mutex_);

  // The largest response accepted (the message limit of the START reply).
  void SetMessageLimit(std::int32_t limit) { messageLimit_.store(limit); }
  // The slice in seconds (at least 1); tests shorten it. Also the stall limit of new channels.
  void SetSliceSeconds(std::int32_t seconds) { sliceSeconds_.store(seconds > 0 ? seconds : 1); }
  std::int32_t SliceSeconds() const { return sliceSeconds_.load(); }
  int PendingCount() const EXCLUDES(mutex_);

 private:
  enum class State { kOffline, kStarting, kOpen, kLost, kClosing };
  static constexpr int kBuckets = 256;

  std::int32_t Register(QueuedRequest* request) REQUIRES(mutex_);
  void SendQueued() EXCLUDES(mutex_, sendMutex_);
  void SendWhileQueued() REQUIRES(sendMutex_) EXCLUDES(mutex_);
  // A request taken into a send, as the sender may name it after the send: the request may have
  // had its response and gone meanwhile.
  struct BatchEntry {
    QueuedRequest* request;
    std::uint64_t ticket;
    char requestId[wire::kRequestIdWidth];
  };
  int TakeBatch(BatchEntry* batch, NETCHAN::Outgoing* messages) REQUIRES(mutex_, sendMutex_);
  void AwaitResult(QueuedRequest* request) REQUIRES(mutex_);
  void Lead(QueuedRequest* own) REQUIRES(mutex_);
  void HandOver() REQUIRES(mutex_);
  void Deliver(const FrameReader::Frame& frame) REQUIRES(mutex_);
  void MarkLost(std::int32_t code) REQUIRES(mutex_);
  void FailAll(std::int32_t code) REQUIRES(mutex_);
  void CompleteExpired() REQUIRES(mutex_);
  QueuedRequest* Find(const char* requestId) const REQUIRES(mutex_);
  void Complete(QueuedRequest* request, std::int32_t result) REQUIRES(mutex_);
  void Unlink(QueuedRequest* request) REQUIRES(mutex_);
  static int BucketOf(const char* requestId);

  Mutex sendMutex_ ACQUIRED_BEFORE(mutex_);
  mutable Mutex mutex_;
  State state_ GUARDED_BY(mutex_) = State::kOffline;
  std::int32_t savedCode_ GUARDED_BY(mutex_) = 0;
  NETCHAN* channel_ GUARDED_BY(mutex_) = nullptr;
  // Threads inside Exchange; the channel is destroyed only when none is.
  int inside_ GUARDED_BY(mutex_) = 0;
  bool leaderActive_ GUARDED_BY(mutex_) = false;
  QueuedRequest* newest_ GUARDED_BY(mutex_) = nullptr;
  QueuedRequest* buckets_[kBuckets] GUARDED_BY(mutex_) = {};
  QueuedRequest* firstToSend_ GUARDED_BY(mutex_) = nullptr;
  QueuedRequest* lastToSend_ GUARDED_BY(mutex_) = nullptr;
  int pendingCount_ GUARDED_BY(mutex_) = 0;
  std::uint64_t nextTicket_ GUARDED_BY(mutex_) = 1;
  // The requests of a send, copied (the channel adds the prefixes); grown as needed, kept.
  char* sendBuffer_ GUARDED_BY(sendMutex_) = nullptr;
  std::size_t sendBufferSize_ GUARDED_BY(sendMutex_) = 0;
  // The earliest time-out of a pending request (or later: a stale value only costs a look).
  std::int64_t nextExpiry_ GUARDED_BY(mutex_) = -1;
  std::condition_variable stateChanged_;
  std::condition_variable drained_;
  std::atomic<std::int32_t> messageLimit_{20000};
  std::atomic<std::int32_t> sliceSeconds_{kDefaultSliceSeconds};
};
