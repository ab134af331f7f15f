/*
 * Formats each printed text once into a string and writes it to the stream, or, while the line
 * tail is held, keeps back what follows the last line end until TakePrompt takes it or Flush
 * writes it. Verbose and Quiet check the mode before any formatting. After RedirectTo the Output
 * owns the log file and closes it when destroyed. The free helpers turn ids, return codes,
 * summaries and bounded buffers into text.
 */
#include "testconsole/output.h"

#include <algorithm>
#include <cstring>

#include "testconsole/verbtable.h"

namespace tarnedu {

Output::~Output() {
  Flush();
  if (owned_ != nullptr) std::fclose(owned_);
}

void Output::Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Write(format, args);
  va_end(args);
}

void Output::Verbose(const char* format, ...) {
  if (!verbose_) return;
  va_list args;
  va_start(args, format);
  Write(format, args);
  va_end(args);
}

void Output::Quiet(const char* format, ...) {
  if (verbose_) return;
  va_list args;
  va_start(args, format);
  Write(format, args);
  va_end(args);
}

void Output::Write(const char* format, va_list args) {
  va_list again;
  // The sizing pass uses up args, so the second pass needs its own copy.
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  // Empty text, or a format error (a negative length), writes nothing.
  if (length <= 0) {
    va_end(again);
    return;
  }
  // One byte more for the NUL that vsnprintf writes; the resize below drops it again.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  text.resize(static_cast<size_t>(length));
  if (!holdTail_) {
    std::fwrite(text.data(), 1, text.size(), stream_);
    return;
  }
  tail_ += text;
  // Only whole lines leave: a tail of "ab" plus text "c", a line end and "d" writes "abc" with its
  // line end and keeps "d".
  const size_t lineEnd = tail_.rfind('\n');
  if (lineEnd == std::string::npos) return;
  std::fwrite(tail_.data(), 1, lineEnd + 1, stream_);
  tail_.erase(0, lineEnd + 1);
}

std::string Output::TakePrompt() {
  std::string prompt;
  prompt.swap(tail_);
  return prompt;
}

void Output::Flush() {
  if (!tail_.empty()) std::fwrite(tail_.data(), 1, tail_.size(), stream_);
  tail_.clear();
  std::fflush(stream_);
}

bool Output::RedirectTo(const char* path) {
  FILE* file = std::fopen(path, "w");
  if (file == nullptr) return false;
  // Any held tail goes to the old stream before the switch.
  Flush();
  if (owned_ != nullptr) std::fclose(owned_);
  owned_ = file;
  stream_ = file;
  return true;
}

std::string IdText(const char* id) {
  if (id[0] == '\0' || id[0] == ' ') return {};
  // Each piece is copied up to a NUL within it.
  auto piece = [id](int from, int count) { return std::string(id + from, strnlen(id + from, count)); };
  // The pieces cover offsets 0 to 33, the id's 34 characters.
  return std::string("/")
      .append(piece(0, 8)).append("/").append(piece(8, 8)).append("/")
      .append(piece(16, 4)).append("-").append(piece(20, 2)).append("-").append(piece(22, 2)).append(" ")
      .append(piece(24, 2)).append(":").append(piece(26, 2)).append(":").append(piece(28, 2)).append("/")
      .append(piece(30, 4)).append("/");
}

std::string RcText(const VerbTable& verbs, int16_t rc) {
  char symbol[24];
  char descr[48];
  std::memset(symbol, ' ', sizeof symbol);
  std::memset(descr, ' ', sizeof descr);
  int16_t code = rc;
  // The buffers are blank-filled first, and only descr is used, cut at its first NUL or at 48
  // bytes. When descr is all blanks, find_last_not_of gives npos, npos + 1 wraps to 0, and the
  // text becomes empty.
  verbs.tarnrc(&code, symbol, descr);
  std::string text(descr, strnlen(descr, sizeof descr));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void PrintSecur(Output& out, const SecurRecord& secur, bool always) {
  if (!always && !out.IsVerbose()) return;
  if (secur.usdlen == 0) {
    out.Print("  secur......: None\n");
    return;
  }
  out.Print("  secur\n");
  out.Print("   .usdlen...: %d\n", secur.usdlen);
  out.Print("   .usdata...: \"%s\"\n", BufferText(secur.usdata, secur.usdlen, sizeof secur.usdata).c_str());
}

void PrintInitiator(Output& out, const char (&initiator)[8], bool always) {
  if (!always && !out.IsVerbose()) return;
  if (initiator[0] == '\0') {
    out.Print("  initiator..: None\n");
    return;
  }
  out.Print("  initiator..: \"%.8s\"\n", initiator);
}

std::string BufferText(const char* bytes, long count, long size) {
  // A negative count shows nothing, and a count above size is cut to size.
  const long kept = std::clamp(count, 0L, size);
  return std::string(bytes, strnlen(bytes, static_cast<size_t>(kept)));
}

}  // namespace tarnedu
