/*
 * Line, text and number I/O built only on the subclass's Read and Write, so a platform file object
 * supplies just those two primitives and inherits the rest.
 */
#include "base/zvfile.h"

#include <cstring>

std::size_t ZVFILE::ReadLine(char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) return 0;
  std::size_t count = 0;
  char c;
  // The count stays below size - 1, leaving room for the terminator; a longer line is cut there
  // and its rest comes on the next call.
  while (count < size - 1 && Read(&c, 1) == 1) {
    if (c == '\n' || c == '\r') {
      if (count > 0) break;
      continue;  // empty lines and the LF of a CR LF pair are never delivered
    }
    buffer[count++] = c;
  }
  buffer[count] = '\0';
  return count;
}

std::size_t ZVFILE::WriteString(const char* text) {
  return text == nullptr ? 0 : Write(text, std::strlen(text));
}

std::size_t ZVFILE::WriteChar(char c) { return Write(&c, 1); }

std::size_t ZVFILE::WriteNumber(int n) { return WriteNumber(static_cast<long>(n)); }

std::size_t ZVFILE::WriteNumber(long n) {
  char text[24];
  // 24 bytes hold any 64-bit long in decimal with its sign and terminator.
  int length = std::snprintf(text, sizeof text, "%ld", n);
  return Write(text, static_cast<std::size_t>(length));
}

int ZVFILE::Newline() { return Write("\n", 1) == 1 ? 1 : 0; }
