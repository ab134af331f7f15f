/* Example authentication plug-in: adds a token to the security data of the connect request and
 * checks the server's answer.
 *
 * Authentication Parameters 1: the token. Con appends "TOKEN=<token>" to the security data, after
 * a ';' when there is data already.
 * Authentication Parameters 2: words separated by blanks, all optional:
 *   expect=TEXT  ConRsp accepts only the authentication reply TEXT and rejects (-4) any other;
 *                without it every reply is accepted.
 *   fail=init, fail=con, fail=conrsp  that operation fails (0) and says so.
 *   fail=length  Con returns 1 with a length beyond its buffer (a broken plug-in).
 *   note=init    Init succeeds and leaves a message.
 * Init marks the server's context area; Con refuses to run on an unmarked one. */
#include <stdio.h>
#include <string.h>

#include "tarnplugin.h"
#include "words.h"

static const char kContextMark[TARN_PLUGIN_CONTEXT_SIZE] = {'T', 'O', 'K', 'E', 'N', 'V', '1', ' '};

static int32_t Init(char *message, intptr_t *argv) {
  const int32_t *one = (const int32_t *)argv[0];
  char *context = (char *)argv[2];
  const char *controls = (const char *)argv[4];
  if (*one != 1) return Fail(message, "unexpected init value");
  if (HasWord(controls, "fail=init")) return Fail(message, "init refused");
  memcpy(context, kContextMark, sizeof kContextMark);
  if (HasWord(controls, "note=init")) snprintf(message, TARN_PLUGIN_MESSAGE_SIZE, "init noted");
  return TARN_PLUGIN_OK;
}

static int32_t Con(char *message, intptr_t *argv) {
  const char *context = (const char *)argv[1];
  const char *token = (const char *)argv[2];
  const char *controls = (const char *)argv[3];
  unsigned char *data = (unsigned char *)argv[4];
  int32_t *length = (int32_t *)argv[5];
  if (HasWord(controls, "fail=con")) return Fail(message, "con refused");
  if (memcmp(context, kContextMark, sizeof kContextMark) != 0) return Fail(message, "not initialised");
  const size_t separator = *length > 0 ? 1 : 0;
  const size_t added = separator + strlen("TOKEN=") + strlen(token);
  if (*length < 0 || (size_t)*length + added > TARN_PLUGIN_CON_DATA_SIZE) {
    return Fail(message, "no room for the token");
  }
  char *end = (char *)data + *length;
  memcpy(end, ";", separator);
  memcpy(end + separator, "TOKEN=", strlen("TOKEN="));
  memcpy(end + separator + strlen("TOKEN="), token, strlen(token));
  *length += (int32_t)added;
  if (HasWord(controls, "fail=length")) *length = TARN_PLUGIN_CON_DATA_SIZE + 1;
  return TARN_PLUGIN_OK;
}

static int32_t ConRsp(char *message, intptr_t *argv) {
  const char *controls = (const char *)argv[3];
  const unsigned char *reply = (const unsigned char *)argv[4];
  const int32_t length = *(const int32_t *)argv[5];
  if (HasWord(controls, "fail=conrsp")) return Fail(message, "conrsp refused");
  size_t expectedLength = 0;
  const char *expected = ValueOf(controls, "expect", &expectedLength);
  if (expected == NULL) return TARN_PLUGIN_OK;
  if (length < 0 || (size_t)length != expectedLength || memcmp(reply, expected, expectedLength) != 0) {
    snprintf(message, TARN_PLUGIN_MESSAGE_SIZE, "unexpected reply");
    return TARN_PLUGIN_REJECT;
  }
  return TARN_PLUGIN_OK;
}

int32_t clauth(int32_t operation, char *message, int32_t argc, intptr_t *argv) {
  switch (operation) {
    case TARN_AUTH_INIT:
      return argc == TARN_AUTH_INIT_ARGC ? Init(message, argv) : Fail(message, "bad argument count");
    case TARN_AUTH_CON:
      return argc == TARN_AUTH_CON_ARGC ? Con(message, argv) : Fail(message, "bad argument count");
    case TARN_AUTH_CONRSP:
      return argc == TARN_AUTH_CONRSP_ARGC ? ConRsp(message, argv) : Fail(message, "bad argument count");
    default:
      return Fail(message, "unknown operation");
  }
}
