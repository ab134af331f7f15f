#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "client/channel_fixture.h"
#include "client/transport/nctcpip.h"
#include "tarncl.h"

namespace channeltest {
namespace {

// Certificates made fresh for every test in its scratch folder: a CA that signed the server's and the
// client's certificates, a second CA that signed nothing of this, and a key of no certificate.
class NctcpipTlsTest : public ChannelTest {
 protected:
  void SetUp() override {
    const std::string newKey = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    const std::vector<std::string> commands = {
        "openssl req -x509" + newKey + " -keyout ca.key -out ca.pem -days 2 -subj /CN=TarnTestCA",
        "openssl req -x509" + newKey + " -keyout other-ca.key -out other-ca.pem -days 2 -subj /CN=OtherCA",
        "openssl req" + newKey + " -keyout server.key -out server.csr -subj /CN=localhost",
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2",
        "openssl req" + newKey + " -keyout client.key -out client.csr -subj /CN=TarnClient",
        "openssl x509 -req -in client.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out client.pem -days 2",
        "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out other.key",
    };
    for (const std::string& command : commands) {
      ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
    }
  }

  static std::vector<std::string> ServerArguments(std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments = {"-cert", "server.pem", "-key", "server.key"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
  }

  // The server prints what it receives: seeing the message proves that it accepted the handshake
  // too. Nothing is logged on the way.
  void ExpectServerReceives(NCTCPIP& channel, OpensslServer& server) {
    ASSERT_TRUE(Send(channel, "ping over tls"));
    EXPECT_TRUE(server.OutputHas("ping over tls"));
    EXPECT_TRUE(log_.Tags().empty());
  }

  // The failure's log: first the SSLERR line that begins with `text`, then only SSLERRDETAIL lines,
  // at least one. Returns the details' texts.
  std::string SslErrorDetails(const std::string& text) {
    const std::vector<LogCapture::Line> lines = log_.Lines();
    EXPECT_GT(lines.size(), 1u);
    if (lines.empty()) return "";
    EXPECT_EQ(lines[0].tag, "SSLERR");
    EXPECT_EQ(lines[0].module, "NCTCPIP");
    EXPECT_EQ(lines[0].text.rfind("SSL Error: " + text, 0), 0u) << lines[0].text;
    std::string details;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].tag, "SSLERRDETAIL");
      details += lines[i].text + "\n";
    }
    return details;
  }

  static NCTCPIP::Settings Tls(const char* certificate = "", const char* key = "", const char* ca = "") {
    NCTCPIP::Settings settings;
    settings.sslEnable = 1;
    settings.clientCertificate = certificate;
    settings.clientKey = key;
    settings.caCertificate = ca;
    settings.connectTimeout = 30;
    return settings;
  }
};

TEST_F(NctcpipTlsTest, HandshakesAndTheirFailures) {
  const std::vector<std::string> requireClient = {"-Verify", "1", "-CAfile", "ca.pem"};
  const struct {
    const char* name;
    NCTCPIP::Settings settings;
    std::vector<std::string> serverExtra;
    std::int32_t code;        // 1 when the exchange works
    const char* sslErrorText;  // the SSLERR text of a failure
  } cases[] = {
      {"no certificate files", Tls(), {}, 1, nullptr},
      {"server verified against the CA", Tls("", "", "ca.pem"), {}, 1, nullptr},
      {"client certificate", Tls("client.pem", "client.key", "ca.pem"), requireClient, 1, nullptr},
      {"server of another CA", Tls("", "", "other-ca.pem"), {}, -TARN_RC_CL_LINK_ERROR, "SSL_connect failed"},
      {"missing CA file", Tls("", "", "missing.pem"), {}, -TARN_RC_CL_SSL, "Could not load CA certificate"},
      {"missing client certificate", Tls("missing.pem", "client.key"), {}, -TARN_RC_CL_SSL,
       "Could not load client certificate"},
      {"missing key file", Tls("client.pem", "missing.key"), {}, -TARN_RC_CL_SSL, "Could not load private key"},
      // The library itself refuses a key that does not match the certificate already loaded.
      {"key of another certificate", Tls("client.pem", "other.key"), {}, -TARN_RC_CL_SSL,
       "Could not load private key"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    log_.Clear();
    OpensslServer server(ServerArguments(test.serverExtra));
    ASSERT_NE(server.Port(), 0);
    Channel channel = Make("127.0.0.1", server.Port(), test.settings);
    ASSERT_TRUE(channel);
    const int connected = channel->Connect();
    EXPECT_EQ(channel->IsConnected(), connected != 0);
    if (test.code == 1) {
      ASSERT_TRUE(connected) << channel->ReturnCode();
      ExpectServerReceives(*channel, server);
      continue;
    }
    EXPECT_FALSE(connected);
    EXPECT_EQ(channel->ReturnCode(), test.code);
    EXPECT_EQ(channel->State(), NCTCPIP::kStateFailed);
    if (test.code == -TARN_RC_CL_LINK_ERROR) {
      EXPECT_EQ(channel->SystemError(), NCTCPIP::kSystemErrorHandshake);
    }
    SslErrorDetails(test.sslErrorText);
  }
}

// Server certificates of the test CA, all on the server's key, that name the server only through
// their subject alternative names: by host name, by IP address, or by a name that is not the server's.
class NameCheckTest : public NctcpipTlsTest {
 protected:
  void SetUp() override {
    NctcpipTlsTest::SetUp();
    ASSERT_EQ(std::system("openssl req -new -key server.key -out named.csr -subj /CN=TarnNamed >/dev/null 2>&1"), 0);
    for (const auto& [name, alternative] : {std::pair{"dns", "DNS:localhost"}, {"ip", "IP:127.0.0.1"},
                                            {"wrong", "DNS:tarn.example"}}) {
      scratch_.Write(std::string(name) + ".ext", std::string("subjectAltName=") + alternative + "\n");
      const std::string command = std::string("openssl x509 -req -in named.csr -CA ca.pem -CAkey ca.key -CAcreateserial") +
                                  " -days 2 -out " + name + ".pem -extfile " + name + ".ext >/dev/null 2>&1";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
  }

  static NCTCPIP::Settings Checked(const char* ca = "ca.pem") {
    NCTCPIP::Settings settings = Tls("", "", ca);
    settings.sslVerifyName = 1;
    return settings;
  }
};

TEST_F(NameCheckTest, TheCertificateMustNameTheAddress) {
  const struct {
    const char* name;
    const char* address;
    const char* certificate;
    NCTCPIP::Settings settings;
    bool connects;
  } cases[] = {
      {"matching host name", "localhost", "dns.pem", Checked(), true},
      {"matching IP address", "127.0.0.1", "ip.pem", Checked(), true},
      {"short numeric form checked as the address it names", "127.1", "ip.pem", Checked(), true},
      {"wrong host name", "localhost", "wrong.pem", Checked(), false},
      {"host name where the address is connected", "127.0.0.1", "dns.pem", Checked(), false},
      {"address where the host name is configured", "localhost", "ip.pem", Checked(), false},
      {"setting off", "localhost", "wrong.pem", Tls("", "", "ca.pem"), true},
      {"no CA file: nothing is verified", "localhost", "wrong.pem", Checked(""), true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    log_.Clear();
    OpensslServer server({"-cert", test.certificate, "-key", "server.key"});
    ASSERT_NE(server.Port(), 0);
    Channel channel = Make(test.address, server.Port(), test.settings);
    ASSERT_TRUE(channel);
    const int connected = channel->Connect();
    if (test.connects) {
      ASSERT_TRUE(connected) << channel->ReturnCode();
      ExpectServerReceives(*channel, server);
      continue;
    }
    EXPECT_FALSE(connected);
    EXPECT_FALSE(channel->IsConnected());
    EXPECT_EQ(channel->ReturnCode(), -TARN_RC_CL_LINK_ERROR);
    EXPECT_EQ(channel->SystemError(), NCTCPIP::kSystemErrorHandshake);
    const std::string details = SslErrorDetails("SSL_connect failed");
    EXPECT_NE(details.find("certificate verify failed"), std::string::npos) << details;
  }
}

// The check travels from the server's section of the settings file into the channel.
TEST_F(NameCheckTest, InitTakesTheCheckFromTheSettings) {
  for (const char* verify : {"N", "Y"}) {
    SCOPED_TRACE(verify);
    log_.Clear();
    OpensslServer server({"-cert", "wrong.pem", "-key", "server.key"});
    ASSERT_NE(server.Port(), 0);
    Channel channel = FromSettings("[SERVER TLS]\nAddress=localhost\nSSL Enable=Y\nSSL CA Certificate=ca.pem\n"
                                   "SSL Verify Name=" + std::string(verify) +
                                       "\nPort=" + std::to_string(server.Port()) + "\n",
                                   "TLS");
    ASSERT_TRUE(channel && channel->OpenWakeup());
    if (verify[0] == 'N') {
      EXPECT_EQ(channel->Connect(), 1) << channel->ReturnCode();
    } else {
      EXPECT_EQ(channel->Connect(), 0);
      EXPECT_EQ(channel->ReturnCode(), -TARN_RC_CL_LINK_ERROR);
    }
  }
}

TEST_F(NctcpipTlsTest, ReceivesMessagesTheSessionAlreadyHolds) {
  OpensslServer server(ServerArguments());
  Channel channel = Make("127.0.0.1", server.Port(), Tls());
  ASSERT_TRUE(channel && channel->Connect());
  // Both messages in one write reach the client in one record: after the first is read the second
  // lies decrypted in the session and the socket has nothing more to say.
  ASSERT_TRUE(server.Write(Frame("first") + Frame("second")));
  const Received first = Receive(*channel, 30);
  EXPECT_EQ(first.code, 1);
  EXPECT_EQ(first.body, "first");
  const Received second = Receive(*channel, 0);
  EXPECT_EQ(second.code, 1);
  EXPECT_EQ(second.body, "second");
  EXPECT_TRUE(log_.Tags().empty());
}

TEST_F(NctcpipTlsTest, SendsAMessageLargerThanOneRecord) {
  OpensslServer server(ServerArguments());
  Channel channel = Make("127.0.0.1", server.Port(), Tls());
  ASSERT_TRUE(channel && channel->Connect());
  std::string large;
  for (int i = 0; large.size() < 40000; ++i) large += std::to_string(i) + ",";
  ASSERT_TRUE(Send(*channel, large));
  EXPECT_TRUE(server.OutputHas(Frame(large)));
}

TEST_F(NctcpipTlsTest, APeerThatDiesGivesLinkErrorsAndNoSigpipe) {
  signal(SIGPIPE, SIG_DFL);
  OpensslServer server(ServerArguments());
  Channel channel = Make("127.0.0.1", server.Port(), Tls());
  ASSERT_TRUE(channel && channel->Connect());
  server.Kill();
  // A close, or a reset when the server died with the client's last handshake bytes unread.
  const std::int32_t code = Receive(*channel, -1).code;
  EXPECT_TRUE(code == -TARN_RC_CL_RLSE_SESS || code == -TARN_RC_CL_LINK_ERROR) << code;
  const std::string block(65536, 'b');
  int sent = 1;
  for (int attempt = 0; attempt < 100 && sent; ++attempt) sent = Send(*channel, block);
  EXPECT_FALSE(sent);
  EXPECT_EQ(channel->ReturnCode(), -TARN_RC_CL_LINK_ERROR);
  for (const std::string& tag : log_.Tags()) EXPECT_EQ(tag, "SSLERRDETAIL");
  EXPECT_EQ(channel->Release(), 1);
}

}  // namespace
}  // namespace channeltest
