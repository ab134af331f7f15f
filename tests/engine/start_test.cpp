// The connection start: the START reply's limit and refusals, and the authentication plug-in.
#include <cstring>

#include "engine/engine_fixture.h"

namespace enginetest {
namespace {

using StartTest = EngineTest;

// Runs Connect on the router and returns the code it wrote into rc, which starts at 0.
std::int16_t Connect(TARNROT& router) {
  std::int16_t rc = 0;
  router.Connect(&rc);
  return rc;
}

// The scripted START reply carries a limit of 30000. A session made before connecting keeps its
// 20000-byte buffer, and only sessions made afterwards get 30000.
TEST_F(StartTest, MessageLimitComesFromTheReplyAndSizesNewSessions) {
  Script().StartReply('3', 1, 30000);
  TARNSID* before = NewSession(TARNSID::kDistribution, 1, true);
  ASSERT_EQ(Connect(Router()), TARN_RC_SUCCESS);
  EXPECT_EQ(Server().MessageLimit(), 30000);
  EXPECT_EQ(Server().SecondSize(), 30000);
  EXPECT_EQ(before->BufferSize(), 20000);
  TARNSID* after = NewSession(TARNSID::kDistribution, 1, true);
  EXPECT_EQ(after->BufferSize(), 30000);
  // A sending area never reaches past its own buffer, whatever the limit.
  char dsid[34];
  const std::int32_t timeout = 5;
  std::int16_t rc = 0;
  for (TARNSID* session : {before, after}) {
    // Dscons against "NOBODY" with a time-out of 5 succeeds for both sessions; the sending area
    // starts at 99 and ends at each session's own buffer size, 20000 or 30000.
    Router().Dscons(session, &rc, dsid, nullptr, &timeout, nullptr, "NOBODY", nullptr, nullptr, nullptr);
    ASSERT_EQ(rc, TARN_RC_SUCCESS);
    EXPECT_EQ(session->ChunkStart(), 99);
    EXPECT_EQ(session->ChunkEnd(), session->BufferSize());
  }
}

// Each case scripts one faulty START reply. The open must fail with that case's code, leave the
// connection closed and leave no session behind.
TEST_F(StartTest, RefusedOrMalformedRepliesCloseTheConnection) {
  const struct {
    const char* name;
    tarnserver::FaultStep step;
    std::int16_t rc;
  } cases[] = {
      {"a refusing code", {tarnserver::Fault::StartReply, 0, "START", 1, '3', TARN_RC_TARN_SHUT}, -TARN_RC_TARN_SHUT},
      {"a negative code", {tarnserver::Fault::StartReply, 0, "START", 1, '3', -TARN_RC_MAX_SESSIONS},
       -TARN_RC_MAX_SESSIONS},
      {"the error form", {tarnserver::Fault::StartReply, 0, "START", 1, 'E', -TARN_RC_TRERR}, -TARN_RC_TRERR},
      {"an unknown flag", {tarnserver::Fault::StartReply, 0, "START", 1, '7', 1}, -TARN_RC_WRONG_VER},
      {"too short", {tarnserver::Fault::TooShort, 0, "START"}, -TARN_RC_PROTERR},
      {"a limit below the smallest", {tarnserver::Fault::StartReply, 0, "START", 1, '3', 1, 100}, -TARN_RC_PROTERR},
      {"the connection closed", {tarnserver::Fault::CloseBeforeReply, 0, "START"}, -TARN_RC_CL_RLSE_SESS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Script().Add(c.step);
    Opened opened = OpenEcho();
    EXPECT_EQ(opened.rc, c.rc);
    EXPECT_FALSE(Server().IsConnected());
    EXPECT_EQ(Server().CountSessions(), 0);
  }
  // A final clean open succeeds, so none of the faults carried over into later connections.
  EXPECT_EQ(OpenEcho().rc, TARN_RC_SUCCESS);
}

// The example plug-in appends "TOKEN=<parameter 1>" to the security data and checks the server's
// answer against "expect=" in parameter 2; the server here takes only the token "secret" and
// answers "OK".
class AuthenticationTest : public EngineTest {
 protected:
  // Starts the server so that it demands the token "secret" and answers "OK".
  void SetUp() override {
    tarnserver::ServerOptions options = Options();
    options.expectAuthToken = "secret";
    options.answerAuth = "OK";
    StartServer(options);
  }
  void WritePluginSettings(const std::string& plugin, const std::string& token, const std::string& controls) {
    // The plug-in path and its two parameters go into the second settings text.
    WriteSettings("", "Authentication Plugin=" + plugin + "\nAuthentication Parameters 1=" + token +
                          "\nAuthentication Parameters 2=" + controls + "\n");
  }
};

TEST_F(AuthenticationTest, PluginResultsDecideTheConnection) {
  const struct {
    const char* name;
    const char* plugin;
    const char* token;
    const char* controls;
    std::int16_t rc;
    const char* logged;
  } cases[] = {
      {"token and answer accepted", AUTH_PLUGIN_PATH, "secret", "expect=OK", TARN_RC_SUCCESS, nullptr},
      {"no answer expected", AUTH_PLUGIN_PATH, "secret", "", TARN_RC_SUCCESS, nullptr},
      {"the server refuses the token", AUTH_PLUGIN_PATH, "guess", "", -TARN_RC_AUTH_REJECT, nullptr},
      {"the plug-in rejects the answer", AUTH_PLUGIN_PATH, "secret", "expect=YES", -TARN_RC_AUTH_REJECT,
       "(ConRsp): rc = -4, msg = 'unexpected reply'"},
      {"the plug-in fails on the answer", AUTH_PLUGIN_PATH, "secret", "fail=conrsp", -TARN_RC_AUTH_ERROR,
       "(ConRsp): rc = 0, msg = 'conrsp refused'"},
      {"Con fails", AUTH_PLUGIN_PATH, "secret", "fail=con", -TARN_RC_AUTH_ERROR, "(Con): rc = 0"},
      {"Init fails", AUTH_PLUGIN_PATH, "secret", "fail=init", -TARN_RC_AUTH_ERROR, "(Init): rc = 0"},
      {"no such library", "/nonexistent/libnothing.so", "secret", "", -TARN_RC_AUTH_ERROR, "(Init): rc = -1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new router for each case, since Init runs only once per server object and every case must
    // pass through it again.
    DestroyRouter();
    WritePluginSettings(c.plugin, c.token, c.controls);
    Opened opened = OpenEcho();
    EXPECT_EQ(opened.rc, c.rc);
    // Only a successful open may leave the connection up.
    EXPECT_EQ(Server().IsConnected(), c.rc == TARN_RC_SUCCESS);
    // The logged text names the plug-in step that failed and its rc; a missing library shows up as
    // Init with rc -1.
    if (c.logged != nullptr) {
      EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
    }
  }
}

TEST_F(AuthenticationTest, ConAddsItsTokenToTheSignInSecurityData) {
  // Without the plug-in the server misses the token.
  WriteSettings();
  // Without the plug-in the token never reaches the server, which refuses the connection.
  EXPECT_EQ(OpenEcho().rc, -TARN_RC_AUTH_REJECT);
  DestroyRouter();
  WritePluginSettings(AUTH_PLUGIN_PATH, "secret", "");
  ASSERT_EQ(Router().SetSecurityDataSize(9), 1);
  // The caller's own 9 bytes stay in place, and the plug-in appends its token after them, so the
  // server still finds "secret".
  std::memcpy(Router().SecurityData(), "user=anna", 9);
  EXPECT_EQ(OpenEcho().rc, TARN_RC_SUCCESS);
}

TEST_F(AuthenticationTest, TheUserPluginsSecurityDataTravelsInStart) {
  setenv("TARN_EXAMPLE_USER_PLUGIN", "replace=TOKEN=secret", 1);
  WriteSettings("", std::string("User Plugin=") + USER_PLUGIN_PATH + "\n");
  TARNSID* session = NewSession(TARNSID::kConversation);
  ASSERT_NE(session, nullptr);
  Router().Lock();
  // StartUserSession runs the user plug-in under the router lock, and the environment variable
  // makes it replace the whole security data with "TOKEN=secret".
  EXPECT_EQ(Router().StartUserSession(), TARN_RC_SUCCESS);
  Router().Unlock();
  unsetenv("TARN_EXAMPLE_USER_PLUGIN");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Router().SecurityData()),
                        static_cast<std::size_t>(Router().SecurityLength())),
            "TOKEN=secret");
  char csid[34];
  const std::int32_t timeout = 5;
  std::int16_t rc = 0;
  // The replaced data carries the accepted token, so the conversation opens.
  Router().Cscons(session, &rc, csid, nullptr, &timeout, nullptr, "ECHO", nullptr);
  EXPECT_EQ(rc, TARN_RC_SUCCESS);
}

TEST_F(AuthenticationTest, InitRunsOncePerServerObject) {
  WritePluginSettings(AUTH_PLUGIN_PATH, "secret", "note=init");
  ASSERT_EQ(OpenEcho().rc, TARN_RC_SUCCESS);
  // A forced disconnect and a reopen on the same router leave the single Init note unchanged;
  // destroying the router creates a new server object and runs Init a second time.
  Server().Disconnect(TARNSERV::DisconnectMode::kForce);
  ASSERT_EQ(OpenEcho().rc, TARN_RC_SUCCESS);
  EXPECT_EQ(Occurrences(Log(), "init noted"), 1) << Log();
  DestroyRouter();
  ASSERT_EQ(OpenEcho().rc, TARN_RC_SUCCESS);
  EXPECT_EQ(Occurrences(Log(), "init noted"), 2) << Log();
}

}  // namespace
}  // namespace enginetest
