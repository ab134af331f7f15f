#include "client/engine/connection.h"

#include <algorithm>
#include <cstring>

#include "base/log.h"
#include "base/memcls.h"
#include "base/platform/ztposix.h"
#include "client/wire/replies.h"
#include "tarncl.h"

namespace {

constexpr char kModule[] = "TARNSERV";

std::int64_t Now() { return ZTPOSIX::MonotonicMilliseconds(); }

}  // namespace

Connection::~Connection() {
  NETCHAN* channel;
  {
    MutexLock hold(mutex_);
    channel = channel_;
    channel_ = nullptr;
    state_ = State::kOffline;
  }
  if (channel != nullptr) channel->Destroy();
  MutexLock sending(sendMutex_);
  TARN_FREE(sendBuffer_);
}

// ---- opening

Connection::StartTurn Connection::BeginStart() {
  MutexLock hold(mutex_);
  for (;;) {
    switch (state_) {
      case State::kOpen:
      case State::kLost:
        return StartTurn::kAlreadyOpen;
      case State::kClosing:
        return StartTurn::kClosing;
      case State::kOffline:
        state_ = State::kStarting;
        return StartTurn::kMine;
      case State::kStarting:
        mutex_.Wait(stateChanged_);
        break;
    }
  }
}

void Connection::FinishStart(NETCHAN* channel) {
  MutexLock hold(mutex_);
  if (channel != nullptr) {
    channel_ = channel;
    savedCode_ = 0;
    state_ = State::kOpen;
  } else {
    state_ = State::kOffline;
  }
  stateChanged_.notify_all();
}

bool Connection::IsConnected() const {
  MutexLock hold(mutex_);
  return channel_ != nullptr && state_ != State::kClosing;
}

bool Connection::IsLost() const {
  MutexLock hold(mutex_);
  return state_ == State::kLost;
}

int Connection::PendingCount() const {
  MutexLock hold(mutex_);
  return pendingCount_;
}

// ---- requests

std::int32_t Connection::Exchange(QueuedRequest* request) {
  {
    MutexLock hold(mutex_);
    const std::int32_t refused = Register(request);
    if (refused != TARN_RC_SUCCESS) return refused;
  }
  SendQueued();
  MutexLock hold(mutex_);
  AwaitResult(request);
  if (--inside_ == 0) drained_.notify_all();
  return request->result;
}

// Puts the request in the pending table and at the end of the send queue. A request that cannot
// carry an id, or whose id is already waiting (its response could go to either), is refused.
std::int32_t Connection::Register(QueuedRequest* request) {
  if (state_ == State::kLost) return savedCode_;
  if (state_ != State::kOpen) return -TARN_RC_CL_LINK_OFFLINE;
  const char* id = wire::RequestIdOf(request->buffer, request->length);
  if (id == nullptr) return -TARN_RC_CL_INTERNAL;
  if (Find(id) != nullptr) {
    TARN_MESSAGE(kModule, 'E', "SRV003", "Request %8.8s is already waiting for its response", id);
    return -TARN_RC_CL_INTERNAL;
  }
  std::memcpy(request->requestId, id, sizeof request->requestId);
  request->done = request->leads = request->waiting = false;
  request->ticket = nextTicket_++;
  request->result = 0;
  request->responseLength = 0;
  request->expiresAt = -1;
  request->newer = nullptr;
  request->older = newest_;
  if (newest_ != nullptr) newest_->newer = request;
  newest_ = request;
  QueuedRequest*& bucket = buckets_[BucketOf(id)];
  request->nextInBucket = bucket;
  bucket = request;
  request->toSend = true;
  request->nextToSend = nullptr;
  request->previousToSend = lastToSend_;
  if (lastToSend_ != nullptr) {
    lastToSend_->nextToSend = request;
  } else {
    firstToSend_ = request;
  }
  lastToSend_ = request;
  ++pendingCount_;
  ++inside_;
  return TARN_RC_SUCCESS;
}

// Whoever holds the send lock sends every request queued until the queue is empty; a thread that
// finds the lock taken leaves its request to the holder. The holder looks at the queue once more
// after it lets the lock go, so a request queued just before that is never left behind.
void Connection::SendQueued() {
  for (;;) {
    if (!sendMutex_.TryLock()) return;
    SendWhileQueued();
    sendMutex_.Unlock();
    MutexLock hold(mutex_);
    if (firstToSend_ == nullptr) return;
  }
}

void Connection::SendWhileQueued() {
  BatchEntry batch[kBatchSize];
  NETCHAN::Outgoing messages[kBatchSize];
  for (;;) {
    NETCHAN* channel;
    int count;
    {
      MutexLock hold(mutex_);
      count = TakeBatch(batch, messages);
      channel = channel_;
    }
    if (count == 0) return;
    if (channel->SendBatch(messages, count)) continue;
    {
      MutexLock hold(mutex_);
      if (channel->Stalled()) MarkLost(channel->SendCode());
      // Only the requests of this batch that still wait are this failure's; the others are gone.
      for (int i = 0; i < count; ++i) {
        QueuedRequest* request = Find(batch[i].requestId);
        if (request == batch[i].request && request->ticket == batch[i].ticket) {
          Complete(request, channel->SendCode());
        }
      }
    }
    // A leader whose own request failed here must not wait out its slice.
    channel->Wake();
  }
}

// Takes requests from the front of the send queue and copies them into the send buffer, under the
// mutex, so that a response may replace a request in its buffer while its bytes are still on their
// way. Their time-outs start now.
int Connection::TakeBatch(BatchEntry* batch, NETCHAN::Outgoing* messages) {
  const std::int64_t now = Now();
  std::size_t total = 0;
  int count = 0;
  for (QueuedRequest* request = firstToSend_; request != nullptr && count < kBatchSize; request = request->nextToSend) {
    total += static_cast<std::size_t>(request->length);
    ++count;
  }
  if (total > sendBufferSize_) {
    TARN_FREE(sendBuffer_);
    sendBuffer_ = static_cast<char*>(TARN_ALLOC(total));
    sendBufferSize_ = sendBuffer_ != nullptr ? total : 0;
    if (sendBuffer_ == nullptr) {
      while (firstToSend_ != nullptr) Complete(firstToSend_, -TARN_RC_CL_MALLOC);
      return 0;
    }
  }
  std::size_t at = 0;
  for (int i = 0; i < count; ++i) {
    QueuedRequest* request = firstToSend_;
    firstToSend_ = request->nextToSend;
    if (firstToSend_ != nullptr) {
      firstToSend_->previousToSend = nullptr;
    } else {
      lastToSend_ = nullptr;
    }
    request->toSend = false;
    if (request->timeout >= 0) {
      request->expiresAt = now + (std::int64_t{request->timeout} + 1) * 1000;
      if (nextExpiry_ < 0 || request->expiresAt < nextExpiry_) nextExpiry_ = request->expiresAt;
    }
    std::memcpy(sendBuffer_ + at, request->buffer, static_cast<std::size_t>(request->length));
    messages[i] = {sendBuffer_ + at, request->length};
    batch[i].request = request;
    batch[i].ticket = request->ticket;
    std::memcpy(batch[i].requestId, request->requestId, sizeof batch[i].requestId);
    at += static_cast<std::size_t>(request->length);
  }
  return count;
}

void Connection::AwaitResult(QueuedRequest* request) {
  while (!request->done) {
    if (!leaderActive_ || request->leads) {
      leaderActive_ = true;
      request->leads = false;
      Lead(request);
      continue;
    }
    request->waiting = true;
    mutex_.Wait(request->wakeup);
    request->waiting = false;
  }
  // The lead was handed to this thread while its request, sent by another thread, was completed by
  // that thread's failed send before it woke: pass the lead on, or nobody would ever lead again.
  if (request->leads) {
    request->leads = false;
    HandOver();
  }
}

// Receives for every waiting thread until the leader's own request is done.
void Connection::Lead(QueuedRequest* own) {
  NETCHAN* channel = channel_;
  while (!own->done) {
    if (state_ != State::kOpen) {
      FailAll(state_ == State::kLost ? savedCode_ : -TARN_RC_CL_LINK_OFFLINE);
      break;
    }
    const std::int64_t sliceEnd = Now() + std::int64_t{sliceSeconds_.load()} * 1000;
    const std::int32_t limit = messageLimit_.load();
    mutex_.Unlock();
    channel->SetKeepLimit(std::min(limit, wire::kMaxMessageLength));
    FrameReader::Frame frame;
    const bool received = channel->ReceiveFrame(sliceEnd, &frame) != 0;
    const std::int32_t code = channel->ReceiveCode();
    mutex_.Lock();
    if (received) {
      Deliver(frame);
    } else if (code != -TARN_RC_CL_INTERRUPTED && code != -TARN_RC_CL_TIMEOUT) {
      MarkLost(code);
    }
    CompleteExpired();
  }
  HandOver();
}

// The lead goes to a thread that waits, never to one that is still sending (its send could wait
// for a server that waits for its replies to be read). With none waiting it lapses, and the next
// thread that waits takes it.
void Connection::HandOver() {
  for (QueuedRequest* request = newest_; request != nullptr; request = request->older) {
    if (request->waiting) {
      request->leads = true;
      request->wakeup.notify_one();
      return;
    }
  }
  leaderActive_ = false;
}

// An error reply, or a response that no request waits for, means the two sides no longer agree:
// the link is lost.
void Connection::Deliver(const FrameReader::Frame& frame) {
  if (wire::IsErrorReply(frame.body, frame.kept)) {
    MarkLost(wire::ErrorReplyCode(frame.body, frame.kept));
    return;
  }
  const char* requestId = wire::ReplyRequestId(frame.body, frame.kept);
  QueuedRequest* request = requestId != nullptr ? Find(requestId) : nullptr;
  if (request == nullptr) {
    MarkLost(-TARN_RC_PROTERR);
    TARN_MESSAGE(kModule, 'E', "SRV001", "Protocol error, received response %8.8s not registered",
                 requestId != nullptr ? requestId : "        ");
    return;
  }
  if (frame.kept > request->capacity) {
    TARN_MESSAGE(kModule, 'E', "SRV002", "Response %8.8s of %ld bytes does not fit the request's buffer of %ld bytes",
                 requestId, static_cast<long>(frame.kept), static_cast<long>(request->capacity));
    Complete(request, -TARN_RC_CL_DAO);
    return;
  }
  std::memcpy(request->buffer, frame.body, static_cast<std::size_t>(frame.kept));
  request->responseLength = frame.kept;
  Complete(request, TARN_RC_SUCCESS);
}

// The first failure is the one every request gets.
void Connection::MarkLost(std::int32_t code) {
  if (state_ == State::kOpen) {
    state_ = State::kLost;
    savedCode_ = code;
  }
  FailAll(savedCode_ != 0 ? savedCode_ : code);
}

void Connection::FailAll(std::int32_t code) {
  while (newest_ != nullptr) Complete(newest_, code);
}

void Connection::CompleteExpired() {
  const std::int64_t now = Now();
  if (nextExpiry_ < 0 || now < nextExpiry_) return;
  nextExpiry_ = -1;
  for (QueuedRequest* request = newest_; request != nullptr;) {
    QueuedRequest* older = request->older;
    if (request->expiresAt >= 0 && now >= request->expiresAt) {
      Complete(request, -TARN_RC_CL_TIMEOUT);
    } else if (request->expiresAt >= 0 && (nextExpiry_ < 0 || request->expiresAt < nextExpiry_)) {
      nextExpiry_ = request->expiresAt;
    }
    request = older;
  }
}

int Connection::BucketOf(const char* requestId) {
  std::uint32_t hash = 2166136261u;
  for (int i = 0; i < wire::kRequestIdWidth; ++i) hash = (hash ^ static_cast<unsigned char>(requestId[i])) * 16777619u;
  return static_cast<int>(hash % kBuckets);
}

QueuedRequest* Connection::Find(const char* requestId) const {
  for (QueuedRequest* request = buckets_[BucketOf(requestId)]; request != nullptr; request = request->nextInBucket) {
    if (std::memcmp(request->requestId, requestId, wire::kRequestIdWidth) == 0) return request;
  }
  return nullptr;
}

// The waiting thread may leave as soon as it holds the mutex again, so this is the last touch of
// the request.
void Connection::Complete(QueuedRequest* request, std::int32_t result) {
  Unlink(request);
  request->result = result;
  request->done = true;
  request->wakeup.notify_one();
}

void Connection::Unlink(QueuedRequest* request) {
  if (request->newer != nullptr) {
    request->newer->older = request->older;
  } else {
    newest_ = request->older;
  }
  if (request->older != nullptr) request->older->newer = request->newer;
  for (QueuedRequest** link = &buckets_[BucketOf(request->requestId)]; *link != nullptr;
       link = &(*link)->nextInBucket) {
    if (*link == request) {
      *link = request->nextInBucket;
      break;
    }
  }
  if (request->toSend) {
    if (request->previousToSend != nullptr) {
      request->previousToSend->nextToSend = request->nextToSend;
    } else {
      firstToSend_ = request->nextToSend;
    }
    if (request->nextToSend != nullptr) {
      request->nextToSend->previousToSend = request->previousToSend;
    } else {
      lastToSend_ = request->previousToSend;
    }
    request->toSend = false;
  }
  --pendingCount_;
}

// ---- closing

void Connection::Close() {
  NETCHAN* channel;
  {
    MutexLock hold(mutex_);
    if (channel_ == nullptr || state_ == State::kClosing) return;
    state_ = State::kClosing;
    FailAll(-TARN_RC_CL_LINK_OFFLINE);
    channel = channel_;
  }
  channel->Wake();
  {
    MutexLock hold(mutex_);
    while (inside_ > 0) mutex_.Wait(drained_);
    channel_ = nullptr;
    savedCode_ = 0;
    state_ = State::kOffline;
    stateChanged_.notify_all();
  }
  channel->Destroy();
}
