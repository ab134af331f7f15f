// The START exchange: the reply's layout, the announced limit, and what a bad first message gets.
#include "server/server_fixture.h"

using rawtarn::Reply;

TEST_F(ServerTest, StartReplyHasItsLayoutAndTheLimit) {
  rawtarn::RawClient client = Raw();
  Reply reply = client.Call(rawtarn::StartMessage());
  // total 42, flag 3, "START ", code 1, message limit and second size 20000, a blank, then the
  // empty a, b and c blocks.
  EXPECT_EQ(reply.bytes, std::string("000423START 000012000020000 ") + "00000" + "00000" + "0000");
}

TEST_F(ServerTest, MessageLimitOptionIsAnnounced) {
  tarnserver::ServerOptions options = Options();
  options.messageLimit = 30000;
  StartServer(options);
  Reply reply = Raw().Call(rawtarn::StartMessage());
  EXPECT_EQ(reply.Number(17, 5), 30000);
}

TEST_F(ServerTest, BadFirstMessagesAreRefusedAndTheConnectionClosed) {
  std::string start = rawtarn::StartMessage();
  struct Case {
    const char* name;
    std::string message;
  } cases[] = {
      {"a request before START", rawtarn::Csrlse("00000001", "X")},
      {"wrong total length", "00099" + start.substr(5)},
      {"column 48 not 001", start.substr(0, 48) + "002" + start.substr(51)},
      {"authentication data longer than the message", start.substr(0, 51) + "00099" + start.substr(56)},
      {"a byte after the extension block",
       rawtarn::Num(static_cast<long long>(start.size() + 1), 5) + start.substr(5) + " "},
      {"empty message", ""},
  };
  for (const Case& c : cases) {
    rawtarn::RawClient client = Raw();
    Reply reply = client.Call(c.message);
    EXPECT_EQ(reply.Flag(), 'E') << c.name;
    EXPECT_EQ(reply.Number(39, 5), -52) << c.name;
    client.ReadUntilClosed();
    EXPECT_TRUE(client.ClosedSeen()) << c.name;
  }
  EXPECT_TRUE(log_.Contains("START refused")) << log_.All();
}

TEST_F(ServerTest, SecondStartIsAnErrorButTheConnectionGoesOn) {
  rawtarn::RawClient client = Client();
  Reply again = client.Call(rawtarn::StartMessage());
  EXPECT_EQ(again.Flag(), 'E');
  EXPECT_EQ(again.Number(39, 5), -52);
  Reply echo = client.Call(rawtarn::Csqrsp("00000007", "ECHO", 10, "still here"));
  EXPECT_EQ(echo.Rc(), 1);
}
