#pragma once
// The requests of the benchmarks' baselines, built by the client's wire code and exchanged one at a
// time over a framed transport with nothing of the library in between: over a plain socket it is
// the plain client, over a lane of the one-connection multiplexer it is one caller thread of it.
//
// Every request carries the request id given at construction; a reply whose code is not 1 makes
// the operation false. Replies are read into the client's buffer and nothing is allocated per
// request.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/echo_exchange.h"

class FramedClient {
 public:
  // `requestId`: 8 digits. The transport must outlive the client.
  FramedClient(FramedTransport* transport, std::string_view requestId);

  // START with the server name TARNSRV; once per connection.
  bool Start();

  // A conversation with `partner` (CSCONS), one block sent and its echo received (CSSEND, CSRECV),
  // and its end (CSRLSE).
  bool OpenConversation(const char* partner);
  bool Echo(std::string_view block);
  bool CloseConversation();

  // One question to ECHO and its answer (CSQRSP); true when the answer is as long as the question.
  bool Csqrsp(std::string_view question);

  // A distribution to `partner` (DSCONS), its records packed into chunks of the message limit as
  // the library packs them (DSSRLS), and its release with `rvalue` (a negative one withdraws it).
  bool OpenDistribution(const char* partner);
  bool WriteRecord(const char* data, std::int32_t length);
  bool Release(std::int16_t rvalue);

 private:
  static constexpr std::int32_t kSize = 20000;  // the reference server's message limit
  static constexpr std::int32_t kTimeout = 10;

  wire::RequestBuffer Out(std::vector<char>& buffer) { return {buffer.data(), kSize, requestId_.c_str()}; }
  std::int32_t Room() const { return kSize - wire::kChunkAreaOffset - packed_; }
  void Pack(const char* bytes, std::int32_t n);
  bool SendChunk(wire::ChunkEnd end, std::int16_t rvalue);
  // Sends the request of `length` bytes in `request` (a builder's refusal when not positive),
  // receives the reply into buffer_ and reads it with `read`: true when both it and the reply's
  // code are 1.
  template <class Reply>
  bool Call(const char* request, std::int32_t length, int (*read)(const char*, std::int32_t, Reply*), Reply* reply);

  FramedTransport* transport_;
  std::string requestId_;
  std::vector<char> buffer_;
  std::vector<char> chunk_;
  std::int32_t received_ = 0;
  std::int32_t packed_ = 0;
  std::string sessionId_;
};
