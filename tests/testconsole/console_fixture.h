#pragma once
// Runs the console's Main over the verb doubles, in a scratch folder: the keyboard is a given text read as plain lines,
// and everything printed is kept.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "support/scratch_dir.h"
#include "testconsole/console.h"
#include "testconsole/verb_doubles.h"

class ConsoleRun {
 public:
  ConsoleRun() { VerbDoubles::Instance().Reset(); }
  ~ConsoleRun() {
    console_.reset();
    if (in_ != nullptr) std::fclose(in_);
    if (out_ != nullptr) std::fclose(out_);
    std::free(buffer_);
  }

  // Runs TARNEDU with these arguments (after the program name), the keyboard typing keys; gives
  // the exit status. One run per test.
  int RunWith(const std::string& keys, const std::vector<std::string>& args = {}) {
    in_ = std::tmpfile();
    std::fwrite(keys.data(), 1, keys.size(), in_);
    std::rewind(in_);
    out_ = open_memstream(&buffer_, &size_);
    reader_ = std::make_unique<tarnedu::StreamLineReader>(in_);
    table_ = VerbDoubles::Table();
    console_ = std::make_unique<tarnedu::Console>(table_, out_, *reader_);
    std::vector<const char*> argv{"TARNEDU"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    const int status = console_->Main(static_cast<int>(argv.size()), argv.data());
    std::fflush(out_);
    return status;
  }

  std::string Output() const { return std::string(buffer_, size_); }
  // The output with the seconds of every timing line as N: a call may straddle a second.
  std::string Timed() const { return std::regex_replace(Output(), std::regex("     [0-9]+ sec\n"), "     N sec\n"); }
  const tarnedu::SessionTable& Sessions() const { return console_->Sessions(); }
  VerbDoubles& Verbs() { return VerbDoubles::Instance(); }

  ScratchDir scratch_;

 private:
  ConsoleRun(const ConsoleRun&) = delete;
  ConsoleRun& operator=(const ConsoleRun&) = delete;

  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
  char* buffer_ = nullptr;
  size_t size_ = 0;
  tarnedu::VerbTable table_{};
  std::unique_ptr<tarnedu::LineReader> reader_;
  std::unique_ptr<tarnedu::Console> console_;
};

class ConsoleTest : public ::testing::Test, public ConsoleRun {};

// The text between the first occurrence of from and the next occurrence of to (both included).
inline std::string Between(const std::string& text, const std::string& from, const std::string& to) {
  const size_t start = text.find(from);
  if (start == std::string::npos) return {};
  const size_t end = text.find(to, start + from.size());
  if (end == std::string::npos) return text.substr(start);
  return text.substr(start, end + to.size() - start);
}

// The id the verb doubles give the n-th connecting call, raw and as the console shows it.
inline std::string RawId(int n) {
  char id[64];
  std::snprintf(id, sizeof id, "TARNSRV %08d20261212120000%04d", n, n);
  return std::string(id, 34);
}
inline std::string IdShown(int n) {
  char id[64];
  std::snprintf(id, sizeof id, "/TARNSRV /%08d/2026-12-12 12:00:00/%04d/", n, n);
  return id;
}
