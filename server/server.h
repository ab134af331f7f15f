#pragma once
// The reference TARN server as an object: tests start it in-process on an ephemeral port, script
// its faults and stop it; the program tarnserver wraps it. It listens on one address, speaks plain
// TCP or TLS, and runs one event loop on a thread of its own; every connection, conversation and
// distribution lives on that thread. Start, Stop, Port and Script may be called from any thread,
// Start and Stop by one thread at a time.
//
// A server that goes away and comes back: Stop, then Start again. It listens on the same port as
// before (the one first chosen when the options asked for 0), with a fresh exchange: the clients
// see their connections closed and then connect anew. A new Server given that port does the same.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "server/faults.h"
#include "server/log.h"

namespace tarnserver {

struct ServerOptions {
  std::string address = "127.0.0.1";
  uint16_t port = 20001;  // 0: an ephemeral port
  // The largest message accepted, announced in the START reply (256 to 99999).
  int messageLimit = 20000;
  // The first 8 characters of every id.
  std::string name = "TARNSRV";
  // TLS when a certificate and key are given; with a CA file the client must show a certificate
  // that it signed.
  std::string tlsCert;
  std::string tlsKey;
  std::string tlsCa;
  // Authentication, as the example authentication plug-in does it: when expectAuthToken is not
  // empty, START must carry "TOKEN=<expectAuthToken>" as one of the ';'-separated parts of its
  // authentication data, or it is refused with -78 (TARN_RC_AUTH_REJECT) and the connection closed.
  // answerAuth goes back as the START reply's authentication reply (empty by default).
  std::string expectAuthToken;
  std::string answerAuth;
  // Where log lines go; standard error when empty.
  Log::Sink log;
};

class Server {
 public:
  explicit Server(ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds, listens and starts the event loop. False, with the reason, when it cannot.
  bool Start(std::string* error);
  // Closes every connection and ends the event loop; waits for its thread. Conversations and
  // distributions end with it.
  void Stop();
  // The port it listens on, or listened on last (the one chosen when the options asked for 0).
  uint16_t Port() const;
  FaultScript& Script();

 private:
  struct Loop;
  ServerOptions options_;
  std::atomic<uint16_t> port_{0};
  FaultScript script_;
  std::unique_ptr<Loop> loop_;
};

}  // namespace tarnserver
