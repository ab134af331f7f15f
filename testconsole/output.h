#pragma once
// Everything the console prints goes through one Output: the mode (verbose while answers come from
// the keyboard, quiet while a command file is read), and the shared forms of ids, return codes and
// the summary lines of the verb commands.
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

#include "testconsole/sessions.h"

namespace tarnedu {

struct VerbTable;

class Output {
 public:
  explicit Output(FILE* stream) : stream_(stream) {}
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Printed in both modes.
  void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Printed in verbose mode only.
  void Verbose(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Printed in quiet mode only (the one result line of a verb command).
  void Quiet(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool IsVerbose() const { return verbose_; }
  void SetVerbose(bool verbose) { verbose_ = verbose; }

  // Sends everything to the file at path from now on; false (and no change) when it cannot be
  // opened for writing.
  bool RedirectTo(const char* path);

  // For a line editor that draws its prompt itself: while on, the text after the last line end is
  // kept back, and TakePrompt hands it over instead of printing it. The bytes that reach the
  // terminal are the same; only the editor now knows where its line begins.
  void HoldLineTail(bool hold) { holdTail_ = hold; }
  std::string TakePrompt();
  void Flush();

 private:
  void Write(const char* format, va_list args);

  FILE* stream_;
  FILE* owned_ = nullptr;  // the log file after RedirectTo
  bool verbose_ = true;
  bool holdTail_ = false;
  std::string tail_;
};

// The display form of a 34-character conversation or distribution id: empty when it begins with a
// NUL or a blank, else "/8/8/4-2-2 2:2:2/4/".
std::string IdText(const char* id);
// The text of a return code as tarnrc gives it, without its trailing blanks.
std::string RcText(const VerbTable& verbs, int16_t rc);

// Summary lines shared by the verb commands: in verbose mode, or in both modes when always is set.
void PrintSecur(Output& out, const SecurRecord& secur, bool always = false);
void PrintInitiator(Output& out, const char (&initiator)[8], bool always = false);

// The text of count bytes of a buffer of size bytes as "%s" prints it: the count is kept within
// the buffer, and the text ends at the first NUL.
std::string BufferText(const char* bytes, long count, long size);

// Runs a verb call and measures it in whole wall-clock seconds; prints "     N sec" in verbose mode,
// or in both modes when shown is set.
template <class Call>
void TimedCall(Output& out, Call call, bool shown = false) {
  const time_t before = std::time(nullptr);
  call();
  const time_t after = std::time(nullptr);
  if (shown || out.IsVerbose()) out.Print("     %ld sec\n", static_cast<long>(after - before));
}

}  // namespace tarnedu
