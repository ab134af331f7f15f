// Settings values a connection cannot use (a port outside 1 to 65535, a time-out that is not a
// whole number) refuse the connect with -779 and a log line naming the server, the key and the
// value, instead of connecting somewhere the user never asked for.
#include <string>

#include "api/verbs_fixture.h"

namespace verbtest {
namespace {

class SettingsValueTest : public VerbTest {
 protected:
  static std::int16_t Consrv() {
    std::int16_t rc = 0;
    consrv(&rc, "TARNSRV");
    return rc;
  }
};

TEST_F(SettingsValueTest, UnusableValuesRefuseTheConnectAndNameServerKeyAndValue) {
  struct Case {
    const char* general;
    const char* server;
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"", "Port=abc\n", "Port", "abc"},
      {"", "Port=99999\n", "Port", "99999"},
      {"", "Port=0\n", "Port", "0"},
      {"", "Port=-1\n", "Port", "-1"},
      {"", "Port=80x\n", "Port", "80x"},
      {"Connect Timeout=abc\n", "", "Connect Timeout", "abc"},
      {"Receive Timeout=10s\n", "", "Receive Timeout", "10s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.general) + c.server);
    WriteSettings(c.general, c.server);
    testing::internal::CaptureStderr();
    const std::int16_t explicitRc = Consrv();
    const std::int16_t implicitRc = OpenEcho().rc;
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(explicitRc, -TARN_RC_CL_CONFIGVALUE);
    EXPECT_EQ(implicitRc, -TARN_RC_CL_CONFIGVALUE);
    const std::size_t start = log.find("TARNSERV BADVALUE");
    ASSERT_NE(start, std::string::npos) << log;
    const std::string line = log.substr(start, log.find('\n', start) - start);
    EXPECT_NE(line.find(std::string("(") + c.value + ") of the key (" + c.key + ")"), std::string::npos) << log;
    EXPECT_NE(line.find("'TARNSRV'"), std::string::npos) << log;
  }
  WriteSettings();
  EXPECT_EQ(Consrv(), TARN_RC_SUCCESS);
  const Opened echo = OpenEcho();
  EXPECT_EQ(echo.rc, TARN_RC_SUCCESS);
  EXPECT_EQ(Release(echo.Id()), TARN_RC_SUCCESS);
}

// A user who asked for the log file finds the refusal there.
TEST_F(SettingsValueTest, RefusalGoesToTheLogFileTheSettingsAskFor) {
  WriteSettings("Disable Log=N\n", "Port=99999\n");
  EXPECT_EQ(Consrv(), -TARN_RC_CL_CONFIGVALUE);
  EXPECT_NE(scratch_.Read("tarncl.log").find("(99999) of the key (Port)"), std::string::npos);
}

// A settings file the policy names but that is not there: the -719 comes with the path that was
// tried, and a missing user hive with the path of its file. Without settings the log keeps its
// own file, tarncl.log.
TEST_F(SettingsValueTest, MissingSettingsFileAndHiveAreNamed) {
  const std::string missing = scratch_.File("nowhere/tarncl.ini");
  scratch_.Write("machine.reg", "[Software\\Zentu\\TARN Client]\n\"Settings file\"=\"" + missing + "\"\n");
  EXPECT_EQ(Consrv(), -TARN_RC_CL_SERVER);
  const std::string log = scratch_.Read("tarncl.log");
  EXPECT_NE(log.find("NOINIFILE  <Couldn't open the settings file (" + missing + ")"), std::string::npos) << log;
  EXPECT_NE(log.find("NOHIVEFILE <The registry file of HKEY_CURRENT_USER (" + scratch_.File("user.reg") + ")"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace verbtest
