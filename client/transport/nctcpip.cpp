/*
 * Implements the TCP channel. It resolves and connects to the configured IPv4 address and port and
 * can run a TLS session over the socket. It writes each message as a 4-byte big-endian length and
 * a body, and cuts received bytes into messages with a FrameReader. Calls go Init, Configure (or
 * Init with the settings object), Connect, then SendBatch/Send and Receive, then Release and
 * Destroy. receiveMutex_ and sendMutex_ let one receiving and one sending thread work at once,
 * sslMutex_ serialises their calls into the one session, and wakeMutex_ guards the loopback
 * datagram pair whose byte ends a receive's wait.
 */
#include "client/transport/nctcpip.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include "base/platform/ztposix.h"
#include "client/transport/linetrace.h"
#include "client/transport/tlssetup.h"
#include "config/trnclini.h"
#include "tarncl.h"

namespace {

constexpr char kModule[] = "NCTCPIP";

// Maps the errno of socket() to a negated client code: descriptor or memory shortage gives
// no-resources, ENETDOWN gives no-network, and everything else gives a link error.
int SocketFailureCode(int error) {
  switch (error) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
      return -TARN_RC_CL_NO_RESOURCES;
    case ENETDOWN:
      return -TARN_RC_CL_NONET_AVAIL;
    default:
      return -TARN_RC_CL_LINK_ERROR;
  }
}

// ETIMEDOUT also arrives here from ConnectSocket's own deadline, not only from the kernel, and is
// reported as a connect failure.
int ConnectFailureCode(int error) {
  switch (error) {
    case EMFILE:
    case ENOBUFS:
      return -TARN_RC_CL_NO_RESOURCES;
    case EADDRNOTAVAIL:
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ETIMEDOUT:
    case ECONNREFUSED:
      return -TARN_RC_CL_CONNECT_FAIL;
    default:
      return -TARN_RC_CL_LINK_ERROR;
  }
}

// Milliseconds left until `deadline` on the monotonic clock, as a poll time-out; -1 without a
// deadline (negative).
int RemainingMilliseconds(std::int64_t deadline) {
  if (deadline < 0) return -1;
  const std::int64_t left = deadline - ZTPOSIX::MonotonicMilliseconds();
  // Example: a deadline of 5000 with the clock at 4200 gives 800. A passed deadline gives 0, so
  // poll returns at once, and the clamp keeps a far deadline within int.
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, INT_MAX));
}

std::int64_t DeadlineAfter(std::int64_t seconds) {
  // Seconds become milliseconds on the monotonic clock: 30 gives now + 30000, and a negative count
  // gives -1, meaning no deadline.
  return seconds < 0 ? -1 : ZTPOSIX::MonotonicMilliseconds() + seconds * 1000;
}

// An address that begins with a digit is a dotted address and is never looked up as a host name.
bool IsNumericAddress(const char* text) { return std::isdigit(static_cast<unsigned char>(text[0])) != 0; }

void CloseSocket(int& fd) {
  // Only a valid descriptor is closed, and the variable is set to -1, so a second call on the same
  // variable does nothing.
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

int NCTCPIP::Init() {
  if (!InitBase()) return 0;
  // Every socket starts at -1 so that CloseSocket and the checks against -1 skip it. Init returns
  // 0 when any string, the trace log or the frame buffer cannot be made.
  tcpSocket_ = wakeReceiveSocket_ = wakeSendSocket_ = -1;
  ssl_ = nullptr;
  sslContext_ = nullptr;
  sslEnable_ = 0;
  sslVerifyName_ = 0;
  address_ = STRZ::New(__FILE__, __LINE__);
  clientCertificate_ = STRZ::New(__FILE__, __LINE__);
  clientKey_ = STRZ::New(__FILE__, __LINE__);
  caCertificate_ = STRZ::New(__FILE__, __LINE__);
  if (address_ == nullptr || clientCertificate_ == nullptr || clientKey_ == nullptr || caCertificate_ == nullptr) {
    return 0;
  }
  traceLog_ = LINETRACE::Open(__FILE__, __LINE__);
  return traceLog_ != nullptr && frames_.Init(kReceiveBufferSize) ? 1 : 0;
}

void NCTCPIP::Destroy() {
  if (connected_) Release();
  {
    // scoped_lock takes both I/O mutexes without a fixed order, so no receive or send is inside
    // while the wake-up pair, session, socket, context and gather buffer go. SSL_free and
    // SSL_CTX_free accept null.
    std::scoped_lock io(receiveMutex_, sendMutex_);
    CloseWakeup();
    SSL_free(ssl_);
    ssl_ = nullptr;
    CloseTcp();
    SSL_CTX_free(sslContext_);
    sslContext_ = nullptr;
    TARN_FREE(gather_);
    gather_ = nullptr;
    gatherSize_ = 0;
  }
  DestroyAndClear(traceLog_);
  DestroyAndClear(address_);
  DestroyAndClear(clientCertificate_);
  DestroyAndClear(clientKey_);
  DestroyAndClear(caCertificate_);
  NETCHAN::Destroy();
}

int NCTCPIP::Configure(const char* serverName, const Settings& settings) {
  // Both directions are locked so that no send or receive reads the settings half-replaced. A null
  // string is stored as an empty one.
  std::scoped_lock io(receiveMutex_, sendMutex_);
  if (!nodeName_->Assign(serverName != nullptr ? serverName : "") ||
      !address_->Assign(settings.address != nullptr ? settings.address : "") ||
      !clientCertificate_->Assign(settings.clientCertificate != nullptr ? settings.clientCertificate : "") ||
      !clientKey_->Assign(settings.clientKey != nullptr ? settings.clientKey : "") ||
      !caCertificate_->Assign(settings.caCertificate != nullptr ? settings.caCertificate : "")) {
    return 0;
  }
  port_ = static_cast<std::uint16_t>(settings.port);
  lineTrace_ = settings.lineTrace;
  sslEnable_ = settings.sslEnable;
  sslVerifyName_ = settings.sslVerifyName;
  connectTimeout_ = settings.connectTimeout;
  return 1;
}

int NCTCPIP::Init(const char* serverName, TRNCLINI* settings) {
  if (settings == nullptr) return 0;
  // The records are read and passed to Configure before Unlock, so their strings are used only
  // while the settings stay locked.
  settings->Lock();
  const TRNCLINI::GeneralRecord& general = settings->General();
  const TRNCLINI::ServerRecord& server = settings->Server();
  Settings values;
  values.address = server.address;
  values.port = server.port;
  values.lineTrace = general.lineTrace;
  values.sslEnable = server.sslEnable;
  values.clientCertificate = server.sslClientCertificate;
  values.clientKey = server.sslClientKey;
  values.caCertificate = server.sslCaCertificate;
  values.sslVerifyName = server.sslVerifyName;
  values.connectTimeout = general.connectTimeout;
  const int stored = Configure(serverName, values);
  settings->Unlock();
  return stored;
}

namespace {

// The direction slot (receive or send) of the channel call this thread is in. The status words
// are shared by a receiving and a sending thread, so a failure is also kept in its direction's
// slot, where the other direction's reset to success cannot reach it.
thread_local std::atomic<std::int32_t>* directionCode = nullptr;

// Marks the slot as success (1) on entry and publishes it as this thread's slot for Fail. The
// destructor clears the pointer, so a Fail outside a channel call touches no slot.
class DirectionScope {
 public:
  explicit DirectionScope(std::atomic<std::int32_t>& slot) {
    slot.store(1);
    directionCode = &slot;
  }
  ~DirectionScope() { directionCode = nullptr; }
  DirectionScope(const DirectionScope&) = delete;
  DirectionScope& operator=(const DirectionScope&) = delete;
};

}  // namespace

void NCTCPIP::SetGood() {
  state_ = kStateGood;
  // All three status words use 1 for success.
  systemError_ = 1;
  returnCode_ = 1;
}

// Always returns 0, so a caller can return the result of Fail directly as its own failure. The
// values are narrowed to 16 bits.
int NCTCPIP::Fail(int state, int systemError, int returnCode) {
  state_ = static_cast<std::int16_t>(state);
  systemError_ = static_cast<std::int16_t>(systemError);
  returnCode_ = static_cast<std::int16_t>(returnCode);
  if (directionCode != nullptr) directionCode->store(returnCode);
  return 0;
}

void NCTCPIP::TraceBytes(const void* bytes, std::int32_t count, char direction) {
  if (lineTrace_) LINETRACE::Trace(traceLog_, NodeName(), bytes, count, direction);
}

void NCTCPIP::SslErrorReport() { TLSSETUP::ErrorReport(); }

// ---- connect

int NCTCPIP::Resolve(sockaddr_in* address) {
  // A numeric address goes through inet_aton, which also takes shortened forms such as "127.1". A
  // host name is looked up with getaddrinfo for IPv4 stream sockets. Either failure gives
  // node-not-found, with getaddrinfo's result as the system error.
  const char* text = address_->Text();
  *address = sockaddr_in{};
  address->sin_family = AF_INET;
  address->sin_port = htons(port_);
  if (IsNumericAddress(text)) {
    if (inet_aton(text, &address->sin_addr) != 0) return 1;
    TARN_MESSAGE(kModule, 'E', "TCP001", "Bad or invalid address %.512s, %.512s rc = %ld", text, "inet_addr()", 0L);
    return Fail(kStateFailed, 0, -TARN_RC_CL_NODENOTFOUND);
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int result = getaddrinfo(text, nullptr, &hints, &found);
  if (result != 0 || found == nullptr) {
    TARN_MESSAGE(kModule, 'E', "TCP001", "Bad or invalid address %.512s, %.512s rc = %ld", text, "gethostbyname()",
                 static_cast<long>(result));
    if (found != nullptr) freeaddrinfo(found);
    return Fail(kStateFailed, result, -TARN_RC_CL_NODENOTFOUND);
  }
  // Only the first address found is used; the list is freed right after its address has been
  // copied out.
  address->sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return 1;
}

// Connects the blocking socket, bounded by the connect time-out when there is one: the connect runs
// non-blocking and the wait is a poll on the monotonic clock.
int NCTCPIP::ConnectSocket(int fd, const sockaddr_in& address, int* error) {
  // The original flags are kept so that the socket can be put back into blocking mode once
  // connected.
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    *error = errno;
    return 0;
  }
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) {
      *error = errno;
      return 0;
    }
    // connectTimeout_ counts seconds. Example: 10 gives a deadline 10000 ms ahead, while 0 or less
    // gives -1, so poll waits without limit.
    const std::int64_t deadline = DeadlineAfter(connectTimeout_ > 0 ? connectTimeout_ : -1);
    pollfd writable{fd, POLLOUT, 0};
    for (;;) {
      const int ready = poll(&writable, 1, RemainingMilliseconds(deadline));
      if (ready > 0) break;
      if (ready < 0 && errno != EINTR) {
        *error = errno;
        return 0;
      }
      // A poll that returned 0 while time is left, or that was interrupted by a signal, is simply
      // repeated.
      if (ready == 0 && RemainingMilliseconds(deadline) == 0) {
        *error = ETIMEDOUT;
        return 0;
      }
    }
    int pending = 0;
    socklen_t size = sizeof pending;
    // Once the socket is writable, SO_ERROR holds the outcome of the connect; a failing getsockopt
    // counts as that outcome.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &size) != 0) pending = errno;
    if (pending != 0) {
      *error = pending;
      return 0;
    }
  }
  // Blocking mode is restored here, so the TLS handshake runs on a blocking socket bounded only by
  // its send and receive time-outs.
  if (fcntl(fd, F_SETFL, flags) < 0) {
    *error = errno;
    return 0;
  }
  return 1;
}

int NCTCPIP::Connect() {
  // Both directions are locked for the whole connect. Status is reset first, and a channel that is
  // already connected returns 1 without opening anything.
  std::scoped_lock io(receiveMutex_, sendMutex_);
  SetGood();
  if (connected_) return 1;
  sockaddr_in address;
  if (!Resolve(&address)) return 0;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    const int error = errno;
    TARN_MESSAGE(kModule, 'E', "TCP002", "Not able to create a socket, %.512s rc = %ld", "socket()",
                 static_cast<long>(error));
    return Fail(kStateFailed, error, SocketFailureCode(error));
  }
  const int on = 1;
  // TCP_NODELAY sends short messages without waiting to coalesce them. The results of both options
  // are ignored.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  int error = 0;
  if (!ConnectSocket(fd, address, &error)) {
    TARN_MESSAGE(kModule, 'E', "TCP004", "Connect with socket %d to %.512s and port %d failed, %.512s rc = %ld", fd,
                 address_->Text(), static_cast<int>(port_), "connect()", static_cast<long>(error));
    CloseSocket(fd);
    return Fail(kStateFailed, error, ConnectFailureCode(error));
  }
  tcpSocket_ = fd;
  // StartTls and MakeNonBlocking close the socket and set the status themselves when they fail.
  if (sslEnable_ && !StartTls(address)) return 0;
  if (!MakeNonBlocking()) return 0;
  // The frame reader and the stall tracking are reset only after every step has succeeded, so that
  // bytes of a former connection never appear in this one.
  frames_.Clear();
  partialSince_ = -1;
  stalled_ = false;
  connected_ = 1;
  return 1;
}

// From here on every wait is a poll with a deadline. A TLS session may then hand over a write in
// parts and be called again with the rest from another place.
int NCTCPIP::MakeNonBlocking() {
  const int flags = fcntl(tcpSocket_, F_GETFL);
  if (flags < 0 || fcntl(tcpSocket_, F_SETFL, flags | O_NONBLOCK) < 0) {
    const int error = errno;
    TARN_MESSAGE(kModule, 'E', "TCP002", "Not able to create a socket, %.512s rc = %ld", "fcntl()",
                 static_cast<long>(error));
    if (ssl_ != nullptr) SSL_free(ssl_);
    ssl_ = nullptr;
    CloseTcp();
    return Fail(kStateFailed, error, -TARN_RC_CL_LINK_ERROR);
  }
  // SendTls depends on these modes: after a partial write it calls again from gather_ + sent, a
  // pointer that differs from the first call's.
  if (ssl_ != nullptr) SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  return 1;
}

void NCTCPIP::SetKeepLimit(std::int32_t limit) {
  std::lock_guard<std::mutex> receiving(receiveMutex_);
  frames_.SetKeepLimit(limit);
}

// At least 1 ms. The value is read without a lock by SendBatch and Fill.
void NCTCPIP::SetStallLimit(std::int32_t milliseconds) { stallMilliseconds_ = std::max(milliseconds, 1); }

// The handshake is bounded by the connect time-out too, so that a peer that accepts the connection
// and never answers cannot hold the caller.
// With the name check on and a CA file set, the certificate must name the address: a numeric one
// as the address it was resolved to (so "127.1" is checked as 127.0.0.1), a host name as written.
int NCTCPIP::StartTls(const sockaddr_in& address) {
  char numeric[INET_ADDRSTRLEN] = "";
  const char* peerName = nullptr;
  // peerName stays null unless both the name check and a CA file are set; a numeric address is
  // passed in its resolved dotted form.
  if (sslVerifyName_ && caCertificate_->Length() > 0) {
    peerName = address_->Text();
    if (IsNumericAddress(peerName) && inet_ntop(AF_INET, &address.sin_addr, numeric, sizeof numeric) != nullptr)
      peerName = numeric;
  }
  // The context is made once, then reused by every later Connect; it is freed only in Destroy.
  if (sslContext_ == nullptr) {
    sslContext_ = TLSSETUP::NewContext(clientCertificate_->Text(), clientKey_->Text(), caCertificate_->Text());
    if (sslContext_ == nullptr) {
      CloseTcp();
      return Fail(kStateFailed, systemError_, -TARN_RC_CL_SSL);
    }
  }
  // The socket is blocking here, so these time-outs (whole seconds; 0 means none) bound every read
  // and write of the handshake. They are cleared right after it.
  timeval limit{connectTimeout_ > 0 ? connectTimeout_ : 0, 0};
  setsockopt(tcpSocket_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(tcpSocket_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  const int result = TLSSETUP::Handshake(sslContext_, tcpSocket_, peerName, &ssl_);
  const timeval none{0, 0};
  setsockopt(tcpSocket_, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
  setsockopt(tcpSocket_, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);
  if (result == TARN_RC_SUCCESS) return 1;
  CloseTcp();
  // A handshake link error gets kSystemErrorHandshake as its system error; any other result keeps
  // the system error already set.
  if (result == -TARN_RC_CL_LINK_ERROR) return Fail(kStateFailed, kSystemErrorHandshake, result);
  return Fail(kStateFailed, systemError_, result);
}

void NCTCPIP::CloseTcp() { CloseSocket(tcpSocket_); }

// ---- wake-up pair

int NCTCPIP::OpenWakeup() {
  std::lock_guard<std::mutex> wake(wakeMutex_);
  // Opening is skipped when the pair already exists. The receiving socket is bound to a loopback
  // port from kFirstWakeupPort upward, and the sending socket stays unbound and sends to that
  // address.
  if (wakeReceiveSocket_ >= 0) return 1;
  wakeReceiveSocket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // errno is taken right after the first socket() so that its failure is reported, unless the
  // second socket() fails as well.
  int error = errno;
  wakeSendSocket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (wakeSendSocket_ < 0) error = errno;
  if (wakeReceiveSocket_ >= 0 && wakeSendSocket_ >= 0) {
    wakeAddress_ = sockaddr_in{};
    wakeAddress_.sin_family = AF_INET;
    wakeAddress_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Ports below 1024 are refused to ordinary users (EACCES): stepped over like ports in use.
    for (std::uint32_t port = kFirstWakeupPort; port <= 0xFFFF; ++port) {
      wakeAddress_.sin_port = htons(static_cast<std::uint16_t>(port));
      if (bind(wakeReceiveSocket_, reinterpret_cast<const sockaddr*>(&wakeAddress_), sizeof wakeAddress_) == 0) {
        return 1;
      }
      error = errno;
      // Any other bind error ends the search; so does running past port 65535. Both sockets are
      // then closed and the status becomes no-resources.
      if (error != EADDRINUSE && error != EACCES) break;
    }
  }
  CloseSocket(wakeReceiveSocket_);
  CloseSocket(wakeSendSocket_);
  wakeAddress_ = sockaddr_in{};
  return Fail(kStateFailed, error, -TARN_RC_CL_NO_RESOURCES);
}

int NCTCPIP::Wake() {
  std::lock_guard<std::mutex> wake(wakeMutex_);
  // Returns 0 only when the pair is not open. A failing sendto still returns 1.
  if (wakeSendSocket_ < 0) return 0;
  const char zero = 0;
  sendto(wakeSendSocket_, &zero, 1, 0, reinterpret_cast<const sockaddr*>(&wakeAddress_), sizeof wakeAddress_);
  return 1;
}

void NCTCPIP::CloseWakeup() {
  std::lock_guard<std::mutex> wake(wakeMutex_);
  CloseSocket(wakeReceiveSocket_);
  CloseSocket(wakeSendSocket_);
}

// ---- send

int NCTCPIP::WriteFailed() {
  // errno is read before any logging can change it.
  const int error = errno;
  if (ssl_ != nullptr) {
    TLSSETUP::ErrorReport();
  } else {
    TARN_MESSAGE(kModule, 'E', "TCP008", "Problem with socket %d while sending data, %.512s rc = %ld", tcpSocket_,
                 "send()", static_cast<long>(error));
  }
  return Fail(kStateFailed, error, -TARN_RC_CL_LINK_ERROR);
}

// A link on which a message stopped half-way (in either direction) cannot be used any more.
int NCTCPIP::StallFailure(const char* what, std::int64_t began) {
  TARN_MESSAGE(kModule, 'E', "TCP013", "Connection with socket %d stalled while %.512s, no progress for %ld ms",
               tcpSocket_, what, static_cast<long>(ZTPOSIX::MonotonicMilliseconds() - began));
  // stalled_ records that a message stopped half-way, as the comment above says; ETIMEDOUT is kept
  // as the system error.
  stalled_ = true;
  return Fail(kStateFailed, ETIMEDOUT, -TARN_RC_CL_LINK_ERROR);
}

// Waits until the socket takes more bytes, at most until the deadline. 0 with the status set.
int NCTCPIP::WaitWritable(std::int64_t deadline, std::int64_t began) {
  pollfd socket{tcpSocket_, POLLOUT, 0};
  for (;;) {
    const int ready = poll(&socket, 1, RemainingMilliseconds(deadline));
    if (ready > 0) return 1;
    if (ready < 0 && errno != EINTR) return WriteFailed();
    if (ready == 0 && RemainingMilliseconds(deadline) == 0) return StallFailure("sending data", began);
  }
}

int NCTCPIP::Send(std::int32_t length, const void* buffer) {
  const Outgoing message{buffer, length};
  return SendBatch(&message, 1);
}

int NCTCPIP::SendBatch(const Outgoing* messages, int count) {
  std::lock_guard<std::mutex> sending(sendMutex_);
  // sendCode_ is reset to success and becomes this thread's slot, so a failure below lands there
  // even if the receiving thread resets the shared words.
  DirectionScope direction(sendCode_);
  if (tcpSocket_ < 0) return Fail(kStateFailed, kSystemErrorNoSocket, -TARN_RC_CL_LINK_ERROR);
  SetGood();
  for (int i = 0; i < count; ++i) {
    // Every message is checked before any is traced or written, so one bad entry means nothing of
    // the batch is sent.
    if (messages[i].length < 0 || (messages[i].length > 0 && messages[i].body == nullptr)) {
      return Fail(kStateFailed, EINVAL, -TARN_RC_CL_INTERNAL);
    }
  }
  // Traced before they leave: once they have, the reply may arrive and be written into the same
  // buffer by the receiving thread, and its trace entries must come after these.
  for (int i = 0; i < count; ++i) {
    // The prefix is traced as it appears on the wire: big-endian.
    std::uint32_t prefix = htonl(static_cast<std::uint32_t>(messages[i].length));
    TraceBytes(&prefix, 4, 'O');
    if (messages[i].length > 0) TraceBytes(messages[i].body, messages[i].length, 'O');
  }
  // One deadline covers the whole batch. Example: with a stall limit of 5000 ms, every byte must
  // be written within 5 s of this point.
  const std::int64_t deadline = ZTPOSIX::MonotonicMilliseconds() + stallMilliseconds_.load();
  return ssl_ != nullptr ? SendTls(messages, count, deadline) : SendPlain(messages, count, deadline);
}

namespace {

// The prefixes and bodies of up to kMessagesPerWrite messages as one vector of pieces.
constexpr int kMessagesPerWrite = 64;

// The prefixes live in the struct, so the pieces point to storage that outlives each write. A
// message with an empty body adds only its prefix piece, so at most 128 pieces are used.
struct GatheredWrite {
  std::uint32_t prefixes[kMessagesPerWrite];
  iovec pieces[2 * kMessagesPerWrite];
  int pieceCount = 0;

  void Fill(const NETCHAN::Outgoing* messages, int count) {
    pieceCount = 0;
    for (int i = 0; i < count; ++i) {
      prefixes[i] = htonl(static_cast<std::uint32_t>(messages[i].length));
      pieces[pieceCount++] = {&prefixes[i], 4};
      if (messages[i].length > 0) {
        pieces[pieceCount++] = {const_cast<void*>(messages[i].body), static_cast<size_t>(messages[i].length)};
      }
    }
  }

  // Steps past `written` bytes; false when nothing is left.
  bool Advance(size_t written) {
    int first = 0;
    while (first < pieceCount && written >= pieces[first].iov_len) written -= pieces[first++].iov_len;
    std::memmove(pieces, pieces + first, sizeof(iovec) * static_cast<size_t>(pieceCount - first));
    pieceCount -= first;
    if (pieceCount == 0) return false;
    pieces[0].iov_base = static_cast<char*>(pieces[0].iov_base) + written;
    pieces[0].iov_len -= written;
    return true;
  }
};

}  // namespace

int NCTCPIP::SendPlain(const Outgoing* messages, int count, std::int64_t deadline) {
  const std::int64_t began = ZTPOSIX::MonotonicMilliseconds();
  GatheredWrite write;
  // Messages go in groups of kMessagesPerWrite; a group is finished before the next is gathered.
  for (int done = 0; done < count; done += kMessagesPerWrite) {
    write.Fill(messages + done, std::min(count - done, kMessagesPerWrite));
    for (;;) {
      msghdr message{};
      message.msg_iov = write.pieces;
      message.msg_iovlen = static_cast<size_t>(write.pieceCount);
      // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE failure instead of a SIGPIPE.
      const ssize_t written = sendmsg(tcpSocket_, &message, MSG_NOSIGNAL);
      if (written < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return WriteFailed();
        if (!WaitWritable(deadline, began)) return 0;
        continue;
      }
      // A partial write only moves the pieces on; the loop ends when the group is fully written.
      if (!write.Advance(static_cast<size_t>(written))) break;
    }
  }
  return 1;
}

// The whole batch goes into one gathered buffer and out through the session in as few records as
// it allows.
int NCTCPIP::SendTls(const Outgoing* messages, int count, std::int64_t deadline) {
  std::size_t total = 0;
  for (int i = 0; i < count; ++i) total += 4 + static_cast<std::size_t>(messages[i].length);
  // gather_ only grows and is kept for later batches. If its allocation fails, its size drops to
  // 0, so the next batch allocates again.
  if (total > gatherSize_) {
    TARN_FREE(gather_);
    gather_ = static_cast<unsigned char*>(TARN_ALLOC(total));
    gatherSize_ = gather_ != nullptr ? total : 0;
    if (gather_ == nullptr) return Fail(kStateFailed, ENOMEM, -TARN_RC_CL_MALLOC);
  }
  std::size_t at = 0;
  for (int i = 0; i < count; ++i) {
    const std::uint32_t prefix = htonl(static_cast<std::uint32_t>(messages[i].length));
    std::memcpy(gather_ + at, &prefix, 4);
    if (messages[i].length > 0)
      std::memcpy(gather_ + at + 4, messages[i].body, static_cast<size_t>(messages[i].length));
    at += 4 + static_cast<std::size_t>(messages[i].length);
  }
  const std::int64_t began = ZTPOSIX::MonotonicMilliseconds();
  for (std::size_t sent = 0; sent < total;) {
    int written;
    int reason;
    {
      // The receiving thread calls SSL_read on the same session, so every session call is made
      // under sslMutex_.
      std::lock_guard<std::mutex> session(sslMutex_);
      // SSL_write takes an int count, so at most INT_MAX bytes are offered in one call.
      const int piece = static_cast<int>(std::min<std::size_t>(total - sent, INT_MAX));
      written = SSL_write(ssl_, gather_ + sent, piece);
      reason = written > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl_, written);
    }
    if (written > 0) {
      sent += static_cast<std::size_t>(written);
    } else if (reason == SSL_ERROR_WANT_WRITE) {
      if (!WaitWritable(deadline, began)) return 0;
    } else if (reason == SSL_ERROR_WANT_READ) {
      // The session reads before it writes on; the receiving side takes those bytes in.
      if (RemainingMilliseconds(deadline) == 0) return StallFailure("sending data", began);
      // Waits in 1 ms steps until the receiving side has read what the session needs, never beyond
      // the batch deadline.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else {
      return WriteFailed();
    }
  }
  return 1;
}

// ---- receive

int NCTCPIP::Interrupted() {
  char byte = 0;
  // Reading the wake-up byte stops the next poll from seeing it again. A failed read means the
  // pair itself is broken, which gives a link error instead of interrupted.
  if (recvfrom(wakeReceiveSocket_, &byte, 1, 0, nullptr, nullptr) <= 0) {
    const int error = errno;
    TARN_MESSAGE(kModule, 'E', "TCP011", "Internal UDP connection lost");
    return Fail(kStateFailed, error, -TARN_RC_CL_LINK_ERROR);
  }
  return Fail(kStateFailed, systemError_, -TARN_RC_CL_INTERRUPTED);
}

int NCTCPIP::ReadFailed(bool closed) {
  // Peer closure carries system error 0. The incomplete message is traced first, then a header
  // alone with Length=0 marks the end of the stream.
  const int error = closed ? 0 : errno;
  TracePartial();
  if (closed) TraceBytes(nullptr, 0, 'I');
  if (ssl_ != nullptr) {
    TLSSETUP::ErrorReport();
  } else if (closed) {
    TARN_MESSAGE(kModule, 'E', "TCP010", "Connection with socket %d lost while receiving data", tcpSocket_);
  } else {
    TARN_MESSAGE(kModule, 'E', "TCP006", "Problem with socket %d while receiving data, %.512s rc = %ld", tcpSocket_,
                 "recv()", static_cast<long>(error));
  }
  return Fail(kStateFailed, error, closed ? -TARN_RC_CL_RLSE_SESS : -TARN_RC_CL_LINK_ERROR);
}

// One recv takes every byte that has arrived (as much as there is room for). Returns the count, 0
// when nothing was there after all, or -1 with the status set.
int NCTCPIP::ReadPlain() {
  // FreeSpace first frees the frame handed out last and makes the room as large as it can be. A
  // recv of 0 means the peer closed.
  const FrameReader::Space space = frames_.FreeSpace();
  for (;;) {
    const ssize_t got = recv(tcpSocket_, space.data, space.room, 0);
    if (got > 0) {
      frames_.Commit(static_cast<std::size_t>(got));
      return static_cast<int>(got);
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    ReadFailed(got == 0);
    return -1;
  }
}

// Reads records until the session has nothing more to give; a record without application data
// (a ticket, a key update) gives nothing and is no failure.
int NCTCPIP::ReadTls() {
  int total = 0;
  // The flag is cleared on each read, so it holds only while the session's last call wanted to
  // write.
  tlsWantsWrite_ = false;
  for (;;) {
    const FrameReader::Space space = frames_.FreeSpace();
    if (space.room == 0) return total;
    int got;
    int reason;
    {
      std::lock_guard<std::mutex> session(sslMutex_);
      got = SSL_read(ssl_, space.data, static_cast<int>(std::min<std::size_t>(space.room, INT_MAX)));
      reason = got > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl_, got);
    }
    if (got > 0) {
      frames_.Commit(static_cast<std::size_t>(got));
      total += got;
      continue;
    }
    if (reason == SSL_ERROR_WANT_READ) return total;
    if (reason == SSL_ERROR_WANT_WRITE) {
      // Fill then polls the socket for writability instead of readability until the session has
      // written.
      tlsWantsWrite_ = true;
      return total;
    }
    if (total > 0) return total;  // the failure shows again on the next read
    // A clean TLS close, or a syscall failure with errno 0, counts as the peer closing
    // (release-session code); everything else is a link error.
    ReadFailed(reason == SSL_ERROR_ZERO_RETURN || (reason == SSL_ERROR_SYSCALL && errno == 0));
    return -1;
  }
}

int NCTCPIP::ReadAvailable() { return ssl_ != nullptr ? ReadTls() : ReadPlain(); }

// Waits for bytes, the wake-up datagram (looked at first), the deadline, or, while a message is
// incomplete, the end of its stall limit. 1 when bytes arrived; 0 with the status set.
int NCTCPIP::Fill(std::int64_t deadline) {
  for (;;) {
    // Decrypted bytes held in the session are invisible to poll, so the poll then returns at once
    // and the session is read anyway.
    const bool held = ssl_ != nullptr && SSL_pending(ssl_) > 0;
    std::int64_t until = deadline;
    const std::int64_t stallEnd = partialSince_ >= 0 ? partialSince_ + stallMilliseconds_.load() : -1;
    // The wait ends at the earlier of the caller's deadline and the stall end. Example: a 30 s
    // deadline, a stall limit of 5000 ms and partial bytes 2000 ms old give a 3000 ms wait.
    if (stallEnd >= 0 && (until < 0 || stallEnd < until)) until = stallEnd;
    pollfd sockets[2] = {{tcpSocket_, static_cast<short>(tlsWantsWrite_ ? POLLOUT : POLLIN), 0},
                         {wakeReceiveSocket_, POLLIN, 0}};
    // The wake-up socket is polled only while the pair is open.
    const nfds_t count = wakeReceiveSocket_ >= 0 ? 2 : 1;
    const int ready = poll(sockets, count, held ? 0 : RemainingMilliseconds(until));
    if (ready < 0) {
      const int error = errno;
      if (error == EINTR) continue;
      TARN_MESSAGE(kModule, 'E', "TCP005", "Problem with socket %d while waiting for data, %.512s rc = %ld", tcpSocket_,
                   "poll()", static_cast<long>(error));
      return Fail(kStateFailed, error, -TARN_RC_CL_LINK_ERROR);
    }
    // The wake-up is looked at before the data socket, so a pending Release wins even when bytes
    // are ready.
    if (count == 2 && sockets[1].revents != 0) return Interrupted();
    if (held || sockets[0].revents != 0) {
      const int got = ReadAvailable();
      if (got < 0) return 0;
      if (got > 0) {
        // The stall clock starts at the first bytes after a complete frame; ReceiveFrame restarts
        // or clears it after each frame.
        if (partialSince_ < 0) partialSince_ = ZTPOSIX::MonotonicMilliseconds();
        return 1;
      }
      // No bytes after all (for example, a TLS record without application data) just means waiting
      // again.
      continue;
    }
    // An early return of poll with time left is repeated.
    if (RemainingMilliseconds(until) > 0) continue;
    // Reaching the stall end is a stalled link. Otherwise the caller's deadline passed, which
    // gives a timeout that leaves the link usable.
    if (stallEnd >= 0 && RemainingMilliseconds(stallEnd) == 0) {
      TracePartial();
      return StallFailure("receiving data", partialSince_);
    }
    return Fail(kStateFailed, systemError_, -TARN_RC_CL_TIMEOUT);
  }
}

void NCTCPIP::TraceFrame(const FrameReader::Frame& frame) {
  if (!lineTrace_) return;
  // The prefix is rebuilt from the announced length. Only the kept bytes are dumped, because
  // dropped bytes are no longer in the buffer.
  const std::uint32_t prefix = htonl(static_cast<std::uint32_t>(frame.length));
  TraceBytes(&prefix, 4, 'I');
  if (frame.kept > 0) TraceBytes(frame.body, frame.kept, 'I');
}

// The bytes of a message that will never be complete, as they arrived: its prefix (or what came of
// it) and the part of its body.
void NCTCPIP::TracePartial() {
  const auto size = static_cast<std::int32_t>(frames_.PartialSize());
  if (!lineTrace_ || size == 0) return;
  const char* bytes = frames_.PartialBytes();
  // The prefix (or the part of it that arrived) is dumped apart from the body, as TraceFrame does
  // for a whole message.
  TraceBytes(bytes, std::min(size, FrameReader::kPrefixSize), 'I');
  if (size > FrameReader::kPrefixSize)
    TraceBytes(bytes + FrameReader::kPrefixSize, size - FrameReader::kPrefixSize, 'I');
}

void NCTCPIP::FramePartial(FrameReader::Frame* frame) const {
  const auto size = static_cast<std::int32_t>(frames_.PartialSize());
  frame->body = frames_.PartialBytes() + FrameReader::kPrefixSize;
  // A length of 0 marks a message that never completed. kept is the body bytes buffered, and 0
  // when not even the whole prefix arrived.
  frame->length = 0;
  frame->kept = std::max(size - FrameReader::kPrefixSize, 0);
}

int NCTCPIP::ReceiveFrame(std::int64_t deadline, FrameReader::Frame* frame) {
  std::lock_guard<std::mutex> receiving(receiveMutex_);
  // receiveCode_ becomes this thread's slot, so failures here are kept apart from a concurrent
  // send's.
  DirectionScope direction(receiveCode_);
  if (tcpSocket_ < 0) return Fail(kStateFailed, kSystemErrorNoSocket, -TARN_RC_CL_LINK_ERROR);
  SetGood();
  *frame = FrameReader::Frame{};
  for (;;) {
    switch (frames_.Next(frame)) {
      case FrameReader::Status::kFrame:
        // If bytes of the next message are already buffered, its stall clock starts now; otherwise
        // nothing is pending.
        partialSince_ = frames_.HasPartial() ? ZTPOSIX::MonotonicMilliseconds() : -1;
        TraceFrame(*frame);
        // A message longer than the keep limit is still handed out, so the caller gets its kept
        // part, but the result is the -TARN_RC_CL_DAO failure.
        return frame->kept < frame->length ? Fail(kStateFailed, systemError_, -TARN_RC_CL_DAO) : 1;
      case FrameReader::Status::kBadLength: {
        // The body of such a message cannot be found, so every later message would be read from
        // the wrong place: the link is broken.
        std::uint32_t prefix = 0;
        // After kBadLength the partial bytes start at the offending prefix, so it can be quoted in
        // the message.
        std::memcpy(&prefix, frames_.PartialBytes(), sizeof prefix);
        TARN_MESSAGE(kModule, 'E', "TCP012", "Invalid message length %ld received with socket %d",
                     static_cast<long>(static_cast<std::int32_t>(ntohl(prefix))), tcpSocket_);
        return Fail(kStateFailed, kSystemErrorNoSocket, -TARN_RC_CL_LINK_ERROR);
      }
      case FrameReader::Status::kNeedMore:
        break;
    }
    if (!Fill(deadline)) {
      // After an interrupt or a timeout the frame stays empty. After closure, a stall or a link
      // error, the bytes of the unfinished message are handed out.
      if (returnCode_ != -TARN_RC_CL_INTERRUPTED && returnCode_ != -TARN_RC_CL_TIMEOUT) FramePartial(frame);
      return 0;
    }
  }
}

int NCTCPIP::Receive(std::int32_t timeout, std::int32_t maxLength, std::int32_t* received, void* buffer) {
  std::int32_t kept = 0;
  if (received == nullptr) received = &kept;
  *received = 0;
  {
    std::lock_guard<std::mutex> receiving(receiveMutex_);
    // The keep limit becomes the caller's buffer size, so no more is kept than can be copied.
    // Without a buffer nothing is kept, and every body is dropped as it arrives.
    frames_.SetKeepLimit(buffer != nullptr ? std::max(maxLength, 0) : 0);
  }
  FrameReader::Frame frame;
  // The timeout counts seconds; a negative one waits without a deadline.
  const int result = ReceiveFrame(DeadlineAfter(timeout), &frame);
  // The copy also runs after a failure, so a truncated message or an unfinished one still delivers
  // its bytes. Example: maxLength 100 and a 250-byte message copy 100 bytes, with the
  // -TARN_RC_CL_DAO failure.
  if (frame.kept > 0 && buffer != nullptr) {
    const std::int32_t copied = std::min(frame.kept, std::max(maxLength, 0));
    std::memcpy(buffer, frame.body, static_cast<std::size_t>(copied));
    *received = copied;
  }
  return result;
}

// ---- release

int NCTCPIP::Release() {
  if (!connected_) return 1;
  // The wake-up byte ends a receive that is waiting in poll. The try-locks then show whether a
  // receive or send is still inside.
  Wake();
  std::unique_lock<std::mutex> receiving(receiveMutex_, std::try_to_lock);
  std::unique_lock<std::mutex> sending(sendMutex_, std::try_to_lock);
  if (!receiving.owns_lock() || !sending.owns_lock()) {
    // A receive or send still runs: end its waits, then wait for it to leave.
    shutdown(tcpSocket_, SHUT_RDWR);
    if (!receiving.owns_lock()) receiving.lock();
    if (!sending.owns_lock()) sending.lock();
  }
  if (ssl_ != nullptr) SSL_shutdown(ssl_);
  const int fd = tcpSocket_;
  // errno is taken at once. EINTR from close is not reported as a failure, and the descriptor is
  // forgotten either way.
  const int closed = close(tcpSocket_);
  const int error = errno;
  tcpSocket_ = -1;
  connected_ = 0;
  if (closed != 0 && error != EINTR) {
    TARN_MESSAGE(kModule, 'E', "TCP009", "Release of connection %d failed, %.512s rc = %ld", fd, "close()",
                 static_cast<long>(error));
    return Fail(kStateFailed, error, -TARN_RC_CL_SESSION);
  }
  CloseWakeup();
  SSL_free(ssl_);
  ssl_ = nullptr;
  return 1;
}
