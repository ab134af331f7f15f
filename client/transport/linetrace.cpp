/*
 * Writes a channel's line trace. Open makes a log object bound to the trace file after emptying
 * that file. Trace writes a header in the log's line layout, then one hex-dump row per 16 bytes,
 * each row laid out by FormatDumpLine.
 */
#include "client/transport/linetrace.h"

#include <cstdarg>
#include <cstdio>

#include "base/zvfile.h"

namespace {

constexpr char kModule[] = "NCTCPIP";

// Formats a line in the layout of the log into `buffer` without touching any log: the process-wide
// quiet switch would let another thread's message be swallowed, or this header reach the log file.
void FormatHeader(char* buffer, std::size_t size, int sourceLine, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

void FormatHeader(char* buffer, std::size_t size, int sourceLine, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LOG::FormatLine(buffer, size, nullptr, kModule, sourceLine, 'I', "TRACEHDR", format, args);
  va_end(args);
}

char Printable(unsigned char byte) { return byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '.'; }

}  // namespace

LOG* LINETRACE::Open(const char* file, int line) {
  LOG* traceLog = LOG::New(file, line);
  if (traceLog == nullptr) return nullptr;
  ZVFILE* trace = ZVFILE::Create(__FILE__, __LINE__);
  if (trace != nullptr) {
    // Opening for writing and closing at once empties what an earlier run left in the file; if
    // either step fails, the log is still bound below.
    if (trace->Open(kFileName, ZVFILE::kWrite)) trace->Close();
    trace->Destroy();
  }
  if (!traceLog->SetFileName(kFileName)) {
    traceLog->Destroy();
    return nullptr;
  }
  return traceLog;
}

void LINETRACE::FormatDumpLine(char* line, const unsigned char* bytes, int available, long offset) {
  // For 16 bytes the row holds 7 offset characters, 4 group spaces, 32 hex digits, a space, 4
  // bars, 16 characters and a closing bar: 65 in all, as kDumpLineLength says.
  int used = std::snprintf(line, kDumpLineSize, "  %04lx:", offset);
  for (int position = 0; position < kBytesPerLine; ++position) {
    if (position % 4 == 0) line[used++] = ' ';
    if (position < available) {
      used += std::snprintf(line + used, kDumpLineSize - used, "%02x", bytes[position]);
    } else {
      // Missing bytes of a short last row take two spaces each, so its character columns stay
      // aligned with the full rows above.
      line[used++] = ' ';
      line[used++] = ' ';
    }
  }
  line[used++] = ' ';
  for (int position = 0; position < kBytesPerLine; ++position) {
    if (position % 4 == 0) line[used++] = '|';
    line[used++] = position < available ? Printable(bytes[position]) : ' ';
  }
  line[used++] = '|';
  line[used] = '\0';
}

void LINETRACE::Trace(LOG* traceLog, const char* nodeName, const void* bytes, std::int32_t count,
                      char direction) {
  if (traceLog == nullptr) return;
  char header[1024];
  FormatHeader(header, sizeof header, __LINE__, "Node=%.512s Direction=%c Length=%ld",
               nodeName != nullptr ? nodeName : "", direction, static_cast<long>(count));
  traceLog->WriteRaw(header);
  if (bytes == nullptr) return;
  const auto* data = static_cast<const unsigned char*>(bytes);
  char line[kDumpLineSize];
  // Example: a count of 20 gives a row of 16 bytes at offset 0 and a row of 4 at offset 0x10. A
  // count of 0 or less writes no rows.
  for (std::int32_t offset = 0; offset < count; offset += kBytesPerLine) {
    const std::int32_t rest = count - offset;
    FormatDumpLine(line, data + offset, rest < kBytesPerLine ? static_cast<int>(rest) : kBytesPerLine, offset);
    traceLog->WriteRaw(line);
  }
}
