/* A TLS set-up. Nothing in the program is about TLS: the settings of the server it connects to
 * (tarncl.ini beside this file) switch TLS on, name the CA that the server's certificate must be
 * signed by, ask for the certificate to name the address, and give the client's own certificate to
 * a server that asks for one. make-cert.sh makes the certificates; the server then runs as
 *   tarnserver --tls-cert server.pem --tls-key server.key --tls-ca ca.pem
 * The program connects to the server named on its command line (default SECURE), asks the ECHO
 * partner a question and prints the answer. A certificate that does not pass fails the handshake:
 * the connection ends with -749 (TARN_RC_CL_LINK_ERROR), and tarncl.log says why.
 *   tarntls [SERVER] */
#include <stdio.h>
#include <string.h>

#include <tarncl.h>

#include "tarnexample.h"

int main(int argc, char **argv) {
  const char *server = argc > 1 ? argv[1] : "SECURE";
  int16_t rc = 0;
  if (argc > 2 || strlen(server) > 8) {
    fprintf(stderr, "usage: tarntls [SERVER (up to 8 characters)]\n");
    return 2;
  }
  consrv(&rc, server);
  if (tarn_failed("consrv", rc)) return 1;
  printf("connected to %s over TLS\n", server);
  const int failed = tarn_ask_echo("tls example", "Is this line private?");
  discsrv(&rc, server);
  return tarn_failed("discsrv", rc) || failed;
}
