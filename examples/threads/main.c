/* Several threads on one connection. The program opens the connection to the server once (consrv);
 * then THREADS threads (default 4) each hold CONVERSATIONS conversations (default 20) with the
 * server's ECHO partner at the same time, each sending blocks that name the thread and checking
 * that every reply is its own block. The library keeps the replies apart: any thread may call any
 * verb at any time, and each gets the answer to its own request.
 *   tarnthreads [THREADS [CONVERSATIONS]] */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <tarncl.h>

#include "tarnexample.h"

enum { kBlocksPerConversation = 3, kMaxThreads = 64 };

struct worker {
  int number;
  int conversations;
  int failures; /* conversations that failed or got a reply that was not their own */
};

/* One conversation: sends its blocks, receives each back and compares. 0 when all came back. */
static int converse(int thread, int conversation) {
  const int32_t timeout = 30;
  const int32_t room = 9999;
  char block[64];
  char reply[9999];
  int32_t reply_len = 0;
  char csid[34];
  int16_t rc = 0;
  int result = 0;
  cscons(&rc, csid, NULL, &timeout, "threads example", "ECHO", NULL);
  if (tarn_failed("cscons", rc)) return 1;
  for (int i = 0; i < kBlocksPerConversation && result == 0; ++i) {
    const int32_t len = (int32_t)snprintf(block, sizeof block, "thread %d conversation %d block %d", thread,
                                          conversation, i);
    cssend(&rc, csid, &len, block);
    if (tarn_failed("cssend", rc)) result = 1;
    if (result == 0) csrecv(&rc, csid, &timeout, &room, &reply_len, reply);
    if (result == 0 && tarn_failed("csrecv", rc)) result = 1;
    if (result == 0 && (reply_len != len || memcmp(reply, block, (size_t)len) != 0)) {
      fprintf(stderr, "thread %d: sent \"%s\", got \"%.*s\"\n", thread, block, (int)reply_len, reply);
      result = 1;
    }
  }
  csrlse(&rc, csid);
  return tarn_failed("csrlse", rc) || result;
}

static void *work(void *argument) {
  struct worker *self = argument;
  for (int i = 0; i < self->conversations; ++i) self->failures += converse(self->number, i);
  return NULL;
}

/* A count from the command line, 1 to limit; 0 when it is not one. */
static int count(const char *text, int limit) {
  char *end = NULL;
  const long value = strtol(text, &end, 10);
  return *end == '\0' && value >= 1 && value <= limit ? (int)value : 0;
}

int main(int argc, char **argv) {
  const int threads = argc > 1 ? count(argv[1], kMaxThreads) : 4;
  const int conversations = argc > 2 ? count(argv[2], 100000) : 20;
  struct worker workers[kMaxThreads];
  pthread_t ids[kMaxThreads];
  int16_t rc = 0;
  int started = 0;
  int failures = 0;
  if (argc > 3 || threads == 0 || conversations == 0) {
    fprintf(stderr, "usage: tarnthreads [THREADS (1-%d) [CONVERSATIONS]]\n", kMaxThreads);
    return 2;
  }
  /* Connected explicitly, the connection stays until discsrv, shared by all threads. */
  consrv(&rc, NULL);
  if (tarn_failed("consrv", rc)) return 1;
  for (; started < threads; ++started) {
    workers[started] = (struct worker){started, conversations, 0};
    if (pthread_create(&ids[started], NULL, work, &workers[started]) != 0) {
      fprintf(stderr, "cannot start thread %d\n", started);
      ++failures;
      break;
    }
  }
  for (int i = 0; i < started; ++i) {
    pthread_join(ids[i], NULL);
    failures += workers[i].failures;
  }
  discsrv(&rc, NULL);
  if (tarn_failed("discsrv", rc)) ++failures;
  if (failures != 0) {
    fprintf(stderr, "%d conversations failed\n", failures);
    return 1;
  }
  printf("%d threads, %d conversations each: every reply was the thread's own block\n", threads, conversations);
  return 0;
}
