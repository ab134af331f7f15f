// gettarnver: the one verb that needs no library start, no trace and no return code.
#include "client/api/version.h"
#include "tarncl.h"

extern "C" void gettarnver(const char** version) {
  if (version != nullptr) *version = api::kVersionText;
}
