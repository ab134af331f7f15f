#pragma once
// Argument checks of the verbs, one function per verb that has any. Each takes the verb's arguments
// after rc, in the verb's order, and returns 1 when they pass or the code of the first failing check
// (negative), the checks running in the verb's fixed order. Pure: they read the arguments (never
// past a record's fields) and keep no state, so any thread may call them.
//
// Not covered here, because they need more than the arguments: the name rule of consrv
// (SelectServerName in fields.h) and the "already open" check of dsrcns (-85, a session-list look-up).
// consrv, discsrv, tarnsi, tarnrc, dmptarn and gettarnver have no argument checks.
#include <cstdint>

#include "tarncl.h"

namespace api {

inline constexpr std::int32_t kMaxTimeout = 31536000;  // seconds in 365 days
inline constexpr std::int32_t kMinBlockLength = 1;
inline constexpr std::int32_t kMaxBlockLength = 9999;
inline constexpr std::uint16_t kMaxSecurLength = 99;
inline constexpr std::int16_t kMaxReceiptLength = 256;

// Conversations.
std::int16_t ValidateCscons(const char* csid, const TARNSECUR* secinfo, const std::int32_t* timeout,
                            const char* sendertag, const char* partner, const char* initiator);
std::int16_t ValidateCsconr(const char* csid, const TARNSECUR* secinfo, const std::int32_t* timeout,
                            const char* sendertag, const char* expediter, const char* initiator);
std::int16_t ValidateCssend(const char* csid, const std::int32_t* len, const void* data);
std::int16_t ValidateCsrecv(const char* csid, const std::int32_t* timeout, const std::int32_t* len_max,
                            const std::int32_t* len, const void* data);
std::int16_t ValidateCsrlse(const char* csid);
std::int16_t ValidateCsqrsp(const char* csid, const TARNSECUR* secur, const std::int32_t* timeout,
                            const char* sendertag, const char* partner, const char* initiator,
                            const std::int32_t* slen, const void* sdata, const std::int32_t* rlen_max,
                            const std::int32_t* rlen, const void* rdata);

// Distributions.
std::int16_t ValidateDscons(const char* dsid, const TARNSECUR* secinfo, const std::int32_t* timeout,
                            const char* sendertag, const char* partner, const TARNRECEIPT* receipt,
                            const char* prio, const char* initiator);
std::int16_t ValidateDsconr(const char* dsid, const TARNSECUR* secinfo, const std::int32_t* timeout,
                            const char* sendertag, const char* expediter, const char* dstype,
                            const char* initiator);
std::int16_t ValidateDssend(const char* dsid, const std::int32_t* len, const void* data);
std::int16_t ValidateDsrecv(const char* dsid, const std::int32_t* len_max, const std::int32_t* len,
                            const void* data);
std::int16_t ValidateDsrlse(const char* dsid, const std::int16_t* rvalue);
std::int16_t ValidateDsrcns(const char* dsid, const TARNSECUR* secinfo, const char* partner,
                            const char* initiator);
std::int16_t ValidateDsprls(const char* dsid);

}  // namespace api
