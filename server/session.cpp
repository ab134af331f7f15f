/*
 * Carries one client connection. StreamSession reads each message as a 4-byte length prefix and a
 * body, over plain TCP or TLS, and hands it to Session, which answers START itself and passes
 * parsed requests to the exchange. Replies from either path go through Emit, where the fault
 * script may delay, cut, spoil or drop them, then into pending_. Flush writes pending_ one write
 * at a time through writing_, tracking stream offsets so chosen replies go out a byte per write.
 * Each asio handler holds a shared pointer to the session; Close runs once, detaches it from the
 * exchange and the open map, cancels delay timers and closes the socket.
 */
#include "server/session.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/write.hpp>
#include <cstdint>

#include "client/include/tarncl.h"
#include "server/requests.h"
#include "server/wireio.h"

namespace tarnserver {
namespace {

// An over-long message is read and dropped up to this size; a longer one closes the connection.
constexpr uint64_t kMaxDiscard = uint64_t{64} << 20;
// Enough of an over-long message to find its request id.
constexpr size_t kHeadKept = 64;
// Replies a client leaves unread before its connection is dropped.
constexpr size_t kMaxPendingOutput = size_t{64} << 20;
// The client reads every reply into a receive area of this size.
constexpr size_t kClientReceiveArea = 20000;

// Printable text for log lines: other bytes become '?'.
std::string Printable(std::string_view bytes) {
  std::string text(bytes);
  // Bytes from 0x80 up are replaced whether char is signed or not: as signed they fall below ' ',
  // as unsigned above '~'.
  std::replace_if(
      text.begin(), text.end(), [](char c) { return c < ' ' || c > '~'; }, '?');
  return text;
}

// Whether one of the ';'-separated parts of the authentication data is "TOKEN=<token>".
bool CarriesToken(std::string_view authData, std::string_view token) {
  // With "USER=a;TOKEN=xyz" and token "xyz", the first part "USER=a" fails and is cut off with its
  // ';'. Then "TOKEN=xyz" has 6 + 3 bytes and matches. Empty data gives one empty part, which
  // never matches, and then npos ends the loop.
  while (true) {
    const size_t end = authData.find(';');
    std::string_view part = authData.substr(0, end);
    if (part.size() == 6 + token.size() && part.substr(0, 6) == "TOKEN=" && part.substr(6) == token) return true;
    if (end == std::string_view::npos) return false;
    authData.remove_prefix(end + 1);
  }
}

// Keep-alive probes after a second without news from the client, one a second; three unanswered
// ones end the connection.
void ProbeWhenQuiet(int socket) {
  // The setsockopt results are ignored; a socket that rejects them is simply not probed.
  const int on = 1, seconds = 1, probes = 3;
  setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &seconds, sizeof seconds);
  setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &seconds, sizeof seconds);
  setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

// Whether the client has closed or reset the connection, whatever unread bytes lie before that.
bool PeerHasClosed(int socket) {
  // A zero timeout makes this a look, not a wait. POLLRDHUP reports the client's close even while
  // unread bytes come first, which plain readability would not tell apart from more data.
  pollfd watched{socket, POLLRDHUP, 0};
  return ::poll(&watched, 1, 0) > 0 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

std::array<char, 8> RequestIdOfReply(std::string_view framed) {
  std::array<char, 8> id;
  id.fill(' ');
  // framed includes the prefix, so the id that Begin and Error put at offset 31 lies at 35 to 42.
  // Anything shorter than 43 bytes gives blanks.
  if (framed.size() >= 4 + 39) framed.substr(4 + 31, 8).copy(id.data(), 8);
  return id;
}

template <class Stream>
class StreamSession final : public Session {
 public:
  // Create builds either the plain socket or an SSL stream over it, so kTls is true exactly for
  // the SSL stream.
  static constexpr bool kTls = !std::is_same_v<Stream, asio::ip::tcp::socket>;

  StreamSession(SessionContext& context, uint32_t number, Stream stream)
      : Session(context, number), stream_(std::move(stream)) {}

  void Start() override {
    if constexpr (kTls) {
      stream_.async_handshake(asio::ssl::stream_base::server, [self = Self()](const std::error_code& error) {
        if (!error) return self->ReadNext();
        self->LogLine("TLS handshake failed", error);
        self->Close();
      });
    } else {
      ReadNext();
    }
  }

 private:
  // Every handler captures this pointer, so the session lives as long as any read, write or wait
  // is pending.
  std::shared_ptr<StreamSession> Self() { return std::static_pointer_cast<StreamSession>(shared_from_this()); }

  void ReadNext() override {
    if (!Reading()) return;
    if (ReadingStopped()) return StopReading();
    // The top of the read loop: each message ends in Discard, which calls ReadNext again.
    asio::async_read(stream_, asio::buffer(prefix_),
                     [self = Self()](const std::error_code& error, size_t) { self->OnPrefixRead(error); });
  }

  void OnPrefixRead(const std::error_code& error) {
    if (error) return OnReadFailed(error);
    if (ReadingStopped()) return StopReading();
    // OnPrefix chooses to read the whole message, keep its head and drop the rest, or close.
    ReadPlan plan = OnPrefix(ReadPrefix(prefix_.data()));
    if (plan.close) return Close();
    asio::async_read(stream_, asio::buffer(message_.data(), plan.keep),
                     [self = Self(), discard = plan.discard](const std::error_code& failure, size_t) {
                       if (failure) return self->OnReadFailed(failure);
                       // Both counts start equal: left counts down as bytes are dropped, and total
                       // keeps the dropped count for OnMessage.
                       self->Discard(discard, discard);
                     });
  }

  // With a limit of 20000 and a 100000-byte message, 64 bytes are kept and 99936 dropped in reads
  // of 65536 and 34400. Then OnMessage(99936) passes 64 + 99936 = 100000 to OnOverLong.
  void Discard(uint64_t left, uint64_t total) {
    if (left == 0) {
      OnMessage(total);
      return ReadNext();
    }
    scratch_.resize(static_cast<size_t>(std::min<uint64_t>(left, 1 << 16)));
    asio::async_read(stream_, asio::buffer(scratch_),
                     [self = Self(), left, total](const std::error_code& error, size_t read) {
                       if (error) return self->OnReadFailed(error);
                       self->Discard(left - read, total);
                     });
  }

  // The receive buffer shrinks, so that the client's sends back up, and the socket is only watched
  // for the client's close from now on. Once the window is shut, a reset from the client may not be
  // taken and its close may never get through; keep-alive probes then find a client that has gone.
  void StopReading() {
    auto& socket = stream_.lowest_layer();
    std::error_code ignored;
    socket.set_option(asio::socket_base::receive_buffer_size(0), ignored);
    ProbeWhenQuiet(socket.native_handle());
    WatchForClose();
  }

  // Asio cannot wait for a close alone; it wakes this on any news of the socket (bytes, a close, a
  // reset), and only on news, so the unread requests do not wake it again and again.
  void WatchForClose() {
    auto& socket = stream_.lowest_layer();
    socket.async_wait(asio::socket_base::wait_read, [self = Self()](const std::error_code& error) {
      if (error) return self->OnReadFailed(error);
      if (PeerHasClosed(self->stream_.lowest_layer().native_handle())) return self->Close();
      self->WatchForClose();
    });
  }

  // A piece of SIZE_MAX sends all of writing_ in one write; a piece of 1 sends it a byte per
  // write.
  void Write(size_t piece) override { WriteFrom(0, piece); }

  void WriteFrom(size_t at, size_t piece) {
    // Each completed piece starts the next, so a 53-byte reply with piece 1 takes 53 writes. After
    // the last one, OnWritten is called without an error.
    if (at == writing_.size()) return OnWritten({});
    size_t length = std::min(piece, writing_.size() - at);
    asio::async_write(stream_, asio::buffer(writing_.data() + at, length),
                      [self = Self(), at, length, piece](const std::error_code& error, size_t) {
                        if (error) return self->OnWritten(error);
                        self->WriteFrom(at + length, piece);
                      });
  }

  void CloseStream() override {
    std::error_code ignored;
    auto& socket = stream_.lowest_layer();
    // Closing ends the pending operations with operation_aborted; with closed_ already set, their
    // handlers do nothing more.
    socket.shutdown(asio::socket_base::shutdown_both, ignored);
    socket.close(ignored);
  }

  Stream stream_;
  std::array<unsigned char, 4> prefix_{};
  std::vector<char> scratch_;
};

}  // namespace

Session::Session(SessionContext& context, uint32_t number)
    : context_(context), number_(number), limit_(context.messageLimit) {}

std::shared_ptr<Session> Session::Create(SessionContext& context, uint32_t number, asio::ip::tcp::socket socket,
                                         asio::ssl::context* tls) {
  using TlsStream = asio::ssl::stream<asio::ip::tcp::socket>;
  if (tls) return std::make_shared<StreamSession<TlsStream>>(context, number, TlsStream(std::move(socket), *tls));
  return std::make_shared<StreamSession<asio::ip::tcp::socket>>(context, number, std::move(socket));
}

// A limit of 99999 gives 20000, while a limit of 300 gives 300.
size_t Session::ReplyLimit() const { return std::min(limit_, kClientReceiveArea); }

void Session::Close() {
  // A second Close returns here, so the cancelled operations that reach OnReadFailed or OnWritten
  // after a close end nothing twice.
  if (closed_) return;
  closed_ = true;
  context_.exchange.Detach(*this);
  context_.open.erase(number_);
  // The timers are held weakly. Cancelling makes their waits fail, and a failed wait appends
  // nothing.
  for (const std::weak_ptr<asio::steady_timer>& delay : delays_) {
    if (std::shared_ptr<asio::steady_timer> timer = delay.lock()) timer->cancel();
  }
  delays_.clear();
  CloseStream();
}

void Session::LogLine(const char* what, const std::error_code& error) {
  context_.log.Line("connection %u: %s: %s", number_, what, error.message().c_str());
}

Session::ReadPlan Session::OnPrefix(uint32_t length) {
  // Under a limit of 20000, a 500-byte message is read whole, a 100000-byte one keeps 64 bytes and
  // drops 99936, and one over 64 MiB closes the connection without a reply.
  if (length <= limit_) {
    message_.resize(length);
    return {length, 0, false};
  }
  if (length > kMaxDiscard) {
    context_.log.Line("connection %u: a message of %u bytes, far over the limit of %zu: connection closed", number_,
                      length, limit_);
    return {0, 0, true};
  }
  // 64 bytes cover columns 30 to 37, the request id that the error reply echoes.
  size_t keep = std::min<size_t>(length, kHeadKept);
  message_.resize(keep);
  return {keep, length - keep, false};
}

void Session::OnMessage(uint64_t discarded) {
  // A request that was on its way in when reading stopped is dropped.
  if (readingStopped_) return;
  std::string_view message(message_.data(), message_.size());
  // The kept head plus the dropped bytes is the length the prefix announced.
  if (discarded > 0) return OnOverLong(message, message.size() + discarded);
  if (!started_) return OnStart(message);
  OnRequest(message);
}

void Session::OnReadFailed(const std::error_code& error) {
  // After Close, the session's own aborted reads arrive here and change nothing.
  if (closed_) return;
  // These are the usual ways a client leaves, so they are not logged.
  bool ordinaryEnd = error == asio::error::eof || error == asio::error::operation_aborted ||
                     error == asio::error::connection_reset || error == asio::ssl::error::stream_truncated;
  if (!ordinaryEnd) {
    LogLine("read failed", error);
  }
  Close();
}

void Session::OnStart(std::string_view message) {
  StartRequest start;
  // The text is set in advance because ParseStart, which would fill it, never runs when
  // LooksLikeStart fails.
  std::string problem = "the first message is not START";
  if (!LooksLikeStart(message) || !ParseStart(message, &start, &problem)) {
    context_.log.Line("connection %u: START refused: %s", number_, problem.c_str());
    Append(replies_.StartError(-TARN_RC_PROTERR));
    // The refusal is written out before the connection closes.
    return CloseWhenFlushed();
  }
  if (!context_.expectAuthToken.empty() && !CarriesToken(start.authData, context_.expectAuthToken)) {
    context_.log.Line("connection %u: START refused: the authentication token is missing or wrong", number_);
    Append(replies_.StartError(-TARN_RC_AUTH_REJECT));
    return CloseWhenFlushed();
  }
  // started_ is set before the script is asked, so later messages are parsed as requests even when
  // the START reply is faulted.
  started_ = true;
  // Each START takes at most one script step, keyed "START".
  std::optional<FaultStep> step = context_.script.Take("START");
  if (step && step->fault == Fault::StartReply) return Append(StartReplyFor(*step));
  StartReplyFields fields;
  // Both sizes announce limit_, the same limit OnPrefix enforces.
  fields.messageLimit = static_cast<int>(limit_);
  fields.secondSize = static_cast<int>(limit_);
  fields.authReply = context_.answerAuth;
  std::string_view framed = replies_.Start(fields);
  if (step) return ApplyFault(*step, framed, "START");
  Append(framed);
}

std::string_view Session::StartReplyFor(const FaultStep& step) {
  // startLimit changes the limit that later reads and ReplyLimit use, not only the value
  // announced.
  if (step.startLimit > 0) limit_ = static_cast<size_t>(step.startLimit);
  if (step.startShort) return replies_.StartShort(step.startFlag, step.startCode);
  if (step.startFlag == 'E') return replies_.StartError(step.startCode);
  StartReplyFields fields{step.startFlag, step.startCode, static_cast<int>(limit_), static_cast<int>(limit_),
                          context_.answerAuth};
  return replies_.Start(fields);
}

void Session::OnRequest(std::string_view message) {
  // A second START gets an error reply, but the connection stays open.
  if (LooksLikeStart(message)) return Reject(message, "START on a connection that has already started");
  Request request;
  std::string problem;
  if (!ParseRequest(message, &request, &problem)) return Reject(message, problem);
  context_.exchange.Handle(*this, request);
}

void Session::Reject(std::string_view message, const std::string& problem) {
  // The kind columns 43 to 48 need 49 bytes; a shorter message shows "?".
  std::string kind = Printable(message.size() >= 49 ? message.substr(43, 6) : std::string_view("?"));
  context_.log.Line("connection %u: malformed request (kind %s, id %s): %s", number_, kind.c_str(),
                    Printable(RequestIdOf(message)).c_str(), problem.c_str());
  // Sent as kind "ERROR" so that a script can fault error replies too.
  Emit(replies_.Error(RequestIdOf(message), -TARN_RC_PROTERR), "ERROR");
}

void Session::OnOverLong(std::string_view head, uint64_t length) {
  context_.log.Line("connection %u: a message of %llu bytes is longer than the limit of %zu", number_,
                    static_cast<unsigned long long>(length), limit_);
  // Before START the client waits for a START reply, so it gets an error START reply and the
  // connection closes. After START, it gets an error reply with the id from the kept head, and
  // reading goes on.
  if (!started_) {
    Append(replies_.StartError(-TARN_RC_LENEXCEEDED));
    return CloseWhenFlushed();
  }
  Emit(replies_.Error(RequestIdOf(head), -TARN_RC_LENEXCEEDED), "ERROR");
}

void Session::Send(std::string_view framedReply, Kind kind) { Emit(framedReply, KindName(kind)); }

void Session::Emit(std::string_view framed, std::string_view replyKind) {
  if (!Replying()) return;
  // Each reply takes at most one script step for its kind.
  std::optional<FaultStep> step = context_.script.Take(replyKind);
  if (!step) return Append(framed);
  ApplyFault(*step, framed, replyKind);
}

void Session::ApplyFault(const FaultStep& step, std::string_view framed, std::string_view replyKind) {
  switch (step.fault) {
    // Copied into a string because framed points into replies_, which the next reply built
    // overwrites.
    case Fault::Delay: return SendLater(std::string(framed), step.value);
    case Fault::Silence: return;
    case Fault::CloseBeforeReply: return CloseWhenFlushed();
    case Fault::CloseAfterPrefix: Append(framed.substr(0, 4)); return CloseWhenFlushed();
    // A 57-byte framed reply sends 4 + 53/2 = 30 bytes before the close.
    case Fault::CloseMidBody: Append(framed.substr(0, 4 + (framed.size() - 4) / 2)); return CloseWhenFlushed();
    case Fault::ErrorReply: {
      // The id is copied out first, because building the error reply reuses the buffer that framed
      // points into.
      std::array<char, 8> id = RequestIdOfReply(framed);
      if (replyKind == "START") return Append(replies_.StartError(step.value));
      return Append(replies_.Error(View(id), step.value));
    }
    case Fault::StallAfter:
      // A negative value sends nothing.
      Append(framed.substr(0, static_cast<size_t>(std::max(step.value, 0))));
      stalled_ = true;
      return;
    case Fault::SplitBytes: return Append(framed, true);
    case Fault::StopReading:
      Append(framed);
      // Set after this reply is queued; the next prefix read or finished message sees it.
      readingStopped_ = true;
      return;
    case Fault::StartReply: return Append(framed);
    default: return Append(Spoil(framed, step, replyKind, ReplyLimit()));
  }
}

void Session::SendLater(std::string bytes, int milliseconds) {
  auto timer = std::make_shared<asio::steady_timer>(context_.io, std::chrono::milliseconds(milliseconds));
  // Entries of timers that have already fired are dropped, so the list does not grow with every
  // delay.
  std::erase_if(delays_, [](const std::weak_ptr<asio::steady_timer>& delay) { return delay.expired(); });
  delays_.push_back(timer);
  // The handler holds the timer, so it lives until it fires. Its bytes go after whatever was
  // appended in the meantime.
  timer->async_wait([self = shared_from_this(), timer, bytes = std::move(bytes)](const std::error_code& error) {
    if (!error) self->Append(bytes);
  });
}

void Session::Append(std::string_view bytes, bool bytewise) {
  if (!Replying()) return;
  // Once 64 MiB lie unread, the new bytes are not added and the connection closes when the event
  // loop next turns.
  if (pending_.size() + bytes.size() > kMaxPendingOutput) {
    context_.log.Line("connection %u: the client reads no replies: connection closed", number_);
    return CloseSoon();
  }
  if (bytewise && !bytes.empty()) {
    // Spans are absolute stream offsets: with pendingStart_ at 100 and 20 bytes pending, a 53-byte
    // reply is recorded as 120 to 173.
    uint64_t from = pendingStart_ + pending_.size();
    splitReplies_.push_back({from, from + bytes.size()});
  }
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  Flush();
}

void Session::Flush() {
  // Only one write is outstanding at a time; OnWritten calls Flush again for whatever arrived
  // meanwhile.
  if (writeInFlight_ || pending_.empty() || closed_) return;
  WritePlan plan = PlanWrite();
  TakePending(plan.take);
  writeInFlight_ = true;
  Write(plan.piece);
}

// All that is pending in one go, the bytes before the next reply to split, or that reply alone.
Session::WritePlan Session::PlanWrite() {
  constexpr size_t kWhole = SIZE_MAX;
  if (splitReplies_.empty()) return {pending_.size(), kWhole};
  const Span next = splitReplies_.front();
  // Continuing the example, with pendingStart_ at 100 the first 20 bytes go whole. Once
  // pendingStart_ reaches 120, the span is popped and its 53 bytes go one per write.
  if (next.from > pendingStart_) return {static_cast<size_t>(next.from - pendingStart_), kWhole};
  splitReplies_.pop_front();
  return {static_cast<size_t>(next.to - pendingStart_), 1};
}

// Moves the first `count` pending bytes to writing_.
void Session::TakePending(size_t count) {
  if (count == pending_.size()) {
    // swap avoids a copy; writing_ is empty at this point because OnWritten clears it.
    writing_.swap(pending_);
    pending_.clear();
  } else {
    writing_.assign(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(count));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(count));
  }
  // Advancing pendingStart_ keeps the recorded spans' offsets meaningful as bytes leave pending_.
  pendingStart_ += count;
}

void Session::OnWritten(const std::error_code& error) {
  writeInFlight_ = false;
  writing_.clear();
  if (closed_) return;
  if (error) return Close();
  if (!pending_.empty()) return Flush();
  // The connection closes only after the last pending byte is written, so a refusal still reaches
  // the client.
  if (closeWhenFlushed_) Close();
}

void Session::CloseWhenFlushed() {
  closeWhenFlushed_ = true;
  // When nothing is in flight or pending, the close happens now through CloseSoon; otherwise
  // OnWritten closes after the last write.
  if (!writeInFlight_ && pending_.empty()) CloseSoon();
}

void Session::CloseSoon() {
  closeWhenFlushed_ = true;
  // Posted so that Close, with its Detach from the exchange, runs only after the current call
  // chain has returned, which may be inside the exchange's Handle.
  asio::post(context_.io, [self = shared_from_this()] { self->Close(); });
}

}  // namespace tarnserver
