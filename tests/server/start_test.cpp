// The START exchange: the reply's layout, the announced limit, and what a bad first message gets.
#include "server/server_fixture.h"

using rawtarn::Reply;

TEST_F(ServerTest, StartReplyHasItsLayoutAndTheLimit) {
  rawtarn::RawClient client = Raw();
  // With an empty authentication block the START message is 65 bytes: total 0, flag 5, "START " 6,
  // name 12, two sizes 20 and 25, "01" 30, blanks 32 to 47, "001" 48, auth block length 51.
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
  // Offset 17 carries the message limit, which the first reply test shows as 20000 by default.
  EXPECT_EQ(reply.Number(17, 5), 30000);
}

// Each case uses a fresh connection, because a refused first message makes the server close the
// connection. The offsets 48 and 51 used below are the "001" field and the authentication block's
// length in the START layout.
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
    // ClosedSeen becomes true only when a read returns end of connection, not when the wait times
    // out, so the server must really have closed.
    client.ReadUntilClosed();
    EXPECT_TRUE(client.ClosedSeen()) << c.name;
  }
  EXPECT_TRUE(log_.Contains("START refused")) << log_.All();
}

// Unlike a bad first message, a repeated START only gets a -52 error reply; the ECHO query
// afterwards proves the connection stayed open.
TEST_F(ServerTest, SecondStartIsAnErrorButTheConnectionGoesOn) {
  rawtarn::RawClient client = Client();
  Reply again = client.Call(rawtarn::StartMessage());
  EXPECT_EQ(again.Flag(), 'E');
  EXPECT_EQ(again.Number(39, 5), -52);
  Reply echo = client.Call(rawtarn::Csqrsp("00000007", "ECHO", 10, "still here"));
  EXPECT_EQ(echo.Rc(), 1);
}

// The cases show that the token counts only as a whole ';'-separated item "TOKEN=secret". A
// shorter value, a longer one or a prefixed name is refused with -78, and the connection is
// closed.
TEST_F(ServerTest, AuthenticationTokenIsCheckedAndTheAnswerSent) {
  tarnserver::ServerOptions options = Options();
  options.expectAuthToken = "secret";
  options.answerAuth = "WELCOME";
  StartServer(options);
  const struct {
    const char* authData;
    bool accepted;
  } cases[] = {
      {"TOKEN=secret", true},
      {"user data;TOKEN=secret", true},
      {"TOKEN=secret;more", true},
      {"", false},
      {"TOKEN=secre", false},
      {"TOKEN=secret2", false},
      {"XTOKEN=secret", false},
  };
  for (const auto& c : cases) {
    rawtarn::RawClient client = Raw();
    Reply reply = client.Call(rawtarn::StartMessage("TARNSRV", c.authData));
    if (c.accepted) {
      EXPECT_EQ(reply.Flag(), '3') << c.authData;
      // With the answer added the reply grows beyond 42 bytes, and its total length must follow.
      EXPECT_EQ(reply.Number(0, 5), static_cast<long>(reply.bytes.size())) << c.authData;
      // The authentication reply block follows the blank at 27.
      EXPECT_EQ(reply.Field(28, 12), "00007WELCOME") << c.authData;
    } else {
      EXPECT_EQ(reply.Flag(), 'E') << c.authData;
      EXPECT_EQ(reply.Number(39, 5), -78) << c.authData;
      client.ReadUntilClosed();
      EXPECT_TRUE(client.ClosedSeen()) << c.authData;
    }
  }
  EXPECT_TRUE(log_.Contains("authentication token is missing or wrong")) << log_.All();
}

// Stop must close existing connections and free the port. Start on the same server object must
// bind the same port again, and so must a new server given that port.
TEST_F(ServerTest, StoppedServerComesBackOnItsPort) {
  const std::string query = rawtarn::Csqrsp("00000001", "ECHO", 10, "again");
  rawtarn::RawClient before = Client();
  const uint16_t port = server_->Port();
  server_->Stop();
  before.ReadUntilClosed();
  EXPECT_TRUE(before.ClosedSeen());
  // While the server is stopped, nothing accepts a connection on the port.
  EXPECT_FALSE(rawtarn::RawClient().Connect(port));

  std::string error;
  ASSERT_TRUE(server_->Start(&error)) << error;
  EXPECT_EQ(server_->Port(), port);
  EXPECT_EQ(Client().Call(query).Rc(), 1);

  // A new server given the port takes it as well.
  server_->Stop();
  tarnserver::ServerOptions options = Options();
  options.port = port;
  StartServer(options);
  EXPECT_EQ(Client().Call(query).Rc(), 1);
}
