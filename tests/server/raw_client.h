#pragma once
// A tiny TARN client for the server's tests, written apart from the server's code: its own field
// formatting, its own framing, plain POSIX sockets (and OpenSSL for TLS). Requests are built as byte
// strings from the layouts; replies are read back by their offsets.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace rawtarn {

// A number field: zero-filled digits; a negative value is a minus sign and width-1 digits.
inline std::string Num(long long value, int width) {
  char text[32];
  if (value < 0) {
    std::snprintf(text, sizeof text, "-%0*lld", width - 1, -value);
  } else {
    std::snprintf(text, sizeof text, "%0*lld", width, value);
  }
  return text;
}

// A text field: cut to the width, blank-filled.
inline std::string Text(std::string_view value, size_t width) {
  std::string text(value.substr(0, width));
  text.resize(width, ' ');
  return text;
}

inline std::string Blanks(size_t width) { return std::string(width, ' '); }
inline std::string Record(std::string_view data) {
  return Num(static_cast<long long>(data.size()), 11) + std::string(data);
}
inline std::string DataBlock(std::string_view content) {
  return Num(static_cast<long long>(content.size()), 5) + std::string(content);
}

inline std::string StartMessage(std::string_view serverName = "TARNSRV", std::string_view authData = "") {
  std::string body = "3START " + Text(serverName, 8) + "20000" + "20000" + "01" + Blanks(8) + Blanks(8) + "001" +
                     DataBlock(authData) + "00000" + "0000";
  return Num(static_cast<long long>(body.size() + 5), 5) + body;
}

// The common header around a request body (the kind and what follows it).
inline std::string Request(std::string_view kindAndBody, std::string_view requestId, bool trailer) {
  std::string rest = " " + Blanks(24) + Text(requestId, 8) + Num(static_cast<long long>(kindAndBody.size()), 5) +
                     std::string(kindAndBody) + (trailer ? "00000" : "");
  return Num(static_cast<long long>(rest.size() + 5), 5) + rest;
}

inline std::string SignIn() { return Text("USER", 24) + Text("PASSWORD", 16); }

// CSCONS and CSQRSP up to the end of their extension block.
inline std::string CallerBody(std::string_view kind, std::string_view partner, long timeout, std::string_view initiator,
                              std::string_view sendertag) {
  return std::string(kind) + SignIn() + Blanks(14) + Text(initiator, 8) + Text(sendertag, 20) + Num(timeout, 9) + "N" +
         "00" + "008" + Text(partner, 8) + "00000" + "0000";
}

inline std::string Cscons(std::string_view id, std::string_view partner, long timeout, std::string_view initiator = "",
                          std::string_view sendertag = "") {
  return Request(CallerBody("CSCONS", partner, timeout, initiator, sendertag), id, true);
}

inline std::string Csqrsp(std::string_view id, std::string_view partner, long timeout, std::string_view data) {
  return Request(CallerBody("CSQRSP", partner, timeout, "", "") + DataBlock(Record(data)), id, true);
}

inline std::string Csconr(std::string_view id, std::string_view expediter, long timeout) {
  return Request(
      "CSCONR" + SignIn() + Blanks(14) + Text(expediter, 8) + Num(timeout, 9) + "N" + "00" + "00000" + "0000", id,
      true);
}

inline std::string Cssend(std::string_view id, std::string_view csid, std::string_view data) {
  return Request("CSSEND" + Text(csid, 34) + "0000" + DataBlock(Record(data)), id, false);
}

inline std::string Csrecv(std::string_view id, std::string_view csid, long timeout) {
  return Request("CSRECV" + Text(csid, 34) + Num(timeout, 9) + "0000", id, false);
}

inline std::string Csrlse(std::string_view id, std::string_view csid) {
  return Request("CSRLSE" + Text(csid, 34) + "0000", id, false);
}

struct Receipt {
  std::string partner;
  int rc = 0;
  std::string data;
};

inline std::string Dscons(std::string_view id, std::string_view partner, long timeout, char prio = 'N',
                          const std::optional<Receipt>& receipt = std::nullopt) {
  std::string receiptFields = receipt ? "008" + Text(receipt->partner, 8) : "000";
  std::string receiptData = receipt ? Num(static_cast<long long>(receipt->data.size()), 3) + receipt->data : "000";
  return Request("DSCONS" + SignIn() + Blanks(14) + Blanks(8) + Text("DS TAG", 20) + Num(timeout, 9) + "N" +
                     std::string(1, prio) + (receipt ? Num(receipt->rc, 5) : Blanks(5)) + "00" + "008" +
                     Text(partner, 8) + receiptFields + receiptData + "00000" + "0000",
                 id, true);
}

inline std::string Dscrcv(std::string_view id, std::string_view expediter, long timeout) {
  return Request(
      "DSCRCV" + SignIn() + Blanks(48) + Text(expediter, 8) + Num(timeout, 9) + "N" + "00" + "00000" + "0000", id,
      true);
}

// A DSSRLS chunk: mode ' ' (more follow), 'P' (prepare-to-release) or 'R' (release with rvalue).
inline std::string Dssrls(std::string_view id, std::string_view dsid, char mode, std::string_view records,
                          int rvalue = 0) {
  std::string flags = mode == ' ' ? "N " : std::string("Y") + mode;
  std::string rvalueField = mode == 'R' ? Num(rvalue, 5) : Blanks(5);
  return Request("DSSRLS" + Text(dsid, 34) + flags + rvalueField + "0000" + DataBlock(records), id, false);
}

inline std::string Dsrecv(std::string_view id, std::string_view dsid) {
  return Request("DSRECV" + Text(dsid, 34) + "0000", id, false);
}

inline std::string Dsrcns(std::string_view id, std::string_view dsid, std::string_view partner = "") {
  return Request("DSRCNS" + SignIn() + Blanks(14) + Text(dsid, 34) + Blanks(8) + "N" + "00" + "008" + Text(partner, 8) +
                     "00000" + "0000",
                 id, true);
}

// The message behind its 4-byte big-endian length prefix, as it goes over the wire.
inline std::string Framed(std::string_view message) {
  uint32_t length = htonl(static_cast<uint32_t>(message.size()));
  return std::string(reinterpret_cast<const char*>(&length), 4) + std::string(message);
}

// A reply read back by its offsets.
struct Reply {
  std::string bytes;

  bool Empty() const { return bytes.empty(); }
  std::string Field(size_t offset, size_t width) const {
    return offset < bytes.size() ? bytes.substr(offset, width) : std::string();
  }
  long Number(size_t offset, size_t width) const { return std::atol(Field(offset, width).c_str()); }
  char Flag() const { return bytes.size() > 5 ? bytes[5] : '\0'; }
  std::string RequestId() const { return Field(31, 8); }
  // The return code of a normal reply, or the code of an error reply.
  int Rc() const { return static_cast<int>(Flag() == ' ' ? Number(44, 5) : Number(39, 5)); }
  std::string Id() const { return Field(49, 34); }
  // The one record of a CSRECV (extension block at 49) or CSQRSP (at 84) reply.
  std::string RecordAt(size_t extension) const {
    size_t block = extension + 4;
    return Field(block + 5 + 11, static_cast<size_t>(Number(block + 5, 11)));
  }
  // The data block of a DSCRCV (extension block at 114) or DSRECV (at 50) reply.
  std::string ChunkAt(size_t extension) const {
    size_t block = extension + 4;
    return Field(block + 5, static_cast<size_t>(Number(block, 5)));
  }
};

class RawClient {
 public:
  RawClient() = default;
  ~RawClient() { Close(); }
  RawClient(RawClient&& other) noexcept
      : fd_(other.fd_), ssl_(other.ssl_), context_(other.context_), closedSeen_(other.closedSeen_) {
    other.fd_ = -1;
    other.ssl_ = nullptr;
    other.context_ = nullptr;
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool Connect(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }

  // The TLS handshake, with a client certificate when the files are given. The server's own
  // certificate is not checked, as the client library does not check it.
  bool StartTls(const std::string& certificate = "", const std::string& key = "") {
    context_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(context_, SSL_VERIFY_NONE, nullptr);
    if (!certificate.empty() && SSL_CTX_use_certificate_file(context_, certificate.c_str(), SSL_FILETYPE_PEM) != 1) {
      return false;
    }
    if (!key.empty() && SSL_CTX_use_PrivateKey_file(context_, key.c_str(), SSL_FILETYPE_PEM) != 1) return false;
    ssl_ = SSL_new(context_);
    SSL_set_fd(ssl_, fd_);
    return SSL_connect(ssl_) == 1;
  }

  bool SendBytes(std::string_view bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      long n = ssl_ ? SSL_write(ssl_, bytes.data() + sent, static_cast<int>(bytes.size() - sent))
                    : send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  bool SendFrame(std::string_view message) { return SendBytes(Framed(message)); }

  // Exactly `count` bytes, or fewer when the connection ends or nothing comes for `timeoutMs`; with
  // `reads`, how many reads brought them (each takes all that has arrived, up to 64 KiB).
  std::string ReadBytes(size_t count, int timeoutMs = 10000, size_t* reads = nullptr) {
    std::string bytes;
    char buffer[65536];
    while (bytes.size() < count) {
      if (!(ssl_ && SSL_pending(ssl_) > 0)) {
        pollfd waiting{fd_, POLLIN, 0};
        if (poll(&waiting, 1, timeoutMs) <= 0) break;
      }
      size_t want = std::min(sizeof buffer, count - bytes.size());
      long n = ssl_ ? SSL_read(ssl_, buffer, static_cast<int>(want)) : recv(fd_, buffer, want, 0);
      if (n <= 0) {
        closedSeen_ = true;
        break;
      }
      bytes.append(buffer, static_cast<size_t>(n));
      if (reads) ++*reads;
    }
    return bytes;
  }

  // One framed message; empty when none came whole.
  Reply ReadFrame(int timeoutMs = 10000) {
    std::string prefix = ReadBytes(4, timeoutMs);
    if (prefix.size() < 4) return {};
    uint32_t length = ntohl(*reinterpret_cast<const uint32_t*>(prefix.data()));
    std::string body = ReadBytes(length, timeoutMs);
    if (body.size() < length) return {};
    return {body};
  }

  Reply Call(std::string_view message) {
    if (!SendFrame(message)) return {};
    return ReadFrame();
  }

  // Everything until the server closes the connection (or `timeoutMs` pass in silence).
  std::string ReadUntilClosed(int timeoutMs = 10000) {
    std::string bytes = ReadBytes(SIZE_MAX, timeoutMs);
    return bytes;
  }
  bool ClosedSeen() const { return closedSeen_; }
  // True when nothing arrives for `timeoutMs` and the connection stays open.
  bool Quiet(int timeoutMs) {
    if (ssl_ && SSL_pending(ssl_) > 0) return false;
    pollfd waiting{fd_, POLLIN, 0};
    return poll(&waiting, 1, timeoutMs) == 0;
  }

  // Sends `bytes` again and again without ever blocking, until the server has taken nothing for
  // `quietMs` (true), or `limit` bytes have gone or the connection failed (false).
  bool SendUntilBlocked(std::string_view bytes, size_t limit, int quietMs) {
    size_t sent = 0;
    while (sent < limit) {
      long n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        sent += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
      pollfd waiting{fd_, POLLOUT, 0};
      if (poll(&waiting, 1, quietMs) == 0) return true;
    }
    return false;
  }

  // Closes with a reset instead of an orderly close.
  void Abort() {
    linger reset{1, 0};
    if (fd_ >= 0) setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    Close();
  }

  void Close() {
    if (ssl_) SSL_free(ssl_);
    if (context_) SSL_CTX_free(context_);
    if (fd_ >= 0) ::close(fd_);
    ssl_ = nullptr;
    context_ = nullptr;
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  SSL* ssl_ = nullptr;
  SSL_CTX* context_ = nullptr;
  bool closedSeen_ = false;
};

}  // namespace rawtarn
