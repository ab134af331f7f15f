/*
 * Supplies answers to the console's prompts. When File() gives an open command file, the answer is
 * that file's next whitespace-separated word; otherwise it is one line from the keyboard. Command
 * files stack: Open pushes one and turns verbose output off, and Close pops one and turns it back
 * on only when none remain. Keyboard lines come from a plain stream or from editline with history,
 * and both are cut to kAnswerMax bytes.
 */
#include "testconsole/answers.h"

#include <editline/readline.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "testconsole/output.h"

namespace tarnedu {
namespace {

// Command files may run command files; a file that runs itself stops here instead of at the
// process's limit of open files.
constexpr size_t kMaxFileDepth = 32;

bool IsSeparator(int c) { return c == '\0' || c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

bool StreamLineReader::ReadLine(const std::string&, std::string* line) {
  char* buffer = nullptr;
  size_t capacity = 0;
  // getline allocates and grows the buffer itself, so the buffer is freed on both the failure and
  // the success path.
  const ssize_t read = getline(&buffer, &capacity, in_);
  if (read < 0) {
    std::free(buffer);
    return false;
  }
  size_t length = static_cast<size_t>(read);
  if (length > 0 && buffer[length - 1] == '\n') --length;
  // A CRLF line end is removed whole: first the line feed, then the carriage return before it.
  if (length > 0 && buffer[length - 1] == '\r') --length;
  line->assign(buffer, std::min(length, kAnswerMax));
  std::free(buffer);
  return true;
}

EditLineReader::EditLineReader() { using_history(); }

bool EditLineReader::ReadLine(const std::string& prompt, std::string* line) {
  char* text = readline(prompt.c_str());
  if (text == nullptr) return false;
  // strnlen bounds the scan and gives the same kAnswerMax cut as the stream reader.
  line->assign(text, strnlen(text, kAnswerMax));
  if (text[0] != '\0') add_history(text);
  std::free(text);
  return true;
}

int CommandFile::Peek() {
  // The file is read in 4096-byte chunks kept in read_, which only grows, so Seek can return to
  // any earlier position.
  if (position_ == read_.size()) {
    char chunk[4096];
    const size_t got = std::fread(chunk, 1, sizeof chunk, file_);
    if (got == 0) return EOF;
    read_.append(chunk, got);
  }
  // The cast through unsigned char keeps a high byte from reading as EOF.
  return static_cast<unsigned char>(read_[position_]);
}

// The file is read as text: a carriage return before a line feed is part of the line end.
int CommandFile::Next() {
  const int c = Peek();
  if (c == EOF) return EOF;
  ++position_;
  // Example: "\r\n" yields one '\n' and moves position_ by two, while a lone '\r' is returned as
  // it is.
  if (c == '\r' && Peek() == '\n') {
    ++position_;
    return '\n';
  }
  return c;
}

bool CommandFile::ReadWord(std::string* word, bool* quoted) {
  word->clear();
  if (quoted != nullptr) *quoted = false;
  if (ended_) return false;
  int c = Next();
  while (c != EOF && IsSeparator(c)) c = Next();
  if (c == EOF) {
    ended_ = true;
    return false;
  }
  bool inQuotes = false;
  for (; c != EOF; c = Next()) {
    if (c == '"') {
      // Quotes are dropped from the word and toggle whether separators are kept: "a b" in quotes
      // gives the word a b, and ab"" gives ab with *quoted set.
      inQuotes = !inQuotes;
      if (quoted != nullptr) *quoted = true;
    } else if (!inQuotes && IsSeparator(c)) {
      break;
    } else if (word->size() < kAnswerMax) {
      // A longer word is cut: the rest of it is read and dropped, so that it answers no prompt.
      word->push_back(static_cast<char>(c));
    }
  }
  if (c == EOF) ended_ = true;
  // A lone dot stands for an empty answer; a quoted dot also becomes empty, since the quotes are
  // not kept.
  if (*word == ".") word->clear();
  return true;
}

void CommandFile::Seek(size_t position) {
  // The position is clamped to what has been read, and ended_ is cleared so that words can be read
  // again after EOF.
  position_ = std::min(position, read_.size());
  ended_ = false;
}

Answers::Answers(LineReader& keyboard, Output& out) : keyboard_(keyboard), out_(out) {
  out_.HoldLineTail(keyboard_.DrawsPrompt());
}

bool Answers::Read(std::string* answer) {
  answer->clear();
  if (CommandFile* file = File()) {
    // The result of ReadWord is ignored, so an ended file gives an empty answer and Read still
    // returns true.
    file->ReadWord(answer);
    return true;
  }
  if (keyboardEnded_) return false;
  // A reader that draws its own prompt is handed the text from out_.TakePrompt(). Output is
  // flushed before the wait for input.
  const std::string prompt = keyboard_.DrawsPrompt() ? out_.TakePrompt() : std::string();
  out_.Flush();
  if (keyboard_.ReadLine(prompt, answer)) return true;
  answer->clear();
  // Once the keyboard ends, later calls return false without reading again.
  keyboardEnded_ = true;
  return false;
}

bool Answers::Open(const char* name) {
  // Nothing is pushed when the depth limit is reached or the file cannot be opened.
  if (files_.size() >= kMaxFileDepth) return false;
  FILE* file = std::fopen(name, "r");
  if (file == nullptr) return false;
  files_.push_back(std::make_unique<CommandFile>(file));
  out_.SetVerbose(false);
  return true;
}

void Answers::Close() {
  if (files_.empty()) return;
  files_.pop_back();
  out_.SetVerbose(files_.empty());
}

}  // namespace tarnedu
