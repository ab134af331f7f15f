#pragma once
// The verbs of the client library as the console reaches them: one table of function pointers. The
// program fills it from libtarncl32.so; the tests fill it with doubles that record each call and
// answer as scripted. Each member has the very type of the exported verb.
#include "client/include/tarncl.h"

namespace tarnedu {

struct VerbTable {
  decltype(&::consrv) consrv;
  decltype(&::discsrv) discsrv;
  decltype(&::tarnsi) tarnsi;
  decltype(&::tarnrc) tarnrc;
  decltype(&::cscons) cscons;
  decltype(&::csconr) csconr;
  decltype(&::cssend) cssend;
  decltype(&::csrecv) csrecv;
  decltype(&::csrlse) csrlse;
  decltype(&::csqrsp) csqrsp;
  decltype(&::dscons) dscons;
  decltype(&::dsconr) dsconr;
  decltype(&::dssend) dssend;
  decltype(&::dsrecv) dsrecv;
  decltype(&::dsrlse) dsrlse;
  decltype(&::dsrcns) dsrcns;
  decltype(&::dsprls) dsprls;
  decltype(&::dmptarn) dmptarn;
  decltype(&::gettarnver) gettarnver;
};

}  // namespace tarnedu
