// The verbs of libtarncl32.so against the reference server on loopback, each beside a plain socket
// that sends the same requests (built by the same wire code, framed the same way) in the same run:
// what the library's frame, router, connection and channel add to the bare exchange.
//
//   Echo/N          cssend of N bytes and csrecv of the echo (the counters split the two verbs)
//   Csqrsp/N        one question-and-answer request of N bytes with ECHO
//   EchoThreads     16 threads, each with a conversation of its own: through the library they share
//                   one connection; the plain sockets have one connection each
//   Dssend          records of 9999 bytes into a distribution (packed into chunks of the message
//                   limit; withdrawn every 1000 records so that the server keeps nothing)
//
// The settings keep the channel open between sessions ("Keep Channel"), so that csqrsp measures
// the request and not a connection per call.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "framed_client.h"
#include "server/server.h"
#include "support/echo_exchange.h"
#include "support/scratch_dir.h"
#include "tarncl.h"

namespace {

constexpr std::int32_t kTimeout = 10;
constexpr int kRecordsPerDistribution = 1000;
constexpr std::int32_t kRecordLength = 9999;

// One scratch folder with the settings and one server for the whole run.
struct Environment {
  ScratchDir scratch;
  std::unique_ptr<tarnserver::Server> server;
};

Environment& Env() {
  static std::unique_ptr<Environment> environment = [] {
    auto made = std::make_unique<Environment>();
    tarnserver::ServerOptions options;
    options.port = 0;
    options.log = [](std::string_view) {};
    made->server = std::make_unique<tarnserver::Server>(options);
    std::string error;
    if (!made->server->Start(&error)) made->server.reset();
    const std::string port = made->server ? std::to_string(made->server->Port()) : "1";
    made->scratch.Write("machine.reg", "[Software\\Zentu\\TARN Client]\n\"Allow local settings\"=dword:00000001\n");
    made->scratch.Write("tarncl.ini", "[GENERAL]\nDisable Log=Y\nKeep Channel=Y\n[SERVER TARNSRV]\nPort=" + port + "\n");
    return made;
  }();
  return *environment;
}

std::uint16_t Port() { return Env().server ? Env().server->Port() : 1; }

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// ---- ECHO: cssend and csrecv

struct EchoThroughVerbs {
  char csid[34] = {};
  std::int16_t rc = 0;
  std::vector<char> back = std::vector<char>(9999);
  EchoThroughVerbs() {
    const std::int32_t timeout = kTimeout;
    cscons(&rc, csid, nullptr, &timeout, nullptr, "ECHO", nullptr);
  }
  ~EchoThroughVerbs() {
    if (rc == TARN_RC_SUCCESS) csrlse(&rc, csid);
  }
  bool Send(const std::string& data) {
    const auto len = static_cast<std::int32_t>(data.size());
    cssend(&rc, csid, &len, data.data());
    return rc == TARN_RC_SUCCESS;
  }
  bool Receive(const std::string& data) {
    const std::int32_t timeout = kTimeout, lenMax = 9999;
    std::int32_t len = 0;
    csrecv(&rc, csid, &timeout, &lenMax, &len, back.data());
    return rc == TARN_RC_SUCCESS && len == static_cast<std::int32_t>(data.size());
  }
};

void BM_VerbsEcho(benchmark::State& state) {
  Port();
  EchoThroughVerbs echo;
  if (echo.rc != TARN_RC_SUCCESS) return state.SkipWithError("cscons to ECHO failed");
  const std::string data(static_cast<std::size_t>(state.range(0)), 'x');
  double sending = 0, receiving = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const bool sent = echo.Send(data);
    const auto middle = std::chrono::steady_clock::now();
    const bool received = sent && echo.Receive(data);
    sending += Seconds(middle - start);
    receiving += Seconds(std::chrono::steady_clock::now() - middle);
    if (!received) {
      state.SkipWithError("echo failed");
      break;
    }
  }
  state.counters["cssend_us"] = benchmark::Counter(sending * 1e6, benchmark::Counter::kAvgIterations);
  state.counters["csrecv_us"] = benchmark::Counter(receiving * 1e6, benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}

void PlainEchoes(benchmark::State& state, std::int64_t size) {
  PlainSocketTransport transport(Port());
  EchoConversation conversation(&transport);
  if (!transport.Connected() || conversation.Open() != 1) return state.SkipWithError("no conversation with ECHO");
  const std::string data(static_cast<std::size_t>(size), 'x');
  std::string echoed;
  for (auto _ : state) {
    if (conversation.Echo(data, &echoed) != 1) {
      state.SkipWithError("echo failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * size * 2);
}

void BM_PlainSocketEcho(benchmark::State& state) { PlainEchoes(state, state.range(0)); }

// ---- sixteen threads, a conversation each

constexpr std::int64_t kThreadBlock = 1000;

void BM_VerbsEchoThreads(benchmark::State& state) {
  Port();
  EchoThroughVerbs echo;
  if (echo.rc != TARN_RC_SUCCESS) return state.SkipWithError("cscons to ECHO failed");
  const std::string data(kThreadBlock, static_cast<char>('a' + state.thread_index() % 26));
  for (auto _ : state) {
    if (!echo.Send(data) || !echo.Receive(data)) {
      state.SkipWithError("echo failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * kThreadBlock * 2);
}

void BM_PlainSocketEchoThreads(benchmark::State& state) { PlainEchoes(state, kThreadBlock); }

// ---- csqrsp

void BM_VerbsCsqrsp(benchmark::State& state) {
  Port();
  std::vector<char> data(static_cast<std::size_t>(state.range(0)), 'q');
  char csid[34];
  const std::int32_t timeout = kTimeout, slen = static_cast<std::int32_t>(data.size()), rlenMax = 9999;
  std::vector<char> answer(9999);
  for (auto _ : state) {
    std::int16_t rc = 0;
    std::int32_t rlen = 0;
    csqrsp(&rc, csid, nullptr, &timeout, nullptr, "ECHO", nullptr, &slen, data.data(), &rlenMax, &rlen, answer.data());
    if (rc != TARN_RC_SUCCESS || rlen != slen) {
      state.SkipWithError("csqrsp failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}

void BM_PlainSocketCsqrsp(benchmark::State& state) {
  PlainSocketTransport transport(Port());
  FramedClient client(&transport, "00000001");
  if (!transport.Connected() || !client.Start()) return state.SkipWithError("START failed");
  const std::string data(static_cast<std::size_t>(state.range(0)), 'q');
  for (auto _ : state) {
    if (!client.Csqrsp(data)) {
      state.SkipWithError("CSQRSP failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}

// ---- dssend

void BM_VerbsDssend(benchmark::State& state) {
  Port();
  const std::vector<char> record(kRecordLength, 'r');
  const std::int32_t timeout = kTimeout, len = kRecordLength;
  const std::int16_t withdraw = -1;
  char dsid[34];
  std::int16_t rc = 0;
  int written = kRecordsPerDistribution;
  for (auto _ : state) {
    if (written == kRecordsPerDistribution) {
      if (rc == TARN_RC_SUCCESS) dsrlse(&rc, dsid, &withdraw);
      dscons(&rc, dsid, nullptr, &timeout, nullptr, "BENCHDS", nullptr, "N", nullptr);
      written = 0;
    }
    if (rc == TARN_RC_SUCCESS) dssend(&rc, dsid, &len, record.data());
    if (rc != TARN_RC_SUCCESS) {
      state.SkipWithError("dscons or dssend failed");
      return;
    }
    ++written;
  }
  dsrlse(&rc, dsid, &withdraw);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * kRecordLength);
}

void BM_PlainSocketDssend(benchmark::State& state) {
  PlainSocketTransport transport(Port());
  FramedClient client(&transport, "00000001");
  if (!transport.Connected() || !client.Start()) return state.SkipWithError("START failed");
  const std::vector<char> record(kRecordLength, 'r');
  int written = kRecordsPerDistribution;
  bool open = false;
  for (auto _ : state) {
    if (written == kRecordsPerDistribution) {
      if (open && !client.Release(-1)) return state.SkipWithError("release failed");
      open = client.OpenDistribution("BENCHDS");
      written = 0;
    }
    if (!open || !client.WriteRecord(record.data(), kRecordLength)) return state.SkipWithError("DSSRLS failed");
    ++written;
  }
  if (open) client.Release(-1);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * kRecordLength);
}

}  // namespace

BENCHMARK(BM_PlainSocketEcho)->Arg(32)->Arg(1000)->Arg(9999)->UseRealTime();
BENCHMARK(BM_VerbsEcho)->Arg(32)->Arg(1000)->Arg(9999)->UseRealTime();
BENCHMARK(BM_PlainSocketCsqrsp)->Arg(32)->Arg(1000)->Arg(9999)->UseRealTime();
BENCHMARK(BM_VerbsCsqrsp)->Arg(32)->Arg(1000)->Arg(9999)->UseRealTime();
BENCHMARK(BM_PlainSocketEchoThreads)->Threads(16)->UseRealTime();
BENCHMARK(BM_VerbsEchoThreads)->Threads(16)->UseRealTime();
BENCHMARK(BM_PlainSocketDssend)->UseRealTime();
BENCHMARK(BM_VerbsDssend)->UseRealTime();
