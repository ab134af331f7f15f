// Failover: a connection start that fails moves once to the server named by "Failover".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/engine_fixture.h"

namespace enginetest {
namespace {

// A loopback port on which nothing listens.
std::uint16_t ClosedPort() {
  // Binding to a loopback address with the port left at zero makes the system choose a free port;
  // getsockname reads that port back, and closing the socket leaves nothing listening on it.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

// Builds one server section; the Failover line is added only for a non-empty name, so
// Section("SECOND", p, "") gives just the name and the port.
std::string Section(const std::string& name, std::uint16_t port, const std::string& failover) {
  return "[SERVER " + name + "]\nPort=" + std::to_string(port) + "\n" +
         (failover.empty() ? "" : "Failover=" + failover + "\n");
}

class FailoverTest : public EngineTest {
 protected:
  void WriteServers(const std::string& sections) {
    // Unlike WriteSettings, only the given sections follow [GENERAL], so each test describes every
    // server itself.
    WriteSettingsFile("[GENERAL]\nDisable Log=N\nConnect Timeout=5\n" + sections);
  }
  std::int16_t Connect() {
    std::int16_t rc = 0;
    Router().Connect(&rc);
    return rc;
  }
  // Counts switch attempts in the log, including one whose failover has no settings.
  int Switches() const { return Occurrences(Log(), " FAILOVER "); }
};

TEST_F(FailoverTest, ARefusedServerSwitchesOnceToItsFailover) {
  // The open fails on the closed port, so it succeeds only after the switch to SECOND.
  WriteServers(Section("TARNSRV", ClosedPort(), "SECOND") + Section("SECOND", Port(), ""));
  Opened opened = OpenEcho();
  EXPECT_EQ(opened.rc, TARN_RC_SUCCESS);
  EXPECT_STREQ(Server().Name(), "SECOND");
  EXPECT_EQ(Switches(), 1) << Log();
  EXPECT_NE(Log().find("Trying to switch from server 'TARNSRV' to the failover server 'SECOND'"), std::string::npos);
  EXPECT_NE(Log().find("TCP004"), std::string::npos);
}

TEST_F(FailoverTest, TwoServersNamingEachOtherSwitchBackAndForth) {
  WriteServers(Section("TARNSRV", ClosedPort(), "SECOND") + Section("SECOND", ClosedPort(), "TARNSRV"));
  ASSERT_EQ(Select("TARNSRV"), 1);
  const std::int16_t rc = Connect();
  // A failed connect is expected to return a negative code from -700 to -799.
  EXPECT_GE(-rc, 700);
  EXPECT_LE(-rc, 799);
  EXPECT_STREQ(Server().Name(), "SECOND");
  EXPECT_EQ(Switches(), 1);
  // Each failed Connect switches only once: the second one starts from SECOND and ends back on
  // TARNSRV with the same code.
  EXPECT_EQ(Connect(), rc);
  EXPECT_STREQ(Server().Name(), "TARNSRV");
  EXPECT_EQ(Switches(), 2);
  EXPECT_FALSE(Server().IsConnected());
}

TEST_F(FailoverTest, AFailoverNamingTheServerItselfNeverSwitches) {
  // The failover name differs from the server's only in case, and no switch is expected.
  WriteServers(Section("TARNSRV", ClosedPort(), "tarnSrv"));
  ASSERT_EQ(Select("TARNSRV"), 1);
  EXPECT_LT(Connect(), 0);
  EXPECT_STREQ(Server().Name(), "TARNSRV");
  EXPECT_EQ(Switches(), 0);
}

TEST_F(FailoverTest, AnUnconfiguredFailoverKeepsTheServer) {
  const std::uint16_t closed = ClosedPort();
  WriteServers(Section("TARNSRV", closed, "MISSING"));
  ASSERT_EQ(Select("TARNSRV"), 1);
  EXPECT_LT(Connect(), 0);
  EXPECT_STREQ(Server().Name(), "TARNSRV");
  EXPECT_STREQ(Server().FailoverName(), "MISSING");
  EXPECT_EQ(Switches(), 1);
  EXPECT_NE(Log().find("FAILOVER_B <Couldn't find the settings for the failover server 'MISSING'>"),
            std::string::npos)
      << Log();
  // The server's own settings were read again: a server listening there now is reached.
  WriteServers(Section("TARNSRV", Port(), "MISSING"));
  // Selecting again reads the rewritten section, which now names the live port.
  ASSERT_EQ(Select("TARNSRV"), 1);
  EXPECT_EQ(Connect(), TARN_RC_SUCCESS);
}

}  // namespace
}  // namespace enginetest
