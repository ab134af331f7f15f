// Round trip of the channel against the reference server on loopback, beside a plain socket that
// sends the very same framed bytes in the same run. One iteration is one ECHO exchange: a CSSEND and
// a CSRECV, each a request and its reply.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "server/server.h"
#include "support/echo_exchange.h"

namespace {

tarnserver::Server& ReferenceServer() {
  static std::unique_ptr<tarnserver::Server> server = [] {
    tarnserver::ServerOptions options;
    options.port = 0;
    options.log = [](std::string_view) {};
    auto started = std::make_unique<tarnserver::Server>(options);
    std::string error;
    if (!started->Start(&error)) started.reset();
    return started;
  }();
  return *server;
}

void RunEchoes(benchmark::State& state, FramedTransport* transport) {
  EchoConversation conversation(transport);
  if (conversation.Open() != 1) {
    state.SkipWithError("the conversation with ECHO did not open");
    return;
  }
  const std::string data(static_cast<std::size_t>(state.range(0)), 'x');
  std::string echoed;
  for (auto _ : state) {
    if (conversation.Echo(data, &echoed) != 1) {
      state.SkipWithError("echo failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}

void BM_ChannelEcho(benchmark::State& state) {
  NCTCPIP* channel = NCTCPIP::New(__FILE__, __LINE__);
  NCTCPIP::Settings settings;
  settings.address = "127.0.0.1";
  settings.port = ReferenceServer().Port();
  if (channel == nullptr || !channel->Configure("TARNSRV", settings) || !channel->OpenWakeup() ||
      !channel->Connect()) {
    state.SkipWithError("the channel did not connect");
  } else {
    ChannelTransport transport(channel);
    RunEchoes(state, &transport);
  }
  if (channel != nullptr) channel->Destroy();
}

void BM_PlainSocketEcho(benchmark::State& state) {
  PlainSocketTransport transport(ReferenceServer().Port());
  if (!transport.Connected()) {
    state.SkipWithError("the socket did not connect");
    return;
  }
  RunEchoes(state, &transport);
}

}  // namespace

BENCHMARK(BM_PlainSocketEcho)->Arg(32)->Arg(1000)->Arg(9999)->UseRealTime();
BENCHMARK(BM_ChannelEcho)->Arg(32)->Arg(1000)->Arg(9999)->UseRealTime();
