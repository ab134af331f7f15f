#include "client/transport/nctcpip.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>

#include "base/platform/ztposix.h"
#include "config/trnclini.h"
#include "client/transport/linetrace.h"
#include "client/transport/tlssetup.h"
#include "tarncl.h"

namespace {

constexpr char kModule[] = "NCTCPIP";
// A TLS record carries at most this much; the prefix and the first body bytes share the first one.
constexpr std::int32_t kFirstRecordSize = 16384;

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
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, INT_MAX));
}

std::int64_t DeadlineAfter(std::int64_t seconds) {
  return seconds < 0 ? -1 : ZTPOSIX::MonotonicMilliseconds() + seconds * 1000;
}

void CloseSocket(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

int NCTCPIP::Init() {
  if (!InitBase()) return 0;
  tcpSocket_ = wakeReceiveSocket_ = wakeSendSocket_ = -1;
  ssl_ = nullptr;
  sslContext_ = nullptr;
  sslEnable_ = 0;
  address_ = STRZ::New(__FILE__, __LINE__);
  clientCertificate_ = STRZ::New(__FILE__, __LINE__);
  clientKey_ = STRZ::New(__FILE__, __LINE__);
  caCertificate_ = STRZ::New(__FILE__, __LINE__);
  if (address_ == nullptr || clientCertificate_ == nullptr || clientKey_ == nullptr ||
      caCertificate_ == nullptr) {
    return 0;
  }
  traceLog_ = LINETRACE::Open(__FILE__, __LINE__);
  return traceLog_ != nullptr ? 1 : 0;
}

void NCTCPIP::Destroy() {
  if (connected_) Release();
  {
    std::lock_guard<std::mutex> io(ioMutex_);
    CloseWakeup();
    SSL_free(ssl_);
    ssl_ = nullptr;
    CloseTcp();
    SSL_CTX_free(sslContext_);
    sslContext_ = nullptr;
  }
  DestroyAndClear(traceLog_);
  DestroyAndClear(address_);
  DestroyAndClear(clientCertificate_);
  DestroyAndClear(clientKey_);
  DestroyAndClear(caCertificate_);
  NETCHAN::Destroy();
}

int NCTCPIP::Configure(const char* serverName, const Settings& settings) {
  std::lock_guard<std::mutex> io(ioMutex_);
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
  connectTimeout_ = settings.connectTimeout;
  return 1;
}

int NCTCPIP::Init(const char* serverName, TRNCLINI* settings) {
  if (settings == nullptr) return 0;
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
  values.connectTimeout = general.connectTimeout;
  const int stored = Configure(serverName, values);
  settings->Unlock();
  return stored;
}

void NCTCPIP::SetGood() {
  state_ = kStateGood;
  systemError_ = 1;
  returnCode_ = 1;
}

int NCTCPIP::Fail(int state, int systemError, int returnCode) {
  state_ = static_cast<std::int16_t>(state);
  systemError_ = static_cast<std::int16_t>(systemError);
  returnCode_ = static_cast<std::int16_t>(returnCode);
  return 0;
}

void NCTCPIP::TraceBytes(const void* bytes, std::int32_t count, char direction) {
  if (lineTrace_) LINETRACE::Trace(traceLog_, NodeName(), bytes, count, direction);
}

void NCTCPIP::SslErrorReport() { TLSSETUP::ErrorReport(); }

// ---- connect

int NCTCPIP::Resolve(sockaddr_in* address) {
  const char* text = address_->Text();
  *address = sockaddr_in{};
  address->sin_family = AF_INET;
  address->sin_port = htons(port_);
  if (std::isdigit(static_cast<unsigned char>(text[0]))) {
    if (inet_aton(text, &address->sin_addr) != 0) return 1;
    TARN_MESSAGE(kModule, 'E', "TCP001", "Bad or invalid address %.512s, %.512s rc = %ld", text, "inet_addr()",
                 0L);
    return Fail(kStateFailed, 0, -TARN_RC_CL_NODENOTFOUND);
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int result = getaddrinfo(text, nullptr, &hints, &found);
  if (result != 0 || found == nullptr) {
    TARN_MESSAGE(kModule, 'E', "TCP001", "Bad or invalid address %.512s, %.512s rc = %ld", text,
                 "gethostbyname()", static_cast<long>(result));
    if (found != nullptr) freeaddrinfo(found);
    return Fail(kStateFailed, result, -TARN_RC_CL_NODENOTFOUND);
  }
  address->sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return 1;
}

// Connects the blocking socket, bounded by the connect time-out when there is one: the connect runs
// non-blocking and the wait is a poll on the monotonic clock.
int NCTCPIP::ConnectSocket(int fd, const sockaddr_in& address, int* error) {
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
    const std::int64_t deadline = DeadlineAfter(connectTimeout_ > 0 ? connectTimeout_ : -1);
    pollfd writable{fd, POLLOUT, 0};
    for (;;) {
      const int ready = poll(&writable, 1, RemainingMilliseconds(deadline));
      if (ready > 0) break;
      if (ready < 0 && errno != EINTR) {
        *error = errno;
        return 0;
      }
      if (ready == 0 && RemainingMilliseconds(deadline) == 0) {
        *error = ETIMEDOUT;
        return 0;
      }
    }
    int pending = 0;
    socklen_t size = sizeof pending;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &size) != 0) pending = errno;
    if (pending != 0) {
      *error = pending;
      return 0;
    }
  }
  if (fcntl(fd, F_SETFL, flags) < 0) {
    *error = errno;
    return 0;
  }
  return 1;
}

int NCTCPIP::Connect() {
  std::lock_guard<std::mutex> io(ioMutex_);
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
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  int error = 0;
  if (!ConnectSocket(fd, address, &error)) {
    TARN_MESSAGE(kModule, 'E', "TCP004", "Connect with socket %d to %.512s and port %d failed, %.512s rc = %ld",
                 fd, address_->Text(), static_cast<int>(port_), "connect()", static_cast<long>(error));
    CloseSocket(fd);
    return Fail(kStateFailed, error, ConnectFailureCode(error));
  }
  tcpSocket_ = fd;
  if (sslEnable_ && !StartTls()) return 0;
  connected_ = 1;
  return 1;
}

// The handshake is bounded by the connect time-out too, so that a peer that accepts the connection
// and never answers cannot hold the caller.
int NCTCPIP::StartTls() {
  if (sslContext_ == nullptr) {
    sslContext_ = TLSSETUP::NewContext(clientCertificate_->Text(), clientKey_->Text(), caCertificate_->Text());
    if (sslContext_ == nullptr) {
      CloseTcp();
      return Fail(kStateFailed, systemError_, -TARN_RC_CL_SSL);
    }
  }
  timeval limit{connectTimeout_ > 0 ? connectTimeout_ : 0, 0};
  setsockopt(tcpSocket_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(tcpSocket_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  const int result = TLSSETUP::Handshake(sslContext_, tcpSocket_, &ssl_);
  const timeval none{0, 0};
  setsockopt(tcpSocket_, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
  setsockopt(tcpSocket_, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);
  if (result == TARN_RC_SUCCESS) return 1;
  CloseTcp();
  if (result == -TARN_RC_CL_LINK_ERROR) return Fail(kStateFailed, kSystemErrorHandshake, result);
  return Fail(kStateFailed, systemError_, result);
}

void NCTCPIP::CloseTcp() { CloseSocket(tcpSocket_); }

// ---- wake-up pair

int NCTCPIP::OpenWakeup() {
  std::lock_guard<std::mutex> io(ioMutex_);
  std::lock_guard<std::mutex> wake(wakeMutex_);
  if (wakeReceiveSocket_ >= 0) return 1;
  wakeReceiveSocket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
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

int NCTCPIP::WriteSome(const void* buffer, std::int32_t count) {
  for (;;) {
    const int written = ssl_ != nullptr
                            ? SSL_write(ssl_, buffer, count)
                            : static_cast<int>(send(tcpSocket_, buffer, static_cast<size_t>(count), MSG_NOSIGNAL));
    lastError_ = written < 0 ? errno : 0;
    if (written < 0 && ssl_ == nullptr && lastError_ == EINTR) continue;
    return written;
  }
}

// Sends the prefix and the first body bytes in one write, so that they leave in one segment: one
// TLS record, or one sendmsg of both pieces. Returns the bytes written, prefix included.
int NCTCPIP::SendWithPrefix(const unsigned char* prefix, const unsigned char* body, std::int32_t length) {
  if (ssl_ != nullptr) {
    unsigned char record[kFirstRecordSize];
    const std::int32_t first = std::min(length, kFirstRecordSize - 4);
    std::memcpy(record, prefix, 4);
    if (first > 0) std::memcpy(record + 4, body, static_cast<size_t>(first));
    return WriteSome(record, first + 4);
  }
  iovec pieces[2] = {{const_cast<unsigned char*>(prefix), 4},
                     {const_cast<unsigned char*>(body), static_cast<size_t>(length)}};
  msghdr message{};
  message.msg_iov = pieces;
  message.msg_iovlen = length > 0 ? 2 : 1;
  for (;;) {
    const ssize_t written = sendmsg(tcpSocket_, &message, MSG_NOSIGNAL);
    lastError_ = written < 0 ? errno : 0;
    if (written < 0 && lastError_ == EINTR) continue;
    return static_cast<int>(written);
  }
}

int NCTCPIP::WriteFailed() {
  const int error = lastError_;
  if (ssl_ != nullptr) {
    TLSSETUP::ErrorReport();
  } else {
    TARN_MESSAGE(kModule, 'E', "TCP008", "Problem with socket %d while sending data, %.512s rc = %ld", tcpSocket_,
                 "send()", static_cast<long>(error));
  }
  return Fail(kStateFailed, error, -TARN_RC_CL_LINK_ERROR);
}

int NCTCPIP::Send(std::int32_t length, const void* buffer) {
  std::lock_guard<std::mutex> io(ioMutex_);
  if (tcpSocket_ < 0) return Fail(kStateFailed, kSystemErrorNoSocket, -TARN_RC_CL_LINK_ERROR);
  SetGood();
  if (length < 0 || (length > 0 && buffer == nullptr)) {
    return Fail(kStateFailed, EINVAL, -TARN_RC_CL_INTERNAL);
  }
  unsigned char prefix[4];
  const std::uint32_t network = htonl(static_cast<std::uint32_t>(length));
  std::memcpy(prefix, &network, 4);
  const auto* body = static_cast<const unsigned char*>(buffer);
  const int written = SendWithPrefix(prefix, body, length);
  TraceBytes(prefix, 4, 'O');
  if (written < 4) return WriteFailed();
  std::int32_t sent = written - 4;
  if (sent > 0) TraceBytes(body, sent, 'O');
  while (sent < length) {
    const int more = WriteSome(body + sent, length - sent);
    if (more <= 0) return WriteFailed();
    TraceBytes(body + sent, more, 'O');
    sent += more;
  }
  return 1;
}

// ---- receive

int NCTCPIP::ReadSome(void* buffer, std::int32_t count) {
  for (;;) {
    const int got = ssl_ != nullptr ? SSL_read(ssl_, buffer, count)
                                    : static_cast<int>(recv(tcpSocket_, buffer, static_cast<size_t>(count), 0));
    lastError_ = got < 0 ? errno : 0;
    if (got < 0 && ssl_ == nullptr && lastError_ == EINTR) continue;
    return got;
  }
}

// Waits for the TCP socket or the wake-up socket. Bytes the TLS session already holds count as
// readable: the socket may have nothing more to say about them.
int NCTCPIP::WaitForData(std::int32_t timeout) {
  const bool pending = ssl_ != nullptr && SSL_pending(ssl_) > 0;
  pollfd sockets[2] = {{tcpSocket_, POLLIN, 0}, {wakeReceiveSocket_, POLLIN, 0}};
  const nfds_t count = wakeReceiveSocket_ >= 0 ? 2 : 1;
  const std::int64_t deadline = DeadlineAfter(pending ? 0 : timeout);
  for (;;) {
    const int ready = poll(sockets, count, RemainingMilliseconds(deadline));
    if (ready < 0) {
      const int error = errno;
      if (error == EINTR) continue;
      TARN_MESSAGE(kModule, 'E', "TCP005", "Problem with socket %d while waiting for data, %.512s rc = %ld",
                   tcpSocket_, "poll()", static_cast<long>(error));
      return Fail(kStateFailed, error, -TARN_RC_CL_LINK_ERROR);
    }
    if (count == 2 && sockets[1].revents != 0) return Interrupted();
    if (ready > 0 || pending) return 1;
    if (RemainingMilliseconds(deadline) == 0) return Fail(kStateFailed, systemError_, -TARN_RC_CL_TIMEOUT);
  }
}

int NCTCPIP::Interrupted() {
  char byte = 0;
  if (recvfrom(wakeReceiveSocket_, &byte, 1, 0, nullptr, nullptr) <= 0) {
    const int error = errno;
    TARN_MESSAGE(kModule, 'E', "TCP011", "Internal UDP connection lost");
    return Fail(kStateFailed, error, -TARN_RC_CL_LINK_ERROR);
  }
  return Fail(kStateFailed, systemError_, -TARN_RC_CL_INTERRUPTED);
}

int NCTCPIP::ReadExactly(unsigned char* buffer, std::int32_t count, std::int32_t* received) {
  std::int32_t got = 0;
  while (got < count) {
    const int read = ReadSome(buffer + got, count - got);
    const int error = lastError_;
    TraceBytes(buffer + got, read, 'I');
    if (read <= 0) {
      const bool closed = read == 0;
      if (ssl_ != nullptr) {
        TLSSETUP::ErrorReport();
      } else if (closed) {
        TARN_MESSAGE(kModule, 'E', "TCP010", "Connection with socket %d lost while receiving data", tcpSocket_);
      } else {
        TARN_MESSAGE(kModule, 'E', "TCP006", "Problem with socket %d while receiving data, %.512s rc = %ld",
                     tcpSocket_, "recv()", static_cast<long>(error));
      }
      return Fail(kStateFailed, error, closed ? -TARN_RC_CL_RLSE_SESS : -TARN_RC_CL_LINK_ERROR);
    }
    got += read;
    if (received != nullptr) *received += read;
  }
  return 1;
}

// Consumes the bytes of a message that did not fit, so that the next receive starts at the next
// prefix. They are not traced.
int NCTCPIP::DiscardExcess(std::int64_t excess) {
  unsigned char scratch[kDiscardPiece];
  while (excess > 0) {
    const int read = ReadSome(scratch, static_cast<std::int32_t>(std::min<std::int64_t>(excess, kDiscardPiece)));
    if (read <= 0) {
      const int error = lastError_;
      TARN_MESSAGE(kModule, 'E', "TCP007",
                   "Reading discarded data as a result of a previous error, socket %d, %.512s rc = %ld", tcpSocket_,
                   "recv()", static_cast<long>(error));
      return Fail(kStateFailed, error, -TARN_RC_CL_LINK_ERROR);
    }
    excess -= read;
  }
  return Fail(kStateFailed, lastError_, -TARN_RC_CL_DAO);
}

int NCTCPIP::Receive(std::int32_t timeout, std::int32_t maxLength, std::int32_t* received, void* buffer) {
  std::lock_guard<std::mutex> io(ioMutex_);
  if (tcpSocket_ < 0) return Fail(kStateFailed, kSystemErrorNoSocket, -TARN_RC_CL_LINK_ERROR);
  SetGood();
  std::int32_t kept = 0;
  if (received == nullptr) received = &kept;
  *received = 0;
  if (!WaitForData(timeout)) return 0;
  unsigned char prefix[4];
  if (!ReadExactly(prefix, 4, nullptr)) return 0;
  std::uint32_t network = 0;
  std::memcpy(&network, prefix, 4);
  const auto length = static_cast<std::int32_t>(ntohl(network));
  if (length < 0) {
    // The body of such a message cannot be found, so every later message would be read from the
    // wrong place: the link is broken.
    TARN_MESSAGE(kModule, 'E', "TCP012", "Invalid message length %ld received with socket %d",
                 static_cast<long>(length), tcpSocket_);
    return Fail(kStateFailed, kSystemErrorNoSocket, -TARN_RC_CL_LINK_ERROR);
  }
  const std::int32_t room = buffer != nullptr ? std::max(maxLength, 0) : 0;
  const std::int32_t body = std::min(length, room);
  if (!ReadExactly(static_cast<unsigned char*>(buffer), body, received)) return 0;
  if (length > body) return DiscardExcess(static_cast<std::int64_t>(length) - body);
  return 1;
}

// ---- release

int NCTCPIP::Release() {
  if (!connected_) return 1;
  Wake();
  std::unique_lock<std::mutex> io(ioMutex_, std::try_to_lock);
  if (!io.owns_lock()) {
    // A receive or send still runs (a receive may be blocked inside a message, where the wake-up
    // datagram is not looked at): end its socket calls, then wait for it to leave.
    shutdown(tcpSocket_, SHUT_RDWR);
    io.lock();
  }
  if (ssl_ != nullptr) SSL_shutdown(ssl_);
  const int fd = tcpSocket_;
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
