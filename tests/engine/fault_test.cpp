// A misbehaving server, one request at a time: time-outs, replies of the wrong shape or size.
#include "engine/engine_fixture.h"

namespace enginetest {
namespace {

using FaultTest = EngineTest;

TEST_F(FaultTest, SilenceEndsWithATimeOutWhenTheFirstSliceEnds) {
  // The request may wait 1 second (the receive timeout, the verb asks for 0); slices of 2 seconds.
  WriteSettings("Receive Timeout=1\n");
  Router().SetReceiveSlice(2);
  Opened echo = OpenEcho();
  ASSERT_EQ(echo.rc, TARN_RC_SUCCESS);
  Script().OnKind("CSRECV", tarnserver::Fault::Silence);
  Received silent = Receive(echo.session, 0);
  EXPECT_EQ(silent.rc, -TARN_RC_CL_TIMEOUT);
  EXPECT_EQ(silent.len, 0);
  // The connection is still good.
  EXPECT_TRUE(Server().IsConnected());
  EXPECT_EQ(Server().Link().PendingCount(), 0);
  EXPECT_EQ(Send(echo.session, "after"), TARN_RC_SUCCESS);
  EXPECT_EQ(Receive(echo.session, 5).data, "after");
}

TEST_F(FaultTest, RepliesOfTheWrongShapeFailTheirRequestOnly) {
  Opened echo = OpenEcho();
  ASSERT_EQ(echo.rc, TARN_RC_SUCCESS);
  const struct {
    const char* kind;
    tarnserver::Fault fault;
  } cases[] = {
      {"CSSEND", tarnserver::Fault::BadBodyLength},
      {"CSSEND", tarnserver::Fault::TrailingBytes},
      {"CSSEND", tarnserver::Fault::TooShort},
      {"CSRECV", tarnserver::Fault::BadRecordLength},
      {"CSRECV", tarnserver::Fault::BadExtension},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(static_cast<int>(c.fault)));
    Script().OnKind(c.kind, c.fault);
    const std::int16_t sent = Send(echo.session, "block");
    if (std::string(c.kind) == "CSSEND") {
      EXPECT_EQ(sent, -TARN_RC_PROTERR);
    } else {
      Received got = Receive(echo.session, 5);
      EXPECT_EQ(got.rc, -TARN_RC_PROTERR);
      EXPECT_EQ(got.len, 0);
    }
    EXPECT_TRUE(Server().IsConnected());
  }
  EXPECT_EQ(Send(echo.session, "still fine"), TARN_RC_SUCCESS);
}

TEST_F(FaultTest, AResponseLongerThanTheRequestsBufferIsNotCopied) {
  Script().StartReply('3', 1, 30000);
  Opened echo = OpenEcho();  // its buffer was sized before the server announced more
  ASSERT_EQ(echo.rc, TARN_RC_SUCCESS);
  ASSERT_EQ(echo.session->BufferSize(), 20000);
  Script().Next(tarnserver::Fault::OverLong, 25000);
  EXPECT_EQ(Send(echo.session, "x"), -TARN_RC_CL_DAO);
  EXPECT_NE(Log().find("SRV002"), std::string::npos) << Log();
  EXPECT_TRUE(Server().IsConnected());
  EXPECT_EQ(Send(echo.session, "y"), TARN_RC_SUCCESS);
}

TEST_F(FaultTest, AResponseLongerThanTheMessageLimitDropsTheConnection) {
  Opened echo = OpenEcho();
  ASSERT_EQ(echo.rc, TARN_RC_SUCCESS);
  Script().Next(tarnserver::Fault::OverLong);  // one byte more than the limit
  EXPECT_EQ(Send(echo.session, "x"), -TARN_RC_CL_DAO);
  EXPECT_FALSE(Server().IsConnected());
}

}  // namespace
}  // namespace enginetest
