#pragma once
// TLS for the channel: the client context with its certificate files, a socket BIO that never raises
// SIGPIPE, the handshake, and the report of the TLS library's queued errors. Every failure is logged
// here (SSLERR, then the SSLERRDETAIL lines); the channel only sets its status.
#include <openssl/ssl.h>

class TLSSETUP {
 public:
  TLSSETUP() = delete;

  // Empty names mean "not given". With a CA file the server's certificate must verify against it
  // (and, when the handshake is given a peer name, also name the server); without one any
  // certificate is accepted. Returns null after logging the failing step.
  static SSL_CTX* NewContext(const char* clientCertificate, const char* clientKey,
                             const char* caCertificate);

  // Runs the handshake over the connected socket `fd`, which the caller keeps and closes. A
  // non-null `peerName` (a dotted IPv4 address or a host name) must be named by the server's
  // certificate: its IP address entries for an address, else its DNS names (or, lacking those, its
  // common name); this only takes effect with a context that verifies. Returns TARN_RC_SUCCESS with
  // the session in `session`, -TARN_RC_CL_SSL when no session can be made, or
  // -TARN_RC_CL_LINK_ERROR when the handshake fails, a name mismatch included.
  static int Handshake(SSL_CTX* context, int fd, const char* peerName, SSL** session);

  // Logs one SSLERRDETAIL line per error queued by the TLS library on this thread and empties the
  // queue.
  static void ErrorReport();
};
