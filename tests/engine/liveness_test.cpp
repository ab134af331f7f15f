// No peer can hang the process: a reply that stops half-way, a server that stops reading, and a
// request whose reply never comes while other replies keep arriving all end within a bound, and
// the next connection works.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "engine/engine_fixture.h"

namespace enginetest {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

constexpr std::int32_t kSliceSeconds = 2;
// Generous: a slice or two, whatever the machine's load.
constexpr auto kBound = seconds(15);

class ConcurrentLivenessTest : public EngineTest {
 protected:
  // The server speaks TLS with a certificate made for the test; the client turns TLS on.
  void UseTls() {
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key"
        " -out server.pem -days 2 -subj /CN=localhost >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    tarnserver::ServerOptions options = Options();
    options.tlsCert = scratch_.File("server.pem");
    options.tlsKey = scratch_.File("server.key");
    DestroyRouter();
    StartServer(options);
    WriteSettings("", "SSL Enable=Y\n");
  }
  // Threads each waiting in a csrecv without limit on a conversation of their own.
  struct Waiters {
    std::vector<Opened> sessions;
    std::vector<Received> got;
    std::vector<std::thread> threads;
  };
  void StartWaiters(Waiters& waiters, int count) {
    waiters.sessions.resize(static_cast<std::size_t>(count));
    waiters.got.resize(static_cast<std::size_t>(count));
    for (Opened& opened : waiters.sessions) {
      opened = OpenEcho();
      ASSERT_EQ(opened.rc, TARN_RC_SUCCESS);
    }
    for (std::size_t i = 0; i < waiters.sessions.size(); ++i) {
      waiters.threads.emplace_back([&, i] { waiters.got[i] = Receive(waiters.sessions[i].session, -1); });
    }
    for (int i = 0; i < 2000 && Server().Link().PendingCount() < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(Server().Link().PendingCount(), count);
  }
  // Waits until every thread has counted itself finished, for the bound from `start`; if some have
  // not, drops the connection so that they end. True when all finished in time. Joins them.
  bool JoinWithinBound(std::vector<std::thread>& threads, const std::atomic<int>& finished, Clock::time_point start) {
    const int count = static_cast<int>(threads.size());
    while (finished.load() < count && Clock::now() - start < kBound) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const bool endedInTime = finished.load() == count;
    if (!endedInTime) Server().Disconnect(TARNSERV::DisconnectMode::kForce);
    for (std::thread& thread : threads) thread.join();
    return endedInTime;
  }
  // A conversation on a new connection carries a block there and back.
  void ExpectTheNextConnectionWorks() {
    Opened again = OpenEcho();
    ASSERT_EQ(again.rc, TARN_RC_SUCCESS);
    EXPECT_EQ(Send(again.session, "again"), TARN_RC_SUCCESS);
    EXPECT_EQ(Receive(again.session, 5).data, "again");
    Remove(again.session);
  }
  void JoinAndRemove(Waiters& waiters) {
    for (std::thread& thread : waiters.threads) thread.join();
    for (Opened& opened : waiters.sessions) Remove(opened.session);
  }
};

// The reply to one request stops inside its prefix or its body (plain and TLS): every waiting
// request ends with a link error within a slice, one log line names the stall, and the next
// connection carries requests again.
TEST_F(ConcurrentLivenessTest, AReplyThatStallsEndsEveryWaitingRequestAndTheNextConnectWorks) {
  const struct {
    const char* name;
    int bytes;  // of the framed reply that are written
    bool tls;
  } cases[] = {
      {"inside the prefix", 2, false},
      {"inside the body", 4 + 20, false},
      {"inside the prefix, TLS", 2, true},
      {"inside the body, TLS", 4 + 20, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.tls) {
      UseTls();
    } else {
      WriteSettings();
    }
    DestroyRouter();
    Router().SetReceiveSlice(kSliceSeconds);
    Waiters waiters;
    StartWaiters(waiters, 3);
    const std::size_t logBefore = Log().size();
    Opened trigger = OpenEcho();
    ASSERT_EQ(trigger.rc, TARN_RC_SUCCESS);
    Script().Next(tarnserver::Fault::StallAfter, c.bytes);
    const auto start = Clock::now();
    EXPECT_EQ(Send(trigger.session, "stalls"), -TARN_RC_CL_LINK_ERROR);
    JoinAndRemove(waiters);
    EXPECT_LT(Clock::now() - start, kBound);
    for (const Received& got : waiters.got) EXPECT_EQ(got.rc, -TARN_RC_CL_LINK_ERROR);
    EXPECT_EQ(Occurrences(Log().substr(logBefore), "TCP013"), 1) << Log();
    EXPECT_FALSE(Server().IsConnected());
    Remove(trigger.session);
    ExpectTheNextConnectionWorks();
  }
}

// A server that stops reading: the sends back up, and a send that cannot finish within a slice
// breaks the link for everyone instead of blocking them all.
TEST_F(ConcurrentLivenessTest, AServerThatStopsReadingEndsTheSendsWithinASlice) {
  // More bytes than the socket buffers take: the sending side's grows to 4 MiB on Linux.
  constexpr int kThreads = 600;
  Router().SetReceiveSlice(kSliceSeconds);
  std::vector<Opened> sessions(kThreads);
  for (Opened& opened : sessions) {
    opened = OpenEcho();
    ASSERT_EQ(opened.rc, TARN_RC_SUCCESS);
  }
  Script().Next(tarnserver::Fault::StopReading);
  ASSERT_EQ(Send(sessions[0].session, "the last block read"), TARN_RC_SUCCESS);
  // Each thread sends a block that is never answered, until they no longer fit in the buffers.
  std::vector<std::int16_t> codes(kThreads, 0);
  std::atomic<int> finished{0};
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      codes[static_cast<std::size_t>(t)] = Send(sessions[static_cast<std::size_t>(t)].session, std::string(9999, 'f'));
      ++finished;
    });
  }
  ASSERT_TRUE(JoinWithinBound(threads, finished, start));
  for (std::int16_t code : codes) EXPECT_EQ(code, -TARN_RC_CL_LINK_ERROR);
  EXPECT_NE(Log().find("TCP013"), std::string::npos) << Log();
  EXPECT_FALSE(Server().IsConnected());
  for (Opened& opened : sessions) Remove(opened.session);
  EXPECT_EQ(OpenEcho().rc, TARN_RC_SUCCESS);
}

// The time-out of a request whose reply never comes is honoured although other replies arrive all
// the time, so the quiet slice that used to be the only look at time-outs never comes.
TEST_F(ConcurrentLivenessTest, ATimeOutFiresWhileOtherRepliesKeepArriving) {
  // The csrecv below may wait 2 seconds, the exchange 1 more: 3 in all.
  WriteSettings("Receive Timeout=1\n");
  Opened silent = OpenEcho();
  Opened busy = OpenEcho();
  ASSERT_EQ(silent.rc, TARN_RC_SUCCESS);
  ASSERT_EQ(busy.rc, TARN_RC_SUCCESS);
  Script().OnKind("CSRECV", tarnserver::Fault::Silence);
  std::atomic<bool> done{false};
  std::atomic<int> busyReplies{0};
  std::thread traffic([&] {
    while (!done) {
      if (Send(busy.session, "tick") == TARN_RC_SUCCESS) ++busyReplies;
      std::this_thread::sleep_for(seconds(2));
    }
  });
  const auto start = Clock::now();
  const Received got = Receive(silent.session, 2);
  const auto waited = Clock::now() - start;
  done = true;
  traffic.join();
  EXPECT_EQ(got.rc, -TARN_RC_CL_TIMEOUT);
  EXPECT_GE(waited, seconds(3));
  EXPECT_LT(waited, kBound);
  EXPECT_GE(busyReplies.load(), 2);
  EXPECT_TRUE(Server().IsConnected());
}

// Two sessions numbered alike (the counter starts again at the sign-in's reset while a session is
// still listed) would send the same request id: the second is refused while the first waits, and
// the first still gets its own reply (the server's time-out of its csrecv).
TEST_F(ConcurrentLivenessTest, ARequestIdThatIsAlreadyWaitingIsRefused) {
  Opened first = OpenEcho();
  ASSERT_EQ(first.rc, TARN_RC_SUCCESS);
  Received firstGot;
  std::thread waiting([&] { firstGot = Receive(first.session, 2); });
  for (int i = 0; i < 2000 && Server().Link().PendingCount() < 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(Server().Link().PendingCount(), 1);
  Router().Lock();
  Router().ResetSignIn();
  Router().Unlock();
  TARNSID* twin = NewSession(TARNSID::kConversation);
  ASSERT_NE(twin, nullptr);
  ASSERT_STREQ(twin->SequenceNumber(), first.session->SequenceNumber());
  std::int16_t rc = 0;
  char csid[34];
  const std::int32_t timeout = 5;
  Router().Cscons(twin, &rc, csid, nullptr, &timeout, nullptr, "ECHO", nullptr);
  EXPECT_EQ(rc, -TARN_RC_CL_INTERNAL);
  EXPECT_NE(Log().find("SRV003"), std::string::npos);
  Remove(twin);
  waiting.join();
  EXPECT_EQ(firstGot.rc, -TARN_RC_TIMEOUT);
}

// Replies in 1-byte pieces and replies overtaking each other, 16 threads on one connection, and one
// reply that stalls: every thread ends with its own data or the link error, never another's bytes.
TEST_F(ConcurrentLivenessTest, SixteenThreadsThroughSplitsDelaysAndOneStall) {
  constexpr int kThreads = 16;
  constexpr int kRequests = 60;
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "TLS" : "plain");
    if (tls) UseTls();
    Router().SetReceiveSlice(kSliceSeconds);
    std::mt19937 random(20261213);
    for (int i = 0; i < 600; ++i) {
      if (i == 300) {
        Script().Next(tarnserver::Fault::StallAfter, 4 + 10);
      } else if (random() % 3 == 0) {
        Script().Next(tarnserver::Fault::SplitBytes);
      } else {
        Script().Next(tarnserver::Fault::Delay, static_cast<int>(random() % 20));
      }
    }
    std::atomic<int> wrongBytes{0}, linkErrors{0}, otherCodes{0};
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        auto count = [&](std::int16_t rc) {
          if (rc == -TARN_RC_CL_LINK_ERROR) ++linkErrors;
          if (rc != TARN_RC_SUCCESS && rc != -TARN_RC_CL_LINK_ERROR && rc != -TARN_RC_CL_LINK_OFFLINE) ++otherCodes;
          return rc == TARN_RC_SUCCESS;
        };
        Opened echo = OpenEcho();
        for (int i = 0; i < kRequests && count(echo.rc); ++i) {
          const std::string block =
              std::to_string(t) + ":" + std::to_string(i) + std::string(static_cast<std::size_t>(t * 7), 'b');
          if (!count(Send(echo.session, block))) break;  // the conversation went with the connection
          const Received got = Receive(echo.session, 30);
          if (!count(got.rc)) break;
          if (got.data != block) ++wrongBytes;
        }
        if (echo.session != nullptr) Remove(echo.session);
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_LT(Clock::now() - start, seconds(60));
    EXPECT_EQ(wrongBytes.load(), 0);
    EXPECT_GE(linkErrors.load(), 1);
    EXPECT_EQ(otherCodes.load(), 0);
    Script().Clear();
    ExpectTheNextConnectionWorks();
  }
}

// A send that fails (the server closed the connection) completes the requests it carried, and one
// of them may just have been handed the lead by the leaving leader, its thread not yet awake: the
// lead must go on from there, or every other waiting thread waits for ever. Sixteen threads keep
// sending blocks that take a while while the server closes the connection again and again; all of
// them finish in time. The window is narrow: without the hand-on, a run finds it about every second
// or third time, the fault soak every time under ThreadSanitizer.
TEST_F(ConcurrentLivenessTest, SendsFailingWhileTheLeadChangesHandsLeaveNoThreadWaitingForEver) {
  constexpr int kThreads = 16;
  Router().SetReceiveSlice(kSliceSeconds);
  std::atomic<bool> stop{false};
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string block(static_cast<std::size_t>(9999 - t), 'c');  // sends that take a while
      while (!stop) {
        Opened echo = OpenEcho();
        if (echo.rc == TARN_RC_SUCCESS && Send(echo.session, block) == TARN_RC_SUCCESS) Receive(echo.session, 5);
        if (echo.session != nullptr) Remove(echo.session);
      }
      ++finished;
    });
  }
  const auto closing = Clock::now();
  for (int i = 0; Clock::now() - closing < seconds(10); ++i) {
    Script().Next(i % 2 == 0 ? tarnserver::Fault::CloseBeforeReply : tarnserver::Fault::CloseMidBody);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stop = true;
  Script().Clear();
  ASSERT_TRUE(JoinWithinBound(threads, finished, Clock::now()));
  Opened again = OpenEcho();
  ASSERT_EQ(again.rc, TARN_RC_SUCCESS);
  EXPECT_EQ(Send(again.session, "after"), TARN_RC_SUCCESS);
  EXPECT_EQ(Receive(again.session, 5).data, "after");
  Remove(again.session);
}

}  // namespace
}  // namespace enginetest
