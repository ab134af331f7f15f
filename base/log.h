#pragma once
// The log: one line per message, "<timestamp> <severity> <module> <tag> <<text>> (<line>)", appended
// to a file that is opened and closed for every line (so that other processes may share it), or
// written to the standard error stream when no file is named or the file cannot be opened.
//
// Each LOG owns a 10000-character buffer holding the line last formatted, its file name and the
// stream it opened itself. Its re-entrant lock guards every field; a message raised on the same
// thread while a line of the same log is being written (from a sink, say) is written at once.
//
// The process-wide message call goes to the registered system log, or, before one is registered,
// to the standard error stream through a process-wide buffer.
#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "base/zobj.h"
#include "base/zvlock.h"

// Receives the lines of a log in place of its file.
class LOGSINK : public ZOBJ {
 public:
  // `text` is the formatted message followed by a blank and the source line in parentheses. The
  // texts are valid for the call only; the sink may raise messages of its own meanwhile.
  virtual void Deliver(const char* timestamp, const char* moduleTag, char severity,
                       const char* messageTag, const char* text) = 0;
};

class LOG : public ZOBJ {
 public:
  static constexpr const char kClassName[] = "LOG";
  static constexpr std::size_t kBufferSize = 10000;
  static constexpr std::size_t kTimestampSize = 24;  // 23 characters and the terminator

  static LOG* New(const char* file, int line) { return NewObject<LOG>(file, line); }
  int Init();

  // Writes "YYYY-MM-DD hh:mm:ss.mmm" in local time, or zeros when the clock cannot be read.
  static void Timestamp(char* buffer, std::size_t size);
  // Formats one complete line into `buffer`, taking the current time when `timestamp` is null.
  // An over-long message is cut so that the line and its "> (line)" end fit.
  static void FormatLine(char* buffer, std::size_t size, const char* timestamp, const char* moduleTag,
                         int line, char severity, const char* messageTag, const char* format,
                         va_list args);

  const char* ClassName() const override { return kClassName; }
  // Closes a stream the log opened, frees the buffer and file name, destroys the lock, and
  // unregisters the log when it is the system log.
  void Destroy() override;
  virtual void Write(const char* moduleTag, int line, char severity, const char* messageTag,
                     const char* format, va_list args);
  // Writes `text` as one line, cut to the buffer.
  virtual void WriteRaw(const char* text);
  // Formats the line into the buffer and writes nothing.
  virtual void FormatOnly(const char* moduleTag, int line, char severity, const char* messageTag,
                          const char* format, va_list args);
  // Null means no file: lines go to the standard error stream. Closes a stream the log opened.
  virtual int SetFileName(const char* name);
  // Writes to a stream the caller opened and keeps ownership of.
  virtual void SetStream(FILE* stream);
  virtual void SetCloseAfterWrite(bool closeAfterWrite);
  // The sink is not owned; while one is set, lines go to it and not to the file.
  virtual void SetSink(LOGSINK* sink);

  // The message call of every part of the system.
  static void Message(const char* moduleTag, int line, char severity, const char* messageTag,
                      const char* format, ...) __attribute__((format(printf, 5, 6)));
  // The log is not owned; unregister it before destroying it.
  static void RegisterSystemLog(LOG* log);
  static LOG* SystemLog();
  // The next message call only formats its line (for LastLine) and writes nothing.
  static void SetQuiet();
  // The line last formatted by the message call.
  static const char* LastLine();

 private:
  void WriteAtDepthOne(const char* moduleTag, int line, char severity, const char* messageTag,
                       const char* format, va_list args);
  void Open();
  void Close();
  void DropStream();
  void WriteBuffer();

  char* buffer_ = nullptr;
  FILE* stream_ = nullptr;
  char* fileName_ = nullptr;
  bool closeAfterWrite_ = true;
  LOGSINK* sink_ = nullptr;
  int depth_ = 0;
  ZVLOCK* lock_ = nullptr;
  bool streamOwned_ = false;  // opened here from fileName_, so closed here
};

// Raises a message with the caller's source line.
#define TARN_MESSAGE(moduleTag, severity, messageTag, ...) \
  LOG::Message((moduleTag), __LINE__, (severity), (messageTag), __VA_ARGS__)
