/* The two example plug-ins, wired in by the settings file alone (tarncl.ini beside this file):
 * - the authentication plug-in adds the token "Authentication Parameters 1" to every connect
 *   request and accepts only a server whose answer is the one "Authentication Parameters 2" expects;
 * - the user plug-in puts "USER=<user id>;" before the security data of every conversation and
 *   distribution the program opens (with TARN_EXAMPLE_USER_PLUGIN=note=sescon it also says so in
 *   tarncl.log).
 * The server checks the token and gives the answer when started as
 *   tarnserver --auth-token s3cret --auth-answer welcome
 * The program signs in as the user given (default alice), asks the ECHO partner a question and
 * prints the answer. A server that does not get the token refuses the connection; one that answers
 * otherwise is refused by the plug-in.
 *   tarnplugins [USER] */
#include <stdio.h>
#include <string.h>

#include <tarncl.h>

#include "tarnexample.h"

int main(int argc, char **argv) {
  const char *user = argc > 1 ? argv[1] : "alice";
  const int32_t no_security_data = 0;
  int16_t rc = 0;
  if (argc > 2 || strlen(user) > 24) {
    fprintf(stderr, "usage: tarnplugins [USER (up to 24 characters)]\n");
    return 2;
  }
  /* Only stored here; the connection is made, and the plug-ins run, with the first conversation. */
  tarnsi(&rc, user, NULL, &no_security_data, NULL);
  if (tarn_failed("tarnsi", rc)) return 1;
  if (tarn_ask_echo("plug-in example", "Who is asking?") != 0) return 1;
  printf("signed in as %s through both plug-ins\n", user);
  return 0;
}
