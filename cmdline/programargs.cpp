/*
 * Carries out the shared argument rules: TakeNames walks argv, sending each option through Answers
 * and, when Answers declines, through Refuse.
 */
#include "cmdline/programargs.h"

#include <cstdio>
#include <cstring>

namespace cmdline {

bool ProgramArgs::Answers(const char* argument) const {
  if (std::strcmp(argument, "--help") == 0) {
    std::fputs(help_, stdout);
  } else if (std::strcmp(argument, "--version") == 0) {
    std::printf("%s %s\n", program_, Version());
  } else {
    return false;
  }
  std::fflush(stdout);
  return true;
}

int ProgramArgs::Refuse(const char* argument, const char* problem) const {
  std::fprintf(stderr, "%s: %s: '%s' (see %s --help)\n", program_, problem, argument, program_);
  return kExitBadArgument;
}

int ProgramArgs::TakeNames(int argc, const char* const* argv, int maxNames, std::vector<const char*>* names) const {
  // The list starts with argv[0], or empty when argc is 0.
  names->assign(argv, argv + (argc > 0 ? 1 : 0));
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (!optionsEnded && std::strcmp(argument, "--") == 0) {
      optionsEnded = true;
    } else if (!optionsEnded && IsOption(argument)) {
      // The first option ends the scan, so later arguments are never looked at.
      return Answers(argument) ? kExitDone : Refuse(argument, "unknown option");
    } else if (static_cast<int>(names->size()) > maxNames) {
      return Refuse(argument, "one argument too many");
    } else {
      names->push_back(argument);
    }
  }
  return -1;
}

// "-" alone counts as a name.
bool ProgramArgs::IsOption(const char* argument) { return argument[0] == '-' && argument[1] != '\0'; }

const char* ProgramArgs::Version() { return TARN_PROJECT_VERSION; }

}  // namespace cmdline
