// iniforge [cnf-directory [ini-directory]]: converts the CNF files into tarncl.ini.
#include <vector>

#include "base/memcls.h"
#include "cmdline/programargs.h"
#include "convert/convert.h"

namespace {

constexpr char kHelp[] =
    "usage: iniforge [cnf-directory [ini-directory]]\n"
    "Converts TARN.CNF, NETAPI.CNF and CLSINFO.CNF of the CNF directory (default: the current one)\n"
    "into tarncl.ini in the INI directory (default: the current one).\n"
    "  --help       show this text\n"
    "  --version    show the version\n"
    "  --           the arguments that follow are directories, even when they start with '-'\n"
    "Exit status: 0 done or nothing to convert, 5 tarncl.ini could not be created, 2 bad arguments.\n";

}  // namespace

int main(int argc, char** argv) {
  const cmdline::ProgramArgs args("iniforge", kHelp);
  std::vector<const char*> names;
  // A non-negative status means the arguments were handled or refused (help, version, or status
  // 2), and the program ends with it; only a negative status goes on to the conversion.
  if (const int status = args.TakeNames(argc, argv, 2, &names); status >= 0) return status;
  // This runs only after the arguments are accepted, so help, version and bad arguments end the
  // program before it.
  MEMCLS::Init("iniforge");
  // The conversion's result is the exit status: 0 when done or nothing was found, 5 when
  // tarncl.ini cannot be created.
  return ConvertCnfToIni(static_cast<int>(names.size()), names.data());
}
