// iniforge [cnf-directory [ini-directory]]: converts the CNF files into tarncl.ini.
#include "base/memcls.h"
#include "convert/convert.h"

int main(int argc, char** argv) {
  MEMCLS::Init("iniforge");
  return ConvertCnfToIni(argc, argv);
}
