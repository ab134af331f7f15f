#pragma once
// The command-line manners the programs share: "--help" prints the program's help on standard
// output and "--version" prints "<program> <version>", both ending the program with status 0; an
// argument the program cannot take is named on standard error and ends it with status 2.
//
// Includes nothing of the project, so that every program may use it.
#include <vector>

namespace cmdline {

inline constexpr int kExitDone = 0;
inline constexpr int kExitBadArgument = 2;

class ProgramArgs {
 public:
  // Both texts must outlive the object; `help` is printed as it is and ends with a line break.
  ProgramArgs(const char* program, const char* help) : program_(program), help_(help) {}

  // "--help" and "--version": prints what they ask for and returns true, the program then ends
  // with kExitDone. Anything else: false, nothing printed.
  bool Answers(const char* argument) const;
  // Names the argument and what is wrong with it on standard error; returns kExitBadArgument.
  int Refuse(const char* argument, const char* problem) const;

  // For a program whose arguments are names alone: up to `maxNames` of them, "--" making every
  // later argument a name even when it starts with "-". Fills `names` with argv[0] and the names,
  // so that it reads like the program's own arguments. Returns -1 when the program should go on,
  // else the status to end with (after --help, --version or a bad argument).
  int TakeNames(int argc, const char* const* argv, int maxNames, std::vector<const char*>* names) const;

  // An argument starting with "-", other than "-" alone.
  static bool IsOption(const char* argument);
  // The project version the programs print, "3.1.0" say.
  static const char* Version();

 private:
  const char* program_;
  const char* help_;
};

}  // namespace cmdline
