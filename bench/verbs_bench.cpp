// The verbs of libtarncl32.so against the reference server on loopback, each beside a plain socket
// that sends the same requests (built by the same wire code, framed the same way) in the same run:
// what the library's frame, router, thread queue and channel add to the bare exchange.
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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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

// ---- the plain socket: START, then requests built by the wire code

class PlainClient {
 public:
  explicit PlainClient(std::uint16_t port) : transport_(port), buffer_(kSize), chunk_(kSize) {}

  bool Start() {
    if (!transport_.Connected()) return false;
    wire::StartRequest start;
    start.serverName = "TARNSRV";
    wire::StartReply reply;
    return Exchange(buffer_.data(), wire::BuildStart(buffer_.data(), kSize, start)) &&
           wire::ReadStartReply(buffer_.data(), received_, &reply) == 1;
  }

  bool Csqrsp(const std::string& data, std::string* answer) {
    wire::CallFields call;
    call.partner = "ECHO";
    call.timeout = kTimeout;
    wire::RecordReply reply;
    if (!Exchange(buffer_.data(), wire::BuildCsqrsp(Out(buffer_), wire::SignIn{}, call, data.data(),
                                                    static_cast<std::int32_t>(data.size()))) ||
        wire::ReadCsqrspReply(buffer_.data(), received_, &reply) != 1 || reply.rc != 1) {
      return false;
    }
    answer->assign(buffer_.data() + reply.record.offset, static_cast<std::size_t>(reply.record.length));
    return true;
  }

  bool OpenDistribution(const char* partner) {
    wire::DsconsFields fields;
    fields.call.partner = partner;
    fields.call.timeout = kTimeout;
    wire::OpenReply reply;
    if (!Exchange(buffer_.data(), wire::BuildDscons(Out(buffer_), wire::SignIn{}, fields)) ||
        wire::ReadDsconsReply(buffer_.data(), received_, &reply) != 1 || reply.rc != 1) {
      return false;
    }
    dsid_.assign(reply.id, wire::kSessionIdWidth);
    packed_ = 0;
    return true;
  }

  // Packs the record (length field, then bytes) into the chunk area; a full area goes out as a
  // chunk and the record goes on in the next one, as the library packs.
  bool WriteRecord(const char* data, std::int32_t length) {
    char field[wire::kRecordLengthWidth + 1];
    std::snprintf(field, sizeof field, "%011d", length);
    if (Room() < wire::kRecordLengthWidth && !SendChunk(wire::ChunkEnd::kMore, 0)) return false;
    Pack(field, wire::kRecordLengthWidth);
    while (length > 0) {
      if (Room() == 0 && !SendChunk(wire::ChunkEnd::kMore, 0)) return false;
      const std::int32_t part = std::min(length, Room());
      Pack(data, part);
      data += part;
      length -= part;
    }
    return true;
  }

  bool Release(std::int16_t rvalue) { return SendChunk(wire::ChunkEnd::kRelease, rvalue); }

 private:
  static constexpr std::int32_t kSize = 20000;
  wire::RequestBuffer Out(std::vector<char>& buffer) { return {buffer.data(), kSize, "00000001"}; }
  std::int32_t Room() const { return kSize - wire::kChunkAreaOffset - packed_; }
  void Pack(const char* bytes, std::int32_t n) {
    std::memcpy(chunk_.data() + wire::kChunkAreaOffset + packed_, bytes, static_cast<std::size_t>(n));
    packed_ += n;
  }
  bool SendChunk(wire::ChunkEnd end, std::int16_t rvalue) {
    const wire::ChunkFields fields{dsid_.c_str(), end, rvalue, packed_};
    packed_ = 0;
    wire::StatusReply reply;
    return Exchange(chunk_.data(), wire::BuildDssrls(Out(chunk_), fields)) &&
           wire::ReadDssrlsReply(buffer_.data(), received_, &reply) == 1 && reply.rc == 1;
  }
  // Sends the request in `request` and receives the reply into buffer_.
  bool Exchange(const char* request, std::int32_t length) {
    return length > 0 && transport_.Send(request, length) && transport_.Receive(buffer_.data(), kSize, &received_);
  }

  PlainSocketTransport transport_;
  std::vector<char> buffer_;
  std::vector<char> chunk_;
  std::int32_t received_ = 0;
  std::int32_t packed_ = 0;
  std::string dsid_;
};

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
  PlainClient client(Port());
  if (!client.Start()) return state.SkipWithError("START failed");
  const std::string data(static_cast<std::size_t>(state.range(0)), 'q');
  std::string answer;
  for (auto _ : state) {
    if (!client.Csqrsp(data, &answer) || answer.size() != data.size()) {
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
  PlainClient client(Port());
  if (!client.Start()) return state.SkipWithError("START failed");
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
