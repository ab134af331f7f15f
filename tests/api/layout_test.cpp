// The records of the public header keep the byte layout that callers' buffers and received receipt
// records rely on: packed, no padding.
#include <cstddef>

#include "tarncl.h"

static_assert(sizeof(TARNSECUR) == 101);
static_assert(offsetof(TARNSECUR, usdlen) == 0);
static_assert(offsetof(TARNSECUR, usdata) == 2);

static_assert(sizeof(TARNRECEIPT) == 302);
static_assert(offsetof(TARNRECEIPT, distid) == 0);
static_assert(offsetof(TARNRECEIPT, partner) == 34);
static_assert(offsetof(TARNRECEIPT, rc) == 42);
static_assert(offsetof(TARNRECEIPT, length) == 44);
static_assert(offsetof(TARNRECEIPT, data) == 46);
