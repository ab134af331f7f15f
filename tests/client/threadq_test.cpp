#include "client/transport/threadq.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdint>
#include <latch>
#include <map>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The request the current test thread runs, so that a script can tell who leads and who calls back.
thread_local std::intptr_t currentRequest = 0;

// The further request values are derived from k1, so that a claim can check all four.
std::intptr_t K2(std::intptr_t k1) { return k1 + 100; }
std::intptr_t K3(std::intptr_t k1) { return k1 + 200; }
std::intptr_t K4(std::intptr_t k1) { return k1 + 300; }

// What the callback saw of one arriving thread.
struct Arrival {
  std::latch arrived{1};
  int calls = 0;
  std::intptr_t calledBy = 0;
};

void NoteArrival(void* argument) {
  Arrival* arrival = static_cast<Arrival*>(argument);
  arrival->calledBy = currentRequest;
  if (arrival->calls++ == 0) arrival->arrived.count_down();
}

struct Step {
  enum Kind { kClaim, kClaimNone, kAnnounceLeading, kAwaitArrival, kComplete };
  Kind kind;
  std::intptr_t k1 = 0;      // claim: the request expected; await: whose arrival; complete: whom to answer
  int wait = 0;              // claim
  std::int32_t result = 0;   // complete
};

Step Claim(std::intptr_t k1, int wait) { return {Step::kClaim, k1, wait, 0}; }
Step ClaimNone() { return {Step::kClaimNone}; }
Step AnnounceLeading() { return {Step::kAnnounceLeading}; }
Step AwaitArrival(std::intptr_t k1) { return {Step::kAwaitArrival, k1}; }
Step Complete(std::intptr_t k1, std::int32_t result) { return {Step::kComplete, k1, 0, result}; }

// A queue whose receive function plays a script: whichever thread leads takes the next steps until
// a step completes a request. Requests are 1, 2, 3 ...; the steps' runners are recorded.
class ScriptedQueue {
 public:
  static constexpr int kMaxRequests = 4;

  explicit ScriptedQueue(std::vector<Step> steps) : steps_(std::move(steps)) {
    queue = THREADQ::New(__FILE__, __LINE__, &ScriptedQueue::Receive, this);
  }
  ~ScriptedQueue() { DestroyAndClear(queue); }

  std::int32_t Run(std::intptr_t k1) {
    currentRequest = k1;
    return queue->Run(k1, K2(k1), K3(k1), K4(k1), &NoteArrival, &arrivals[k1]);
  }

  // Starts request 1, and each further one once the one before is on the queue, so that the
  // arrival order is fixed; returns the results by request.
  std::vector<std::int32_t> RunInArrivalOrder(int count) {
    std::vector<std::int32_t> results(count + 1, 0);
    std::vector<std::thread> threads;
    for (std::intptr_t k1 = 1; k1 <= count; ++k1) {
      threads.emplace_back([this, k1, &results] { results[k1] = Run(k1); });
      if (k1 == 1) {
        firstLeads.wait();
      } else {
        arrivals[k1].arrived.wait();
      }
    }
    for (std::thread& thread : threads) thread.join();
    return results;
  }

  THREADQ* queue = nullptr;
  std::vector<std::intptr_t> runners;  // the request of the thread that took each step
  std::vector<bool> busyDuringSteps;
  std::latch firstLeads{1};
  Arrival arrivals[kMaxRequests + 1];

 private:
  static std::int32_t Receive(void* context, THREADQ::Waiter** record) {
    return static_cast<ScriptedQueue*>(context)->Next(record);
  }

  std::int32_t Next(THREADQ::Waiter** record) {
    while (next_ < steps_.size()) {
      const Step& step = steps_[next_++];
      runners.push_back(currentRequest);
      busyDuringSteps.push_back(!queue->IsIdle());
      switch (step.kind) {
        case Step::kClaim: {
          THREADQ::Waiter* claimedRecord = nullptr;
          std::intptr_t k[4] = {};
          EXPECT_EQ(queue->Claim(&claimedRecord, &k[0], &k[1], &k[2], &k[3], step.wait), 1);
          EXPECT_EQ(k[0], step.k1);
          EXPECT_EQ(k[1], K2(step.k1));
          EXPECT_EQ(k[2], K3(step.k1));
          EXPECT_EQ(k[3], K4(step.k1));
          claimed_[k[0]] = claimedRecord;
          break;
        }
        case Step::kClaimNone:
          EXPECT_EQ(queue->Claim(nullptr, nullptr, nullptr, nullptr, nullptr, 0), 0);
          break;
        case Step::kAnnounceLeading:
          firstLeads.count_down();
          break;
        case Step::kAwaitArrival:
          arrivals[step.k1].arrived.wait();
          break;
        case Step::kComplete:
          *record = claimed_.at(step.k1);
          return step.result;
      }
    }
    ADD_FAILURE() << "script ran out; request " << currentRequest << " answers itself";
    return -1;
  }

  std::vector<Step> steps_;
  std::size_t next_ = 0;
  std::map<std::intptr_t, THREADQ::Waiter*> claimed_;
};

TEST(ThreadQueue, SingleThreadLeadsAtOnceAndGetsItsOwnResult) {
  const std::int32_t blocksBefore = MEMCLS::BlockCount();
  {
    ScriptedQueue scripted({Claim(1, 0), ClaimNone(), Complete(1, 77)});
    ASSERT_NE(scripted.queue, nullptr);
    EXPECT_STREQ(scripted.queue->ClassName(), "THREADQ");
    EXPECT_TRUE(scripted.queue->IsIdle());

    EXPECT_EQ(scripted.Run(1), 77);
    EXPECT_EQ(scripted.runners, (std::vector<std::intptr_t>{1, 1, 1}));
    EXPECT_EQ(scripted.busyDuringSteps, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(scripted.arrivals[1].calls, 0);
    EXPECT_TRUE(scripted.queue->IsIdle());

    // With no thread inside, there is nothing to claim or to wait for, with or without the flag.
    std::intptr_t k1 = -5;
    for (int wait : {0, 1}) {
      EXPECT_EQ(scripted.queue->Claim(nullptr, &k1, nullptr, nullptr, nullptr, wait), 0);
      EXPECT_EQ(k1, -5);
    }
  }
  EXPECT_EQ(MEMCLS::BlockCount(), blocksBefore);
}

TEST(ThreadQueue, CreationNeedsAReceiveFunction) {
  const std::int32_t blocksBefore = MEMCLS::BlockCount();
  EXPECT_EQ(THREADQ::New(__FILE__, __LINE__, nullptr, nullptr), nullptr);
  EXPECT_EQ(MEMCLS::BlockCount(), blocksBefore);
}

struct ScriptCase {
  const char* name;
  int threads;
  std::vector<Step> steps;
  std::vector<std::intptr_t> runners;
  std::vector<std::int32_t> results;  // by request, from request 1
};

// Arrival order is fixed by the driver; the leader claims with the wait flag while the others are
// still arriving, so a leader woken by an arriving thread is part of every case.
TEST(ThreadQueue, ConcurrentScriptsServeInArrivalOrderAndPassTheLead) {
  const ScriptCase cases[] = {
      {"first leader serves the others in arrival order", 3,
       {Claim(1, 0), AnnounceLeading(), Claim(2, 1), Claim(3, 1), ClaimNone(), Complete(2, 20),
        Complete(3, 30), Complete(1, 10)},
       {1, 1, 1, 1, 1, 1, 1, 1},
       {10, 20, 30}},
      {"leader leaving first makes the second the leader for the third", 3,
       {Claim(1, 0), AnnounceLeading(), Claim(2, 1), Claim(3, 1), Complete(1, 10), Complete(3, 30),
        Complete(2, 20)},
       {1, 1, 1, 1, 1, 2, 2},
       {10, 20, 30}},
      {"waiter woken as head with its request unclaimed leads and claims it", 2,
       {Claim(1, 0), AnnounceLeading(), AwaitArrival(2), Complete(1, 10), Claim(2, 0), ClaimNone(),
        Complete(2, 20)},
       {1, 1, 1, 1, 2, 2, 2},
       {10, 20}},
      {"second leader waits in claim for a late arrival", 3,
       {Claim(1, 0), AnnounceLeading(), Claim(2, 1), Complete(1, 10), Claim(3, 1), Complete(3, 30),
        Complete(2, 20)},
       {1, 1, 1, 1, 2, 2, 2},
       {10, 20, 30}},
  };
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedQueue scripted(c.steps);
    ASSERT_NE(scripted.queue, nullptr);
    const std::vector<std::int32_t> results = scripted.RunInArrivalOrder(c.threads);
    EXPECT_EQ(std::vector<std::int32_t>(results.begin() + 1, results.end()), c.results);
    EXPECT_EQ(scripted.runners, c.runners);
    EXPECT_TRUE(scripted.queue->IsIdle());
    // The first thread is head at once; every other one calls back once, on its own thread.
    EXPECT_EQ(scripted.arrivals[1].calls, 0);
    for (std::intptr_t k1 = 2; k1 <= c.threads; ++k1) {
      EXPECT_EQ(scripted.arrivals[k1].calls, 1) << k1;
      EXPECT_EQ(scripted.arrivals[k1].calledBy, k1) << k1;
    }
  }
}

// A reader like the server's: the leader claims whatever waits, keeps it as pending, and answers a
// pending request picked at random, writing a response into the waiter's own memory (k3) first.
class RandomReader {
 public:
  static std::int32_t Answer(std::intptr_t k1) { return static_cast<std::int32_t>(k1 ^ 0x5a5a); }
  static std::int64_t Response(std::intptr_t k1) { return k1 * 7; }

  static std::int32_t Receive(void* context, THREADQ::Waiter** record) {
    return static_cast<RandomReader*>(context)->Next(record);
  }

  THREADQ* queue = nullptr;
  std::atomic<int> leadersInside{0};
  std::atomic<int> faults{0};
  std::int64_t answered = 0;

 private:
  struct Pending {
    THREADQ::Waiter* record;
    std::intptr_t k1;
    std::intptr_t k3;
  };

  std::int32_t Next(THREADQ::Waiter** record) {
    if (leadersInside.fetch_add(1) != 0) faults.fetch_add(1);
    Pending claimed{};
    std::intptr_t k2 = 0;
    std::intptr_t k4 = 0;
    while (queue->Claim(&claimed.record, &claimed.k1, &k2, &claimed.k3, &k4, 0) == 1) {
      if (k2 != ~claimed.k1 || k4 != claimed.k1 * 3) faults.fetch_add(1);
      pending_.push_back(claimed);
    }
    if (random_() % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(random_() % 50));
    std::int32_t result = -1;
    if (pending_.empty()) {
      faults.fetch_add(1);  // the leader's own request is always claimable or pending
    } else {
      const std::size_t pick = random_() % pending_.size();
      const Pending answer = pending_[pick];
      pending_[pick] = pending_.back();
      pending_.pop_back();
      *reinterpret_cast<std::int64_t*>(answer.k3) = Response(answer.k1);
      *record = answer.record;
      result = Answer(answer.k1);
      ++answered;
    }
    leadersInside.fetch_sub(1);
    return result;
  }

  std::vector<Pending> pending_;  // leader-only, handed from leader to leader
  std::mt19937 random_{20240611};
};

void CountWake(void* argument) { static_cast<std::atomic<int>*>(argument)->fetch_add(1); }

TEST(ThreadQueue, ConcurrentStressEveryResultReachesItsOwnWaiter) {
  constexpr int kThreads = 16;
  constexpr int kRequests = 500;
  RandomReader reader;
  reader.queue = THREADQ::New(__FILE__, __LINE__, &RandomReader::Receive, &reader);
  ASSERT_NE(reader.queue, nullptr);
  std::atomic<int> wakes{0};
  std::atomic<int> wrongResults{0};
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(t);
      start.arrive_and_wait();
      for (int i = 0; i < kRequests; ++i) {
        const std::intptr_t k1 = t * 100000 + i + 1;
        std::int64_t response = 0;
        // Half the threads wake the leader through the callback, half give none.
        const std::int32_t result =
            reader.queue->Run(k1, ~k1, reinterpret_cast<std::intptr_t>(&response), k1 * 3,
                              t % 2 == 0 ? &CountWake : nullptr, &wakes);
        if (result != RandomReader::Answer(k1) || response != RandomReader::Response(k1)) {
          wrongResults.fetch_add(1);
        }
        if (random() % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(random() % 30));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrongResults.load(), 0);
  EXPECT_EQ(reader.faults.load(), 0);
  EXPECT_EQ(reader.answered, kThreads * kRequests);
  EXPECT_TRUE(reader.queue->IsIdle());
  reader.queue->Destroy();
}

// Rounds of threads that each run one request; the first to arrive leads and claims with the wait
// flag until it holds every request of the round, so each round depends on arriving threads waking
// the leader, whether they signal before or during its wait.
class BatchReader {
 public:
  explicit BatchReader(int batch) : batch_(batch) {}

  static std::int32_t Receive(void* context, THREADQ::Waiter** record) {
    return static_cast<BatchReader*>(context)->Next(record);
  }

  THREADQ* queue = nullptr;
  std::atomic<int> faults{0};

 private:
  std::int32_t Next(THREADQ::Waiter** record) {
    THREADQ::Waiter* const own = *record;
    while (claimedCount_ < batch_) {
      THREADQ::Waiter* claimed = nullptr;
      std::intptr_t k1 = 0;
      if (queue->Claim(&claimed, &k1, nullptr, nullptr, nullptr, 1) != 1) {
        faults.fetch_add(1);
        return -1;
      }
      ++claimedCount_;
      if (claimed == own) {
        ownRequest_ = k1;
      } else {
        others_.emplace_back(claimed, k1);
      }
    }
    if (!others_.empty()) {
      const auto [other, k1] = others_.back();
      others_.pop_back();
      *record = other;
      return static_cast<std::int32_t>(k1);
    }
    claimedCount_ = 0;
    return static_cast<std::int32_t>(ownRequest_);
  }

  const int batch_;
  int claimedCount_ = 0;
  std::intptr_t ownRequest_ = 0;
  std::vector<std::pair<THREADQ::Waiter*, std::intptr_t>> others_;
};

TEST(ThreadQueue, ConcurrentLeaderWaitingInClaimMissesNoArrival) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 300;
  BatchReader reader(kThreads);
  reader.queue = THREADQ::New(__FILE__, __LINE__, &BatchReader::Receive, &reader);
  ASSERT_NE(reader.queue, nullptr);
  std::atomic<int> wrongResults{0};
  std::barrier roundDone(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        const std::intptr_t k1 = round * 100 + t + 1;
        if (reader.queue->Run(k1, 0, 0, 0, nullptr, nullptr) != k1) wrongResults.fetch_add(1);
        roundDone.arrive_and_wait();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrongResults.load(), 0);
  EXPECT_EQ(reader.faults.load(), 0);
  EXPECT_TRUE(reader.queue->IsIdle());
  reader.queue->Destroy();
}

}  // namespace
