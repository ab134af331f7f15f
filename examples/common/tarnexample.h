/* What the examples share: reading the blank-padded text fields the verbs write, reporting a failed
 * verb, asking ECHO a question. tarnexample.cmake puts this folder on each example's include path;
 * copy this folder along with the example you start from. */
#ifndef TARNEXAMPLE_H
#define TARNEXAMPLE_H
#include <stdio.h>
#include <string.h>

#include <tarncl.h>

/* The length of an output field of the given width without its padding blanks. Output fields are
 * never NUL-terminated: print them as "%.*s" with this length. */
static inline int tarn_field_length(const char *field, int width) {
  while (width > 0 && field[width - 1] == ' ') --width;
  return width;
}

/* Prints the code's symbol and text to standard error when rc is a failure; returns 1 then, else 0. */
static inline int tarn_failed(const char *verb, int16_t rc) {
  char symbol[24];
  char descr[48];
  int16_t code = rc;
  if (rc == TARN_RC_SUCCESS) return 0;
  tarnrc(&code, symbol, descr);
  fprintf(stderr, "%s failed: rc=%d %.*s %.*s\n", verb, rc, tarn_field_length(symbol, sizeof symbol), symbol,
          tarn_field_length(descr, sizeof descr), descr);
  return 1;
}

/* Asks the server's ECHO partner a question in one call (csqrsp) and prints the answer; returns 1
 * when that failed, else 0. */
static inline int tarn_ask_echo(const char *sendertag, const char *question) {
  const int32_t len = (int32_t)strlen(question);
  const int32_t timeout = 30;
  const int32_t room = 9999;
  char answer[9999];
  int32_t answer_len = 0;
  char csid[34];
  int16_t rc = 0;
  csqrsp(&rc, csid, NULL, &timeout, sendertag, "ECHO", NULL, &len, question, &room, &answer_len, answer);
  if (tarn_failed("csqrsp", rc)) return 1;
  printf("ECHO answered: %.*s\n", (int)answer_len, answer);
  return 0;
}

#endif
