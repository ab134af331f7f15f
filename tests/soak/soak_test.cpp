// The fault soak: sixteen threads run conversations, questions and distributions through the public
// verbs against the reference server, while a driver makes the server misbehave at random (closes
// at every point of a reply, error replies, unknown request ids, replies that stall half-way, bytes
// one at a time, delays, and the server stopped and started again on its port). After each fault the
// driver heals the server, and a probe conversation must then get through.
//
// What must hold all along: every call returns within its bound (timed_verbs.h), every block or
// record read back is exactly what was sent (or its verb failed with a code), and the next connect
// works after each fault. Leaks are the leak checker's, at exit under AddressSanitizer.
//
// TARN_SOAK_SECONDS sets the duration (10 s by default; the test command runs longer), and
// TARN_SOAK_SEED the random seed (printed, so that a run can be repeated as far as timing allows).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "api/verbs_fixture.h"
#include "soak/soak_tally.h"
#include "soak/soak_worker.h"
#include "soak/timed_verbs.h"

namespace soak {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using tarnserver::Fault;

constexpr int kThreads = 16;

unsigned long FromEnvironment(const char* name, unsigned long fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoul(text, nullptr, 10) : fallback;
}

// A fault the driver injects: the script's fault, the range of its value, how many replies in a row
// it takes at most, and how often it is picked relative to the others. A stall holds every waiting
// call for a slice, so it is picked rarely.
struct FaultChoice {
  const char* name;
  Fault fault;
  int lowValue;
  int highValue;
  int mostReplies;
  int weight;
};

const FaultChoice kFaults[] = {
    {"CloseBeforeReply", Fault::CloseBeforeReply, 0, 0, 1, 4},
    {"CloseAfterPrefix", Fault::CloseAfterPrefix, 0, 0, 1, 4},
    {"CloseMidBody", Fault::CloseMidBody, 0, 0, 1, 4},
    {"ErrorReply", Fault::ErrorReply, -128, -52, 1, 3},
    {"UnknownRequestId", Fault::UnknownRequestId, 0, 0, 1, 3},
    {"StallAfter", Fault::StallAfter, 1, 40, 1, 1},
    {"SplitBytes", Fault::SplitBytes, 0, 0, 8, 4},
    {"Delay", Fault::Delay, 20, 1500, 4, 4},
};
constexpr int kRestartWeight = 2;

// Reply kinds a fault may be aimed at; otherwise it takes the next reply of any kind.
const char* const kKinds[] = {"CSCONS", "CSCONR", "CSSEND", "CSRECV", "CSRLSE",
                              "CSQRSP", "DSCONS", "DSCRCV", "DSSRLS", "DSRECV"};

class SoakTest : public verbtest::VerbTest {
 protected:
  void SetUp() override {
    tarnserver::ServerOptions options = Options();
    options.log = [](std::string_view) {};  // thousands of lines that nobody reads
    StartServer(options);
    WriteSettings("Receive Timeout=" + std::to_string(kReceiveTimeout) +
                  "\nConnect Timeout=" + std::to_string(kConnectTimeout) + "\n");
  }

  // Injects one random fault, lets it happen, heals the server, and probes.
  void InjectOne(std::mt19937& random) {
    int total = kRestartWeight;
    for (const FaultChoice& choice : kFaults) total += choice.weight;
    int pick = static_cast<int>(random() % static_cast<unsigned>(total));
    std::this_thread::sleep_for(milliseconds(100 + random() % 600));
    for (const FaultChoice& choice : kFaults) {
      if (pick < choice.weight) {
        Misbehave(choice, random);
        Probe();
        return;
      }
      pick -= choice.weight;
    }
    Restart(random);
    Probe();
  }

  void Misbehave(const FaultChoice& choice, std::mt19937& random) {
    tarnserver::FaultStep step;
    step.fault = choice.fault;
    step.value = choice.lowValue + static_cast<int>(random() % static_cast<unsigned>(choice.highValue - choice.lowValue + 1));
    step.count = 1 + static_cast<int>(random() % static_cast<unsigned>(choice.mostReplies));
    if (random() % 2 == 0) step.kind = kKinds[random() % std::size(kKinds)];
    Script().Add(step);
    const auto until = Clock::now() + milliseconds(2000);
    while (Script().Pending() > 0 && Clock::now() < until) std::this_thread::sleep_for(milliseconds(10));
    const bool reached = Script().Pending() == 0;
    Script().Clear();
    tally_.Fault(std::string(choice.name) + (reached ? "" : " (no reply reached it)"));
  }

  void Restart(std::mt19937& random) {
    server_->Stop();
    std::this_thread::sleep_for(milliseconds(50 + random() % 500));
    std::string error;
    if (!server_->Start(&error)) tally_.Broken("the server did not start again: " + error);
    tally_.Fault("server stopped and started");
  }

  // A conversation with ECHO, tried until it works; it must within the bound of one call.
  void Probe() {
    TimedVerbs verbs(tally_);
    const auto start = Clock::now();
    ++probes_;
    for (;;) {
      ++probeAttempts_;
      Id csid;
      if (verbs.Cscons(&csid, "ECHO") == TARN_RC_SUCCESS) {
        const bool echoed = verbs.Cssend(csid, "probe") == TARN_RC_SUCCESS && verbs.Csrecv(csid).data == "probe";
        const bool released = verbs.Csrlse(csid) == TARN_RC_SUCCESS;
        if (echoed && released) break;
      }
      if (Clock::now() - start > CallBound(kVerbTimeout)) {
        tally_.Broken("no probe got through after a healed fault");
        break;
      }
      std::this_thread::sleep_for(milliseconds(50));
    }
    longestProbe_ = std::max(longestProbe_, std::chrono::duration_cast<milliseconds>(Clock::now() - start));
  }

  SoakTally tally_;
  long probes_ = 0;
  long probeAttempts_ = 0;
  milliseconds longestProbe_{0};
};

TEST_F(SoakTest, SixteenThreadsUnderRandomFaultsGetTheirOwnBytesWithinBounds) {
  const auto seconds = std::chrono::seconds(FromEnvironment("TARN_SOAK_SECONDS", 10));
  const auto seed = static_cast<std::uint32_t>(FromEnvironment("TARN_SOAK_SEED", std::random_device{}()));
  std::printf("soak: %lld s, seed %u\n", static_cast<long long>(seconds.count()), seed);
  const auto deadline = Clock::now() + seconds;

  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t, seed, deadline, &finished] {
      SoakWorker worker(t, seed + static_cast<std::uint32_t>(t) + 1, tally_);
      while (Clock::now() < deadline) worker.RunRound();
      ++finished;
    });
  }
  std::mt19937 random(seed);
  while (Clock::now() < deadline) InjectOne(random);
  // A round makes a few calls, each within its bound; a thread still inside one long after that
  // waits for ever, and joining it would hang the test instead of failing it.
  while (finished.load() < kThreads && Clock::now() < deadline + 4 * CallBound(kVerbTimeout)) {
    std::this_thread::sleep_for(milliseconds(100));
  }
  if (finished.load() < kThreads) {
    std::printf("%s%d threads still inside a call\n", tally_.Report().c_str(), kThreads - finished.load());
    std::fflush(stdout);
    std::abort();
  }
  for (std::thread& thread : threads) thread.join();
  Probe();

  std::printf("%sprobes: %ld, attempts %ld, the longest %lld ms\n", tally_.Report().c_str(), probes_, probeAttempts_,
              static_cast<long long>(longestProbe_.count()));
  EXPECT_EQ(tally_.BrokenCount(), 0) << tally_.BrokenMessages();
  for (const char* verb : {"cscons", "csconr", "cssend", "csrecv", "csrlse", "csqrsp", "dscons", "dsconr", "dssend",
                           "dsrecv", "dsrlse"}) {
    EXPECT_GT(tally_.Count(verb, TARN_RC_SUCCESS), 0) << verb << " never succeeded";
  }
  EXPECT_GT(probes_, 1);
}

}  // namespace
}  // namespace soak
