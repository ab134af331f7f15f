// The conversion end to end: the iniforge program run on CNF files in a scratch folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// Without a CNF item that changes it, the converter writes this GENERAL section. Each section
// starts with a blank line.
const std::string kGeneralDefaults =
    "\n[GENERAL]\nConnect Timeout = 20\nReceive Timeout = 10\nKeep Channel = Y\nDisable Log = Y\n"
    "Line Trace = N\nAPI Trace = N\nAPI Trace Data Limit = 48\n";

// Every key of the default SERVER section appears here at its default value. Keys with no value
// are written with nothing after "= ".
const std::string kServerDefaults =
    "\n[SERVER] ; If a value is not specified for a specific server, these settings will be used as default values\n"
    "Protocol = TCP/IP\nAddress = 127.0.0.1\nPort = 20001\nFailover = \nAuthentication Plugin = \n"
    "Authentication Parameters 1 = \nAuthentication Parameters 2 = \nUser Plugin = \nSSL Enable = N\n"
    "SSL Client Certificate = \nSSL Client Key = \nSSL CA Certificate = \nCode Page = 10\n";

// The TARNSRV section is the only named section whose header carries this trailing comment.
const std::string kTarnsrvHeader = "\n[SERVER TARNSRV] ; If \"consrv\" isn't used, this server will be used\n";

// Holds the exit status, or -1 when the process did not exit normally, together with everything
// iniforge wrote to stderr.
struct Outcome {
  int status;
  std::string errors;
};

struct IniforgeTest : ::testing::Test {
  // Runs iniforge with the arguments in the scratch folder. PATH leads nowhere, so that bare file
  // names are found in the current directory or not at all.
  Outcome Iniforge(const std::vector<std::string>& arguments) const {
    // The program path and each argument are single-quoted, so the shell passes each one as a
    // single word without expanding it.
    std::string command = "PATH=/nonexistent '" INIFORGE_PATH "'";
    for (const std::string& argument : arguments) command += " '" + argument + "'";
    // Stderr goes to a file in the current directory, and scratch.Read fetches it back by the same
    // bare name.
    command += " 2>stderr.txt";
    // std::system returns a wait status rather than the exit code. WIFEXITED and WEXITSTATUS
    // decode it, and a process killed by a signal yields -1.
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, scratch.Read("stderr.txt")};
  }
  // The folder is created first so that Write can place the file. A folder of "." puts the file
  // directly in the scratch folder.
  void WriteCnf(const std::string& folder, const std::string& name, const std::string& content) const {
    fs::create_directories(scratch.Path() / folder);
    scratch.Write(folder + "/" + name, content);
  }

  // Tests mix relative paths such as "ini" with scratch.Read of the same names, so they depend on
  // the current directory being this folder.
  ScratchDir scratch;
};

// A single NAME gives the full default sections plus a TARNSRV section. That section holds only
// Address and Port, because every other value equals the defaults.
TEST_F(IniforgeTest, OnlyNetapiGivesDefaultsAndTheServer) {
  WriteCnf("cnf", "NETAPI.CNF", "[NETAPI]\nNAME=\"TARNSRV\"\nIP_ADDR=\"10.1.2.3\"\nIP_PORT=\"20002\"\n");
  fs::create_directory("ini");
  const Outcome run = Iniforge({"cnf", "ini"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(scratch.Read("ini/tarncl.ini"),
            kGeneralDefaults + kServerDefaults + kTarnsrvHeader + "Address = 10.1.2.3\nPort = 20002\n");
}

// CNF files know no name check: an item that looks like one is skipped like any unknown item, and the
// converted file leaves the key to its default.
TEST_F(IniforgeTest, ANameCheckItemIsNotConverted) {
  // SSL_VERIFY_NAME appears both before and after NAME. The expected output matches the previous
  // test exactly, so neither occurrence has any effect.
  WriteCnf("cnf", "NETAPI.CNF", "[NETAPI]\nSSL_VERIFY_NAME=\"Y\"\nNAME=\"TARNSRV\"\nIP_ADDR=\"10.1.2.3\"\n"
                                "SSL_VERIFY_NAME=\"Y\"\nIP_PORT=\"20002\"\n");
  fs::create_directory("ini");
  const Outcome run = Iniforge({"cnf", "ini"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(scratch.Read("ini/tarncl.ini"),
            kGeneralDefaults + kServerDefaults + kTarnsrvHeader + "Address = 10.1.2.3\nPort = 20002\n");
}

// A server repeating the unnamed groups' values writes only Address and Port; a long name is cut
// to 8 characters in its section; TARNSRV is recognised in any letter case.
TEST_F(IniforgeTest, NamedServersWriteOnlyWhatDiffersFromTheDefaults) {
  // AUTH_PLUGIN before any NAME lands in [SERVER] as the default. Its repetition under SAME equals
  // that default and is not written, whereas user.so under LONGSERVERNAME is.
  WriteCnf(".", "TARN.CNF", "[TARN]\nAUTH_PLUGIN=\"auth.so\"\nNAME=\"SAME\"\nAUTH_PLUGIN=\"auth.so\"\n"
                            "NAME=\"LONGSERVERNAME\"\nUSER_PLUGIN=\"user.so\"\n");
  // Items before the first NAME set the [SERVER] values, so Address becomes h0 and SSL Enable
  // becomes Y. "Yes" under SAME reduces to Y and matches the default; "n" is written unchanged.
  // The lower-case "tcp/ip" is written, so value comparison is case-sensitive.
  WriteCnf(".", "NETAPI.CNF", "[NETAPI]\nPROTOCOL=\"TCP/IP\"\nIP_ADDR=\"h0\"\nSSL_ENABLE=\"Y\"\n"
                              "NAME=\"SAME\"\nPROTOCOL=\"TCP/IP\"\nSSL_ENABLE=\"Yes\"\n"
                              "NAME=\"LONGSERVERNAME\"\nSSL_ENABLE=\"n\"\nFAILOVER=\"SAME\"\n"
                              "NAME=\"tarnSrv\"\nPROTOCOL=\"tcp/ip\"\nIP_PORT=\"7\"\n");
  // CLSINFO.CNF contributes through its [TARN] section, adding AUTH_PARAM2 to the server named
  // tarnSrv there.
  WriteCnf(".", "CLSINFO.CNF", "[TARN]\nNAME=\"tarnSrv\"\nAUTH_PARAM2=\"p2\"\n");
  // With no arguments, iniforge reads the CNF files from the current directory and writes
  // tarncl.ini there.
  const Outcome run = Iniforge({});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(scratch.Read("tarncl.ini"),
            kGeneralDefaults +
                "\n[SERVER] ; If a value is not specified for a specific server, these settings will be used as default values\n"
                "Protocol = TCP/IP\nAddress = h0\nPort = 20001\nFailover = \nAuthentication Plugin = auth.so\n"
                "Authentication Parameters 1 = \nAuthentication Parameters 2 = \nUser Plugin = \nSSL Enable = Y\n"
                "SSL Client Certificate = \nSSL Client Key = \nSSL CA Certificate = \nCode Page = 10\n"
                "\n[SERVER SAME]\nAddress = h0\nPort = 20001\n"
                "\n[SERVER LONGSERV]\nAddress = h0\nPort = 20001\nFailover = SAME\nUser Plugin = user.so\nSSL Enable = n\n"
                "\n[SERVER tarnSrv] ; If \"consrv\" isn't used, this server will be used\n"
                "Protocol = tcp/ip\nAddress = h0\nPort = 7\nAuthentication Parameters 2 = p2\n");
}

// Each case lists items for TARN.CNF and the first four GENERAL lines they must produce. "Close"
// and "c" give Y, while "No", "x" and "no" keep their first character as written. 99999999999 is
// clamped to 2147483647 and "abc" reads as 0.
TEST_F(IniforgeTest, GeneralValuesAndKeepChannel) {
  const struct {
    std::string items;
    std::string general;
  } cases[] = {
      {"KEEP_CHANNEL=\"Close\"", "Connect Timeout = 20\nReceive Timeout = 10\nKeep Channel = Y\nDisable Log = Y\n"},
      {"KEEP_CHANNEL=\"c\"", "Connect Timeout = 20\nReceive Timeout = 10\nKeep Channel = Y\nDisable Log = Y\n"},
      {"KEEP_CHANNEL=\"No\"", "Connect Timeout = 20\nReceive Timeout = 10\nKeep Channel = N\nDisable Log = Y\n"},
      {"KEEP_CHANNEL=\"x\" DISABLE_LOG=\"no\"", "Connect Timeout = 20\nReceive Timeout = 10\nKeep Channel = x\nDisable Log = n\n"},
      // An empty value has no first character: the default stays.
      {"KEEP_CHANNEL=\"\" DISABLE_LOG=\"\"", "Connect Timeout = 20\nReceive Timeout = 10\nKeep Channel = Y\nDisable Log = Y\n"},
      {"DCON_TIMEOUT=\"45\" DRCV_TIMEOUT=\"-1\"", "Connect Timeout = 45\nReceive Timeout = -1\nKeep Channel = Y\nDisable Log = Y\n"},
      {"DCON_TIMEOUT=\"99999999999\" DRCV_TIMEOUT=\"abc\"", "Connect Timeout = 2147483647\nReceive Timeout = 0\nKeep Channel = Y\nDisable Log = Y\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.items);
    // Each case overwrites the same TARN.CNF. With only the CNF folder given, the ini file lands
    // in the current directory and is replaced on each run.
    WriteCnf("cnf", "TARN.CNF", "[TARN]\n" + c.items + "\n");
    ASSERT_EQ(Iniforge({"cnf"}).status, 0);
    const std::string ini = scratch.Read("tarncl.ini");
    // The comparison stops at "Line Trace", so only the four lines the cases vary are checked.
    EXPECT_EQ(ini.substr(0, ini.find("Line Trace")), "\n[GENERAL]\n" + c.general);
    EXPECT_EQ(ini.substr(ini.find("\n[SERVER]")), kServerDefaults);  // without NETAPI.CNF no named server
  }
}

// Neither a folder holding only a file without its product section nor a run with no arguments
// produces an ini file. Both still exit 0.
TEST_F(IniforgeTest, NoCnfFileWritesNothing) {
  fs::create_directory("cnf");
  scratch.Write("cnf/TARN.CNF", "[OTHER]\nA=\"1\"\n");  // a file without its product counts as none
  EXPECT_EQ(Iniforge({"cnf", "."}).status, 0);
  EXPECT_EQ(Iniforge({}).status, 0);
  EXPECT_FALSE(fs::exists("tarncl.ini"));
}

// The ini folder is not created on demand. iniforge exits 5 with this message and leaves no folder
// behind.
TEST_F(IniforgeTest, MissingIniDirectoryFailsWithStatus5) {
  WriteCnf("cnf", "NETAPI.CNF", "[NETAPI]\nIP_ADDR=\"h\"\n");
  const Outcome run = Iniforge({"cnf", "missing"});
  EXPECT_EQ(run.status, 5);
  EXPECT_NE(run.errors.find("Couldn't create the ini-file: tarncl.ini\n"), std::string::npos) << run.errors;
  EXPECT_FALSE(fs::exists("missing"));
}

TEST_F(IniforgeTest, TrailingSlashesAreDropped) {
  WriteCnf("cnf", "NETAPI.CNF", "[NETAPI]\nNAME=\"TARNSRV\"\nIP_ADDR=\"h\"\n");
  fs::create_directory("ini");
  ASSERT_EQ(Iniforge({"cnf", "ini"}).status, 0);
  const std::string plain = scratch.Read("ini/tarncl.ini");
  fs::remove("ini/tarncl.ini");
  // The second run uses the same folders with trailing slashes added, and its output must match
  // the first run's byte for byte.
  ASSERT_EQ(Iniforge({"cnf///", "ini//"}).status, 0);
  EXPECT_EQ(scratch.Read("ini/tarncl.ini"), plain);

  // A directory of slashes alone means none: the bare names in the current directory.
  WriteCnf(".", "NETAPI.CNF", "[NETAPI]\nNAME=\"TARNSRV\"\nIP_ADDR=\"here\"\n");
  // "//" and "/" both reduce to no folder, so the CNF read and the ini write both use the current
  // directory.
  ASSERT_EQ(Iniforge({"//", "/"}).status, 0);
  EXPECT_NE(scratch.Read("tarncl.ini").find("Address = here\n"), std::string::npos);
}

// With only the examples folder given, the result lands in the current directory. This pins the
// exact text that the settings-file comparison test relies on.
TEST_F(IniforgeTest, ExampleFilesConvert) {
  ASSERT_EQ(Iniforge({CNF_EXAMPLES_DIR}).status, 0);
  EXPECT_EQ(scratch.Read("tarncl.ini"),
            "\n[GENERAL]\nConnect Timeout = 30\nReceive Timeout = 60\nKeep Channel = Y\nDisable Log = N\n"
            "Line Trace = N\nAPI Trace = N\nAPI Trace Data Limit = 48\n"
            "\n[SERVER] ; If a value is not specified for a specific server, these settings will be used as default values\n"
            "Protocol = TCP/IP\nAddress = 127.0.0.1\nPort = 20001\nFailover = \nAuthentication Plugin = libtarnauth.so\n"
            "Authentication Parameters 1 = realm=CORP\nAuthentication Parameters 2 = \nUser Plugin = \nSSL Enable = N\n"
            "SSL Client Certificate = \nSSL Client Key = \nSSL CA Certificate = \nCode Page = 10\n" +
                kTarnsrvHeader +
                "Address = tarn1.corp.example\nPort = 20001\nFailover = BACKUP\n"
                "Authentication Parameters 2 = ou=workstations,o=corp\nUser Plugin = libtarnuser.so\nSSL Enable = Y\n"
                "SSL Client Certificate = /etc/tarn/ssl/client.pem\nSSL Client Key = /etc/tarn/ssl/client.key\n"
                "SSL CA Certificate = /etc/tarn/ssl/corp-ca.pem\n"
                "\n[SERVER BACKUP]\nAddress = tarn2.corp.example\nPort = 20002\n"
                "Authentication Parameters 1 = realm=CORP-DR\nAuthentication Parameters 2 = ou=workstations-dr,o=corp\n");
}

}  // namespace
