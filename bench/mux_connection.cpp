/*
 * Multiplexes kLanes caller threads over one loopback socket. Every lane sends through the
 * connection's Send, which writes a 4-byte big-endian length prefix and the message under
 * sendMutex_. The constructor sends START synchronously through StartLink and only then starts the
 * reader thread. That thread takes framed replies from NextMessage, picks the lane from each
 * reply's request id, and hands the bytes to that lane's Deliver, whose semaphore wakes the caller
 * waiting in Receive.
 */
#include "mux_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "client/wire/replies.h"
#include "client/wire/requests.h"
#include "framed_client.h"

namespace {

constexpr std::int32_t kMessageLimit = 20000;
constexpr std::size_t kInputSize = 256 * 1024;
constexpr std::size_t kPrefixSize = 4;

int ConnectLoopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  ::close(fd);
  return -1;
}

}  // namespace

// ---- lanes

MuxLane::MuxLane(MuxConnection* connection, int number) : connection_(connection), reply_(kMessageLimit) {
  char digits[16];
  // Lane n gets id n + 1, zero-padded to kRequestIdWidth digits, which LaneOf maps back by
  // subtracting 1.
  std::snprintf(digits, sizeof digits, "%0*d", wire::kRequestIdWidth, number + 1);
  requestId_ = digits;
}

bool MuxLane::Send(const char* message, std::int32_t length) { return connection_->Send(message, length); }

bool MuxLane::Receive(char* buffer, std::int32_t size, std::int32_t* length) {
  // Waits at most kReplyWait for Deliver; a reply longer than size is refused, but its signal is
  // consumed.
  if (!ready_.try_acquire_for(kReplyWait) || replyLength_ > size) return false;
  std::memcpy(buffer, reply_.data(), static_cast<std::size_t>(replyLength_));
  *length = replyLength_;
  return true;
}

void MuxLane::Deliver(const char* reply, std::int32_t length) {
  // A reply longer than the lane's buffer is cut to kMessageLimit bytes.
  replyLength_ = std::min(length, static_cast<std::int32_t>(reply_.size()));
  std::memcpy(reply_.data(), reply, static_cast<std::size_t>(replyLength_));
  // The release follows the copy, so the caller woken in Receive sees the whole reply.
  ready_.release();
}

// ---- the connection

// START goes out before the reader runs; its reply (which carries no request id) is read here.
class MuxConnection::StartLink : public FramedTransport {
 public:
  explicit StartLink(MuxConnection* connection) : connection_(connection) {}
  bool Send(const char* message, std::int32_t length) override { return connection_->Send(message, length); }
  bool Receive(char* buffer, std::int32_t size, std::int32_t* length) override {
    const char* body = nullptr;
    // Reads the socket in the caller's thread, which works only while no reader thread exists.
    if (!connection_->NextMessage(&body, length) || *length > size) return false;
    std::memcpy(buffer, body, static_cast<std::size_t>(*length));
    return true;
  }

 private:
  MuxConnection* connection_;
};

MuxConnection::MuxConnection(std::uint16_t port) : socket_(ConnectLoopback(port)), input_(kInputSize) {
  // Lanes are created before any check, so they exist even when the connection never came up.
  for (int number = 0; number < kLanes; ++number) lanes_.push_back(std::make_unique<MuxLane>(this, number));
  if (socket_ < 0) return;
  StartLink link(this);
  // START's reply carries no request id, so any fixed id serves here.
  FramedClient starter(&link, "00000000");
  ready_ = starter.Start();
  // The reader starts only after START, so it never competes with StartLink for input_.
  if (ready_) reader_ = std::thread([this] { ReadReplies(); });
}

MuxConnection::~MuxConnection() {
  // shutdown makes the reader's blocked recv return, ending ReadReplies so the join can finish;
  // close comes only after the thread is gone.
  if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
  if (reader_.joinable()) reader_.join();
  if (socket_ >= 0) ::close(socket_);
}

bool MuxConnection::Send(const char* message, std::int32_t length) {
  std::uint32_t prefix = htonl(static_cast<std::uint32_t>(length));
  // Prefix and body go out in one call under the mutex, so lanes sending at once cannot interleave
  // their bytes; a short send counts as failure.
  iovec parts[2] = {{&prefix, kPrefixSize}, {const_cast<char*>(message), static_cast<std::size_t>(length)}};
  msghdr header{};
  header.msg_iov = parts;
  header.msg_iovlen = 2;
  std::lock_guard<std::mutex> lock(sendMutex_);
  return ::sendmsg(socket_, &header, MSG_NOSIGNAL) == static_cast<ssize_t>(kPrefixSize) + length;
}

bool MuxConnection::NextMessage(const char** body, std::int32_t* length) {
  for (;;) {
    // Unread bytes lie in input_[begin_, end_); the body is returned in place and stays valid only
    // until a later call moves or overwrites it.
    const std::size_t buffered = end_ - begin_;
    std::size_t needed = kPrefixSize;
    if (buffered >= kPrefixSize) {
      std::uint32_t prefix = 0;
      std::memcpy(&prefix, input_.data() + begin_, kPrefixSize);
      needed = kPrefixSize + ntohl(prefix);
      // A message larger than the whole buffer can never be assembled, so reading stops.
      if (needed > input_.size()) return false;
      if (buffered >= needed) {
        *body = input_.data() + begin_ + kPrefixSize;
        *length = static_cast<std::int32_t>(needed - kPrefixSize);
        begin_ += needed;
        return true;
      }
    }
    // When nothing is buffered, reading restarts at the front. Otherwise the unread bytes are
    // compacted only when the tail cannot hold the needed message: with begin_ at 250000 and 20004
    // bytes needed, only 12144 remain in 262144, so the bytes move.
    if (buffered == 0) {
      begin_ = end_ = 0;
    } else if (input_.size() - begin_ < needed) {
      std::memmove(input_.data(), input_.data() + begin_, buffered);
      begin_ = 0;
      end_ = buffered;
    }
    const ssize_t got = ::recv(socket_, input_.data() + end_, input_.size() - end_, 0);
    // An interrupted recv is retried; end of stream or an error ends the reading.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    end_ += static_cast<std::size_t>(got);
  }
}

void MuxConnection::ReadReplies() {
  const char* reply = nullptr;
  std::int32_t length = 0;
  while (NextMessage(&reply, &length)) {
    const int lane = LaneOf(reply, length);
    // Replies whose id is missing, malformed or out of range are dropped.
    if (lane >= 0) lanes_[static_cast<std::size_t>(lane)]->Deliver(reply, length);
  }
}

int MuxConnection::LaneOf(const char* reply, std::int32_t length) {
  const char* first = wire::ReplyRequestId(reply, length);
  if (first == nullptr) return -1;
  int id = 0;
  const auto [end, error] = std::from_chars(first, first + wire::kRequestIdWidth, id);
  // Ids run from 1 to kLanes, so id 3 selects lane 2.
  if (error != std::errc() || end != first + wire::kRequestIdWidth || id < 1 || id > kLanes) return -1;
  return id - 1;
}
