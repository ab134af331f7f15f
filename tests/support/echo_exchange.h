#pragma once
// Drives a conversation with the reference server's ECHO partner over any framed transport: the
// channel under test, or a plain socket that sends the very same bytes. Tests use it to show that the
// channel talks to the server; the benchmarks use it to compare the two transports.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "client/transport/nctcpip.h"
#include "client/wire/replies.h"
#include "client/wire/requests.h"
#include "client/wire/startmsg.h"
#include "tarncl.h"

// Moves whole framed messages; false when the transport failed.
class FramedTransport {
 public:
  virtual ~FramedTransport() = default;
  virtual bool Send(const char* message, std::int32_t length) = 0;
  virtual bool Receive(char* buffer, std::int32_t size, std::int32_t* length) = 0;
};

class ChannelTransport : public FramedTransport {
 public:
  explicit ChannelTransport(NCTCPIP* channel) : channel_(channel) {}
  bool Send(const char* message, std::int32_t length) override { return channel_->Send(length, message) == 1; }
  bool Receive(char* buffer, std::int32_t size, std::int32_t* length) override {
    return channel_->Receive(-1, size, length, buffer) == 1;
  }

 private:
  NCTCPIP* channel_;
};

// A plain TCP socket with the same framing: prefix and body in one writev, TCP_NODELAY.
class PlainSocketTransport : public FramedTransport {
 public:
  explicit PlainSocketTransport(std::uint16_t port) {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~PlainSocketTransport() override { ::close(socket_); }
  bool Connected() const { return connected_; }

  bool Send(const char* message, std::int32_t length) override {
    const std::uint32_t prefix = htonl(static_cast<std::uint32_t>(length));
    iovec parts[2] = {{const_cast<std::uint32_t*>(&prefix), 4}, {const_cast<char*>(message), static_cast<size_t>(length)}};
    return ::writev(socket_, parts, 2) == 4 + length;
  }
  bool Receive(char* buffer, std::int32_t size, std::int32_t* length) override {
    std::uint32_t prefix = 0;
    if (!ReadAll(&prefix, 4)) return false;
    *length = static_cast<std::int32_t>(ntohl(prefix));
    return *length <= size && ReadAll(buffer, static_cast<size_t>(*length));
  }

 private:
  bool ReadAll(void* into, size_t count) {
    auto* bytes = static_cast<char*>(into);
    while (count > 0) {
      const ssize_t got = ::recv(socket_, bytes, count, 0);
      if (got <= 0) return false;
      bytes += got;
      count -= static_cast<size_t>(got);
    }
    return true;
  }
  int socket_ = -1;
  bool connected_ = false;
};

// START, then a conversation with ECHO; Echo() sends one block and receives it back.
class EchoConversation {
 public:
  explicit EchoConversation(FramedTransport* transport) : transport_(transport), buffer_(kBufferSize) {}

  // 1 when the server accepted START and opened the conversation; otherwise the failing code.
  int Open() {
    wire::StartRequest start;
    start.serverName = "TARNSRV";
    std::int32_t length = wire::BuildStart(buffer_.data(), kBufferSize, start);
    if (int rc = Exchange(length); rc != 1) return rc;
    wire::StartReply startReply;
    if (int rc = wire::ReadStartReply(buffer_.data(), received_, &startReply); rc != 1) return rc;
    wire::CallFields call;
    call.partner = "ECHO";
    call.timeout = 10;
    length = wire::BuildCscons(Out(), wire::SignIn{}, call);
    if (int rc = Exchange(length); rc != 1) return rc;
    wire::OpenReply open;
    if (int rc = wire::ReadCsconsReply(buffer_.data(), received_, &open); rc != 1 || open.rc != 1) return rc != 1 ? rc : open.rc;
    csid_.assign(open.id, wire::kSessionIdWidth);
    return 1;
  }

  // Sends `data` and receives the echo into `echoed`; 1, or the failing code.
  int Echo(const std::string& data, std::string* echoed) {
    std::int32_t length = wire::BuildCssend(Out(), csid_.c_str(), data.data(), static_cast<std::int32_t>(data.size()));
    if (int rc = Exchange(length); rc != 1) return rc;
    wire::StatusReply sent;
    if (int rc = wire::ReadCssendReply(buffer_.data(), received_, &sent); rc != 1 || sent.rc != 1) return rc != 1 ? rc : sent.rc;
    length = wire::BuildCsrecv(Out(), csid_.c_str(), 10);
    if (int rc = Exchange(length); rc != 1) return rc;
    wire::RecordReply record;
    if (int rc = wire::ReadCsrecvReply(buffer_.data(), received_, &record); rc != 1 || record.rc != 1) return rc != 1 ? rc : record.rc;
    echoed->assign(buffer_.data() + record.record.offset, static_cast<size_t>(record.record.length));
    return 1;
  }

 private:
  static constexpr std::int32_t kBufferSize = 20000;
  wire::RequestBuffer Out() { return {buffer_.data(), kBufferSize, "00000001"}; }
  int Exchange(std::int32_t length) {
    if (length <= 0) return length;
    if (!transport_->Send(buffer_.data(), length)) return -TARN_RC_CL_LINK_ERROR;
    if (!transport_->Receive(buffer_.data(), kBufferSize, &received_)) return -TARN_RC_CL_LINK_ERROR;
    return 1;
  }

  FramedTransport* transport_;
  std::vector<char> buffer_;
  std::int32_t received_ = 0;
  std::string csid_;
};
