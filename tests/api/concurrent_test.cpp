// Many threads on one library and one connection: a busy session refuses a second call at once, and
// sixteen threads with conversations of their own each get back exactly their own data.
#include <algorithm>
#include <vector>

#include "api/verbs_fixture.h"

namespace verbtest {
namespace {

using ConcurrentTest = VerbTest;

TEST_F(ConcurrentTest, ConcurrentSecondCallOnABusySessionIsRefusedAtOnce) {
  const Pair pair = OpenPair("BUSYPART");
  ASSERT_EQ(pair.caller.rc, TARN_RC_SUCCESS);
  ASSERT_EQ(pair.expediter.rc, TARN_RC_SUCCESS);
  const std::string caller = pair.caller.Id();
  Received waited;
  std::thread waiter([&] { waited = ReceiveWhenFree(caller); });
  EXPECT_TRUE(WaitUntilBusy(caller));
  EXPECT_EQ(Release(caller), -TARN_RC_SESSION_IN_USE);  // the waiting receive keeps it busy
  EXPECT_EQ(Send(pair.expediter.Id(), "wake up"), TARN_RC_SUCCESS);
  waiter.join();
  EXPECT_EQ(waited.rc, TARN_RC_SUCCESS);
  EXPECT_EQ(waited.data, "wake up");
  // Free again, for any thread.
  EXPECT_EQ(Release(caller), TARN_RC_SUCCESS);
  EXPECT_EQ(Release(pair.expediter.Id()), TARN_RC_SUCCESS);
}

// What thread t sends in round r of conversation c: its own bytes, of a length that varies.
std::string Block(int t, int c, int r) {
  const std::size_t length = 1 + static_cast<std::size_t>((t * 7919 + c * 613 + r * 2741) % 9999);
  std::string block(length, static_cast<char>('A' + t));
  const std::string tag = std::to_string(t) + "/" + std::to_string(c) + "/" + std::to_string(r) + ";";
  block.replace(0, std::min(tag.size(), length), tag.substr(0, length));
  return block;
}

TEST_F(ConcurrentTest, ConcurrentEchoConversationsOnSixteenThreadsKeepEveryThreadsData) {
  constexpr int kThreads = 16, kConversations = 4, kRounds = 8;
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int c = 0; c < kConversations; ++c) {
        const Opened echo = OpenEcho();
        if (echo.rc != TARN_RC_SUCCESS) {
          ++failures[t];
          continue;
        }
        for (int r = 0; r < kRounds; ++r) {
          const std::string block = Block(t, c, r);
          const std::int16_t sent = Send(echo.Id(), block);
          const Received back = Receive(echo.Id());
          if (sent != TARN_RC_SUCCESS || back.rc != TARN_RC_SUCCESS || back.data != block) ++failures[t];
        }
        if (Release(echo.Id()) != TARN_RC_SUCCESS) ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace verbtest
