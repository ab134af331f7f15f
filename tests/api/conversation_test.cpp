// Conversations end to end against the reference server: two of the process's own threads as caller
// and expediter, the server's ECHO partner, and csqrsp.
#include <future>

#include "api/verbs_fixture.h"

namespace verbtest {
namespace {

using ConversationTest = VerbTest;

// The caller's tag comes back blank-padded to its full 20 bytes, while the 8-character initiator
// fills its field exactly; both sides get distinct session ids.
TEST_F(ConversationTest, CallerAndExpediterOnTwoThreadsTalkUntilOneReleases) {
  Pair pair = OpenPair("PARTNER1", "TAG-OF-THE-CALLER", "INIT0001");
  ASSERT_EQ(pair.caller.rc, TARN_RC_SUCCESS);
  ASSERT_EQ(pair.expediter.rc, TARN_RC_SUCCESS);
  EXPECT_EQ(Field(pair.sendertag, 20), Padded("TAG-OF-THE-CALLER", 20));
  EXPECT_EQ(Field(pair.initiator, 8), "INIT0001");
  EXPECT_NE(pair.caller.Id(), pair.expediter.Id());

  std::promise<void> answered;
  // The expediter thread waits on `answered` before it releases, so its release comes only after
  // the caller has read "answer".
  std::thread expediter([&, id = pair.expediter.Id()] {
    const Received question = Receive(id);
    EXPECT_EQ(question.rc, TARN_RC_SUCCESS);
    EXPECT_EQ(question.data, "question");
    EXPECT_EQ(Send(id, "answer"), TARN_RC_SUCCESS);
    answered.get_future().wait();
    EXPECT_EQ(Release(id), TARN_RC_SUCCESS);
  });
  const std::string caller = pair.caller.Id();
  EXPECT_EQ(Send(caller, "question"), TARN_RC_SUCCESS);
  const Received answer = Receive(caller);
  EXPECT_EQ(answer.rc, TARN_RC_SUCCESS);
  EXPECT_EQ(answer.data, "answer");
  answered.set_value();
  expediter.join();

  // The counterpart has gone; the session stays until this side releases it.
  EXPECT_EQ(Receive(caller).rc, -TARN_RC_RLSE_SESS);
  // The first release's code is not checked; the second must find no session left.
  Release(caller);
  EXPECT_EQ(Release(caller), -TARN_RC_SESSION);
}

TEST_F(ConversationTest, EchoReturnsEveryBlockAndABlockTooLongIsToldNotCopied) {
  const Opened echo = OpenEcho();
  ASSERT_EQ(echo.rc, TARN_RC_SUCCESS);
  EXPECT_EQ(echo.Id().substr(0, 8), "TARNSRV ");
  const std::string csid = echo.Id();
  // Three blocks are queued before any is read: 5, 120 and 9999 bytes.
  const std::string full(9999, 'f');
  const std::string hundredTwenty(120, 'x');
  for (const std::string& block : {std::string("first"), hundredTwenty, full}) {
    EXPECT_EQ(Send(csid, block), TARN_RC_SUCCESS);
  }
  EXPECT_EQ(Receive(csid).data, "first");
  // The 120-byte block does not fit in 100 bytes, so rc is -TARN_RC_DAO and len reports 120
  // without copying the block. The next receive gets the 9999-byte block, so the block that was
  // too long is dropped rather than kept in line.
  const Received tooLong = Receive(csid, kWait, 100);
  EXPECT_EQ(tooLong.rc, -TARN_RC_DAO);
  EXPECT_EQ(tooLong.len, 120);
  EXPECT_EQ(tooLong.data, std::string(16, '#'));
  EXPECT_EQ(Receive(csid).data, full);
  // A zero timeout with nothing queued gives -TARN_RC_TIMEOUT and len 0.
  const Received nothing = Receive(csid, 0);
  EXPECT_EQ(nothing.rc, -TARN_RC_TIMEOUT);
  EXPECT_EQ(nothing.len, 0);

  // A conversation id is no distribution's.
  std::int16_t rc = 0;
  dsprls(&rc, csid.data());
  EXPECT_EQ(rc, -TARN_RC_SESSION);
  EXPECT_EQ(Release(csid), TARN_RC_SUCCESS);
  EXPECT_EQ(Release(csid), -TARN_RC_SESSION);
}

TEST_F(ConversationTest, QueryAndResponseSharesItsBufferAndLeavesNoSession) {
  char data[9999];
  // The '-' fill shows where the reply stops: byte 19 stays '-', so exactly 18 bytes came back
  // into the same buffer that was sent.
  std::memset(data, '-', sizeof data);
  std::memcpy(data, "what is the answer", 18);
  char csid[34] = {};
  const std::int32_t timeout = kWait, slen = 18, rlenMax = 9999;
  std::int32_t rlen = -1;
  std::int16_t rc = 0;
  csqrsp(&rc, csid, nullptr, &timeout, "TAG", "ECHO", nullptr, &slen, data, &rlenMax, &rlen, data);
  EXPECT_EQ(rc, TARN_RC_SUCCESS);
  EXPECT_EQ(rlen, 18);
  EXPECT_EQ(std::string(data, 19), "what is the answer-");
  EXPECT_EQ(Field(csid, 8), "TARNSRV ");
  // csqrsp leaves no session behind, so the id it reported is unknown to cssend.
  EXPECT_EQ(Send(Field(csid, 34), "x"), -TARN_RC_SESSION);

  // An answer longer than the room: its length is told, nothing is copied.
  char small[10];
  // The '#' fill proves nothing was copied when the reply does not fit; rlen still reports 18.
  std::memset(small, '#', sizeof small);
  const std::int32_t room = 10;
  csqrsp(&rc, csid, nullptr, &timeout, nullptr, "ECHO", nullptr, &slen, data, &room, &rlen, small);
  EXPECT_EQ(rc, -TARN_RC_DAO);
  EXPECT_EQ(rlen, 18);
  EXPECT_EQ(std::string(small, 10), std::string(10, '#'));
}

}  // namespace
}  // namespace verbtest
