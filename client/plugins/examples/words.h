/* Blank-separated control words, as both example plug-ins read their parameter. */
#ifndef TARN_EXAMPLE_WORDS_H
#define TARN_EXAMPLE_WORDS_H
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "tarnplugin.h"

/* Steps *cursor over the next word; returns it (NULL at the end) and its length in *length. */
static inline const char *NextWord(const char **cursor, size_t *length) {
  const char *word = *cursor + strspn(*cursor, " ");
  if (*word == '\0') return NULL;
  *length = strcspn(word, " ");
  *cursor = word + *length;
  return word;
}

static inline int HasWord(const char *words, const char *wanted) {
  size_t length;
  const char *word;
  while ((word = NextWord(&words, &length)) != NULL) {
    if (length == strlen(wanted) && strncmp(word, wanted, length) == 0) return 1;
  }
  return 0;
}

/* The value of the first word "<key>=value", or NULL; its length in *valueLength. */
static inline const char *ValueOf(const char *words, const char *key, size_t *valueLength) {
  const size_t keyLength = strlen(key);
  size_t length;
  const char *word;
  while ((word = NextWord(&words, &length)) != NULL) {
    if (length > keyLength && strncmp(word, key, keyLength) == 0 && word[keyLength] == '=') {
      *valueLength = length - keyLength - 1;
      return word + keyLength + 1;
    }
  }
  return NULL;
}

/* Leaves `text` as the plug-in's message and returns the failure result 0. */
static inline int32_t Fail(char *message, const char *text) {
  snprintf(message, TARN_PLUGIN_MESSAGE_SIZE, "%s", text);
  return 0;
}

#endif
