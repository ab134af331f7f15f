/*
 * Checks the client API field helpers. They choose the server name, with a default for blank, null
 * or empty input and a failure past eight characters, and decide which return codes force a
 * disconnect. They also fill the fixed-width, unterminated symbol and description fields of a
 * return code and clamp the sign-in security data length.
 */
#include "client/api/fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tarncl.h"

namespace {

TEST(ServerName, BlankNullOrEmptySelectsTheDefaultAndLongNamesFail) {
  struct Case {
    const char* requested;
    std::int16_t expected;
    const char* selected;  // null: the requested text itself
  };
  // A leading blank selects the default before any length is measured. Eight characters is the
  // longest name accepted, and nine fails with -719 and a null selection.
  const Case cases[] = {
      {nullptr, 1, "TARNSRV"},   {"", 1, "TARNSRV"},  {" SRV", 1, "TARNSRV"},
      {"         LONGNAME", 1, "TARNSRV"},  // blank-led: never measured
      {"A", 1, nullptr},         {"EIGHTCHR", 1, nullptr},
      {"NINECHARS", -719, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested != nullptr ? c.requested : "(null)");
    // A call that never writes the selection leaves this sentinel, which every check below would
    // reject.
    const char* selected = "unset";
    EXPECT_EQ(api::SelectServerName(c.requested, &selected), c.expected);
    if (c.expected != 1) {
      EXPECT_EQ(selected, nullptr);
    } else if (c.selected == nullptr) {
      // The comparison is on pointers: a name taken as given must come back as the caller's own
      // pointer.
      EXPECT_EQ(selected, c.requested);
    } else {
      EXPECT_STREQ(selected, c.selected);
    }
  }
}

TEST(ServerName, ReadsNoFurtherThanOneCharacterPastTheLimit) {
  // The array has nine characters and no terminator. The call has to stop once the ninth character
  // exceeds the eight-character limit, and not read past the array.
  const char unterminated[9] = {'S', 'E', 'R', 'V', 'E', 'R', 'N', 'A', 'M'};
  const char* selected = nullptr;
  EXPECT_EQ(api::SelectServerName(unterminated, &selected), -TARN_RC_CL_SERVER);
}

TEST(ForceRule, ClientAndLinkCodesOnly) {
  const struct {
    std::int16_t rc;
    bool forces;
  } cases[] = {{-700, true}, {-749, true}, {-799, true}, {749, true},  {-699, false}, {-800, false},
               {1, false},   {-85, false}, {0, false},   {INT16_MIN, false}, {INT16_MAX, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(api::ForcesDisconnect(c.rc), c.forces) << c.rc;
  }
}

// The text must not be longer than width, since the size_t subtraction would wrap.
std::string Padded(const std::string& text, std::size_t width) { return text + std::string(width - text.size(), ' '); }

TEST(ReturnCodeText, FixedFieldsWithoutTerminator) {
  struct Case {
    std::int16_t code;
    const char* symbol;
    const char* descr;
  };
  // The sign is ignored in the text of a known code: -7 and 7 both give Invalid CSID. An unknown
  // code gets a symbol built from its magnitude and a description with the signed value. So
  // INT16_MIN gives TARN_RC_32768 and "Unknown RC: -32768".
  const Case cases[] = {
      {-7, "TARN_RC_CSID", "Invalid CSID"},
      {7, "TARN_RC_CSID", "Invalid CSID"},
      {1, "TARN_RC_SUCCESS", "Success"},
      {1111, "TARN_RC_REWIND_DS", "Rewind distribution"},
      {-91, "TARN_RC_INV_RCPPARTNER_L", "Invalid receipt partner length"},
      {-21, "TARN_RC_21", "Unknown RC: -21"},
      {21, "TARN_RC_21", "Unknown RC: 21"},
      {0, "TARN_RC_0", "Unknown RC: 0"},
      {INT16_MIN, "TARN_RC_32768", "Unknown RC: -32768"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // One byte past each field shows that nothing is written beyond it.
    char symbol[api::kSymbolWidth + 1];
    char descr[api::kDescrWidth + 1];
    // Sentinel bytes just past each field. They must survive the call.
    symbol[api::kSymbolWidth] = '#';
    descr[api::kDescrWidth] = '#';
    api::DescribeReturnCode(c.code, symbol, descr);
    EXPECT_EQ(std::string(symbol, api::kSymbolWidth), Padded(c.symbol, api::kSymbolWidth));
    EXPECT_EQ(std::string(descr, api::kDescrWidth), Padded(c.descr, api::kDescrWidth));
    EXPECT_EQ(symbol[api::kSymbolWidth], '#');
    EXPECT_EQ(descr[api::kDescrWidth], '#');
  }
}

TEST(ReturnCodeText, NullOutputsAreSkipped) {
  char descr[api::kDescrWidth];
  api::DescribeReturnCode(-4, nullptr, descr);
  // Only the first nine characters are compared here, so the padding of the field goes unchecked.
  EXPECT_EQ(std::string(descr, 9), "Timeout n");
  char symbol[api::kSymbolWidth];
  api::DescribeReturnCode(-4, symbol, nullptr);
  EXPECT_EQ(std::string(symbol, 18), "TARN_RC_INVTIMEOUT");
  // With both outputs null the call has nothing to fill and only has to return.
  api::DescribeReturnCode(-4, nullptr, nullptr);
}

TEST(SignInSecurityData, LengthKeptWithinTheBuffer) {
  const struct {
    std::int32_t seclen;
    std::int32_t kept;
  } cases[] = {{0, 0}, {5, 5}, {1024, 1024}, {2000, 1024}, {-1, 0}, {INT32_MIN, 0}, {INT32_MAX, 1024}};
  for (const auto& c : cases) {
    EXPECT_EQ(api::SecurityDataLength(&c.seclen), c.kept) << c.seclen;
  }
  // A null pointer reads as length 0.
  EXPECT_EQ(api::SecurityDataLength(nullptr), 0);
}

}  // namespace
