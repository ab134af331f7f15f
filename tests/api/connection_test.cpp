// When the library connects and disconnects: the implicit connection and "Keep Channel", consrv
// and discsrv, a connecting verb failing with a client or link code, and the sign-in data.
//
// Whether a connection was kept shows in the next START: the server is told to refuse it, so a
// connecting verb fails only when the library had to connect again.
#include "api/verbs_fixture.h"

namespace verbtest {
namespace {

constexpr std::int16_t kRefused = -TARN_RC_AUTH_REJECT;

class ConnectionTest : public VerbTest {
 protected:
  void RefuseNextStart() { Script().StartReply('E', kRefused); }
  bool StartRefusalPending() { return Script().Pending() == 1; }
  static std::int16_t Consrv(const char* name) {
    std::int16_t rc = 0;
    consrv(&rc, name);
    return rc;
  }
  static std::int16_t Discsrv() {
    std::int16_t rc = 0;
    discsrv(&rc, nullptr);
    return rc;
  }
};

TEST_F(ConnectionTest, ImplicitConnectionEndsWithTheLastSession) {
  const Opened first = OpenEcho();
  const Opened second = OpenEcho();
  ASSERT_EQ(first.rc, TARN_RC_SUCCESS);
  ASSERT_EQ(second.rc, TARN_RC_SUCCESS);
  EXPECT_EQ(Release(first.Id()), TARN_RC_SUCCESS);
  RefuseNextStart();
  EXPECT_EQ(Send(second.Id(), "still connected"), TARN_RC_SUCCESS);
  EXPECT_TRUE(StartRefusalPending());
  EXPECT_EQ(Release(second.Id()), TARN_RC_SUCCESS);
  EXPECT_EQ(OpenEcho().rc, kRefused);
  EXPECT_FALSE(StartRefusalPending());
}

TEST_F(ConnectionTest, KeepChannelHoldsTheImplicitConnectionAfterTheLastSession) {
  WriteSettings("Keep Channel=Y\n");
  const Opened only = OpenEcho();
  ASSERT_EQ(only.rc, TARN_RC_SUCCESS);
  EXPECT_EQ(Release(only.Id()), TARN_RC_SUCCESS);
  RefuseNextStart();
  EXPECT_EQ(OpenEcho().rc, TARN_RC_SUCCESS);
  EXPECT_TRUE(StartRefusalPending());
}

TEST_F(ConnectionTest, ConsrvRefusesNamesThatSelectNoServerAndStaysImplicit) {
  EXPECT_EQ(Consrv("NOSUCH"), -TARN_RC_CL_SERVER);
  EXPECT_EQ(Consrv("TARNSRV12"), -TARN_RC_CL_SERVER);  // 9 characters
  // No server was selected, so the library is still in implicit mode and connects by itself.
  const Opened echo = OpenEcho();
  EXPECT_EQ(echo.rc, TARN_RC_SUCCESS);
}

TEST_F(ConnectionTest, AfterDiscsrvConnectingVerbsFailUntilConsrv) {
  EXPECT_EQ(Discsrv(), TARN_RC_SUCCESS);  // nothing to disconnect
  EXPECT_EQ(Consrv(" blank-led selects TARNSRV"), TARN_RC_SUCCESS);
  const Opened kept = OpenEcho();
  ASSERT_EQ(kept.rc, TARN_RC_SUCCESS);
  // Explicit mode: the last release keeps the connection.
  EXPECT_EQ(Release(kept.Id()), TARN_RC_SUCCESS);
  RefuseNextStart();
  const Opened left = OpenEcho();
  ASSERT_EQ(left.rc, TARN_RC_SUCCESS);
  EXPECT_TRUE(StartRefusalPending());
  Script().Clear();

  EXPECT_EQ(Discsrv(), TARN_RC_SUCCESS);
  EXPECT_EQ(OpenEcho().rc, -TARN_RC_CL_NONET_AVAIL);
  EXPECT_EQ(OpenEcho().rc, -TARN_RC_CL_NONET_AVAIL);
  EXPECT_EQ(Send(left.Id(), "x"), -TARN_RC_CL_LINK_OFFLINE);  // listed, but its connection is gone
  EXPECT_EQ(Discsrv(), TARN_RC_SUCCESS);

  EXPECT_EQ(Consrv(""), TARN_RC_SUCCESS);
  EXPECT_EQ(Send(left.Id(), "x"), -TARN_RC_SESSION);  // consrv cleared what the lost connection left
  EXPECT_EQ(OpenEcho().rc, TARN_RC_SUCCESS);
}

// A server code (here the time-out of a call that nobody answers) keeps the connection; a client
// code (here the library's own time-out for a reply that never comes, found at the end of the
// reader's receive slice) drops it, whatever other sessions are open.
TEST_F(ConnectionTest, ConnectingVerbFailingWithAClientCodeDropsTheConnectionOfEveryone) {
  WriteSettings("Receive Timeout=1\n");
  const Opened open = OpenEcho();
  ASSERT_EQ(open.rc, TARN_RC_SUCCESS);
  EXPECT_EQ(Call("NOBODY", 0).rc, -TARN_RC_TIMEOUT);
  EXPECT_EQ(Send(open.Id(), "a server code keeps the connection"), TARN_RC_SUCCESS);
  Script().OnKind("CSCONS", tarnserver::Fault::Silence);
  EXPECT_EQ(Call("ECHO", 0).rc, -TARN_RC_CL_TIMEOUT);
  EXPECT_EQ(Send(open.Id(), "gone"), -TARN_RC_CL_LINK_OFFLINE);
  EXPECT_EQ(Release(open.Id()), -TARN_RC_CL_LINK_OFFLINE);
  EXPECT_EQ(OpenEcho().rc, TARN_RC_SUCCESS);  // the next connecting verb connects again
}

TEST_F(ConnectionTest, SignInDataReachesTheStartUntilDiscsrvForgetsIt) {
  tarnserver::ServerOptions options = Options();
  options.expectAuthToken = "abc";
  StartServer(options);
  WriteSettings();
  EXPECT_EQ(OpenEcho().rc, kRefused);

  const char token[] = "TOKEN=abc";
  const std::int32_t seclen = sizeof token - 1;
  std::int16_t rc = 0;
  tarnsi(&rc, "a user id longer than twenty-four characters", "password", &seclen, token);
  EXPECT_EQ(rc, TARN_RC_SUCCESS);
  EXPECT_EQ(Consrv(nullptr), TARN_RC_SUCCESS);
  EXPECT_EQ(Discsrv(), TARN_RC_SUCCESS);
  EXPECT_EQ(Consrv(nullptr), kRefused);

  // A negative length keeps no security data; null texts store empty ones.
  const std::int32_t negative = -5;
  tarnsi(&rc, nullptr, nullptr, &negative, token);
  EXPECT_EQ(rc, TARN_RC_SUCCESS);
  EXPECT_EQ(Consrv(nullptr), kRefused);
}

}  // namespace
}  // namespace verbtest
