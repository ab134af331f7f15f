/*
 * Implements the shared verb rules declared in fields.h; the functions share no state, and only
 * DescribeReturnCode consults other code, the TRNRCTXT tables.
 */
#include "client/api/fields.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/strz.h"
#include "client/rc/trnrctxt.h"
#include "tarncl.h"

namespace api {

std::int16_t SelectServerName(const char* requested, const char** selected) {
  // Only the first character decides, so " X" selects the default server although later characters
  // are not blank.
  if (requested == nullptr || requested[0] == '\0' || requested[0] == ' ') {
    *selected = kDefaultServer;
    return TARN_RC_SUCCESS;
  }
  // The bound of 9 stops the read at the first character too many: "ABCDEFGHI" gives 9 > 8 and
  // fails.
  if (strnlen(requested, kMaxServerNameLength + 1) > kMaxServerNameLength) {
    *selected = nullptr;
    return -TARN_RC_CL_SERVER;
  }
  *selected = requested;
  return TARN_RC_SUCCESS;
}

bool ForcesDisconnect(std::int16_t rc) {
  // Widening to int first lets -32768 become 32768 instead of overflowing; -705 gives 705 and
  // forces a disconnect.
  const int magnitude = std::abs(static_cast<int>(rc));
  return magnitude >= 700 && magnitude <= 799;
}

void DescribeReturnCode(std::int16_t code, char* symbol, char* descr) {
  const char* symbolText = nullptr;
  const char* descrText = nullptr;
  // A code needs both a symbol and a text here; one found without the other still gets both
  // fallback strings.
  if (TRNRCTXT::SymbolByNumber(code, &symbolText) == 1 && TRNRCTXT::TextByNumber(code, &descrText) == 1) {
    STRZ::CopyBlankPadded(symbol, symbolText, kSymbolWidth);
    STRZ::CopyBlankPadded(descr, descrText, kDescrWidth);
    return;
  }
  char unknownSymbol[24];  // "TARN_RC_32768"
  char unknownDescr[32];   // "Unknown RC: -32768"
  std::snprintf(unknownSymbol, sizeof unknownSymbol, "TARN_RC_%d", std::abs(static_cast<int>(code)));
  std::snprintf(unknownDescr, sizeof unknownDescr, "Unknown RC: %d", static_cast<int>(code));
  STRZ::CopyBlankPadded(symbol, unknownSymbol, kSymbolWidth);
  STRZ::CopyBlankPadded(descr, unknownDescr, kDescrWidth);
}

std::int32_t SecurityDataLength(const std::int32_t* seclen) {
  if (seclen == nullptr) return 0;
  return std::clamp(*seclen, std::int32_t{0}, kSecurityDataCapacity);
}

}  // namespace api
