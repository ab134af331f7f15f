// The channel against the reference server: START and an ECHO conversation, plain and over TLS.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "client/channel_fixture.h"
#include "server/server.h"
#include "support/echo_exchange.h"

namespace channeltest {
namespace {

class ChannelServerTest : public ChannelTest {
 protected:
  // Starts the server (TLS when a certificate is given) on an ephemeral port.
  void StartServer(tarnserver::ServerOptions options = {}) {
    options.port = 0;
    options.log = [](std::string_view) {};
    server_ = std::make_unique<tarnserver::Server>(options);
    std::string error;
    ASSERT_TRUE(server_->Start(&error)) << error;
  }

  // Opens the conversation and echoes blocks of several sizes through the channel.
  void ExpectEchoes(NCTCPIP::Settings settings = {}) {
    // Setting the timeout after the caller's settings are copied gives the plain and the TLS runs
    // the same connect bound, while the TLS fields passed in stay as they are.
    settings.connectTimeout = 30;
    Channel channel = Make("127.0.0.1", server_->Port(), settings);
    ASSERT_TRUE(channel);
    // Connect returns 1 on success; on failure ReturnCode gives the reason, which is printed with
    // the assertion.
    ASSERT_EQ(channel->Connect(), 1) << channel->ReturnCode();
    ChannelTransport transport(channel.get());
    EchoConversation conversation(&transport);
    // Open must succeed before any Echo, so a failure stops the test here rather than in the loop.
    ASSERT_EQ(conversation.Open(), 1);
    for (std::size_t size : {1u, 32u, 1000u, 9999u}) {
      std::string data(size, '\0');
      // The value i * 7 + size wraps modulo 256 when cast, so size 32 gives bytes 32, 39, 46 and
      // so on. Because 7 is odd, every run of 256 indices covers all byte values, so the 1000 and
      // 9999 blocks carry zero bytes and high bytes.
      for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 7 + size);
      std::string echoed;
      ASSERT_EQ(conversation.Echo(data, &echoed), 1) << size;
      EXPECT_EQ(echoed, data) << size;
    }
  }

  // Owned by the fixture, so each test's server goes away with its fixture.
  std::unique_ptr<tarnserver::Server> server_;
};

TEST_F(ChannelServerTest, PlainConversationWithEcho) {
  StartServer();
  ExpectEchoes();
}

TEST_F(ChannelServerTest, TlsConversationWithEchoVerifiedAgainstTheCa) {
  // Shared by the three requests: P-256 elliptic-curve keys written without a passphrase.
  const std::string newKey = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  // The wrapped literals give every element the type std::string, which the braced list needs to
  // deduce one element type. The order matters: the CA comes first, then the server request (CN
  // localhost) and the client request, each signed by that CA.
  for (const std::string& command : {
           "openssl req -x509" + newKey + " -keyout ca.key -out ca.pem -days 2 -subj /CN=TarnTestCA",
           "openssl req" + newKey + " -keyout server.key -out server.csr -subj /CN=localhost",
           std::string("openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2"),
           "openssl req" + newKey + " -keyout client.key -out client.csr -subj /CN=TarnClient",
           std::string("openssl x509 -req -in client.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out client.pem -days 2"),
       }) {
    // The files are written to the working directory under relative names. The tool's output is
    // discarded, and a nonzero status fails the test with the command.
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
  }
  tarnserver::ServerOptions options;
  options.tlsCert = "server.pem";
  options.tlsKey = "server.key";
  options.tlsCa = "ca.pem";  // the server asks for the client's certificate
  StartServer(options);
  NCTCPIP::Settings tls;
  // The client verifies the server against the same CA and presents the certificate and key that
  // the server's CA setting asks for.
  tls.sslEnable = 1;
  tls.clientCertificate = "client.pem";
  tls.clientKey = "client.key";
  tls.caCertificate = "ca.pem";
  ExpectEchoes(tls);
}

}  // namespace
}  // namespace channeltest
