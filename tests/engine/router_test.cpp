// The request operations end to end: what each writes back, and the session lists of the server.
#include <cstring>

#include "client/apitrace/apitrace.h"

#include "engine/engine_fixture.h"

namespace enginetest {
namespace {

using RouterTest = EngineTest;

// Opens an echo conversation, queues two blocks and reads them back in order, so the first receive
// must give exactly the first block sent.
TEST_F(RouterTest, ConversationWithEchoRoundTrips) {
  Opened echo = OpenEcho();
  ASSERT_EQ(echo.rc, TARN_RC_SUCCESS);
  EXPECT_TRUE(Server().IsConnected());
  // The identifier's first 8 characters hold the server's name followed by a blank, which is what
  // the server answered on opening.
  EXPECT_EQ(std::string(echo.session->Identifier(), 8), "TARNSRV ");
  EXPECT_EQ(Send(echo.session, "first block"), TARN_RC_SUCCESS);
  // At 9999 bytes this block is far longer than the room of 100 given to the second receive, which
  // is how the too-long case is produced.
  EXPECT_EQ(Send(echo.session, std::string(9999, 'z')), TARN_RC_SUCCESS);
  Received one = Receive(echo.session, 5);
  EXPECT_EQ(one.rc, TARN_RC_SUCCESS);
  EXPECT_EQ(one.data, "first block");
  // A block longer than the caller's room: its length is told, nothing is copied.
  Received tooLong = Receive(echo.session, 5, 100);
  EXPECT_EQ(tooLong.rc, -TARN_RC_DAO);
  EXPECT_EQ(tooLong.len, 9999);
  EXPECT_EQ(tooLong.data, "");
  // Nothing left: the server's own time-out code, and len 0.
  Received none = Receive(echo.session, 0);
  EXPECT_EQ(none.rc, -TARN_RC_TIMEOUT);
  EXPECT_EQ(none.len, 0);
  std::int16_t rc = 0;
  // Csrlse releases the conversation named by the session's own identifier and reports through rc;
  // Remove then drops the session, so the server's list ends empty.
  Router().Csrlse(echo.session, &rc, echo.session->Identifier());
  EXPECT_EQ(rc, TARN_RC_SUCCESS);
  Remove(echo.session);
  EXPECT_EQ(Server().CountSessions(), 0);
}

// Csqrsp sends and receives in one call, and here the same array is both the 8-byte query and the
// 100-byte answer area, so the echo overwrites the query with itself; rlen starts at -1 so that 8
// proves it was written.
TEST_F(RouterTest, QueryAndResponseInOneRequestSharesItsBuffers) {
  TARNSID* session = NewSession(TARNSID::kConversation);
  ASSERT_NE(session, nullptr);
  char csid[34] = {};
  char data[100] = "question";
  const std::int32_t timeout = 5, slen = 8, rlenMax = 100;
  std::int32_t rlen = -1;
  std::int16_t rc = 0;
  Router().Csqrsp(session, &rc, csid, nullptr, &timeout, nullptr, "ECHO", nullptr, &slen, data, &rlenMax, &rlen, data);
  EXPECT_EQ(rc, TARN_RC_SUCCESS);
  EXPECT_EQ(rlen, 8);
  EXPECT_EQ(std::string(data, 8), "question");
  // Only the first 8 of the 34 zeroed bytes are checked, which is where the server's name appears.
  EXPECT_EQ(std::string(csid, 8), "TARNSRV ");
}

TEST_F(RouterTest, ConnectingRequestsAnswerWithTheServersCodes) {
  TARNSID* session = NewSession(TARNSID::kConversation, 0);
  ASSERT_NE(session, nullptr);
  char csid[34] = "untouched";
  char sendertag[20];
  char initiator[8];
  const std::int32_t timeout = 0;
  std::int16_t rc = 0;
  // Nobody calls this expediter within its time-out of 0.
  Router().Csconr(session, &rc, csid, nullptr, &timeout, sendertag, "NOBODY", initiator);
  EXPECT_EQ(rc, -TARN_RC_TIMEOUT);
  EXPECT_STREQ(csid, "untouched");
  // An unknown distribution cannot be resumed.
  TARNSID* resumed = NewSession(TARNSID::kDistribution);
  char dsid[34];
  // All 34 bytes are 'X' with no terminator, an identifier that no distribution of this server
  // has.
  std::memset(dsid, 'X', sizeof dsid);
  Router().Dsrcns(resumed, &rc, dsid, nullptr, nullptr, nullptr);
  EXPECT_EQ(rc, -TARN_RC_NODISTR);
}

TEST_F(RouterTest, AfterADisconnectOldSessionsAreOfflineAndNewOnesConnectAgain) {
  Opened first = OpenEcho();
  ASSERT_EQ(first.rc, TARN_RC_SUCCESS);
  // With Keep Channel off, kUnlessKept closes the connection.
  Server().Disconnect(TARNSERV::DisconnectMode::kUnlessKept);  // Keep Channel is off in these settings
  EXPECT_FALSE(Server().IsConnected());
  // The session's conversation belonged to the old connection; the server no longer knows it.
  EXPECT_EQ(Send(first.session, "lost"), -TARN_RC_CL_LINK_OFFLINE);
  Opened second = OpenEcho();
  EXPECT_EQ(second.rc, TARN_RC_SUCCESS);
  // The first session was never removed, so the old and the new session are both counted.
  EXPECT_EQ(Server().CountSessions(), 2);
}

TEST_F(RouterTest, KeepChannelHoldsTheConnectionUnlessForced) {
  WriteSettings("Keep Channel=Y\n");
  ASSERT_EQ(OpenEcho().rc, TARN_RC_SUCCESS);
  EXPECT_EQ(Server().KeepChannel(), 1);
  Server().Disconnect(TARNSERV::DisconnectMode::kUnlessKept);
  EXPECT_TRUE(Server().IsConnected());
  Server().Disconnect(TARNSERV::DisconnectMode::kForce);
  EXPECT_FALSE(Server().IsConnected());
  // A forced disconnect on a connection that is already closed must return without harm.
  Server().Disconnect(TARNSERV::DisconnectMode::kForce);  // nothing left to close
}

// Sequence numbers are 8 zero-padded digits drawn from one counter shared by both kinds, so they
// run 0, 1, 2 across a conversation and two distributions; an unconnected session's identifier is
// "TempID_" plus its number.
TEST_F(RouterTest, SessionListsKeepKindsApartAndNumberSessionsInTurn) {
  TARNSID* conversation = NewSession(TARNSID::kConversation);
  TARNSID* distribution = NewSession(TARNSID::kDistribution);
  TARNSID* idle = NewSession(TARNSID::kDistribution);
  ASSERT_TRUE(conversation && distribution && idle);
  EXPECT_STREQ(conversation->SequenceNumber(), "00000000");
  EXPECT_STREQ(distribution->SequenceNumber(), "00000001");
  EXPECT_EQ(std::string(idle->Identifier(), 15), "TempID_00000002");
  EXPECT_EQ(Server().FindSession(conversation->Identifier(), TARNSID::kConversation), conversation);
  // FindSession matches the kind as well as the identifier, so the same identifier under the other
  // kind finds nothing.
  EXPECT_EQ(Server().FindSession(conversation->Identifier(), TARNSID::kDistribution), nullptr);
  EXPECT_EQ(Server().CountSessions(), 3);
  // RemoveIdleSessions runs under the router lock and drops only sessions whose in-use mark was
  // cleared, here the one idle distribution.
  Router().Lock();
  idle->ClearInUse();
  Server().RemoveIdleSessions();
  Router().Unlock();
  EXPECT_EQ(Server().CountSessions(), 2);
  EXPECT_EQ(Server().RemoveSession(distribution), 1);
  EXPECT_EQ(Server().CountSessions(), 1);
  // ResetSignIn sets the sequence counter back to 0.
  Router().ResetSignIn();
  EXPECT_EQ(Server().SequenceCounter(), 0);
}

TEST_F(RouterTest, SetupReadsTheServersSettingsOnlyWhileNotConnected) {
  WriteSettings("Receive Timeout=7\nConnect Timeout=3\n", "Failover=OTHER\n");
  ASSERT_EQ(OpenEcho().rc, TARN_RC_SUCCESS);
  EXPECT_EQ(Server().ReceiveTimeout(), 7);
  EXPECT_EQ(Server().ConnectTimeout(), 3);
  EXPECT_TRUE(Server().HasName("TARNSRV"));
  EXPECT_FALSE(Server().HasName("tarnsrv"));
  EXPECT_STREQ(Server().FailoverName(), "OTHER");
  WriteSettings("Receive Timeout=9\n");
  // While connected, Setup returns 1 and ignores the new settings, so the receive time-out stays 7
  // rather than 9.
  EXPECT_EQ(Server().Setup(), 1);
  EXPECT_EQ(Server().ReceiveTimeout(), 7);
  Router().Lock();
  // Under an unknown name and with the connection forced closed, Setup finds no settings and
  // returns 0.
  Server().SetName("UNKNOWN");
  Server().Disconnect(TARNSERV::DisconnectMode::kForce);
  EXPECT_EQ(Server().Setup(), 0);
  Router().Unlock();
}

// With Disable Log=Y and API Trace=Y, Select turns the API trace on; a failover to a server with
// no settings fails, and its message appears on standard error but never in the log.
TEST_F(RouterTest, SetupHandsOverTheLogFileAndTheApiTraceSwitch) {
  WriteSettingsFile("[GENERAL]\nDisable Log=Y\nAPI Trace=Y\n[SERVER TARNSRV]\nFailover=MISSING\n");
  ASSERT_EQ(Select("TARNSRV"), 1);
  EXPECT_TRUE(APITRACE::IsOn());
  APITRACE::Switch(false, nullptr);
  testing::internal::CaptureStderr();
  Router().Lock();
  EXPECT_EQ(Server().SwitchToFailover(), 0);
  Router().Unlock();
  const std::string stderrLines = testing::internal::GetCapturedStderr();
  EXPECT_NE(stderrLines.find("FAILOVER_B"), std::string::npos) << stderrLines;
  EXPECT_EQ(Log().find("FAILOVER"), std::string::npos);
}

TEST_F(RouterTest, SecurityDataSize) {
  // A size of 16 allocates the security data; a size of 0 returns 0, sets the length to 0 and
  // leaves no data pointer.
  EXPECT_EQ(Router().SetSecurityDataSize(16), 1);
  EXPECT_EQ(Router().SecurityLength(), 16);
  EXPECT_NE(Router().SecurityData(), nullptr);
  EXPECT_EQ(Router().SetSecurityDataSize(0), 0);
  EXPECT_EQ(Router().SecurityLength(), 0);
  EXPECT_EQ(Router().SecurityData(), nullptr);
}

}  // namespace
}  // namespace enginetest
