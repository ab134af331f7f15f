// TARNEDU [command-file [log-file]]: the test console of the TARN client library. Calls every verb
// by hand, or from a command file, and shows what it passes and what comes back.
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "client/include/tarncl.h"
#include "testconsole/console.h"

namespace {

const tarnedu::VerbTable kLibraryVerbs = {
    consrv, discsrv, tarnsi, tarnrc, cscons, csconr, cssend, csrecv, csrlse, csqrsp,
    dscons, dsconr, dssend, dsrecv, dsrlse, dsrcns, dsprls, dmptarn, gettarnver,
};

}  // namespace

int main(int argc, char** argv) {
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
  return console.Main(argc, argv);
}
