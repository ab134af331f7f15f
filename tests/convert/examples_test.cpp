// The sample settings file and the sample CNF set describe the same site: converting the CNF set
// must give a settings file that reads to the same values, server by server.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/platform/registry.h"
#include "config/trnclini.h"
#include "convert/convert.h"
#include "support/scratch_dir.h"

namespace {

struct Settings {
  TRNCLINI::GeneralRecord general;
  TRNCLINI::ServerRecord server;
};

// Points the machine policy at `file` and reads it for `serverName`.
Settings ReadSettings(const std::string& file, const char* serverName) {
  // The settings file is named under the machine hive's policy key. The checks are EXPECT_, not
  // ASSERT_, so a failed create or write is recorded and the read still goes ahead.
  RegKey key;
  EXPECT_EQ(key.Create(RegHive::kMachine, TRNCLINI::kPolicyKey), RegStatus::kSuccess);
  EXPECT_EQ(key.SetString("Settings file", file.c_str()), RegStatus::kSuccess);
  key.Close();
  // The user hive's policy key is only created and closed; nothing is written under it.
  EXPECT_EQ(key.Create(RegHive::kUser, TRNCLINI::kPolicyKey), RegStatus::kSuccess);
  key.Close();
  // The object comes from New with this source location and is released by Destroy below, so the
  // records must be copied out before that call.
  TRNCLINI* settings = TRNCLINI::New(__FILE__, __LINE__);
  // Read is expected to return 1. A null serverName is passed through unchanged and shown as
  // "(none)" in the failure message.
  EXPECT_EQ(settings->Read(serverName), 1) << file << " " << (serverName ? serverName : "(none)");
  Settings copy{settings->General(), settings->Server()};
  settings->Destroy();
  return copy;
}

void ExpectSameGeneral(const TRNCLINI::GeneralRecord& a, const TRNCLINI::GeneralRecord& b) {
  EXPECT_EQ(a.connectTimeout, b.connectTimeout);
  EXPECT_EQ(a.receiveTimeout, b.receiveTimeout);
  EXPECT_EQ(a.apiTraceDataLimit, b.apiTraceDataLimit);
  EXPECT_EQ(a.apiTraceDataLimitInForce, b.apiTraceDataLimitInForce);
  EXPECT_EQ(a.keepChannel, b.keepChannel);
  EXPECT_EQ(a.disableLog, b.disableLog);
  EXPECT_EQ(a.apiTrace, b.apiTrace);
  EXPECT_EQ(a.lineTrace, b.lineTrace);
}

void ExpectSameServer(const TRNCLINI::ServerRecord& a, const TRNCLINI::ServerRecord& b) {
  EXPECT_STREQ(a.protocol, b.protocol);
  EXPECT_STREQ(a.address, b.address);
  EXPECT_STREQ(a.failover, b.failover);
  EXPECT_STREQ(a.authenticationPlugin, b.authenticationPlugin);
  EXPECT_STREQ(a.authenticationParameters1, b.authenticationParameters1);
  EXPECT_STREQ(a.authenticationParameters2, b.authenticationParameters2);
  EXPECT_STREQ(a.userPlugin, b.userPlugin);
  EXPECT_STREQ(a.sslClientCertificate, b.sslClientCertificate);
  EXPECT_STREQ(a.sslClientKey, b.sslClientKey);
  EXPECT_STREQ(a.sslCaCertificate, b.sslCaCertificate);
  EXPECT_EQ(a.port, b.port);
  EXPECT_EQ(a.codePage, b.codePage);
  EXPECT_EQ(a.sslEnable, b.sslEnable);
  EXPECT_EQ(a.sslVerifyName, b.sslVerifyName);
}

// Converts the example CNF set into the scratch folder, then reads the converted file and the
// sample for the same servers and compares the records field by field.
TEST(ExampleSettings, ConvertedCnfSetReadsLikeTheSampleSettingsFile) {
  ScratchDir scratch;
  // The arguments are laid out like main's argv: program name, CNF folder, output folder. "." puts
  // tarncl.ini in the current directory, where scratch.File finds it.
  const char* arguments[] = {"iniforge", CNF_EXAMPLES_DIR, "."};
  ASSERT_EQ(ConvertCnfToIni(3, arguments), 0);
  const std::string converted = scratch.File("tarncl.ini");
  // The sample path is made absolute because the current directory is the scratch folder while the
  // sample lives elsewhere.
  const std::string sample = std::filesystem::absolute(INI_EXAMPLE_FILE).string();

  // The cast makes the braced list deduce std::initializer_list<const char*>. A bare nullptr
  // beside string literals would not deduce. The null entry reads with no server named.
  for (const char* server : {static_cast<const char*>(nullptr), "TARNSRV", "BACKUP"}) {
    SCOPED_TRACE(server != nullptr ? server : "(no server)");
    const Settings expected = ReadSettings(sample, server);
    const Settings actual = ReadSettings(converted, server);
    // Converted values come first and sample values second, so failure messages show the sample as
    // the expected side.
    ExpectSameGeneral(actual.general, expected.general);
    ExpectSameServer(actual.server, expected.server);
  }
  // The sample is not merely the defaults: it names the failover and turns TLS on.
  const Settings main = ReadSettings(sample, "TARNSRV");
  // Without these checks, a sample holding only defaults would make the loop pass trivially.
  EXPECT_STREQ(main.server.failover, "BACKUP");
  EXPECT_EQ(main.server.sslEnable, 1);
  EXPECT_EQ(ReadSettings(sample, "BACKUP").server.port, 20002);
}

}  // namespace
