// Many threads on one connection: each request's response reaches the thread that sent it, and a
// thread that arrives while the leader waits in receive is served at once.
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "engine/engine_fixture.h"

namespace enginetest {
namespace {

class ConcurrentTest : public EngineTest {
 protected:
  // A conversation between two sessions of this process: the expediter waits for the partner
  // name, the caller calls it.
  struct Pair {
    TARNSID* caller = nullptr;
    TARNSID* expediter = nullptr;
  };
  Pair OpenPair(const char* name) {
    Pair pair;
    TARNSID* expediter = NewSession(TARNSID::kConversation, 0);
    std::int16_t expediterRc = 0;
    char expediterId[34];
    std::thread answering([&] {
      const std::int32_t timeout = 30;
      Router().Csconr(expediter, &expediterRc, expediterId, nullptr, &timeout, nullptr, name, nullptr);
    });
    TARNSID* caller = NewSession(TARNSID::kConversation);
    char callerId[34];
    std::int16_t callerRc = 0;
    for (int attempt = 0; attempt < 100 && callerRc != TARN_RC_SUCCESS; ++attempt) {
      const std::int32_t timeout = 1;
      Router().Cscons(caller, &callerRc, callerId, nullptr, &timeout, nullptr, name, nullptr);
    }
    answering.join();
    Finish(expediter, expediterRc, expediterId);
    Finish(caller, callerRc, callerId);
    if (expediterRc == TARN_RC_SUCCESS && callerRc == TARN_RC_SUCCESS) pair = {caller, expediter};
    return pair;
  }

  // Waits (bounded) until the reader has this many requests sent and unanswered.
  bool PendingReaches(int count) {
    for (int i = 0; i < 2000; ++i) {
      if (Server().Link().PendingCount() == count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
};

TEST_F(ConcurrentTest, ConcurrentReceivesWithoutLimitWakeOnlyTheirOwnThread) {
  Pair one = OpenPair("ONE");
  Pair two = OpenPair("TWO");
  ASSERT_TRUE(one.caller && one.expediter && two.caller && two.expediter);
  std::atomic<bool> oneDone{false};
  Received oneGot, twoGot;
  std::thread oneThread([&] {
    oneGot = Receive(one.expediter, -1);
    oneDone = true;
  });
  ASSERT_TRUE(PendingReaches(1));
  std::thread twoThread([&] { twoGot = Receive(two.expediter, -1); });
  ASSERT_TRUE(PendingReaches(2));
  EXPECT_EQ(Send(two.caller, "for two"), TARN_RC_SUCCESS);
  twoThread.join();
  EXPECT_EQ(twoGot.rc, TARN_RC_SUCCESS);
  EXPECT_EQ(twoGot.data, "for two");
  EXPECT_FALSE(oneDone.load());
  EXPECT_EQ(Server().Link().PendingCount(), 1);
  EXPECT_EQ(Send(one.caller, "for one"), TARN_RC_SUCCESS);
  oneThread.join();
  EXPECT_EQ(oneGot.rc, TARN_RC_SUCCESS);
  EXPECT_EQ(oneGot.data, "for one");
}

TEST_F(ConcurrentTest, ConcurrentArrivalIsSentWithoutWaitingForTheReceiveSlice) {
  Pair pair = OpenPair("PAIR");
  Opened echo = OpenEcho();
  ASSERT_TRUE(pair.caller && pair.expediter);
  ASSERT_EQ(echo.rc, TARN_RC_SUCCESS);
  Received got;
  std::thread leader([&] { got = Receive(pair.expediter, -1); });
  ASSERT_TRUE(PendingReaches(1));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Send(echo.session, "now"), TARN_RC_SUCCESS);
  // The leader waits in a 10-second slice; the request must not wait for its end.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(Connection::kDefaultSliceSeconds / 2));
  EXPECT_EQ(Send(pair.caller, "done"), TARN_RC_SUCCESS);
  leader.join();
  EXPECT_EQ(got.data, "done");
}

TEST_F(ConcurrentTest, ConcurrentThreadsEachGetTheirOwnRepliesThroughDelays) {
  constexpr int kThreads = 32;
  constexpr int kRequests = 500;
  std::mt19937 random(20240607);
  // Replies held back a few milliseconds are overtaken by others.
  for (int i = 0; i < 4000; ++i) Script().Next(tarnserver::Fault::Delay, static_cast<int>(random() % 5));
  std::atomic<int> opened{0}, mismatches{0}, failures{0};
  Router();  // built before the threads share it
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Opened echo = OpenEcho();
      if (echo.rc != TARN_RC_SUCCESS) return;
      ++opened;
      std::mt19937 sizes(static_cast<unsigned>(t));
      for (int i = 0; i < kRequests; ++i) {
        std::string block = std::to_string(t) + "/" + std::to_string(i) + ":";
        block.resize(block.size() + sizes() % 200, static_cast<char>('a' + t % 26));
        if (Send(echo.session, block) != TARN_RC_SUCCESS) {
          ++failures;
          continue;
        }
        Received got = Receive(echo.session, 30);
        if (got.rc != TARN_RC_SUCCESS) {
          ++failures;
        } else if (got.data != block) {
          ++mismatches;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(opened.load(), kThreads);
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(Server().Link().PendingCount(), 0);
  EXPECT_TRUE(Server().IsConnected());
}

// A connection that fails under several waiting requests: every one of them gets the same code,
// the connection is dropped, and the next connection works.
TEST_F(ConcurrentTest, ConcurrentRequestsAllGetTheCodeOfAFailedConnection) {
  const struct {
    const char* name;
    tarnserver::Fault fault;
    int value;
    std::int16_t rc;
    const char* logged;
  } cases[] = {
      {"the server closes", tarnserver::Fault::CloseBeforeReply, 0, -TARN_RC_CL_RLSE_SESS, "TCP010"},
      {"an error reply", tarnserver::Fault::ErrorReply, -TARN_RC_INTERR, -TARN_RC_INTERR, nullptr},
      {"an unknown request id", tarnserver::Fault::UnknownRequestId, 0, -TARN_RC_PROTERR,
       "SRV001     <Protocol error, received response XXXXXXXX not registered>"},
  };
  constexpr int kWaiting = 3;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Opened sessions[kWaiting + 1];
    for (Opened& opened : sessions) {
      opened = OpenEcho();
      ASSERT_EQ(opened.rc, TARN_RC_SUCCESS);
    }
    std::vector<Received> got(kWaiting);
    std::vector<std::thread> threads;
    for (int i = 0; i < kWaiting; ++i) {
      threads.emplace_back([&, i] { got[static_cast<std::size_t>(i)] = Receive(sessions[i].session, -1); });
    }
    ASSERT_TRUE(PendingReaches(kWaiting));
    const std::string logBefore = Log();
    Script().Next(c.fault, c.value);  // the reply to this CSSEND
    EXPECT_EQ(Send(sessions[kWaiting].session, "trigger"), c.rc);
    for (std::thread& thread : threads) thread.join();
    for (const Received& received : got) {
      EXPECT_EQ(received.rc, c.rc);
      EXPECT_EQ(received.len, 0);
    }
    EXPECT_FALSE(Server().IsConnected());
    EXPECT_EQ(Server().Link().PendingCount(), 0);
    if (c.logged != nullptr) {
      EXPECT_EQ(Occurrences(Log().substr(logBefore.size()), c.logged), 1) << Log();
    }
    for (Opened& opened : sessions) Remove(opened.session);
  }
  EXPECT_EQ(OpenEcho().rc, TARN_RC_SUCCESS);
}

// With the line trace on, a request's bytes are traced before they leave: once they have, the
// leader may write the reply into the request's buffer (a trace taken after the send read that
// buffer unordered with the write, which ThreadSanitizer reports, and could show reply bytes as
// sent). Every thread still gets its own data, and every message is traced both ways.
TEST_F(ConcurrentTest, ConcurrentRequestsWithTheLineTraceOnGetTheirOwnData) {
  WriteSettings("Line Trace=Y\n");
  DestroyRouter();
  ASSERT_EQ(Select("TARNSRV"), 1);  // the router is built here, before the threads share it
  constexpr int kThreads = 8, kRounds = 20;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Opened echo = OpenEcho();
      for (int r = 0; r < kRounds && echo.rc == TARN_RC_SUCCESS; ++r) {
        const std::string block = "traced " + std::to_string(t) + "/" + std::to_string(r);
        if (Send(echo.session, block) != TARN_RC_SUCCESS || Receive(echo.session, 30).data != block) ++wrong;
      }
      if (echo.rc != TARN_RC_SUCCESS) ++wrong;
      if (echo.session != nullptr) Remove(echo.session);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  const std::string trace = scratch_.Read("tarncl.trc");
  EXPECT_GE(Occurrences(trace, "Direction=O Length=4>"), kThreads * (2 * kRounds + 1));
  EXPECT_NE(trace.find("Direction=I"), std::string::npos);
}

}  // namespace
}  // namespace enginetest
