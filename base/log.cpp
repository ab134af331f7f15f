/*
 * Formats log lines of timestamp, severity, module tag, message tag, the message in angle brackets
 * and the source line. They go to a sink, a stream or a named file opened per line, or else to
 * standard error. Message picks the registered system log or, before one exists, a static buffer
 * written to standard error under a mutex; a pending quiet request makes the next message be
 * formatted without being written. Each LOG serialises its calls with its own lock and keeps the
 * last formatted line in its buffer for LastLine.
 */
#include "base/log.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "base/dattim.h"

namespace {

std::atomic<LOG*> systemLog{nullptr};
// One-shot: Message takes and clears it, so SetQuiet silences only the next message.
std::atomic<bool> quiet{false};
// Lines formatted before a system log exists. A static array, because messages may be raised
// before the memory pool is set up; the mutex keeps concurrent early messages whole.
char processBuffer[LOG::kBufferSize];
std::mutex processBufferMutex;

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

// Writes the formatted message into `buffer`, cut so that `ending` still fits after it.
void FormatWithEnding(char* buffer, std::size_t size, const char* format, va_list args,
                      const char* ending) {
  const std::size_t endingLength = std::strlen(ending);
  std::size_t used = 0;
  // When the ending leaves no room for a message byte, only as much of the ending as fits is
  // written.
  if (size > endingLength + 1) {
    const int length = std::vsnprintf(buffer, size - endingLength, OrEmpty(format), args);
    // vsnprintf returns the length it wanted, hence the clamp; with size 10 and a 5-byte ending,
    // at most 4 message characters stay.
    if (length > 0) used = std::min(static_cast<std::size_t>(length), size - endingLength - 1);
  }
  std::snprintf(buffer + used, size - used, "%s", ending);
}

void MessageWithoutLog(bool quietNow, const char* moduleTag, int line, char severity,
                       const char* messageTag, const char* format, va_list args) {
  std::lock_guard<std::mutex> guard(processBufferMutex);
  LOG::FormatLine(processBuffer, sizeof processBuffer, nullptr, moduleTag, line, severity, messageTag,
                  format, args);
  if (quietNow) return;
  std::fprintf(stderr, "%s\n", processBuffer);
  std::fflush(stderr);
}

}  // namespace

int LOG::Init() {
  buffer_ = static_cast<char*>(TARN_ALLOC(kBufferSize));
  lock_ = ZVLOCK::Create(__FILE__, __LINE__);
  if (buffer_ == nullptr || lock_ == nullptr) return 0;
  buffer_[0] = '\0';
  return 1;
}

void LOG::Timestamp(char* buffer, std::size_t size) {
  DATTIM now;
  // The placeholder has the width of a real timestamp, keeping the columns aligned.
  if (!now.SetNow()) {
    std::snprintf(buffer, size, "0000-00-00 00:00:00.000");
    return;
  }
  std::int32_t offset = 0;
  now.LocalOffset(&offset);
  // The offset east of UTC is added, so the line shows local time.
  now.AddSeconds(offset);
  now.FormatText(buffer, size);
}

void LOG::FormatLine(char* buffer, std::size_t size, const char* timestamp, const char* moduleTag,
                     int line, char severity, const char* messageTag, const char* format,
                     va_list args) {
  if (buffer == nullptr || size == 0) return;
  char now[kTimestampSize];
  if (timestamp == nullptr) {
    Timestamp(now, sizeof now);
    timestamp = now;
  }
  // %.23s, %-8.8s and %-10.10s cut or pad each field to a fixed column.
  const int headLength = std::snprintf(buffer, size, "%.23s %c %-8.8s %-10.10s <", timestamp, severity,
                                       OrEmpty(moduleTag), OrEmpty(messageTag));
  const std::size_t used = std::min(static_cast<std::size_t>(std::max(headLength, 0)), size - 1);
  char ending[24];
  std::snprintf(ending, sizeof ending, "> (%d)", line);
  FormatWithEnding(buffer + used, size - used, format, args, ending);
}

void LOG::Destroy() {
  LOG* self = this;
  systemLog.compare_exchange_strong(self, nullptr);
  DropStream();
  TARN_FREE(buffer_);
  buffer_ = nullptr;
  TARN_FREE(fileName_);
  fileName_ = nullptr;
  DestroyAndClear(lock_);
  ZOBJ::Destroy();
}

void LOG::Write(const char* moduleTag, int line, char severity, const char* messageTag,
                const char* format, va_list args) {
  ZVLockGuard guard(lock_);
  ++depth_;
  // depth_ counts calls on this log still in progress; only the outermost takes the full path.
  if (depth_ == 1) {
    WriteAtDepthOne(moduleTag, line, severity, messageTag, format, args);
  } else {
    // Raised while this log is writing: out at once, to whatever stream is open.
    FormatLine(buffer_, kBufferSize, nullptr, moduleTag, line, severity, messageTag, format, args);
    WriteBuffer();
  }
  --depth_;
}

void LOG::WriteAtDepthOne(const char* moduleTag, int line, char severity, const char* messageTag,
                          const char* format, va_list args) {
  char timestamp[kTimestampSize];
  // Without a sink, the file is opened if it is named and not yet open, written, and closed when
  // close-after-write is set.
  if (sink_ == nullptr) {
    Timestamp(timestamp, sizeof timestamp);
    FormatLine(buffer_, kBufferSize, timestamp, moduleTag, line, severity, messageTag, format, args);
    Open();
    WriteBuffer();
    Close();
    return;
  }
  va_list lineArgs;
  // Formatting consumes args, so a copy is kept for the full line.
  va_copy(lineArgs, args);
  char ending[24];
  std::snprintf(ending, sizeof ending, " (%d)", line);
  // The sink's text is just the message and " (line)"; the timestamp and tags go to Deliver
  // separately.
  FormatWithEnding(buffer_, kBufferSize, format, args, ending);
  Timestamp(timestamp, sizeof timestamp);
  sink_->Deliver(timestamp, OrEmpty(moduleTag), severity, OrEmpty(messageTag), buffer_);
  // The sink took the line; the buffer still gets it whole for LastLine.
  FormatLine(buffer_, kBufferSize, timestamp, moduleTag, line, severity, messageTag, format, lineArgs);
  va_end(lineArgs);
}

void LOG::WriteRaw(const char* text) {
  ZVLockGuard guard(lock_);
  // The copy is skipped when text is this log's own buffer, as LastLine may return, since snprintf
  // would read and write it at once.
  if (text != buffer_) std::snprintf(buffer_, kBufferSize, "%s", OrEmpty(text));
  Open();
  WriteBuffer();
  Close();
}

void LOG::FormatOnly(const char* moduleTag, int line, char severity, const char* messageTag,
                     const char* format, va_list args) {
  ZVLockGuard guard(lock_);
  FormatLine(buffer_, kBufferSize, nullptr, moduleTag, line, severity, messageTag, format, args);
}

int LOG::SetFileName(const char* name) {
  ZVLockGuard guard(lock_);
  char* copy = nullptr;
  if (name != nullptr) {
    const std::size_t size = std::strlen(name) + 1;
    // The copy is made before the old name is freed, so a failed allocation keeps the old name.
    copy = static_cast<char*>(TARN_ALLOC(static_cast<std::int64_t>(size)));
    if (copy == nullptr) return 0;
    std::memcpy(copy, name, size);
  }
  TARN_FREE(fileName_);
  fileName_ = copy;
  // A stream kept open on the old file would keep receiving the lines.
  if (streamOwned_) DropStream();
  return 1;
}

void LOG::SetStream(FILE* stream) {
  ZVLockGuard guard(lock_);
  DropStream();
  // A stream set here is not owned, so DropStream does not close it, and Open uses it instead of
  // the file.
  stream_ = stream;
}

void LOG::SetCloseAfterWrite(bool closeAfterWrite) {
  ZVLockGuard guard(lock_);
  closeAfterWrite_ = closeAfterWrite;
}

void LOG::SetSink(LOGSINK* sink) {
  ZVLockGuard guard(lock_);
  sink_ = sink;
}

void LOG::Open() {
  if (sink_ != nullptr || fileName_ == nullptr || stream_ != nullptr) return;
  stream_ = std::fopen(fileName_, "a+");
  streamOwned_ = stream_ != nullptr;
}

void LOG::Close() {
  if (sink_ == nullptr && closeAfterWrite_) DropStream();
}

void LOG::DropStream() {
  if (streamOwned_) std::fclose(stream_);
  stream_ = nullptr;
  streamOwned_ = false;
}

void LOG::WriteBuffer() {
  // With no stream, as when a named file failed to open, the line goes to standard error.
  FILE* target = stream_ != nullptr ? stream_ : stderr;
  const bool written = std::fprintf(target, "%s\n", buffer_) >= 0 && std::fflush(target) == 0;
  // A named file that could not be opened failed the line as much as one that refused the bytes.
  const bool fileMissed = stream_ == nullptr && fileName_ != nullptr && sink_ == nullptr;
  // A failure on standard error itself is not reported again.
  if ((written || target == stderr) && !fileMissed) return;
  std::fprintf(stderr, "Failed to write \"%s\" in the file %s\n", buffer_, OrEmpty(fileName_));
  std::fflush(stderr);
}

void LOG::Message(const char* moduleTag, int line, char severity, const char* messageTag,
                  const char* format, ...) {
  va_list args;
  va_start(args, format);
  // exchange reads and clears the flag at once, so one quiet request silences one message.
  const bool quietNow = quiet.exchange(false);
  LOG* log = systemLog.load();
  if (log == nullptr) {
    MessageWithoutLog(quietNow, moduleTag, line, severity, messageTag, format, args);
  } else if (quietNow) {
    log->FormatOnly(moduleTag, line, severity, messageTag, format, args);
  } else {
    log->Write(moduleTag, line, severity, messageTag, format, args);
  }
  va_end(args);
}

void LOG::RegisterSystemLog(LOG* log) { systemLog.store(log); }

LOG* LOG::SystemLog() { return systemLog.load(); }

void LOG::SetQuiet() { quiet.store(true); }

const char* LOG::LastLine() {
  LOG* log = systemLog.load();
  return log != nullptr ? log->buffer_ : processBuffer;
}
