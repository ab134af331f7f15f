// Time-outs of waiting requests: 0 answers at once, a positive one runs out with -31, a negative
// one waits without limit; a request whose time ran out is no longer met.
#include <map>

#include "server/server_fixture.h"

using rawtarn::Reply;

TEST_F(ServerTest, TimeOutZeroAnswersAtOnce) {
  rawtarn::RawClient client = Client();
  std::string csid = client.Call(rawtarn::Cscons("00000001", "ECHO", 10)).Id();
  struct Case {
    const char* name;
    std::string request;
  } cases[] = {
      {"cscons", rawtarn::Cscons("00000002", "NOBODY", 0)},
      {"csconr", rawtarn::Csconr("00000003", "NOBODY", 0)},
      {"csqrsp", rawtarn::Csqrsp("00000004", "NOBODY", 0, "hello?")},
      {"csrecv", rawtarn::Csrecv("00000005", csid, 0)},
      {"dscrcv", rawtarn::Dscrcv("00000006", "NOBODY", 0)},
  };
  for (const Case& c : cases) {
    Reply reply = client.Call(c.request);
    EXPECT_EQ(reply.Flag(), ' ') << c.name;
    EXPECT_EQ(reply.Rc(), -31) << c.name;
  }
}

TEST_F(ServerTest, TimeOutsRunOutWithTheirOwnReplies) {
  rawtarn::RawClient client = Client();
  std::string csid = client.Call(rawtarn::Cscons("00000001", "ECHO", 10)).Id();
  ASSERT_TRUE(client.SendFrame(rawtarn::Cscons("00000002", "NOONE1", 1)));
  ASSERT_TRUE(client.SendFrame(rawtarn::Csconr("00000003", "NOONE2", 1)));
  ASSERT_TRUE(client.SendFrame(rawtarn::Csqrsp("00000004", "NOBODY", 1, "hello?")));
  ASSERT_TRUE(client.SendFrame(rawtarn::Csrecv("00000005", csid, 1)));
  ASSERT_TRUE(client.SendFrame(rawtarn::Dscrcv("00000006", "NOBODY", 1)));
  std::map<std::string, Reply> replies;
  for (int i = 0; i < 5; ++i) {
    Reply reply = client.ReadFrame();
    replies[reply.RequestId()] = reply;
  }
  // Each comes in its kind's own shape: CSCONS 93 bytes, CSCONR 121, CSQRSP 109, CSRECV 69, DSCRCV 128.
  std::map<std::string, size_t> sizes{
      {"00000002", 93}, {"00000003", 121}, {"00000004", 109}, {"00000005", 69}, {"00000006", 128}};
  for (const auto& [id, size] : sizes) {
    EXPECT_EQ(replies[id].Rc(), -31) << id;
    EXPECT_EQ(replies[id].bytes.size(), size) << id;
  }
  // Once run out, they are no longer there to be met.
  EXPECT_EQ(client.Call(rawtarn::Csconr("00000007", "NOONE1", 0)).Rc(), -31);
  EXPECT_EQ(client.Call(rawtarn::Cscons("00000008", "NOONE2", 0)).Rc(), -31);
}

TEST_F(ServerTest, NegativeTimeOutWaitsUntilMet) {
  rawtarn::RawClient reader = Client();
  rawtarn::RawClient sender = Client();
  ASSERT_TRUE(reader.SendFrame(rawtarn::Dscrcv("00000001", "LATER", -1)));
  EXPECT_TRUE(reader.Quiet(300));
  std::string dsid = sender.Call(rawtarn::Dscons("00000002", "LATER", 10)).Id();
  EXPECT_EQ(sender.Call(rawtarn::Dssrls("00000002", dsid, 'R', rawtarn::Record("worth the wait"))).Rc(), 1);
  Reply delivered = reader.ReadFrame();
  EXPECT_EQ(delivered.Rc(), 1);
  EXPECT_EQ(delivered.ChunkAt(114), rawtarn::Record("worth the wait"));
}
