// TLS: the server's certificate and key, and with a CA file a client certificate it must verify.
// The certificates are made at run time in a scratch folder.
#include <cstdlib>

#include "server/server_fixture.h"
#include "support/scratch_dir.h"

using rawtarn::Reply;

namespace {

bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A key and a certificate for `name`, signed by the CA (or self-signed when `ca` is empty).
bool MakeCertificate(const std::string& name, const std::string& ca) {
  const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + name + ".key";
  if (ca.empty()) return Run("openssl req -x509 " + key + " -out " + name + ".pem -subj /CN=" + name + " -days 2");
  return Run("openssl req " + key + " -out " + name + ".csr -subj /CN=" + name) &&
         Run("openssl x509 -req -in " + name + ".csr -CA " + ca + ".pem -CAkey " + ca + ".key -CAcreateserial -out " +
             name + ".pem -days 2");
}

class TlsTest : public ServerTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeCertificate("testca", ""));
    ASSERT_TRUE(MakeCertificate("server", "testca"));
    ASSERT_TRUE(MakeCertificate("client", "testca"));
    ASSERT_TRUE(MakeCertificate("stranger", ""));
  }

  void StartTlsServer(bool askForClientCertificate) {
    tarnserver::ServerOptions options = Options();
    options.tlsCert = scratch_.File("server.pem");
    options.tlsKey = scratch_.File("server.key");
    if (askForClientCertificate) options.tlsCa = scratch_.File("testca.pem");
    StartServer(options);
  }

  // START over TLS, with the named client certificate (none when empty); the reply, or empty.
  Reply StartOverTls(const std::string& certificate) {
    rawtarn::RawClient client = Raw();
    if (!client.StartTls(certificate.empty() ? "" : scratch_.File(certificate + ".pem"),
                         certificate.empty() ? "" : scratch_.File(certificate + ".key"))) {
      return {};
    }
    Reply reply = client.Call(rawtarn::StartMessage());
    if (!reply.Empty()) {
      EXPECT_EQ(client.Call(rawtarn::Csqrsp("00000001", "ECHO", 10, "secret")).RecordAt(84), "secret");
    }
    return reply;
  }

  ScratchDir scratch_;
};

}  // namespace

TEST_F(TlsTest, HandshakeThenTheUsualExchange) {
  StartTlsServer(false);
  Reply reply = StartOverTls("");
  EXPECT_EQ(reply.Flag(), '3');
  EXPECT_EQ(reply.Number(12, 5), 1);
}

TEST_F(TlsTest, ClientCertificateIsRequiredAndVerified) {
  StartTlsServer(true);
  EXPECT_EQ(StartOverTls("client").Number(12, 5), 1);
  EXPECT_TRUE(StartOverTls("").Empty());
  EXPECT_TRUE(StartOverTls("stranger").Empty());
  EXPECT_TRUE(log_.Contains("TLS handshake failed")) << log_.All();
}

TEST_F(TlsTest, MissingFilesStopTheStart) {
  tarnserver::ServerOptions options = Options();
  options.tlsCert = scratch_.File("nothing.pem");
  options.tlsKey = scratch_.File("server.key");
  tarnserver::Server server(options);
  std::string error;
  EXPECT_FALSE(server.Start(&error));
  EXPECT_NE(error.find("nothing.pem"), std::string::npos) << error;

  options.tlsCert = scratch_.File("server.pem");
  options.tlsKey = scratch_.File("client.key");
  tarnserver::Server mismatched(options);
  EXPECT_FALSE(mismatched.Start(&error));
  EXPECT_NE(error.find("client.key"), std::string::npos) << error;
}

TEST_F(TlsTest, ReplySplitIntoOneByteRecordsArrivesWhole) {
  StartTlsServer(false);
  // The ECHO query's reply, written a byte per write call, still carries its data.
  Script().OnKind("CSQRSP", tarnserver::Fault::SplitBytes);
  EXPECT_EQ(StartOverTls("").Number(12, 5), 1);
  EXPECT_EQ(Script().Pending(), 0u);
}
