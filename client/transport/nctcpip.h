#pragma once
// NCTCPIP: the channel over one TCP connection, optionally protected by TLS, with a wake-up pair of
// two loopback UDP sockets through which another thread interrupts a waiting receive.
//
// Owns its sockets, its TLS session and context, its four setting strings, the line-trace log, the
// frame reader with its receive buffer and the gather buffer of TLS sends.
//
// After the connect (and the TLS handshake) the socket is non-blocking: a receive takes every byte
// that has arrived in one call into the frame reader, which cuts the messages; every wait is a poll
// bounded by a deadline. The line trace records each message as its prefix and its body, in both
// directions.
//
// Locks of its own (Wake and Release come from other threads while a receive waits, and a send may
// overlap a receive):
//   - receiveMutex_ is held by a receive, sendMutex_ by a send, for their whole call; Connect holds
//     both. Release first wakes the receiver; when a receive or send still runs, it shuts the socket
//     down so that its waits end, then takes both. Release leaves the status words as they are
//     unless it fails itself, so that the receiver still finds the code of its own failure.
//   - sslMutex_ is held around every call into the TLS session (a session is not safe for a read
//     and a write at once); never across a wait.
//   - wakeMutex_ guards the wake-up pair (innermost).
#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "base/log.h"
#include "base/strz.h"
#include "client/transport/netchan.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

class NCTCPIP : public NETCHAN {
 public:
  static constexpr const char kClassName[] = "NCTCPIP";
  static constexpr int kStateGood = 1;
  static constexpr int kStateFailed = 4;
  static constexpr int kSystemErrorNoSocket = -1;
  static constexpr int kSystemErrorHandshake = 4;
  static constexpr std::uint16_t kFirstWakeupPort = 1001;
  // Room for the largest message the wire allows and more: one receive takes many replies.
  static constexpr std::size_t kReceiveBufferSize = 128 * 1024;
  static constexpr std::int32_t kDefaultStallMilliseconds = 10000;

  // The channel's settings as the server's settings records give them. Texts are copied.
  struct Settings {
    const char* address = "";
    std::int32_t port = 0;
    std::int32_t lineTrace = 0;
    std::int32_t sslEnable = 0;
    const char* clientCertificate = "";
    const char* clientKey = "";
    const char* caCertificate = "";
    // With a CA certificate, the server's certificate must also name the address.
    std::int32_t sslVerifyName = 0;
    // Bounds the TCP connect and the TLS handshake; 0 or less waits as long as the system does.
    std::int32_t connectTimeout = 0;
  };

  // Creation: sockets none, TLS off, the four strings, the line trace (empties "tarncl.trc").
  static NCTCPIP* New(const char* file, int line) { return NewObject<NCTCPIP>(file, line); }
  int Init();

  const char* ClassName() const override { return kClassName; }
  void Destroy() override;

  int Init(const char* serverName, TRNCLINI* settings) override;
  int Connect() override;
  int OpenWakeup() override;
  int Receive(std::int32_t timeout, std::int32_t maxLength, std::int32_t* received, void* buffer) override;
  int Send(std::int32_t length, const void* buffer) override;
  int SendBatch(const Outgoing* messages, int count) override;
  int ReceiveFrame(std::int64_t deadline, FrameReader::Frame* frame) override;
  void SetKeepLimit(std::int32_t limit) override;
  void SetStallLimit(std::int32_t milliseconds) override;
  bool Stalled() const override { return stalled_.load(); }
  std::int32_t ReceiveCode() const override { return receiveCode_.load(); }
  std::int32_t SendCode() const override { return sendCode_.load(); }
  int Wake() override;
  int Release() override;
  std::int32_t SystemError() const override { return systemError_; }
  std::int32_t ReturnCode() const override { return returnCode_; }
  void SslErrorReport() override;

  // Stores the node name and the settings (the second half of Init, and the way tests set a channel
  // up without a settings file). 0 when a text cannot be stored.
  int Configure(const char* serverName, const Settings& settings);

  std::int32_t State() const { return state_; }
  std::uint16_t WakeupPort() const { return ntohs(wakeAddress_.sin_port); }

 private:
  void SetGood();
  int Fail(int state, int systemError, int returnCode);
  int Resolve(sockaddr_in* address);
  int ConnectSocket(int fd, const sockaddr_in& address, int* error);
  int StartTls(const sockaddr_in& address);
  void CloseTcp();
  void CloseWakeup();
  int MakeNonBlocking();
  int Fill(std::int64_t deadline);
  int Interrupted();
  int ReadAvailable();
  int ReadPlain();
  int ReadTls();
  int ReadFailed(bool closed);
  int StallFailure(const char* what, std::int64_t began);
  int SendPlain(const Outgoing* messages, int count, std::int64_t deadline);
  int SendTls(const Outgoing* messages, int count, std::int64_t deadline);
  int WaitWritable(std::int64_t deadline, std::int64_t began);
  int WriteFailed();
  void TraceBytes(const void* bytes, std::int32_t count, char direction);
  void TraceFrame(const FrameReader::Frame& frame);
  void TracePartial();
  void FramePartial(FrameReader::Frame* frame) const;

  STRZ* address_ = nullptr;
  std::uint16_t port_ = 0;
  int tcpSocket_ = -1;
  int wakeReceiveSocket_ = -1;
  int wakeSendSocket_ = -1;
  sockaddr_in wakeAddress_{};
  // Atomic because Release, from another thread, may record its failure while the leader reads the
  // code of its interrupted receive.
  std::atomic<std::int16_t> state_{kStateGood};
  std::atomic<std::int16_t> systemError_{1};
  std::atomic<std::int16_t> returnCode_{1};
  SSL* ssl_ = nullptr;
  SSL_CTX* sslContext_ = nullptr;
  STRZ* clientCertificate_ = nullptr;
  STRZ* clientKey_ = nullptr;
  STRZ* caCertificate_ = nullptr;
  std::int32_t sslEnable_ = 0;
  std::int32_t sslVerifyName_ = 0;
  LOG* traceLog_ = nullptr;
  std::int32_t connectTimeout_ = 0;
  FrameReader frames_;
  std::int64_t partialSince_ = -1;  // when the first byte of the message being cut arrived
  bool tlsWantsWrite_ = false;      // the TLS session needs the socket writable to read on
  unsigned char* gather_ = nullptr;  // TLS sends: the batch's prefixes and bodies in one piece
  std::size_t gatherSize_ = 0;
  std::atomic<std::int32_t> stallMilliseconds_{kDefaultStallMilliseconds};
  std::atomic<bool> stalled_{false};
  std::atomic<std::int32_t> receiveCode_{1};  // of the last ReceiveFrame, apart from the sends'
  std::atomic<std::int32_t> sendCode_{1};     // of the last SendBatch
  std::mutex receiveMutex_;
  std::mutex sendMutex_;
  std::mutex sslMutex_;
  std::mutex wakeMutex_;
};
