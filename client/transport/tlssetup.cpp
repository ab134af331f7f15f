#include "client/transport/tlssetup.h"

#include <sys/socket.h>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstdint>
#include <mutex>

#include "base/log.h"
#include "tarncl.h"

namespace {

constexpr char kModule[] = "NCTCPIP";

void LogSslError(int sourceLine, const char* text) {
  LOG::Message(kModule, sourceLine, 'E', "SSLERR", "SSL Error: %.512s", text);
}

int SocketOf(BIO* bio) { return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio))); }

// The library's own socket BIO writes with write(2), which raises SIGPIPE when the peer has gone;
// this one sends with MSG_NOSIGNAL so that a closed peer is an error result and nothing else.
int SocketWrite(BIO* bio, const char* data, int length) {
  BIO_clear_retry_flags(bio);
  for (;;) {
    const ssize_t sent = send(SocketOf(bio), data, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (sent >= 0) return static_cast<int>(sent);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_write(bio);
    return -1;
  }
}

int SocketRead(BIO* bio, char* data, int length) {
  BIO_clear_retry_flags(bio);
  for (;;) {
    const ssize_t got = recv(SocketOf(bio), data, static_cast<size_t>(length), 0);
    if (got > 0) return static_cast<int>(got);
    if (got == 0) {
      BIO_set_flags(bio, BIO_FLAGS_IN_EOF);
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_read(bio);
    return -1;
  }
}

long SocketControl(BIO* bio, int command, long, void*) {
  switch (command) {
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_DUP:
      return 1;
    case BIO_CTRL_EOF:
      return BIO_test_flags(bio, BIO_FLAGS_IN_EOF) != 0 ? 1 : 0;
    default:
      return 0;
  }
}

BIO_METHOD* SocketMethod() {
  static BIO_METHOD* method = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "tarn socket");
    if (made == nullptr) return;
    if (BIO_meth_set_write(made, SocketWrite) != 1 || BIO_meth_set_read(made, SocketRead) != 1 ||
        BIO_meth_set_ctrl(made, SocketControl) != 1) {
      BIO_meth_free(made);
      return;
    }
    method = made;
  });
  return method;
}

BIO* NewSocketBio(int fd) {
  BIO_METHOD* method = SocketMethod();
  if (method == nullptr) return nullptr;
  BIO* bio = BIO_new(method);
  if (bio == nullptr) return nullptr;
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
  BIO_set_init(bio, 1);
  return bio;
}

int AcceptAnyCertificate(int, X509_STORE_CTX*) { return 1; }

// The certificate check then also asks for the name: an IP address literal is compared with the
// certificate's IP address entries, anything else as a host name (no partial wildcards such as
// "w*.example").
bool ExpectPeerName(SSL* ssl, const char* peerName) {
  if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), peerName) == 1) return true;
  ERR_clear_error();  // not an address: nothing to report
  SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  return SSL_set1_host(ssl, peerName) == 1;
}

// Fails the context set-up with the step's text and the queued details.
SSL_CTX* Refuse(SSL_CTX* context, int sourceLine, const char* text) {
  LogSslError(sourceLine, text);
  TLSSETUP::ErrorReport();
  SSL_CTX_free(context);
  return nullptr;
}

}  // namespace

SSL_CTX* TLSSETUP::NewContext(const char* clientCertificate, const char* clientKey,
                              const char* caCertificate) {
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (context == nullptr) return Refuse(nullptr, __LINE__, "SSL_CTX_new( ) failed");
  SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
  SSL_CTX_set_options(context, SSL_OP_NO_SSLv3 | SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1 |
                                   SSL_OP_IGNORE_UNEXPECTED_EOF);
  const bool verifyPeer = caCertificate != nullptr && caCertificate[0] != '\0';
  if (verifyPeer) {
    // The configured CA alone is trusted: unless the name check is asked for, the name of the
    // server is not checked, so trusting the system's store as well would accept any certificate a
    // public authority ever issued.
    if (SSL_CTX_load_verify_locations(context, caCertificate, nullptr) == 0) {
      return Refuse(context, __LINE__, "Could not load CA certificate");
    }
    X509_VERIFY_PARAM_set_flags(SSL_CTX_get0_param(context), X509_V_FLAG_PARTIAL_CHAIN);
  }
  if (clientCertificate != nullptr && clientCertificate[0] != '\0') {
    if (SSL_CTX_use_certificate_file(context, clientCertificate, SSL_FILETYPE_PEM) < 1) {
      return Refuse(context, __LINE__, "Could not load client certificate");
    }
    if (clientKey != nullptr && clientKey[0] != '\0') {
      if (SSL_CTX_use_PrivateKey_file(context, clientKey, SSL_FILETYPE_PEM) < 1) {
        return Refuse(context, __LINE__, "Could not load private key");
      }
      if (SSL_CTX_check_private_key(context) == 0) {
        return Refuse(context, __LINE__, "Public and private key doesn't match");
      }
    }
  }
  if (verifyPeer) {
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  } else {
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, AcceptAnyCertificate);
  }
  return context;
}

int TLSSETUP::Handshake(SSL_CTX* context, int fd, const char* peerName, SSL** session) {
  *session = nullptr;
  SSL* ssl = SSL_new(context);
  BIO* bio = ssl != nullptr ? NewSocketBio(fd) : nullptr;
  if (bio == nullptr) {
    SSL_free(ssl);
    LogSslError(__LINE__, "SSL_new( ) failed");
    ErrorReport();
    return -TARN_RC_CL_SSL;
  }
  SSL_set_bio(ssl, bio, bio);
  if (peerName != nullptr && !ExpectPeerName(ssl, peerName)) {
    SSL_free(ssl);
    LogSslError(__LINE__, "Could not set the server name to verify");
    ErrorReport();
    return -TARN_RC_CL_SSL;
  }
  if (SSL_connect(ssl) < 1) {
    LogSslError(__LINE__, "SSL_connect failed");
    ErrorReport();
    SSL_free(ssl);
    return -TARN_RC_CL_LINK_ERROR;
  }
  *session = ssl;
  return TARN_RC_SUCCESS;
}

void TLSSETUP::ErrorReport() {
  const auto threadId = static_cast<unsigned long>(CRYPTO_THREAD_get_current_id());
  const char* file = nullptr;
  int line = 0;
  const char* data = nullptr;
  int flags = 0;
  while (const unsigned long error = ERR_get_error_all(&file, &line, nullptr, &data, &flags)) {
    char text[200];
    ERR_error_string_n(error, text, sizeof text);
    TARN_MESSAGE(kModule, 'E', "SSLERRDETAIL", "SSL Error details: %lu:%.512s:%.512s:%d:%.512s", threadId,
                 text, file != nullptr ? file : "", line,
                 (flags & ERR_TXT_STRING) != 0 && data != nullptr ? data : "");
  }
}
