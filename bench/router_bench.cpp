// The router's one shared connection against its baselines, all measured in one run against the
// reference server in-process on loopback, with the ratios printed after Google Benchmark's table:
//
//   mux      the smallest one-connection multiplexer (mux_connection.h): the baseline to beat
//   router   the library's router, every thread's session on its one connection
//   plain    a client on a socket of its own, one thread, sending the same bytes
//
//   echo/<path>     one cssend of 100 bytes to ECHO and the csrecv of its echo; a conversation
//                   per thread; 1, 16, 64 and 256 threads (plain: 1)
//   csqrsp/<path>   one question of 100 bytes to ECHO and its answer; through the router with a
//                   new session per call, as the verb makes one
//   dssend/<path>   one record of 9999 bytes into a distribution, packed into chunks; withdrawn
//                   and opened again every 1000 records so that the server keeps nothing
//
// The times are wall time per operation with all threads together, the median of repetitions run
// in random order. After the table, the router's heap allocations per verb call are counted in
// the steady state (heap_count.h), with the in-process server's thread excused.
// The settings file, registry hives and log live in a scratch folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/memcls.h"
#include "client/engine/tarnrot.h"
#include "framed_client.h"
#include "heap_count.h"
#include "mux_connection.h"
#include "server/server.h"
#include "support/echo_exchange.h"
#include "support/scratch_dir.h"
#include "tarncl.h"

namespace {

constexpr int kEchoBytes = 100;
constexpr std::int32_t kRecordBytes = 9999;
constexpr int kRecordsPerDistribution = 1000;
constexpr std::int16_t kWithdraw = -1;
constexpr std::int32_t kTimeout = 30;
constexpr int kThreadCounts[] = {1, 16, 64, 256};
// The allocation count: calls before counting, then calls counted.
constexpr int kWarmUpCalls = 200;
constexpr int kCountedCalls = 800;

// The server, the settings, the router and the multiplexer, made once for the whole program and
// taken down at its end, with the scratch folder.
struct Environment {
  ScratchDir scratch;
  tarnserver::Server server{[] {
    tarnserver::ServerOptions options;
    options.port = 0;
    options.log = [](std::string_view) {};
    return options;
  }()};
  TARNROT* router = nullptr;
  std::unique_ptr<MuxConnection> mux;

  Environment() {
    const std::set<pid_t> before = heapcount::ThreadIds();
    std::string error;
    if (!server.Start(&error)) std::abort();
    for (const pid_t thread : heapcount::ThreadIds()) {
      if (before.count(thread) == 0 && !heapcount::Excuse(thread)) std::abort();
    }
    const std::string key = "[Software\\Zentu\\TARN Client]\n";
    scratch.Write("machine.reg", key + "\"Allow local settings\"=dword:00000001\n\"Settings file\"=\"" +
                                     scratch.File("tarncl.ini") + "\"\n");
    scratch.Write("user.reg", key);
    scratch.Write("tarncl.ini", "[GENERAL]\nDisable Log=Y\nKeep Channel=Y\n[SERVER TARNSRV]\nPort=" +
                                    std::to_string(server.Port()) + "\n");
    router = TARNROT::New(__FILE__, __LINE__);
    mux = std::make_unique<MuxConnection>(server.Port());
    if (router == nullptr || !mux->Ready()) std::abort();
  }
  ~Environment() {
    mux.reset();
    router->Destroy();
  }
};

Environment& Env() {
  static Environment environment;
  return environment;
}

// ---- the router, driven as the verb frame drives it

// Select, create, and mark the side: what the frame does before a connecting request.
TARNSID* NewSession(int kind, bool sending) {
  TARNROT* router = Env().router;
  router->Lock();
  router->Server()->SetName("TARNSRV");
  TARNSID* session = router->Server()->Setup() ? router->Server()->CreateSession(1, kind) : nullptr;
  if (session != nullptr && sending) session->SetSendingSide();
  router->Unlock();
  return session;
}

void Remove(TARNSID* session) {
  TARNROT* router = Env().router;
  router->Lock();
  router->Server()->RemoveSession(session);
  router->Unlock();
}

// The end of a connecting request: the session takes its identifier, or goes.
bool Finish(TARNSID* session, std::int16_t rc, const char* id) {
  if (rc != TARN_RC_SUCCESS) {
    Remove(session);
    return false;
  }
  TARNROT* router = Env().router;
  router->Lock();
  session->SetIdentifier(id);
  router->Unlock();
  return true;
}

// The operations of FramedClient, through the router; one session at a time.
class RouterClient {
 public:
  ~RouterClient() {
    if (session_ != nullptr) Remove(session_);
  }

  bool OpenConversation(const char* partner) {
    if (!Open(TARNSID::kConversation)) return false;
    router_->Cscons(session_, &rc_, id_, nullptr, &kTimeout, nullptr, partner, nullptr);
    return Opened();
  }

  bool Echo(std::string_view block) { return Send(block) && Receive(block); }

  bool Send(std::string_view block) {
    const auto length = static_cast<std::int32_t>(block.size());
    router_->Cssend(session_, &rc_, id_, &length, block.data());
    return rc_ == TARN_RC_SUCCESS;
  }

  // True when the block received is as long as `sent`.
  bool Receive(std::string_view sent) {
    std::int32_t received = 0;
    router_->Csrecv(session_, &rc_, id_, &kTimeout, &kRoom, &received, echo_.data());
    return rc_ == TARN_RC_SUCCESS && received == static_cast<std::int32_t>(sent.size());
  }

  bool CloseConversation() {
    router_->Csrlse(session_, &rc_, id_);
    return Close();
  }

  bool Csqrsp(std::string_view question) {
    TARNSID* session = NewSession(TARNSID::kConversation, false);
    if (session == nullptr) return false;
    const auto length = static_cast<std::int32_t>(question.size());
    std::int32_t answered = 0;
    router_->Csqrsp(session, &rc_, questionId_, nullptr, &kTimeout, nullptr, "ECHO", nullptr, &length, question.data(),
                    &kRoom, &answered, echo_.data());
    Remove(session);
    return rc_ == TARN_RC_SUCCESS && answered == length;
  }

  bool OpenDistribution(const char* partner) {
    if (!Open(TARNSID::kDistribution)) return false;
    router_->Dscons(session_, &rc_, id_, nullptr, &kTimeout, nullptr, partner, nullptr, "N", nullptr);
    return Opened();
  }

  bool WriteRecord(const char* data, std::int32_t length) {
    router_->Dssend(session_, &rc_, id_, &length, data);
    return rc_ == TARN_RC_SUCCESS;
  }

  bool Release(std::int16_t rvalue) {
    router_->Dsrlse(session_, &rc_, id_, &rvalue);
    return Close();
  }

 private:
  static constexpr std::int32_t kRoom = kRecordBytes;

  bool Open(int kind) {
    session_ = NewSession(kind, true);
    return session_ != nullptr;
  }
  bool Opened() {
    const bool opened = Finish(session_, rc_, id_);
    if (!opened) session_ = nullptr;
    return opened;
  }
  bool Close() {
    Remove(session_);
    session_ = nullptr;
    return rc_ == TARN_RC_SUCCESS;
  }

  TARNROT* router_ = Env().router;
  TARNSID* session_ = nullptr;
  char id_[TARNSID::kIdentifierLength] = {};
  char questionId_[TARNSID::kIdentifierLength] = {};
  std::int16_t rc_ = 0;
  std::vector<char> echo_ = std::vector<char>(kRoom);
};

// ---- what a benchmark thread drives on each path

struct MuxThread {
  MuxLane& lane;
  FramedClient client;
  bool ready = true;
  explicit MuxThread(const benchmark::State& state)
      : lane(Env().mux->Lane(state.thread_index())), client(&lane, lane.RequestId()) {}
};

struct RouterThread {
  RouterClient client;
  bool ready = true;
  explicit RouterThread(const benchmark::State&) {}
};

struct PlainThread {
  PlainSocketTransport transport{Env().server.Port()};
  FramedClient client{&transport, "00000001"};
  bool ready = transport.Connected() && client.Start();
  explicit PlainThread(const benchmark::State&) {}
};

template <class Thread>
void Echoes(benchmark::State& state) {
  Thread thread(state);
  if (!thread.ready || !thread.client.OpenConversation("ECHO")) return state.SkipWithError("no conversation");
  const std::string block(kEchoBytes, 'e');
  for (auto _ : state) {
    if (!thread.client.Echo(block)) {
      state.SkipWithError("echo failed");
      break;
    }
  }
  thread.client.CloseConversation();
  state.SetItemsProcessed(state.iterations());
}

template <class Thread>
void Questions(benchmark::State& state) {
  Thread thread(state);
  if (!thread.ready) return state.SkipWithError("no connection");
  const std::string question(kEchoBytes, 'q');
  for (auto _ : state) {
    if (!thread.client.Csqrsp(question)) {
      state.SkipWithError("csqrsp failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

template <class Thread>
void Records(benchmark::State& state) {
  Thread thread(state);
  const std::vector<char> record(kRecordBytes, 'r');
  int written = kRecordsPerDistribution;
  bool open = false;
  for (auto _ : state) {
    if (written == kRecordsPerDistribution) {
      if (open && !thread.client.Release(kWithdraw)) return state.SkipWithError("release failed");
      open = thread.ready && thread.client.OpenDistribution("BENCHDS");
      written = 0;
    }
    if (!open || !thread.client.WriteRecord(record.data(), kRecordBytes)) return state.SkipWithError("dssend failed");
    ++written;
  }
  if (open) thread.client.Release(kWithdraw);
  state.SetBytesProcessed(state.iterations() * kRecordBytes);
}

// A run's name: "echo/mux"; its thread count follows in the table.
std::string Name(const char* workload, const char* path) { return std::string(workload) + "/" + path; }

void Register(const char* workload, const char* path, void (*body)(benchmark::State&), int threads) {
  benchmark::RegisterBenchmark(Name(workload, path).c_str(), body)->Threads(threads)->UseRealTime();
}

void RegisterAll() {
  Register("echo", "plain", &Echoes<PlainThread>, 1);
  Register("csqrsp", "plain", &Questions<PlainThread>, 1);
  Register("dssend", "plain", &Records<PlainThread>, 1);
  Register("dssend", "router", &Records<RouterThread>, 1);
  for (const int threads : kThreadCounts) {
    Register("echo", "mux", &Echoes<MuxThread>, threads);
    Register("echo", "router", &Echoes<RouterThread>, threads);
    Register("csqrsp", "mux", &Questions<MuxThread>, threads);
    Register("csqrsp", "router", &Questions<RouterThread>, threads);
  }
}

// ---- the summary

// Shows the runs as Google Benchmark's own display does, and keeps each benchmark's wall time
// per iteration (all threads together): the median of its repetitions, or its one run.
class SummaryReporter : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context& context) override { return display_->ReportContext(context); }
  void Finalize() override { display_->Finalize(); }
  void ReportRuns(const std::vector<Run>& runs) override {
    display_->ReportRuns(runs);
    for (const Run& run : runs) {
      const bool kept = run.run_type == Run::RT_Iteration || run.aggregate_name == "median";
      if (kept && !run.error_occurred && run.iterations > 0) {
        nanoseconds_[Key(run.run_name.function_name, static_cast<int>(run.threads))] = run.GetAdjustedRealTime();
      }
    }
  }
  // Wall time per iteration of `workload` on `path` with `threads` (every benchmark keeps the
  // default unit); 0 when it failed or did not run.
  double Nanoseconds(const char* workload, const char* path, int threads) const {
    const auto found = nanoseconds_.find(Key(Name(workload, path), threads));
    return found != nanoseconds_.end() ? found->second : 0;
  }

 private:
  static std::string Key(const std::string& name, int threads) { return name + "@" + std::to_string(threads); }
  BenchmarkReporter* display_ = benchmark::CreateDefaultDisplayReporter();  // Google Benchmark's
  std::map<std::string, double> nanoseconds_;
};

// "1.23x", or "n/a" when a figure is missing.
std::string Ratio(double numerator, double denominator) {
  if (numerator <= 0 || denominator <= 0) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%.2fx", numerator / denominator);
  return text;
}

std::string LoadAverage() {
  std::string one, five, fifteen;
  std::ifstream("/proc/loadavg") >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// Sums the allocations of the steps it is given.
class Tally {
 public:
  template <class Step>
  bool operator()(Step step) {
    const std::int64_t before = heapcount::Allocations();
    const bool done = step();
    allocations_ += heapcount::Allocations() - before;
    return done;
  }
  double PerCall() const { return static_cast<double>(allocations_) / kCountedCalls; }

 private:
  std::int64_t allocations_ = 0;
};

// Runs calls in the steady state: kWarmUpCalls of them, then kCountedCalls with counting on, and
// keeps the tracked pool blocks that the counted calls left held.
class SteadyState {
 public:
  // False when a call failed.
  template <class Call>
  bool Repeat(Call call) {
    for (int i = 0; i < kWarmUpCalls; ++i) {
      if (!call()) return false;
    }
    const std::int32_t blocks = MEMCLS::BlockCount();
    heapcount::SetCounting(true);
    bool done = true;
    for (int i = 0; i < kCountedCalls && done; ++i) done = call();
    heapcount::SetCounting(false);
    blocksHeld_ += MEMCLS::BlockCount() - blocks;
    return done;
  }
  std::int32_t BlocksHeld() const { return blocksHeld_; }

 private:
  std::int32_t blocksHeld_ = 0;
};

// The router's allocations per call in the steady state, on one thread.
void PrintAllocations() {
  RouterClient client;
  const std::string block(kEchoBytes, 'e');
  const std::vector<char> record(kRecordBytes, 'r');
  SteadyState steady;
  Tally cssend, csrecv, csqrsp, session, dssend;
  const bool counted =
      client.OpenConversation("ECHO") && steady.Repeat([&] {
        return cssend([&] { return client.Send(block); }) && csrecv([&] { return client.Receive(block); });
      }) &&
      client.CloseConversation() && steady.Repeat([&] { return csqrsp([&] { return client.Csqrsp(block); }); }) &&
      steady.Repeat([&] {
        return session([] {
          TARNSID* made = NewSession(TARNSID::kConversation, false);
          if (made != nullptr) Remove(made);
          return made != nullptr;
        });
      }) &&
      client.OpenDistribution("BENCHDS") &&
      steady.Repeat([&] { return dssend([&] { return client.WriteRecord(record.data(), kRecordBytes); }); }) &&
      client.Release(kWithdraw);
  if (!counted) {
    std::printf("heap allocations per router call: not counted, a call failed\n");
    return;
  }
  std::printf(
      "heap allocations per router call (goal 0): cssend %.2f, csrecv %.2f, csqrsp %.2f (of which the "
      "session's create and remove %.2f), dssend %.2f; tracked pool blocks left held by the counted "
      "calls: %d\n",
      cssend.PerCall(), csrecv.PerCall(), csqrsp.PerCall(), session.PerCall(), dssend.PerCall(), steady.BlocksHeld());
}

// "12.3", or "n/a" when the figure is missing.
std::string Microseconds(double nanoseconds) {
  if (nanoseconds <= 0) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", nanoseconds / 1e3);
  return text;
}

// The times behind the ratios.
void PrintTimes(const SummaryReporter& results, const char* workload) {
  std::printf("%-7s us per operation: plain %s", workload,
              Microseconds(results.Nanoseconds(workload, "plain", 1)).c_str());
  for (const char* path : {"mux", "router"}) {
    std::printf("; %s", path);
    for (const int threads : kThreadCounts) {
      std::printf(" %d thr %s", threads, Microseconds(results.Nanoseconds(workload, path, threads)).c_str());
    }
  }
  std::printf("\n");
}

void PrintRatios(const SummaryReporter& results, const char* workload) {
  PrintTimes(results, workload);
  std::printf("%-7s router/mux time per operation:", workload);
  for (const int threads : kThreadCounts) {
    std::printf(
        "  %d thr %s", threads,
        Ratio(results.Nanoseconds(workload, "router", threads), results.Nanoseconds(workload, "mux", threads)).c_str());
  }
  std::printf("\n%-7s router throughput 16 thr / 1 thr: %s\n", workload,
              Ratio(results.Nanoseconds(workload, "router", 1), results.Nanoseconds(workload, "router", 16)).c_str());
  std::printf("%-7s router 1 thr / plain time per operation: %s (goal <= 1.10)\n", workload,
              Ratio(results.Nanoseconds(workload, "router", 1), results.Nanoseconds(workload, "plain", 1)).c_str());
}

void PrintSummary(const SummaryReporter& results, const std::string& loadBefore) {
  std::printf("\nSummary (ratios of wall time per operation, all threads together; above 1: the router is slower)\n");
  PrintRatios(results, "echo");
  PrintRatios(results, "csqrsp");
  std::printf("dssend  router/plain throughput: %s (goal >= 0.90)\n",
              Ratio(results.Nanoseconds("dssend", "plain", 1), results.Nanoseconds("dssend", "router", 1)).c_str());
  PrintAllocations();
  std::printf("load (1, 5, 15 min): %s at start, %s at end, on %ld cores\n", loadBefore.c_str(), LoadAverage().c_str(),
              sysconf(_SC_NPROCESSORS_ONLN));
}

// Google Benchmark's arguments, after the run this program sets unless the command line says
// otherwise (a later flag wins): five repetitions of every benchmark in random order, so that a
// burst of load on the shared machine touches one repetition of each rather than all of one, and
// the median of each.
std::vector<char*> Arguments(int argc, char** argv) {
  static char minTime[] = "--benchmark_min_time=0.5";
  static char warmUp[] = "--benchmark_min_warmup_time=0.1";
  static char repetitions[] = "--benchmark_repetitions=5";
  static char interleaved[] = "--benchmark_enable_random_interleaving=true";
  static char aggregatesOnly[] = "--benchmark_display_aggregates_only=true";
  std::vector<char*> arguments{argv[0], minTime, warmUp, repetitions, interleaved, aggregatesOnly};
  arguments.insert(arguments.end(), argv + 1, argv + argc);
  arguments.push_back(nullptr);
  return arguments;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> arguments = Arguments(argc, argv);
  int count = static_cast<int>(arguments.size()) - 1;
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
  const std::string loadBefore = LoadAverage();
  Env();
  RegisterAll();
  SummaryReporter results;
  benchmark::RunSpecifiedBenchmarks(&results);
  PrintSummary(results, loadBefore);
  benchmark::Shutdown();
  return 0;
}
