#include "client/engine/reader.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "base/log.h"
#include "base/memcls.h"
#include "client/engine/tarnserv.h"
#include "client/wire/replies.h"
#include "client/wire/requests.h"
#include "client/wire/wirefields.h"
#include "tarncl.h"

namespace {

constexpr char kModule[] = "TARNSERV";

std::int64_t NowMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// A request sent and not yet answered.
struct RequestReader::Pending {
  THREADQ::Waiter* waiter;
  QueuedRequest* request;
  std::int64_t startMilliseconds;
  char requestId[wire::kRequestIdWidth];
  Pending* newer;
  Pending* older;
};

int RequestReader::Init(TARNSERV* server) {
  server_ = server;
  area_ = static_cast<char*>(TARN_ALLOC(wire::kMaxMessageLength));
  return area_ != nullptr ? 1 : 0;
}

void RequestReader::Destroy() {
  while (newest_ != nullptr) {
    Pending* entry = newest_;
    newest_ = entry->older;
    TARN_FREE(entry);
  }
  pendingCount_.store(0);
  TARN_FREE(area_);
  area_ = nullptr;
}

std::int32_t RequestReader::Receive(void* context, THREADQ::Waiter** record) {
  return static_cast<RequestReader*>(context)->Next(record);
}

// One pass after another until a request has its result: send what was claimed, then wait for a
// response, a wake-up, the end of a slice or a failure.
std::int32_t RequestReader::Next(THREADQ::Waiter** record) {
  for (;;) {
    std::int32_t result = 0;
    if (SendClaimed(record, &result)) return result;
    if (expiryDue_ && CompleteExpired(record, &result)) return result;
    std::int32_t code = 0;
    switch (Await(&code)) {
      case Event::kMessage:
        if (Deliver(record, &result)) return result;
        break;
      case Event::kInterrupted:
        break;
      case Event::kSliceEnded:
        expiryDue_ = true;
        if (CompleteExpired(record, &result)) return result;
        break;
      case Event::kOffline:
        return FailNewest(code, record);
      case Event::kFailed:
        MarkLost(code);
        return FailNewest(code, record);
    }
  }
}

// Claims every waiting request and sends it. True when one of them ended at once (no memory for
// its entry, its send failed, or the connection is lost or gone), with its record and result.
bool RequestReader::SendClaimed(THREADQ::Waiter** record, std::int32_t* result) {
  THREADQ::Waiter* claimed = nullptr;
  std::intptr_t value = 0;
  while (server_->Queue()->Claim(&claimed, &value, nullptr, nullptr, nullptr, 0)) {
    auto* request = reinterpret_cast<QueuedRequest*>(value);
    // The entry is had before the request leaves, so that no response can come for a request the
    // reader does not know.
    auto* entry = static_cast<Pending*>(TARN_ALLOC(sizeof(Pending)));
    const std::int32_t code = entry != nullptr ? SendOne(*request) : -TARN_RC_CL_MALLOC;
    if (code != TARN_RC_SUCCESS) {
      TARN_FREE(entry);
      *record = claimed;
      *result = code;
      return true;
    }
    Register(entry, claimed, request);
  }
  return false;
}

void RequestReader::Register(Pending* entry, THREADQ::Waiter* waiter, QueuedRequest* request) {
  entry->waiter = waiter;
  entry->request = request;
  entry->startMilliseconds = NowMilliseconds();
  std::memcpy(entry->requestId, wire::RequestIdOf(request->buffer, request->length), wire::kRequestIdWidth);
  entry->newer = nullptr;
  entry->older = newest_;
  if (newest_ != nullptr) newest_->newer = entry;
  newest_ = entry;
  pendingCount_.fetch_add(1);
}

// A request that cannot carry a request id is refused before it is sent.
std::int32_t RequestReader::SendOne(const QueuedRequest& request) {
  if (lost_.load()) return savedCode_.load();
  if (wire::RequestIdOf(request.buffer, request.length) == nullptr) return -TARN_RC_CL_INTERNAL;
  NETCHAN* channel = server_->UsableChannel();
  if (channel == nullptr) return -TARN_RC_CL_LINK_OFFLINE;
  return channel->Send(request.length, request.buffer) ? TARN_RC_SUCCESS : channel->ReturnCode();
}

RequestReader::Event RequestReader::Await(std::int32_t* code) {
  if (lost_.load()) {
    *code = savedCode_.load();
    return Event::kOffline;
  }
  NETCHAN* channel = server_->UsableChannel();
  if (channel == nullptr) {
    *code = -TARN_RC_CL_LINK_OFFLINE;
    return Event::kOffline;
  }
  received_ = 0;
  const std::int32_t limit = std::min(server_->MessageLimit(), wire::kMaxMessageLength);
  if (channel->Receive(sliceSeconds_.load(), limit, &received_, area_)) return Event::kMessage;
  *code = channel->ReturnCode();
  if (*code == -TARN_RC_CL_INTERRUPTED) {
    // Cleared before the next claim: a thread that found the flag set has joined the queue by now.
    wakeSent_.store(false);
    return Event::kInterrupted;
  }
  if (*code == -TARN_RC_CL_TIMEOUT) return Event::kSliceEnded;
  return Event::kFailed;
}

// The message in the receive area: an error reply fails the connection, a response goes to its
// request. False when no request takes it (the connection is then marked lost).
bool RequestReader::Deliver(THREADQ::Waiter** record, std::int32_t* result) {
  if (wire::IsErrorReply(area_, received_)) {
    const std::int32_t code = wire::ErrorReplyCode(area_, received_);
    MarkLost(code);
    *result = FailNewest(code, record);
    return true;
  }
  const char* requestId = wire::ReplyRequestId(area_, received_);
  Pending* entry = requestId != nullptr ? Find(requestId) : nullptr;
  if (entry == nullptr) {
    MarkLost(-TARN_RC_PROTERR);
    TARN_MESSAGE(kModule, 'E', "SRV001", "Protocol error, received response %8.8s not registered",
                 requestId != nullptr ? requestId : "        ");
    return false;
  }
  QueuedRequest* request = entry->request;
  if (received_ > request->capacity) {
    TARN_MESSAGE(kModule, 'E', "SRV002", "Response %8.8s of %ld bytes does not fit the request's buffer of %ld bytes",
                 requestId, static_cast<long>(received_), static_cast<long>(request->capacity));
    *result = Complete(entry, -TARN_RC_CL_DAO, record);
    return true;
  }
  std::memcpy(request->buffer, area_, static_cast<std::size_t>(received_));
  request->responseLength = received_;
  *result = Complete(entry, TARN_RC_SUCCESS, record);
  return true;
}

// The first entry, newest first, whose time-out has passed in whole seconds. False (and no further
// look until the next quiet slice) when none has.
bool RequestReader::CompleteExpired(THREADQ::Waiter** record, std::int32_t* result) {
  const std::int64_t now = NowMilliseconds();
  for (Pending* entry = newest_; entry != nullptr; entry = entry->older) {
    const std::int32_t timeout = entry->request->timeout;
    if (timeout >= 0 && (now - entry->startMilliseconds) / 1000 > timeout) {
      *result = Complete(entry, -TARN_RC_CL_TIMEOUT, record);
      return true;
    }
  }
  expiryDue_ = false;
  return false;
}

// The newest pending request gets the code. With none pending (nothing was sent), the code goes to
// the leader's own request.
std::int32_t RequestReader::FailNewest(std::int32_t code, THREADQ::Waiter** record) {
  if (newest_ == nullptr) {
    *record = nullptr;
    return code;
  }
  return Complete(newest_, code, record);
}

void RequestReader::MarkLost(std::int32_t code) {
  savedCode_.store(code);
  lost_.store(true);
}

RequestReader::Pending* RequestReader::Find(const char* requestId) const {
  for (Pending* entry = newest_; entry != nullptr; entry = entry->older) {
    if (std::memcmp(entry->requestId, requestId, wire::kRequestIdWidth) == 0) return entry;
  }
  return nullptr;
}

std::int32_t RequestReader::Complete(Pending* entry, std::int32_t result, THREADQ::Waiter** record) {
  if (entry->newer != nullptr) {
    entry->newer->older = entry->older;
  } else {
    newest_ = entry->older;
  }
  if (entry->older != nullptr) entry->older->newer = entry->newer;
  *record = entry->waiter;
  TARN_FREE(entry);
  pendingCount_.fetch_sub(1);
  return result;
}
