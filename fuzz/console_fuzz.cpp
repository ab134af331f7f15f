// The test console over arbitrary input, once as its command file and once as the keyboard, with
// the tests' stand-ins for the verbs. It runs in a scratch folder that holds only the command file
// ("cmds"), so a file command finds nothing else to read. Inputs that ask for many rounds on
// purpose (loop counts, or a command file that runs itself more than once a level) are only read
// as words: their run time is what they ask for, not a fault.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "testconsole/console.h"
#include "testconsole/verb_doubles.h"

namespace {

constexpr long kMostRounds = 64;

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::size_t Count(const std::string& text, const std::string& word) {
  std::size_t count = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
  return count;
}

// Reads the input as command-file words (so the word reader runs on every input) and tells whether
// running it stays within a few rounds.
bool FewRounds(const std::string& input) {
  FILE* stream = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
  if (stream == nullptr) return false;  // fmemopen refuses an empty buffer
  tarnedu::CommandFile file(stream);
  std::string word;
  long rounds = 1;
  bool loopWord = false;
  while (file.ReadWord(&word)) {
    if (loopWord) rounds *= std::max(1L, std::min(std::strtol(word.c_str(), nullptr, 10), kMostRounds + 1));
    if (rounds > kMostRounds) return false;
    loopWord = word == "loop";
  }
  const std::size_t files = Count(Lower(input), "file");
  return input.find('/') == std::string::npos && (files == 0 || (files == 1 && rounds == 1));
}

void Run(const std::string& keys, bool asCommandFile) {
  static FILE* out = std::fopen("/dev/null", "w");
  FILE* in = fmemopen(const_cast<char*>(keys.data()), keys.size(), "r");
  if (in == nullptr || out == nullptr) std::abort();
  VerbDoubles::Instance().Reset();
  const tarnedu::VerbTable table = VerbDoubles::Table();
  tarnedu::StreamLineReader keyboard(in);
  tarnedu::Console console(table, out, keyboard);
  std::vector<const char*> argv{"TARNEDU"};
  if (asCommandFile) argv.push_back("cmds");
  console.Main(static_cast<int>(argv.size()), argv.data());
  std::fclose(in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (!FewRounds(input)) return 0;
  // The fuzzer reads its corpus relative to the folder it started in: back there after each run.
  static const int startFolder = open(".", O_RDONLY | O_DIRECTORY);
  if (startFolder < 0 || chdir(fuzzsupport::ScratchFolder().c_str()) != 0) std::abort();
  fuzzsupport::WriteFile("cmds", data, size);
  const std::string noKeys = "\n";  // fmemopen takes no empty buffer: one empty line, then the end
  Run(noKeys, true);
  Run(input, false);
  if (fchdir(startFolder) != 0) std::abort();
  return 0;
}
