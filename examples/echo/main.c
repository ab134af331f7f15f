/* Talks to a TARN server through the client library: a conversation with the partner ECHO, then a
 * distribution of three records sent to the partner name EXAMPLE and received back as its expediter.
 * Every verb reports through its return code; on a failure the code's symbol and text are printed
 * and the program ends with status 1. */
#include <stdio.h>
#include <string.h>

#include <tarncl.h>

#include "tarnexample.h"

static int converse(void) {
  const char question[] = "Hello, TARN";
  const int32_t timeout = 10;
  const int32_t len = (int32_t)strlen(question);
  const int32_t room = 9999;
  char answer[9999];
  int32_t answer_len = 0;
  char csid[34];
  int16_t rc = 0;

  cscons(&rc, csid, NULL, &timeout, "echo example", "ECHO", NULL);
  if (tarn_failed("cscons", rc)) return 1;
  cssend(&rc, csid, &len, question);
  if (tarn_failed("cssend", rc)) return 1;
  csrecv(&rc, csid, &timeout, &room, &answer_len, answer);
  if (tarn_failed("csrecv", rc)) return 1;
  printf("ECHO answered: %.*s\n", (int)answer_len, answer);
  csrlse(&rc, csid);
  return tarn_failed("csrlse", rc);
}

static int distribute(void) {
  static const char *const records[] = {"first record", "second record", "third record"};
  const int32_t timeout = 10;
  const int32_t room = 9999;
  const int16_t rvalue = 0;
  char record[9999];
  int32_t record_len = 0;
  char dsid[34];
  char dstype = ' ';
  int16_t rc = 0;
  size_t i;

  dscons(&rc, dsid, NULL, &timeout, NULL, "EXAMPLE", NULL, "N", NULL);
  if (tarn_failed("dscons", rc)) return 1;
  for (i = 0; i < sizeof records / sizeof records[0]; ++i) {
    const int32_t len = (int32_t)strlen(records[i]);
    dssend(&rc, dsid, &len, records[i]);
    if (tarn_failed("dssend", rc)) return 1;
  }
  dsrlse(&rc, dsid, &rvalue);
  if (tarn_failed("dsrlse", rc)) return 1;

  dsconr(&rc, dsid, NULL, &timeout, NULL, "EXAMPLE", &dstype, NULL);
  if (tarn_failed("dsconr", rc)) return 1;
  printf("distribution of type %c received:\n", dstype);
  for (;;) {
    dsrecv(&rc, dsid, &room, &record_len, record);
    if (rc == -TARN_RC_DB_EOF) break;
    if (tarn_failed("dsrecv", rc)) return 1;
    printf("  %.*s\n", (int)record_len, record);
  }
  dsrlse(&rc, dsid, &rvalue);
  return tarn_failed("dsrlse", rc);
}

int main(void) {
  if (converse() != 0 || distribute() != 0) return 1;
  printf("done\n");
  return 0;
}
