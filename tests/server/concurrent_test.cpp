// Many clients at once: each thread its own connection, all meeting in the one server.
#include <atomic>
#include <thread>

#include "server/server_fixture.h"

using rawtarn::Reply;

namespace {

// Starts one thread per index from 0 to count-1, each running body with its own index, and joins
// them all before returning, so every check made after a call sees all threads finished.
void RunThreads(int count, const std::function<void(int)>& body) {
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) threads.emplace_back(body, i);
  for (std::thread& thread : threads) thread.join();
}

// Builds the 8-character request id for a value with rawtarn::Num; the tests below use t for a
// thread's first id and 1000+t for its second, which keeps the ids of twelve threads apart.
std::string Id8(int value) { return rawtarn::Num(value, 8); }

}  // namespace

TEST_F(ServerTest, ConcurrentEchoClients) {
  // Twelve threads each open an ECHO conversation on their own connection; the data names the
  // thread and block, so a block that crossed connections would fail the compare.
  RunThreads(12, [this](int t) {
    rawtarn::RawClient client = Client();
    std::string csid = client.Call(rawtarn::Cscons(Id8(t), "ECHO", 10)).Id();
    for (int i = 0; i < 100; ++i) {
      std::string data = "thread " + std::to_string(t) + " block " + std::to_string(i);
      // Two requests in flight on one connection, answered each by its id.
      ASSERT_TRUE(client.SendFrame(rawtarn::Cssend(Id8(t), csid, data)));
      ASSERT_TRUE(client.SendFrame(rawtarn::Csqrsp(Id8(1000 + t), "ECHO", 10, data)));
      // The two frames are read in turn: the first is checked only for its code, the second for
      // the echoed data at the query reply's record offset.
      EXPECT_EQ(client.ReadFrame().Rc(), 1);
      EXPECT_EQ(client.ReadFrame().RecordAt(84), data);
      // The block the send queued for ECHO is what the receive gives back, with a time-out of 0.
      EXPECT_EQ(client.Call(rawtarn::Csrecv(Id8(t), csid, 0)).RecordAt(49), data);
    }
    EXPECT_EQ(client.Call(rawtarn::Csrlse(Id8(t), csid)).Rc(), 1);
  });
}

TEST_F(ServerTest, ConcurrentCallersAndExpeditersOfOneName) {
  constexpr int kPairs = 8;
  constexpr int kBlocks = 50;
  std::atomic<int> answered{0};
  // Even indices are expediters and odd ones callers, kPairs of each; which caller an expediter
  // meets is left to the server.
  RunThreads(2 * kPairs, [&](int t) {
    rawtarn::RawClient client = Client();
    if (t % 2 == 0) {
      // An expediter: answers every block of whichever caller it met.
      Reply met = client.Call(rawtarn::Csconr(Id8(t), "SHARED", -1));
      ASSERT_EQ(met.Rc(), 1);
      for (int i = 0; i < kBlocks; ++i) {
        Reply block = client.Call(rawtarn::Csrecv(Id8(t), met.Id(), -1));
        ASSERT_EQ(block.Rc(), 1);
        EXPECT_EQ(client.Call(rawtarn::Cssend(Id8(t), met.Id(), "re: " + block.RecordAt(49))).Rc(), 1);
        ++answered;
      }
      // Once kBlocks blocks are answered the caller has released, so one more receive ends with
      // -35.
      EXPECT_EQ(client.Call(rawtarn::Csrecv(Id8(t), met.Id(), -1)).Rc(), -35);
      client.Call(rawtarn::Csrlse(Id8(t), met.Id()));
    } else {
      Reply opened = client.Call(rawtarn::Cscons(Id8(t), "SHARED", -1));
      ASSERT_EQ(opened.Rc(), 1);
      for (int i = 0; i < kBlocks; ++i) {
        std::string data = std::to_string(t) + "/" + std::to_string(i);
        EXPECT_EQ(client.Call(rawtarn::Cssend(Id8(t), opened.Id(), data)).Rc(), 1);
        EXPECT_EQ(client.Call(rawtarn::Csrecv(Id8(t), opened.Id(), -1)).RecordAt(49), "re: " + data);
      }
      EXPECT_EQ(client.Call(rawtarn::Csrlse(Id8(t), opened.Id())).Rc(), 1);
    }
  });
  // answered is shared by all expediter threads, so it is atomic; 8 pairs times 50 blocks gives
  // 400.
  EXPECT_EQ(answered.load(), kPairs * kBlocks);
}

TEST_F(ServerTest, ConcurrentDistributionsReachTheirReaders) {
  constexpr int kSenders = 4;
  constexpr int kEach = 25;
  std::atomic<int> received{0};
  // The first kSenders threads send kEach distributions each and the rest read kEach each, so 4
  // times 25 gives 100 in both directions.
  RunThreads(2 * kSenders, [&](int t) {
    rawtarn::RawClient client = Client();
    if (t < kSenders) {
      for (int i = 0; i < kEach; ++i) {
        std::string dsid = client.Call(rawtarn::Dscons(Id8(t), "MANY", 10)).Id();
        // Record lengths grow 100, 101, ... and each sender fills with its own letter, 'a' for
        // thread 0.
        std::string record = rawtarn::Record(std::string(100 + i, static_cast<char>('a' + t)));
        EXPECT_EQ(client.Call(rawtarn::Dssrls(Id8(t), dsid, 'R', record, 0)).Rc(), 1);
      }
      return;
    }
    for (int i = 0; i < kEach; ++i) {
      Reply delivered = client.Call(rawtarn::Dscrcv(Id8(t), "MANY", -1));
      ASSERT_EQ(delivered.Rc(), 1);
      EXPECT_EQ(delivered.Field(113, 1), "Y");
      // An empty release closes the delivered distribution so the next DSCRCV from this thread
      // gets a new one.
      EXPECT_EQ(client.Call(rawtarn::Dssrls(Id8(t), delivered.Id(), 'R', "", 0)).Rc(), 1);
      ++received;
    }
  });
  EXPECT_EQ(received.load(), kSenders * kEach);
}

TEST_F(ServerTest, ConcurrentScriptingWhileClientsRun) {
  std::atomic<bool> done{false};
  // The scripter adds and clears a delay for CSQRSP over and over while the clients run, so the
  // script changes while replies are being written; every query must still get code 1.
  std::thread scripter([&] {
    while (!done) {
      Script().OnKind("CSQRSP", tarnserver::Fault::Delay, 1);
      std::this_thread::yield();
      Script().Clear();
    }
  });
  RunThreads(6, [this](int t) {
    rawtarn::RawClient client = Client();
    for (int i = 0; i < 100; ++i) EXPECT_EQ(client.Call(rawtarn::Csqrsp(Id8(t), "ECHO", 10, "x")).Rc(), 1);
  });
  // Set only after every client thread is joined; the scripter loops until it sees this, so
  // scripter.join() would not return without it.
  done = true;
  scripter.join();
}

TEST_F(ServerTest, ConcurrentStopWithRequestsWaiting) {
  // Five connections each ask to be expediter of a name no caller uses, so every request is left
  // waiting.
  std::vector<rawtarn::RawClient> clients;
  for (int i = 0; i < 5; ++i) {
    clients.push_back(Client());
    ASSERT_TRUE(clients.back().SendFrame(rawtarn::Csconr(Id8(i), "NEVER", -1)));
  }
  // Only the last connection is checked for silence, as its request was the last one sent.
  EXPECT_TRUE(clients.back().Quiet(100));
  // Stopping with requests still waiting must close each connection rather than leave any client
  // hanging.
  server_->Stop();
  for (rawtarn::RawClient& client : clients) {
    client.ReadUntilClosed();
    EXPECT_TRUE(client.ClosedSeen());
  }
}
