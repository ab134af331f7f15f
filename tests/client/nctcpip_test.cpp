/*
 * Exercises the NCTCPIP channel against loopback peers that the ChannelTest fixture runs on the
 * accepted socket. The tests cover framing of received messages however the peer slices its
 * writes, sending, time-outs and polling, and wake-ups. They also cover address and connect
 * failures, stalls, and release, both alone and from another thread. Each case checks the return
 * code and, where it matters, the channel state, the system error and the exact tags the channel
 * logs, so a change in which failures are logged shows up here.
 */
#include "client/transport/nctcpip.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "client/channel_fixture.h"
#include "client/transport/linetrace.h"
#include "tarncl.h"

namespace channeltest {
namespace {

// The peer keeps the connection open until the client closes it.
void HoldUntilClosed(int fd) { ReadAll(fd, 1); }

using NctcpipTest = ChannelTest;

TEST_F(NctcpipTest, FramingWholeAndInOneByteWrites) {
  struct Expected {
    std::int32_t code;
    std::string body;
  };
  // Each case is a script of bytes the peer writes, the maximum length passed to each Receive, the
  // results in order, and the log tags expected.
  const struct {
    const char* name;
    std::string sent;  // the peer writes these bytes, then closes
    std::int32_t maxLength;
    std::vector<Expected> expected;
    std::vector<std::string> tags;
  } cases[] = {
      {"empty message", Frame("") + Frame("next"), 16, {{1, ""}, {1, "next"}}, {}},
      {"exactly the maximum", Frame("12345678"), 8, {{1, "12345678"}}, {}},
      {"over-long message", Frame(std::string(300, 'x').replace(0, 4, "head")) + Frame("next"), 4,
       {{-TARN_RC_CL_DAO, "head"}, {1, "next"}}, {}},
      {"peer closes mid-prefix", std::string("\0\0", 2), 16, {{-TARN_RC_CL_RLSE_SESS, ""}}, {"TCP010"}},
      {"peer closes mid-body", Prefix(10) + "abc", 16, {{-TARN_RC_CL_RLSE_SESS, "abc"}}, {"TCP010"}},
      {"negative prefix", Prefix(-2) + "xx" + Frame("lost"), 16, {{-TARN_RC_CL_LINK_ERROR, ""}}, {"TCP012"}},
  };
  // A message longer than the maximum comes back as its first maxLength bytes with
  // -TARN_RC_CL_DAO, and the message after it is still read. A close inside the prefix or the body
  // gives -TARN_RC_CL_RLSE_SESS with whatever body bytes arrived, logged as TCP010. A negative
  // prefix gives a link error logged as TCP012, and the frame behind it is never delivered.
  for (const auto& test : cases) {
    // Piece 0 writes the script in one call and piece 1 one byte per write, so reassembly across
    // reads is tested too.
    for (const std::size_t piece : {std::size_t{0}, std::size_t{1}}) {
      SCOPED_TRACE(std::string(test.name) + (piece == 1 ? ", one byte per write" : ", one write"));
      // Cleared for each run, so the tags checked belong to this case alone.
      log_.Clear();
      LoopbackPeer peer([&](int fd) { WriteAll(fd, test.sent, piece); });
      Channel channel = Make("127.0.0.1", peer.Port());
      ASSERT_TRUE(channel);
      ASSERT_TRUE(channel->Connect());
      for (const Expected& expected : test.expected) {
        const Received got = Receive(*channel, 30, test.maxLength);
        EXPECT_EQ(got.code, expected.code);
        EXPECT_EQ(got.body, expected.body);
        // The state follows each result: kStateGood after a code of 1 and kStateFailed otherwise.
        // So a DAO followed by a good message leaves the channel good again.
        EXPECT_EQ(channel->State(), expected.code == 1 ? NCTCPIP::kStateGood : NCTCPIP::kStateFailed);
      }
      EXPECT_EQ(log_.Tags(), test.tags);
    }
  }
}

TEST_F(NctcpipTest, InitTakesTheServersSettingsFromTheSettingsObject) {
  LoopbackPeer peer([](int fd) {
    ReadAll(fd, 4 + 2);
    WriteAll(fd, Frame("ok"));
  });
  // The [SERVER] section names port 1 and the [SERVER ECHO] section names the peer's port. A
  // successful connect shows that the node's own section is the one used. Line Trace=Y under
  // [GENERAL] turns tracing on.
  Channel channel = FromSettings(
      "[GENERAL]\nLine Trace=Y\n[SERVER]\nPort=1\n[SERVER ECHO]\nAddress=localhost\nPort=" +
          std::to_string(peer.Port()) + "\n",
      "ECHO");
  ASSERT_TRUE(channel);
  EXPECT_STREQ(channel->NodeName(), "ECHO");
  EXPECT_TRUE(channel->LineTraceOn());
  // A channel built from settings has its wake-up opened here before connecting.
  ASSERT_TRUE(channel->OpenWakeup() && channel->Connect());
  ASSERT_TRUE(Send(*channel, "hi"));
  EXPECT_EQ(Receive(*channel, 30).body, "ok");
  // The trace header carries the node name taken from the settings.
  EXPECT_NE(scratch_.Read(LINETRACE::kFileName).find("Node=ECHO Direction=I Length=2"), std::string::npos);
}

TEST_F(NctcpipTest, SendFramesTheMessageWhateverItsSize) {
  const std::string large(100000, 'L');
  std::promise<std::string> arrived;
  LoopbackPeer peer([&](int fd) {
    // The peer reads the 5-byte message and the 4-byte prefix that the empty message still sends,
    // then the large frame. The promise passes the bytes to the test thread.
    std::string bytes = ReadAll(fd, 4 + 5 + 4);
    bytes += ReadAll(fd, 4 + large.size());
    arrived.set_value(bytes);
  });
  Channel channel = Make("127.0.0.1", peer.Port());
  ASSERT_TRUE(channel && channel->Connect());
  EXPECT_TRUE(Send(*channel, "hello"));
  EXPECT_TRUE(Send(*channel, ""));
  EXPECT_TRUE(Send(*channel, large));
  EXPECT_EQ(arrived.get_future().get(), Frame("hello") + Frame("") + Frame(large));
}

TEST_F(NctcpipTest, TimeOutZeroPollsAndPositiveExpires) {
  LoopbackPeer peer(HoldUntilClosed);
  Channel channel = Make("127.0.0.1", peer.Port());
  ASSERT_TRUE(channel && channel->Connect());
  // A timeout of 0 polls once and 1 waits and then expires. Both give -TARN_RC_CL_TIMEOUT and log
  // nothing.
  for (const std::int32_t timeout : {0, 1}) {
    const Received got = Receive(*channel, timeout);
    EXPECT_EQ(got.code, -TARN_RC_CL_TIMEOUT) << timeout;
  }
  EXPECT_TRUE(log_.Tags().empty());
}

TEST_F(NctcpipTest, NoTimeLimitWaitsUntilDataArrives) {
  LoopbackPeer peer([](int fd) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    WriteAll(fd, Frame("late"));
    HoldUntilClosed(fd);
  });
  Channel channel = Make("127.0.0.1", peer.Port());
  ASSERT_TRUE(channel && channel->Connect());
  // A timeout of -1 has no limit, so the receive outlasts the peer's 200 ms delay.
  const Received got = Receive(*channel, -1);
  EXPECT_EQ(got.code, 1);
  EXPECT_EQ(got.body, "late");
}

TEST_F(NctcpipTest, WakeInterruptsWithoutLogAndLeavesTheDataForTheNextReceive) {
  std::promise<void> written;
  LoopbackPeer peer([&](int fd) {
    WriteAll(fd, Frame("data"));
    written.set_value();
    HoldUntilClosed(fd);
  });
  Channel channel = Make("127.0.0.1", peer.Port());
  ASSERT_TRUE(channel && channel->Connect());
  // Waiting for the peer's write means data is pending when Wake is called. The interrupt still
  // wins, and the data stays for the next receive, polled here with timeout 0.
  written.get_future().wait();
  EXPECT_EQ(channel->Wake(), 1);
  EXPECT_EQ(Receive(*channel, -1).code, -TARN_RC_CL_INTERRUPTED);
  const Received got = Receive(*channel, 0);
  EXPECT_EQ(got.code, 1);
  EXPECT_EQ(got.body, "data");
  EXPECT_TRUE(log_.Tags().empty());
}

TEST_F(NctcpipTest, AddressesAndConnectFailures) {
  LoopbackPeer live(HoldUntilClosed);
  const struct {
    const char* address;
    std::uint16_t port;
    std::int32_t code;  // 1 when the connect succeeds
    const char* tag;
    const char* callName;
  } cases[] = {
      {"999.1.2.3", live.Port(), -TARN_RC_CL_NODENOTFOUND, "TCP001", "inet_addr()"},
      {"1nothing", live.Port(), -TARN_RC_CL_NODENOTFOUND, "TCP001", "inet_addr()"},
      {"no-such-host.invalid", live.Port(), -TARN_RC_CL_NODENOTFOUND, "TCP001", "gethostbyname()"},
      {"", live.Port(), -TARN_RC_CL_NODENOTFOUND, "TCP001", "gethostbyname()"},
      {"127.0.0.1", UnusedPort(), -TARN_RC_CL_CONNECT_FAIL, "TCP004", "connect()"},
      {"localhost", live.Port(), 1, nullptr, nullptr},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.address);
    log_.Clear();
    Channel channel = Make(test.address, test.port);
    ASSERT_TRUE(channel);
    const int connected = channel->Connect();
    // A single comparison covers both outcomes: 1 on success, otherwise the return code.
    EXPECT_EQ(connected ? 1 : channel->ReturnCode(), test.code);
    EXPECT_EQ(channel->IsConnected(), connected != 0);
    if (test.tag == nullptr) {
      EXPECT_TRUE(log_.Tags().empty());
      continue;
    }
    ASSERT_EQ(log_.Tags(), std::vector<std::string>{test.tag});
    const std::string text = log_.Text(test.tag);
    EXPECT_NE(text.find(test.callName), std::string::npos) << text;
    EXPECT_NE(text.find(test.address), std::string::npos) << text;
  }
}

TEST_F(NctcpipTest, ConnectTimeoutBoundsAConnectThatIsNotAnswered) {
  // A listener that never accepts, with its one backlog place taken: the kernel drops further SYNs.
  LoopbackPeer silent(nullptr, 0);
  // This plain connection is completed by the kernel without an accept and takes the listener's
  // only backlog place.
  const int filler = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(silent.Port());
  ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  NCTCPIP::Settings settings;
  settings.connectTimeout = 1;
  Channel channel = Make("127.0.0.1", silent.Port(), settings);
  ASSERT_TRUE(channel);
  // The channel's SYNs go unanswered, so the one-unit connect timeout ends the attempt with
  // ETIMEDOUT, logged once as TCP004.
  EXPECT_FALSE(channel->Connect());
  EXPECT_EQ(channel->ReturnCode(), -TARN_RC_CL_CONNECT_FAIL);
  EXPECT_EQ(channel->SystemError(), ETIMEDOUT);
  EXPECT_EQ(log_.Tags(), std::vector<std::string>{"TCP004"});
  close(filler);
}

TEST_F(NctcpipTest, APeerThatClosesDuringSendsGivesALinkErrorAndNoSigpipe) {
  // With the default action a write to a closed socket would end the process, so reaching the
  // checks shows that the channel keeps SIGPIPE from firing.
  signal(SIGPIPE, SIG_DFL);
  LoopbackPeer peer(nullptr);
  Channel channel = Make("127.0.0.1", peer.Port());
  ASSERT_TRUE(channel && channel->Connect());
  // The peer's side is accepted and closed at once, with nothing sent.
  close(accept(peer.Listener(), nullptr, nullptr));
  EXPECT_EQ(Receive(*channel, -1).code, -TARN_RC_CL_RLSE_SESS);  // the close has arrived
  const std::string block(65536, 'b');
  int sent = 1;
  // Early sends can still land in the socket buffers before the reset arrives, so up to 100 blocks
  // of 64 KiB are sent until one fails.
  for (int attempt = 0; attempt < 100 && sent; ++attempt) sent = Send(*channel, block);
  EXPECT_FALSE(sent);
  EXPECT_EQ(channel->ReturnCode(), -TARN_RC_CL_LINK_ERROR);
  // TCP010 comes from the receive that saw the close and TCP008 from the failed send.
  EXPECT_EQ(log_.Tags(), (std::vector<std::string>{"TCP010", "TCP008"}));
}

// A peer that stops reading, or stops in the middle of a message, cannot hold the channel longer
// than its stall limit: the link is broken (-749) and the log names the stall.
TEST_F(NctcpipTest, StallsEndWithinTheStallLimit) {
  const struct {
    const char* name;
    std::string sent;  // what the peer writes before it goes silent (it never reads)
    bool sending;      // the channel sends more than the buffers take, or receives
  } cases[] = {
      {"a send the peer does not drain", "", true},
      {"a prefix cut short", Prefix(10).substr(0, 2), false},
      {"a body cut short", Prefix(10) + "abc", false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    log_.Clear();
    std::promise<void> done;
    LoopbackPeer peer([&](int fd) {
      WriteAll(fd, test.sent);
      done.get_future().wait();
    });
    Channel channel = Make("127.0.0.1", peer.Port());
    ASSERT_TRUE(channel && channel->Connect());
    channel->SetStallLimit(300);
    const auto start = std::chrono::steady_clock::now();
    if (test.sending) {
      // 64 << 20 is 67108864 bytes, more than the socket buffers take while the peer never reads,
      // so the send has to stall.
      const std::string flood(64 << 20, 'f');
      EXPECT_EQ(Send(*channel, flood), 0);
      EXPECT_EQ(channel->ReturnCode(), -TARN_RC_CL_LINK_ERROR);
    } else {
      EXPECT_EQ(Receive(*channel, -1).code, -TARN_RC_CL_LINK_ERROR);
    }
    // The 20-second bound only has to separate a stall limit that works from an endless wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // Stalled names the cause, and TCP013 is the only tag logged.
    EXPECT_TRUE(channel->Stalled());
    EXPECT_EQ(log_.Tags(), std::vector<std::string>{"TCP013"});
    done.set_value();
  }
}

TEST_F(NctcpipTest, WithoutASocketSendAndReceiveFailAndReleaseDoesNothing) {
  Channel channel = Make("127.0.0.1", UnusedPort());
  ASSERT_TRUE(channel);
  // Release on a channel that never connected does nothing and returns 1. Send and receive then
  // fail with kSystemErrorNoSocket and log nothing.
  EXPECT_EQ(channel->Release(), 1);
  EXPECT_FALSE(Send(*channel, "x"));
  EXPECT_EQ(channel->ReturnCode(), -TARN_RC_CL_LINK_ERROR);
  EXPECT_EQ(channel->SystemError(), NCTCPIP::kSystemErrorNoSocket);
  EXPECT_EQ(Receive(*channel, 0).code, -TARN_RC_CL_LINK_ERROR);
  EXPECT_EQ(channel->SystemError(), NCTCPIP::kSystemErrorNoSocket);
  EXPECT_TRUE(log_.Tags().empty());
}

TEST_F(NctcpipTest, WakeUpPairsTakeDistinctPortsFromTheFirstOneOn) {
  // Port 1 is never connected to: only the wake-up pairs set up at creation are looked at.
  Channel first = Make("127.0.0.1", 1);
  Channel second = Make("127.0.0.1", 1);
  ASSERT_TRUE(first && second);
  EXPECT_GE(first->WakeupPort(), NCTCPIP::kFirstWakeupPort);
  EXPECT_GE(second->WakeupPort(), NCTCPIP::kFirstWakeupPort);
  EXPECT_NE(first->WakeupPort(), second->WakeupPort());
  // A channel made only by New has no wake-up pair, so Wake returns 0.
  Channel bare(NCTCPIP::New(__FILE__, __LINE__));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->Wake(), 0);
}

TEST_F(NctcpipTest, ReleaseClosesAndLaterOperationsFindNoSocket) {
  LoopbackPeer peer([](int fd) {
    WriteAll(fd, Frame("x"));
    HoldUntilClosed(fd);
  });
  Channel channel = Make("127.0.0.1", peer.Port());
  ASSERT_TRUE(channel && channel->Connect());
  // After Release, the frame "x" the peer already sent is never delivered, and Wake has nothing to
  // signal.
  EXPECT_EQ(channel->Release(), 1);
  EXPECT_FALSE(channel->IsConnected());
  EXPECT_EQ(channel->Wake(), 0);
  EXPECT_EQ(Receive(*channel, 0).code, -TARN_RC_CL_LINK_ERROR);
  EXPECT_EQ(channel->SystemError(), NCTCPIP::kSystemErrorNoSocket);
}

TEST_F(NctcpipTest, ConcurrentWakesInterruptABlockedReceiveOneByOne) {
  constexpr int kWakes = 20;
  LoopbackPeer peer([&](int fd) {
    // No data can arrive until the client sends "go" after all the wakes, so every receive in the
    // loop can only end by a wake.
    ReadAll(fd, 4 + 2);  // the client's "go"
    WriteAll(fd, Frame("after the wakes"));
    HoldUntilClosed(fd);
  });
  Channel channel = Make("127.0.0.1", peer.Port());
  ASSERT_TRUE(channel && channel->Connect());
  std::vector<std::int32_t> codes;
  std::thread receiver([&] {
    for (int i = 0; i < kWakes; ++i) codes.push_back(Receive(*channel, -1).code);
  });
  std::thread waker([&] {
    // The waker may run ahead of the receiver. The check below expects each Wake to end exactly
    // one Receive, so 20 wakes give 20 interrupted receives with none lost or merged.
    for (int i = 0; i < kWakes; ++i) channel->Wake();
  });
  waker.join();
  receiver.join();
  EXPECT_EQ(codes, std::vector<std::int32_t>(kWakes, -TARN_RC_CL_INTERRUPTED));
  ASSERT_TRUE(Send(*channel, "go"));
  const Received got = Receive(*channel, -1);
  EXPECT_EQ(got.code, 1);
  EXPECT_EQ(got.body, "after the wakes");
  EXPECT_TRUE(log_.Tags().empty());
}

TEST_F(NctcpipTest, ConcurrentReleaseEndsABlockedReceive) {
  const struct {
    const char* name;
    std::string sent;  // what the peer writes before it goes silent
  } cases[] = {
      {"waiting for a message", ""},
      {"blocked inside a message", Prefix(10) + "abc"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    std::promise<void> written;
    LoopbackPeer peer([&](int fd) {
      WriteAll(fd, test.sent);
      written.set_value();
      HoldUntilClosed(fd);
    });
    Channel channel = Make("127.0.0.1", peer.Port());
    ASSERT_TRUE(channel && channel->Connect());
    written.get_future().wait();
    std::atomic<std::int32_t> code{0};
    std::thread receiver([&] { code = Receive(*channel, -1).code; });
    // The pause gives the receiver time to block before Release. The outcome still depends on
    // timing, so three codes are accepted.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(channel->Release(), 1);
    receiver.join();
    // Interrupted in the wait, cut off inside the message, or too late to find the socket.
    EXPECT_TRUE(code == -TARN_RC_CL_INTERRUPTED || code == -TARN_RC_CL_RLSE_SESS ||
                code == -TARN_RC_CL_LINK_ERROR)
        << code;
    // Whatever code the receiver saw, the channel counts as disconnected after Release.
    EXPECT_FALSE(channel->IsConnected());
  }
}

}  // namespace
}  // namespace channeltest
