/*
 * Builds the server's TLS context from its options. It sets the protocol options, sets a floor of
 * TLS 1.2, then loads the PEM certificate chain and key. Only when a CA file is named does it also
 * require each client to present a certificate that verifies against that CA. The first failing
 * step stops the setup and leaves a message in *error naming the step and the file.
 */
#include "server/tls.h"

#include <openssl/ssl.h>

#include "server/server.h"

namespace tarnserver {
namespace {

// Turns a set error code into "step file: reason" in *error and returns false; an empty code
// passes and leaves *error untouched.
bool Check(const std::error_code& failure, const char* step, const std::string& file, std::string* error) {
  if (!failure) return true;
  *error = std::string(step) + " " + file + ": " + failure.message();
  return false;
}

}  // namespace

// Loading the key also checks it against the certificate.
bool ConfigureTls(asio::ssl::context& context, const ServerOptions& options, std::string* error) {
  std::error_code failure;
  context.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                          asio::ssl::context::no_sslv3 | asio::ssl::context::single_dh_use,
                      failure);
  SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION);
  context.use_certificate_chain_file(options.tlsCert, failure);
  if (!Check(failure, "cannot load the certificate", options.tlsCert, error)) return false;
  context.use_private_key_file(options.tlsKey, asio::ssl::context::pem, failure);
  if (!Check(failure, "cannot load the private key", options.tlsKey, error)) return false;
  // Without a CA file the server asks clients for no certificate, so plain server-side TLS is the
  // result.
  if (options.tlsCa.empty()) return true;
  context.load_verify_file(options.tlsCa, failure);
  if (!Check(failure, "cannot load the CA certificate", options.tlsCa, error)) return false;
  // verify_fail_if_no_peer_cert makes a client that sends no certificate fail the handshake, not
  // just one whose certificate fails to verify.
  context.set_verify_mode(asio::ssl::verify_peer | asio::ssl::verify_fail_if_no_peer_cert, failure);
  return Check(failure, "cannot ask for client certificates with", options.tlsCa, error);
}

}  // namespace tarnserver
