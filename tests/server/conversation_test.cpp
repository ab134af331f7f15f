// Conversations: the built-in ECHO partner, callers meeting expediters across connections, releases,
// deadlock, and the ids the server hands out.
#include <regex>

#include "server/server_fixture.h"

using rawtarn::Reply;

namespace {

// Offset of the record in a CSRECV reply, as used with RecordAt.
constexpr size_t kCsrecvExtension = 49;
// Offset of the record in a CSQRSP reply, as used with RecordAt.
constexpr size_t kCsqrspExtension = 84;

// Opens a conversation between an expediter on `expediter` and a caller on `caller`; gives the
// caller's csid first, then the expediter's.
std::pair<std::string, std::string> Meet(rawtarn::RawClient& caller, rawtarn::RawClient& expediter,
                                         const std::string& name) {
  // The expediter's request is only sent, not awaited, because its reply comes once a caller meets
  // it; the caller's Call then makes the meeting, after which the expediter's reply can be read.
  EXPECT_TRUE(expediter.SendFrame(rawtarn::Csconr("00000001", name, -1)));
  Reply called = caller.Call(rawtarn::Cscons("00000002", name, 10, "INIT1", "TAG ONE"));
  Reply answered = expediter.ReadFrame();
  EXPECT_EQ(called.Rc(), 1) << called.bytes;
  EXPECT_EQ(answered.Rc(), 1) << answered.bytes;
  // The two ids differ, as each side gets its own csid.
  return {called.Id(), answered.Id()};
}

}  // namespace

TEST_F(ServerTest, EchoConversationSendsBlocksBack) {
  rawtarn::RawClient client = Client();
  // ECHO needs no expediter on any connection; the conversation opens at once.
  Reply opened = client.Call(rawtarn::Cscons("00000004", "ECHO", 10, "INIT", "TAG"));
  ASSERT_EQ(opened.Rc(), 1) << opened.bytes;
  EXPECT_EQ(opened.RequestId(), "00000004");
  std::string csid = opened.Id();
  // The csid must start with "TARNSRV " followed by digits in the fixed groups of the pattern.
  EXPECT_TRUE(std::regex_match(csid, std::regex("TARNSRV [0-9]{8}20[0-9]{6}[0-9]{6}[0-9]{4}"))) << csid;

  EXPECT_EQ(client.Call(rawtarn::Cssend("00000004", csid, "first")).Rc(), 1);
  // 9999 bytes is accepted; ConversationCodesForBadValues shows that 10000 gets -8.
  EXPECT_EQ(client.Call(rawtarn::Cssend("00000004", csid, std::string(9999, 'x'))).Rc(), 1);
  // ECHO gives blocks back in the order they were sent.
  EXPECT_EQ(client.Call(rawtarn::Csrecv("00000004", csid, 0)).RecordAt(kCsrecvExtension), "first");
  EXPECT_EQ(client.Call(rawtarn::Csrecv("00000004", csid, 0)).RecordAt(kCsrecvExtension), std::string(9999, 'x'));

  // Nothing left: time-out 0 answers at once, with an empty record.
  Reply empty = client.Call(rawtarn::Csrecv("00000004", csid, 0));
  // -31 is the code when time-out 0 finds no block waiting.
  EXPECT_EQ(empty.Rc(), -31);
  EXPECT_EQ(empty.bytes.substr(49), std::string("0000") + "00011" + "00000000000");

  EXPECT_EQ(client.Call(rawtarn::Csrlse("00000004", csid)).Rc(), 1);
  // After a release the csid is unknown, so both a send and a second release get -23.
  EXPECT_EQ(client.Call(rawtarn::Cssend("00000004", csid, "late")).Rc(), -23);
  EXPECT_EQ(client.Call(rawtarn::Csrlse("00000004", csid)).Rc(), -23);
}

TEST_F(ServerTest, EchoAnswersQueryWithItsData) {
  rawtarn::RawClient client = Client();
  Reply reply = client.Call(rawtarn::Csqrsp("00000009", "ECHO", 10, "question?"));
  EXPECT_EQ(reply.Rc(), 1);
  EXPECT_EQ(reply.Id().substr(0, 8), "TARNSRV ");
  EXPECT_EQ(reply.RecordAt(kCsqrspExtension), "question?");
  // The trailer follows the body.
  EXPECT_EQ(reply.bytes.size(), 44 + static_cast<size_t>(reply.Number(39, 5)) + 5);
  EXPECT_EQ(reply.bytes.substr(reply.bytes.size() - 5), "00000");
}

TEST_F(ServerTest, CallerMeetsExpediterOfThatNameOnAnotherConnection) {
  rawtarn::RawClient expediter = Client();
  rawtarn::RawClient caller = Client();
  // Sent first and left waiting, so the expediter is already there when the caller arrives.
  ASSERT_TRUE(expediter.SendFrame(rawtarn::Csconr("00000001", "SRVA", -1)));
  EXPECT_TRUE(expediter.Quiet(100));  // waits for a caller
  Reply called = caller.Call(rawtarn::Cscons("00000002", "SRVA", 10, "INIT1", "TAG ONE"));
  Reply answered = expediter.ReadFrame();
  ASSERT_EQ(called.Rc(), 1);
  ASSERT_EQ(answered.Rc(), 1);
  EXPECT_EQ(answered.RequestId(), "00000001");
  EXPECT_NE(called.Id(), answered.Id());
  // The caller's INIT and TAG reach the expediter space-padded to 8 and 20 characters.
  EXPECT_EQ(answered.Field(83, 8), "INIT1   ");
  EXPECT_EQ(answered.Field(91, 20), "TAG ONE             ");
  std::string callerId = called.Id(), expediterId = answered.Id();

  EXPECT_EQ(caller.Call(rawtarn::Cssend("00000002", callerId, "ping")).Rc(), 1);
  EXPECT_EQ(expediter.Call(rawtarn::Csrecv("00000001", expediterId, -1)).RecordAt(kCsrecvExtension), "ping");
  // The caller's receive is sent before the expediter's send, so this checks that a waiting
  // receive is woken by the partner's block.
  ASSERT_TRUE(caller.SendFrame(rawtarn::Csrecv("00000002", callerId, -1)));
  EXPECT_EQ(expediter.Call(rawtarn::Cssend("00000001", expediterId, "pong")).Rc(), 1);
  EXPECT_EQ(caller.ReadFrame().RecordAt(kCsrecvExtension), "pong");

  // A side's id is its own connection's.
  EXPECT_EQ(caller.Call(rawtarn::Csrecv("00000002", expediterId, 0)).Rc(), -23);

  // A receive waiting without limit ends with -35 when the partner releases.
  ASSERT_TRUE(expediter.SendFrame(rawtarn::Csrecv("00000001", expediterId, -1)));
  EXPECT_EQ(caller.Call(rawtarn::Csrlse("00000002", callerId)).Rc(), 1);
  EXPECT_EQ(expediter.ReadFrame().Rc(), -35);
  // After the partner's release a send gets -35 too, while this side's own release still succeeds.
  EXPECT_EQ(expediter.Call(rawtarn::Cssend("00000001", expediterId, "gone?")).Rc(), -35);
  EXPECT_EQ(expediter.Call(rawtarn::Csrlse("00000001", expediterId)).Rc(), 1);
}

TEST_F(ServerTest, BlocksSentBeforeReleaseAreStillReceived) {
  rawtarn::RawClient caller = Client();
  rawtarn::RawClient expediter = Client();
  auto [callerId, expediterId] = Meet(caller, expediter, "SRVB");
  EXPECT_EQ(caller.Call(rawtarn::Cssend("00000002", callerId, "last words")).Rc(), 1);
  EXPECT_EQ(caller.Call(rawtarn::Csrlse("00000002", callerId)).Rc(), 1);
  // A release does not drop blocks already sent; they are received first and only then does -35
  // follow.
  EXPECT_EQ(expediter.Call(rawtarn::Csrecv("00000001", expediterId, 0)).RecordAt(kCsrecvExtension), "last words");
  EXPECT_EQ(expediter.Call(rawtarn::Csrecv("00000001", expediterId, 0)).Rc(), -35);
}

TEST_F(ServerTest, QueryResponseThroughAnExpediter) {
  rawtarn::RawClient expediter = Client();
  rawtarn::RawClient caller = Client();
  ASSERT_TRUE(expediter.SendFrame(rawtarn::Csconr("00000001", "SRVQ", -1)));
  // The query is only sent: its reply comes after the expediter answers, so a Call here would wait
  // for the reads below.
  ASSERT_TRUE(caller.SendFrame(rawtarn::Csqrsp("00000003", "SRVQ", -1, "what time is it")));
  Reply answered = expediter.ReadFrame();
  ASSERT_EQ(answered.Rc(), 1);
  std::string expediterId = answered.Id();
  // The query's data reaches the expediter as an ordinary first block.
  EXPECT_EQ(expediter.Call(rawtarn::Csrecv("00000001", expediterId, 0)).RecordAt(kCsrecvExtension), "what time is it");
  EXPECT_EQ(expediter.Call(rawtarn::Cssend("00000001", expediterId, "tea time")).Rc(), 1);
  Reply response = caller.ReadFrame();
  EXPECT_EQ(response.Rc(), 1);
  EXPECT_EQ(response.RequestId(), "00000003");
  EXPECT_EQ(response.RecordAt(kCsqrspExtension), "tea time");
  // The query side ended with its answer.
  EXPECT_EQ(expediter.Call(rawtarn::Csrecv("00000001", expediterId, 0)).Rc(), -35);
}

// With the caller already waiting in a receive, the expediter's own unlimited receive gets -62 at
// once instead of hanging, and its send afterwards still reaches the caller.
TEST_F(ServerTest, BothSidesReceivingIsADeadlock) {
  rawtarn::RawClient caller = Client();
  rawtarn::RawClient expediter = Client();
  auto [callerId, expediterId] = Meet(caller, expediter, "SRVD");
  ASSERT_TRUE(caller.SendFrame(rawtarn::Csrecv("00000002", callerId, -1)));
  EXPECT_TRUE(caller.Quiet(100));
  EXPECT_EQ(expediter.Call(rawtarn::Csrecv("00000001", expediterId, -1)).Rc(), -62);
  EXPECT_EQ(expediter.Call(rawtarn::Cssend("00000001", expediterId, "unstuck")).Rc(), 1);
  EXPECT_EQ(caller.ReadFrame().RecordAt(kCsrecvExtension), "unstuck");
}

TEST_F(ServerTest, LostConnectionReleasesItsSides) {
  rawtarn::RawClient caller = Client();
  rawtarn::RawClient expediter = Client();
  auto [callerId, expediterId] = Meet(caller, expediter, "SRVL");
  ASSERT_TRUE(expediter.SendFrame(rawtarn::Csrecv("00000001", expediterId, -1)));
  // Closing the caller's connection acts as a release: the expediter's waiting receive ends with
  // -35.
  caller.Close();
  EXPECT_EQ(expediter.ReadFrame().Rc(), -35);
}

TEST_F(ServerTest, ConversationCodesForBadValues) {
  rawtarn::RawClient client = Client();
  // A live csid lets the send and receive cases reach the value checks instead of failing with
  // -23.
  std::string csid = client.Call(rawtarn::Cscons("00000001", "ECHO", 10)).Id();
  struct Case {
    const char* name;
    std::string request;
    int rc;
  } cases[] = {
      {"time-out above a year", rawtarn::Cscons("00000001", "ECHO", 31536001), -4},
      {"blank partner", rawtarn::Cscons("00000001", "", 10), -20},
      {"blank expediter", rawtarn::Csconr("00000001", "", 10), -22},
      {"unknown csid", rawtarn::Csrecv("00000001", "NOSUCHID", 0), -23},
      {"empty block", rawtarn::Cssend("00000001", csid, ""), -8},
      {"block of 10000 bytes", rawtarn::Cssend("00000001", csid, std::string(10000, 'b')), -8},
      {"receive time-out above a year", rawtarn::Csrecv("00000001", csid, 31536001), -4},
  };
  // All cases run on one connection; a case's name is printed when its code differs. 31536001 is
  // one more than the 31536000 seconds of 365 days.
  for (const Case& c : cases) EXPECT_EQ(client.Call(c.request).Rc(), c.rc) << c.name;
}
