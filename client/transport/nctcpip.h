#pragma once
// NCTCPIP: the channel over one TCP connection, optionally protected by TLS, with a wake-up pair of
// two loopback UDP sockets through which another thread interrupts a waiting receive.
//
// Owns its sockets, its TLS session and context, its four setting strings and the line-trace log.
// Locks of its own (not part of the object's record, needed because Wake and Release come from
// other threads while the leader waits in Receive):
//   - ioMutex_ guards the TCP socket and the TLS session: Connect, Send, Receive and the closing
//     steps of Release hold it. Release first wakes the receiver; when the receiver still holds the
//     lock (blocked mid-message), Release shuts the socket down so that its reads return, then waits.
//     Release leaves the status words as they are unless it fails itself, so that the receiver
//     still finds the code of its own failure.
//   - wakeMutex_ guards the wake-up pair (taken after ioMutex_ when both are needed).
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
  static constexpr int kDiscardPiece = 100;

  // The channel's settings as the server's settings records give them. Texts are copied.
  struct Settings {
    const char* address = "";
    std::int32_t port = 0;
    std::int32_t lineTrace = 0;
    std::int32_t sslEnable = 0;
    const char* clientCertificate = "";
    const char* clientKey = "";
    const char* caCertificate = "";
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
  int StartTls();
  void CloseTcp();
  void CloseWakeup();
  int WaitForData(std::int32_t timeout);
  int Interrupted();
  int ReadExactly(unsigned char* buffer, std::int32_t count, std::int32_t* received);
  int DiscardExcess(std::int64_t excess);
  int ReadSome(void* buffer, std::int32_t count);
  int WriteSome(const void* buffer, std::int32_t count);
  int SendWithPrefix(const unsigned char* prefix, const unsigned char* body, std::int32_t length);
  int WriteFailed();
  void TraceBytes(const void* bytes, std::int32_t count, char direction);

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
  LOG* traceLog_ = nullptr;
  std::int32_t connectTimeout_ = 0;
  int lastError_ = 0;  // errno of the last socket call, taken before anything else can change it
  std::mutex ioMutex_;
  std::mutex wakeMutex_;
};
