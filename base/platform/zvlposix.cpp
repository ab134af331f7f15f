/*
 * Makes ZVLOCK::Create build the platform's re-entrant lock, ZVLPOSIX.
 */
#include "base/platform/zvlposix.h"

ZVLOCK* ZVLOCK::Create(const char* file, int line) { return ZVLPOSIX::New(file, line); }
