#pragma once
// Where answers come from: the keyboard (standard input, with line editing on a terminal) or the
// command files being read. Command files nest: the innermost open one is read, and the output is
// quiet while any is open.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tarnedu {

class Output;

constexpr size_t kAnswerMax = 1023;

// One line of keyboard input.
class LineReader {
 public:
  virtual ~LineReader() = default;
  // The next line without its line end, cut at kAnswerMax characters; false at the end of input.
  // prompt is the text already on the current output line, for a reader that draws it itself.
  virtual bool ReadLine(const std::string& prompt, std::string* line) = 0;
  // True when the reader draws the prompt itself (the output then holds back the line's tail).
  virtual bool DrawsPrompt() const { return false; }
};

// Plain lines from a stream (a pipe, a file, a terminal without editing).
class StreamLineReader : public LineReader {
 public:
  explicit StreamLineReader(FILE* in) : in_(in) {}
  bool ReadLine(const std::string& prompt, std::string* line) override;

 private:
  FILE* in_;
};

// Lines from a terminal with editing and a history of this session's answers.
class EditLineReader : public LineReader {
 public:
  EditLineReader();
  bool ReadLine(const std::string& prompt, std::string* line) override;
  bool DrawsPrompt() const override { return true; }
};

// An open command file, read as a stream of words. What has been read is kept, so that a loop can
// go back to its start even when the file is a pipe.
class CommandFile {
 public:
  explicit CommandFile(FILE* file) : file_(file) {}
  ~CommandFile() { std::fclose(file_); }
  CommandFile(const CommandFile&) = delete;
  CommandFile& operator=(const CommandFile&) = delete;

  // The next word into *word: separators (NUL, blank, tab, line end) outside double quotes end
  // it, quotes are dropped, a word of exactly "." is empty, and at most kAnswerMax characters are
  // kept. *quoted tells whether it held a double quote. False, with an empty word, when the file
  // ended before one began.
  bool ReadWord(std::string* word, bool* quoted = nullptr);
  bool Ended() const { return ended_; }
  size_t Position() const { return position_; }
  // Goes back (or forward) to a position noted before; the file has then not ended.
  void Seek(size_t position);

 private:
  int Next();
  int Peek();

  FILE* file_;
  std::string read_;  // every byte read from the file so far
  size_t position_ = 0;
  bool ended_ = false;
};

class Answers {
 public:
  Answers(LineReader& keyboard, Output& out);

  // The next answer into *answer: a keyboard line or a command-file word. False only at the end of
  // keyboard input, when the program is to close everything and exit.
  bool Read(std::string* answer);
  bool KeyboardEnded() const { return keyboardEnded_; }

  // Opens a command file and makes it the one read (quiet mode); false when it cannot be opened.
  bool Open(const char* name);
  // Closes the innermost command file; answers come from the one around it, or the keyboard.
  void Close();
  CommandFile* File() { return files_.empty() ? nullptr : files_.back().get(); }
  bool FileEnded() const { return !files_.empty() && files_.back()->Ended(); }

 private:
  LineReader& keyboard_;
  Output& out_;
  bool keyboardEnded_ = false;
  std::vector<std::unique_ptr<CommandFile>> files_;
};

}  // namespace tarnedu
