/*
 * Formats one line printf-style and hands it to the sink, or writes it to standard error with a
 * prefix.
 */
#include "server/log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace tarnserver {

void Log::Line(const char* format, ...) {
  char text[600];
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length < 0) return;
  // vsnprintf returns the full length; a longer line is cut to the 599 characters the buffer
  // holds.
  std::string_view line(text, std::min(static_cast<size_t>(length), sizeof text - 1));
  if (sink_) {
    sink_(line);
    return;
  }
  std::fprintf(stderr, "tarnserver: %.*s\n", static_cast<int>(line.size()), line.data());
}

}  // namespace tarnserver
