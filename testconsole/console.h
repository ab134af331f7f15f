#pragma once
// The console program: start-up, the command loop, command files with their loops, and the end
// (every open session released). The verbs are reached through the table it is given, the
// keyboard through the line reader, and everything printed goes to the stream.
#include <cstdio>
#include <string>

#include "testconsole/answers.h"
#include "testconsole/output.h"
#include "testconsole/prompts.h"
#include "testconsole/sessions.h"
#include "testconsole/verbcmds.h"
#include "testconsole/verbtable.h"

namespace tarnedu {

class Console {
 public:
  Console(const VerbTable& verbs, FILE* out, LineReader& keyboard);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // TARNEDU [command-file [log-file]]: runs until a command or the end of input ends the program,
  // having released every open session; gives the exit status.
  int Main(int argc, const char* const* argv);

  const SessionTable& Sessions() const { return sessions_; }
  const std::string& RememberedCommand() const { return command_; }

 private:
  // One round of the command loop: read a command (or take the remembered one) and run it.
  void Round();
  void Help();
  // The file command: runs the named command file, asking for the name when there is none.
  void FileCommand(const std::string* name);
  // Reads the open command file to its end (or to an endloop that belongs to no loop).
  void RunBody(CommandFile& file);
  // Passes over a loop's body up to its endloop (a loop that runs no round).
  void SkipLoop(CommandFile& file);
  bool Stopped() const { return exitRequested_ || answers_.KeyboardEnded(); }

  const VerbTable& verbs_;
  Output out_;
  Answers answers_;
  SessionTable sessions_;
  Prompts prompts_;
  CommandContext context_;
  std::string command_;  // the remembered command, the default of the command prompt
  bool exitRequested_ = false;
};

}  // namespace tarnedu
