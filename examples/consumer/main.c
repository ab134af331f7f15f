/* Prints the version of the TARN client library it runs with. */
#include <stdio.h>

#include <tarncl.h>

int main(void) {
  const char *version = NULL;
  gettarnver(&version);
  if (version == NULL) return 1;
  printf("tarncl32 %s\n", version);
  return 0;
}
