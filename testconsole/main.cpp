// TARNEDU [command-file [log-file]]: the test console of the TARN client library. Calls every verb
// by hand, or from a command file, and shows what it passes and what comes back.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "client/include/tarncl.h"
#include "cmdline/programargs.h"
#include "testconsole/console.h"

namespace {

constexpr char kHelp[] =
    "usage: TARNEDU [command-file [log-file]]\n"
    "The test console of the TARN client library: calls every verb by hand, or from a command file,\n"
    "and shows what it passes and what comes back. Without arguments it reads commands from the\n"
    "keyboard ('?' lists them); with a command file it runs that file and ends, writing to the log\n"
    "file when one is named.\n"
    "  --help       show this text\n"
    "  --version    show the version\n"
    "  --           the arguments that follow are file names, even when they start with '-'\n";

const tarnedu::VerbTable kLibraryVerbs = {
    consrv, discsrv, tarnsi, tarnrc, cscons, csconr, cssend, csrecv, csrlse, csqrsp,
    dscons, dsconr, dssend, dsrecv, dsrlse, dsrcns, dsprls, dmptarn, gettarnver,
};

}  // namespace

int main(int argc, char** argv) {
  const cmdline::ProgramArgs args("TARNEDU", kHelp);
  std::vector<const char*> names;
  if (const int status = args.TakeNames(argc, argv, 2, &names); status >= 0) return status;
  // Line editing and a history only where someone types and watches; pipes and files are read as
  // plain lines.
  std::unique_ptr<tarnedu::LineReader> keyboard;
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    keyboard = std::make_unique<tarnedu::EditLineReader>();
  } else {
    keyboard = std::make_unique<tarnedu::StreamLineReader>(stdin);
  }
  // The session table is large: static storage, as the console's data is.
  static tarnedu::Console console(kLibraryVerbs, stdout, *keyboard);
  return console.Main(static_cast<int>(names.size()), names.data());
}
