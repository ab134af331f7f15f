#pragma once
// Small rules the verbs share: which server a name selects, which codes drop the connection at once,
// the outputs of tarnrc, and the length tarnsi keeps. Pure functions; any thread may call them.
//
// Text copies are in the base library: STRZ::CopyBlankPadded writes a fixed-width output field
// (blank-padded, no terminator, nothing for a null destination) and STRZ::FormatCut a terminated
// record field (user id, password).
#include <cstdint>

namespace api {

inline constexpr char kDefaultServer[] = "TARNSRV";
inline constexpr int kMaxServerNameLength = 8;
inline constexpr int kSymbolWidth = 24;
inline constexpr int kDescrWidth = 48;
inline constexpr int kUserIdWidth = 24;
inline constexpr int kPasswordWidth = 16;
inline constexpr std::int32_t kSecurityDataCapacity = 1024;

// The server a requested name selects: null, empty or beginning with a blank selects "TARNSRV".
// 1 with *selected set (to the requested text itself, or to kDefaultServer); -TARN_RC_CL_SERVER
// when the name is longer than 8 characters (*selected is then null). Reads at most 9 characters.
std::int16_t SelectServerName(const char* requested, const char** selected);

// True for a code that shows a failure of the client side or the link (absolute value 700 to 799):
// the failed connecting verb then drops the connection even while other sessions are open.
bool ForcesDisconnect(std::int16_t rc);

// The outputs of tarnrc for code: symbol (kSymbolWidth) and text (kDescrWidth) of its row, or
// "TARN_RC_<absolute value>" and "Unknown RC: <code>" for a code without one. Blank-padded, cut
// at the width, no terminator; a null output is skipped.
void DescribeReturnCode(std::int16_t code, char* symbol, char* descr);

// The length of security data that tarnsi keeps: seclen cut to 0..kSecurityDataCapacity, 0 when
// seclen is null or negative.
std::int32_t SecurityDataLength(const std::int32_t* seclen);

}  // namespace api
