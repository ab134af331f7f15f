#pragma once
// The line trace: a header line and a hex dump of every byte a channel sends or receives, written to
// "tarncl.trc" through a log object of its own. Only the thread that moves the bytes traces them, so
// the lines of one call are never interleaved with another call's.
#include <cstddef>
#include <cstdint>

#include "base/log.h"

class LINETRACE {
 public:
  static constexpr const char kFileName[] = "tarncl.trc";
  static constexpr int kBytesPerLine = 16;
  static constexpr int kDumpLineLength = 65;  // with a four-digit offset
  static constexpr int kDumpLineSize = 96;    // room for any offset and the terminator

  LINETRACE() = delete;

  // Creates the trace log, empties the trace file (a file that cannot be opened is no failure) and
  // binds the log to it. Null when the log cannot be created.
  static LOG* Open(const char* file, int line);

  // Writes the header "Node=<node> Direction=<direction> Length=<count>" in the layout of a log line,
  // then one dump line per 16 bytes. A count of 0 or less writes the header alone.
  static void Trace(LOG* traceLog, const char* nodeName, const void* bytes, std::int32_t count,
                    char direction);

  // Formats the dump line of the (at most 16) bytes from `offset` on: "  %04lx:", the hex columns,
  // the printable characters. `line` holds kDumpLineSize bytes.
  static void FormatDumpLine(char* line, const unsigned char* bytes, int available, long offset);
};
