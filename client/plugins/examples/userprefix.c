/* Example user plug-in: rewrites the sign-in security data each time a session is opened.
 *
 * A user plug-in is given no settings of its own, so this one takes its parameter from the
 * environment variable TARN_EXAMPLE_USER_PLUGIN, read at every call: words separated by blanks,
 * all optional:
 *   prefix=TEXT   put TEXT before the security data (the default prefix is "USER=<user id>;");
 *   replace=TEXT  make TEXT the whole security data;
 *   fail=init, fail=sescon  that operation fails (0) and says so; a failing SesCon scribbles over
 *                 the buffer first, as a broken plug-in might;
 *   note=init     Init succeeds and leaves a message;
 *   fail=length   SesCon returns 1 with a length beyond its buffer (a broken plug-in);
 *   note=sescon   SesCon succeeds and leaves a message. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tarnplugin.h"
#include "words.h"

#define MODE_VARIABLE "TARN_EXAMPLE_USER_PLUGIN"

static const char *Mode(void) {
  const char *mode = getenv(MODE_VARIABLE);
  return mode != NULL ? mode : "";
}

static int32_t Init(char *message, intptr_t *argv) {
  if (*(const int32_t *)argv[0] != 1) return Fail(message, "unexpected init value");
  if (HasWord(Mode(), "fail=init")) return Fail(message, "init refused");
  if (HasWord(Mode(), "note=init")) snprintf(message, TARN_PLUGIN_MESSAGE_SIZE, "init noted");
  return TARN_PLUGIN_OK;
}

/* Puts `text` before the first *length bytes of data. */
static int32_t Prefix(char *message, unsigned char *data, int32_t *length, const char *text, size_t size) {
  if ((size_t)*length + size > TARN_PLUGIN_SESCON_DATA_SIZE) return Fail(message, "no room for the prefix");
  memmove(data + size, data, (size_t)*length);
  memcpy(data, text, size);
  *length += (int32_t)size;
  return TARN_PLUGIN_OK;
}

static int32_t SesCon(char *message, intptr_t *argv) {
  const char *userId = (const char *)argv[0];
  unsigned char *data = (unsigned char *)argv[2];
  int32_t *length = (int32_t *)argv[3];
  const char *mode = Mode();
  if (*length < 0 || *length > TARN_PLUGIN_SESCON_DATA_SIZE) return Fail(message, "bad length");
  if (HasWord(mode, "fail=sescon")) {
    memset(data, '#', TARN_PLUGIN_SESCON_DATA_SIZE);
    *length = 8;
    return Fail(message, "sescon refused");
  }
  if (HasWord(mode, "fail=length")) {
    *length = TARN_PLUGIN_SESCON_DATA_SIZE + 1;
    return TARN_PLUGIN_OK;
  }
  if (HasWord(mode, "note=sescon")) snprintf(message, TARN_PLUGIN_MESSAGE_SIZE, "sescon noted");
  size_t size = 0;
  const char *text = ValueOf(mode, "replace", &size);
  if (text != NULL) {
    *length = 0;
    return Prefix(message, data, length, text, size);
  }
  text = ValueOf(mode, "prefix", &size);
  if (text != NULL) return Prefix(message, data, length, text, size);
  char user[TARN_PLUGIN_MESSAGE_SIZE];
  snprintf(user, sizeof user, "USER=%.24s;", userId);
  return Prefix(message, data, length, user, strlen(user));
}

int32_t cluser(int32_t operation, char *message, int32_t argc, intptr_t *argv) {
  switch (operation) {
    case TARN_USER_INIT:
      return argc == TARN_USER_INIT_ARGC ? Init(message, argv) : Fail(message, "bad argument count");
    case TARN_USER_SESCON:
      return argc == TARN_USER_SESCON_ARGC ? SesCon(message, argv) : Fail(message, "bad argument count");
    default:
      return Fail(message, "unknown operation");
  }
}
