/* An expediter answering a caller. The one program plays either role:
 *   tarnexpediter serve [CALLS]  waits as the expediter UPPER for CALLS calls (default 1) and
 *                                answers every block of a call with the block in capitals;
 *   tarnexpediter call TEXT...   calls the partner UPPER, sends each TEXT as a block and prints
 *                                the answers.
 * The server connects a caller (cscons, or csqrsp, naming a partner) with an expediter waiting in
 * csconr under the same name, whichever of the two comes first and from whatever connection. Start
 * `serve` in one shell and `call` in another, both in the folder of tarncl.ini
 * (../common/tarncl.ini names the server). */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <tarncl.h>

#include "tarnexample.h"

static const char kName[] = "UPPER";
/* Seconds either side waits for the other: for the call to meet, and for each block. */
static const int32_t kTimeout = 30;

/* Answers blocks until the caller ends the conversation; gives the number answered, or -1. */
static int answer_blocks(const char *csid) {
  const int32_t room = 9999;
  char block[9999];
  int32_t len = 0;
  int16_t rc = 0;
  int answered = 0;
  for (;;) {
    csrecv(&rc, csid, &kTimeout, &room, &len, block);
    if (rc == -TARN_RC_RLSE_SESS) return answered; /* the caller has released: no more blocks */
    if (tarn_failed("csrecv", rc)) return -1;
    for (int32_t i = 0; i < len; ++i) block[i] = (char)toupper((unsigned char)block[i]);
    cssend(&rc, csid, &len, block);
    if (tarn_failed("cssend", rc)) return -1;
    ++answered;
  }
}

static int serve_one_call(void) {
  char csid[34];
  char sendertag[20];
  char initiator[8];
  int16_t rc = 0;
  csconr(&rc, csid, NULL, &kTimeout, sendertag, kName, initiator);
  if (tarn_failed("csconr", rc)) return 1;
  printf("called by \"%.*s\", initiator \"%.*s\"\n", tarn_field_length(sendertag, sizeof sendertag), sendertag,
         tarn_field_length(initiator, sizeof initiator), initiator);
  const int answered = answer_blocks(csid);
  if (answered >= 0) printf("blocks answered: %d\n", answered);
  /* The conversation id is given back in every case, also after a failure. */
  csrlse(&rc, csid);
  return tarn_failed("csrlse", rc) || answered < 0;
}

static int serve(int calls) {
  for (int i = 0; i < calls; ++i) {
    if (serve_one_call() != 0) return 1;
  }
  return 0;
}

static int call(int count, char **texts) {
  const int32_t room = 9999;
  char answer[9999];
  int32_t answer_len = 0;
  char csid[34];
  int16_t rc = 0;
  int failed = 0;
  cscons(&rc, csid, NULL, &kTimeout, "expediter example", kName, "CALLER");
  if (tarn_failed("cscons", rc)) return 1;
  for (int i = 0; i < count && !failed; ++i) {
    const int32_t len = (int32_t)strlen(texts[i]);
    cssend(&rc, csid, &len, texts[i]);
    failed = tarn_failed("cssend", rc);
    if (!failed) csrecv(&rc, csid, &kTimeout, &room, &answer_len, answer);
    failed = failed || tarn_failed("csrecv", rc);
    if (!failed) printf("%s -> %.*s\n", texts[i], (int)answer_len, answer);
  }
  csrlse(&rc, csid);
  return tarn_failed("csrlse", rc) || failed;
}

static int usage(void) {
  fprintf(stderr, "usage: tarnexpediter serve [CALLS] | tarnexpediter call TEXT...\n");
  return 2;
}

int main(int argc, char **argv) {
  if (argc >= 2 && strcmp(argv[1], "serve") == 0 && argc <= 3) {
    char *end = NULL;
    const long calls = argc == 3 ? strtol(argv[2], &end, 10) : 1;
    return (end == NULL || *end == '\0') && calls > 0 && calls <= 1000000 ? serve((int)calls) : usage();
  }
  if (argc >= 3 && strcmp(argv[1], "call") == 0) {
    for (int i = 2; i < argc; ++i) {
      if (argv[i][0] == '\0' || strlen(argv[i]) > 9999) return usage();
    }
    return call(argc - 2, argv + 2);
  }
  return usage();
}
