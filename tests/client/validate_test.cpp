/*
 * Checks the argument validators of the client verbs, each of which returns 1 when every checked
 * argument passes, or else the negated code of the first check that fails. The tables fix the
 * order of the checks: the identifier first, then the security record, the timeout, the partner or
 * expediter, and last the lengths and buffers. Conversation verbs report a missing identifier as
 * -7 and distribution verbs as -26, while the checks they share give both kinds the same code. The
 * argument values live at file scope so the pointers in the tables stay valid.
 */
#include "client/api/validate.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Argument values the tables point at.
char id[34];
char text[20];
char block[16];
// -1 is accepted as a timeout with no limit; 31536000 is 365 × 86400, a year in seconds, and is
// the largest timeout that passes, so 31536001 gives -4.
const std::int32_t kNoLimit = -1, kZero = 0, kOne = 1, kTimeoutMax = 31536000, kTimeoutOver = 31536001;
// Sent lengths pass from 1 to 9999; 10000, 0 and negative values give -8.
const std::int32_t kLenMax = 9999, kLenOver = 10000, kNegative = -5;
// Only the first member is set: 99 passes, while 100 and 0xFFFF give -17.
const TARNSECUR kSecur99 = {99, {}};
const TARNSECUR kSecur100 = {100, {}};
const TARNSECUR kSecurFull = {0xFFFF, {}};

// Sets only the first partner character and the length, the two receipt fields the dscons cases
// vary.
TARNRECEIPT Receipt(char partnerFirst, std::int16_t length) {
  TARNRECEIPT receipt = {};
  receipt.partner[0] = partnerFirst;
  receipt.length = length;
  return receipt;
}
// When the receipt partner starts with a blank the length goes unchecked, so even 300 passes; with
// a letter, 0 and 256 pass while 257 and -1 give -13.
const TARNRECEIPT kBlankLed300 = Receipt(' ', 300);
const TARNRECEIPT kLetter256 = Receipt('P', 256);
const TARNRECEIPT kLetter257 = Receipt('P', 257);
const TARNRECEIPT kLetterNegative = Receipt('P', -1);
const TARNRECEIPT kLetter0 = Receipt('P', 0);

// The connecting verbs of both kinds share these four arguments and their first checks.
struct ConnectCase {
  const char* name;
  const char* sessionId;
  const TARNSECUR* secur;
  const std::int32_t* timeout;
  const char* partner;  // partner or expediter
  // Differs from conversationCode only when the identifier is missing: -7 against -26.
  std::int16_t conversationCode;
  std::int16_t distributionCode;
};

// The later rows leave several arguments bad at once, so each one shows which check wins:
// identifier, then secur, then timeout, then partner.
const ConnectCase kConnectCases[] = {
    {"all given", id, &kSecur99, &kTimeoutMax, text, 1, 1},
    {"no secur record", id, nullptr, &kZero, text, 1, 1},
    {"usdlen 100", id, &kSecur100, &kZero, text, -17, -17},
    {"usdlen 65535", id, &kSecurFull, &kZero, text, -17, -17},
    {"timeout over a year", id, nullptr, &kTimeoutOver, text, -4, -4},
    {"timeout without limit", id, nullptr, &kNoLimit, text, 1, 1},
    {"no timeout", id, nullptr, nullptr, text, -4, -4},
    {"identifier missing wins over everything", nullptr, &kSecur100, nullptr, nullptr, -7, -26},
    {"secur wins over timeout and partner", id, &kSecur100, nullptr, nullptr, -17, -17},
    {"timeout wins over partner", id, nullptr, &kTimeoutOver, nullptr, -4, -4},
};

TEST(ValidateConnect, CsconsChecksInOrder) {
  for (const ConnectCase& c : kConnectCases) {
    SCOPED_TRACE(c.name);
    // The fourth and sixth arguments are null in every row, yet "all given" passes, so neither of
    // them is required.
    EXPECT_EQ(api::ValidateCscons(c.sessionId, c.secur, c.timeout, nullptr, c.partner, nullptr), c.conversationCode);
  }
  // With only the partner missing, cscons reports the partner code, while csconr below reports the
  // expediter code for the same position.
  EXPECT_EQ(api::ValidateCscons(id, nullptr, &kZero, text, nullptr, text), -TARN_RC_NOPARTNER);
}

TEST(ValidateConnect, CsconrChecksInOrder) {
  for (const ConnectCase& c : kConnectCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(api::ValidateCsconr(c.sessionId, c.secur, c.timeout, nullptr, c.partner, nullptr), c.conversationCode);
  }
  EXPECT_EQ(api::ValidateCsconr(id, nullptr, &kZero, text, nullptr, text), -TARN_RC_NOEXPEDITER);
}

TEST(ValidateConnect, DsconsChecksInOrder) {
  for (const ConnectCase& c : kConnectCases) {
    SCOPED_TRACE(c.name);
    // Receipt and prio are null in the shared rows and "all given" still passes, so both are
    // optional.
    EXPECT_EQ(api::ValidateDscons(c.sessionId, c.secur, c.timeout, nullptr, c.partner, nullptr, nullptr, nullptr),
              c.distributionCode);
  }
  struct Case {
    const char* name;
    const char* partner;
    const TARNRECEIPT* receipt;
    const char* prio;
    std::int16_t expected;
  };
  // The receipt is checked before the priority; "E", "N" and a blank pass, while "X" and
  // lower-case "n" give -11, and an empty string or a null pointer count as a blank.
  const Case cases[] = {
      {"no partner", nullptr, &kLetter257, "X", -5},
      {"blank-led receipt partner, any length", text, &kBlankLed300, "N", 1},
      {"receipt length 256", text, &kLetter256, "E", 1},
      {"receipt length 0", text, &kLetter0, " ", 1},
      {"receipt length 257", text, &kLetter257, "N", -13},
      {"receipt length negative", text, &kLetterNegative, "N", -13},
      {"receipt wins over prio", text, &kLetter257, "X", -13},
      {"prio X", text, nullptr, "X", -11},
      {"prio lower-case n", text, nullptr, "n", -11},
      {"prio empty reads as a blank", text, nullptr, "", 1},
      {"prio null", text, nullptr, nullptr, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(api::ValidateDscons(id, nullptr, &kZero, text, c.partner, c.receipt, c.prio, text), c.expected);
  }
}

TEST(ValidateConnect, DsconrChecksInOrder) {
  for (const ConnectCase& c : kConnectCases) {
    SCOPED_TRACE(c.name);
    // The sixth argument is given here because dsconr needs it: leaving it null gives the
    // record-type code, as the last line shows.
    EXPECT_EQ(api::ValidateDsconr(c.sessionId, c.secur, c.timeout, nullptr, c.partner, text, nullptr),
              c.distributionCode);
  }
  EXPECT_EQ(api::ValidateDsconr(id, nullptr, &kZero, text, nullptr, nullptr, text), -TARN_RC_NOEXPEDITER);
  // The expediter is checked before the record type.
  EXPECT_EQ(api::ValidateDsconr(id, nullptr, &kZero, text, text, nullptr, text), -TARN_RC_NORECTYPE);
}

TEST(ValidateConnect, DsrcnsChecksIdentifierThenSecur) {
  struct Case {
    const char* dsid;
    const TARNSECUR* secur;
    std::int16_t expected;
  };
  const Case cases[] = {
      {id, nullptr, 1}, {id, &kSecur99, 1}, {id, &kSecur100, -17}, {nullptr, &kSecur100, -26}};
  for (const Case& c : cases) {
    EXPECT_EQ(api::ValidateDsrcns(c.dsid, c.secur, nullptr, nullptr), c.expected);
  }
}

// cssend and dssend: identifier, then len, then data.
struct SendCase {
  const char* name;
  const char* sessionId;
  const std::int32_t* len;
  const void* data;
  std::int16_t conversationCode;
  std::int16_t distributionCode;
};

TEST(ValidateSend, CssendAndDssendCheckInOrder) {
  // A null length counts as a length fault (-8) and the length is checked before the data (-75).
  const SendCase cases[] = {
      {"len 1", id, &kOne, block, 1, 1},
      {"len 9999", id, &kLenMax, block, 1, 1},
      {"len 10000", id, &kLenOver, block, -8, -8},
      {"len 0", id, &kZero, block, -8, -8},
      {"len negative", id, &kNegative, block, -8, -8},
      {"len null", id, nullptr, block, -8, -8},
      {"data null", id, &kOne, nullptr, -75, -75},
      {"len wins over data", id, &kZero, nullptr, -8, -8},
      {"identifier wins", nullptr, nullptr, nullptr, -7, -26},
  };
  for (const SendCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Both send verbs give the same codes, except for the missing identifier.
    EXPECT_EQ(api::ValidateCssend(c.sessionId, c.len, c.data), c.conversationCode);
    EXPECT_EQ(api::ValidateDssend(c.sessionId, c.len, c.data), c.distributionCode);
  }
}

TEST(ValidateReceive, CsrecvChecksInOrder) {
  struct Case {
    const char* name;
    const char* csid;
    const std::int32_t* timeout;
    const std::int32_t* lenMax;
    std::int32_t* len;
    void* data;
    std::int16_t expected;
  };
  std::int32_t len = 0;
  // csrecv checks timeout, then len_max, then len, then data; a bad len_max and a null len both
  // give -8.
  const Case cases[] = {
      {"all given", id, &kNoLimit, &kLenMax, &len, block, 1},
      {"len_max 0 is a length fault", id, &kZero, &kZero, &len, block, -8},
      {"len_max 10000", id, &kZero, &kLenOver, &len, block, -8},
      {"len_max null", id, &kZero, nullptr, &len, block, -8},
      {"len null", id, &kZero, &kOne, nullptr, block, -8},
      {"data null", id, &kZero, &kOne, &len, nullptr, -75},
      {"timeout wins over lengths", id, &kTimeoutOver, &kZero, nullptr, nullptr, -4},
      {"csid wins", nullptr, nullptr, nullptr, nullptr, nullptr, -7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(api::ValidateCsrecv(c.csid, c.timeout, c.lenMax, c.len, c.data), c.expected);
  }
}

TEST(ValidateReceive, DsrecvChecksLenBeforeLenMax) {
  struct Case {
    const char* name;
    const char* dsid;
    const std::int32_t* lenMax;
    std::int32_t* len;
    void* data;
    std::int16_t expected;
  };
  std::int32_t len = 0;
  // Unlike csrecv, dsrecv gives -9 for a bad len_max and checks len before it, so a null len with
  // len_max 0 gives -8.
  const Case cases[] = {
      {"all given", id, &kLenMax, &len, block, 1},
      {"len_max 0 is a maximum fault", id, &kZero, &len, block, -9},
      {"len_max 10000", id, &kLenOver, &len, block, -9},
      {"len_max null", id, nullptr, &len, block, -9},
      {"len null wins over len_max", id, &kZero, nullptr, block, -8},
      {"data null", id, &kOne, &len, nullptr, -75},
      {"dsid wins", nullptr, nullptr, nullptr, nullptr, -26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(api::ValidateDsrecv(c.dsid, c.lenMax, c.len, c.data), c.expected);
  }
}

TEST(ValidateQuestionAndAnswer, CsqrspChecksInOrder) {
  struct Case {
    const char* name;
    const char* csid;
    const TARNSECUR* secur;
    const std::int32_t* timeout;
    const char* partner;
    const std::int32_t* slen;
    const void* sdata;
    const std::int32_t* rlenMax;
    std::int32_t* rlen;
    void* rdata;
    std::int16_t expected;
  };
  std::int32_t rlen = 0;
  // One buffer serves as both send and receive data in the first row; the sending half (slen,
  // sdata) is checked completely before any field of the answer.
  const Case cases[] = {
      {"one buffer both ways", id, &kSecur99, &kTimeoutMax, text, &kLenMax, block, &kLenMax, &rlen, block, 1},
      {"csid wins", nullptr, &kSecur100, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, -7},
      {"secur", id, &kSecur100, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, -17},
      {"timeout", id, nullptr, &kTimeoutOver, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, -4},
      {"partner", id, nullptr, &kZero, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, -5},
      {"slen 0", id, nullptr, &kZero, text, &kZero, nullptr, nullptr, nullptr, nullptr, -8},
      {"slen 10000", id, nullptr, &kZero, text, &kLenOver, block, &kOne, &rlen, block, -8},
      {"sdata before the answer's checks", id, nullptr, &kZero, text, &kOne, nullptr, nullptr, nullptr, nullptr, -75},
      {"rlen_max 0", id, nullptr, &kZero, text, &kOne, block, &kZero, &rlen, nullptr, -8},
      {"rlen_max null", id, nullptr, &kZero, text, &kOne, block, nullptr, &rlen, block, -8},
      {"rlen null", id, nullptr, &kZero, text, &kOne, block, &kOne, nullptr, block, -8},
      {"rdata", id, nullptr, &kZero, text, &kOne, block, &kOne, &rlen, nullptr, -75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(api::ValidateCsqrsp(c.csid, c.secur, c.timeout, nullptr, c.partner, nullptr, c.slen, c.sdata,
                                  c.rlenMax, c.rlen, c.rdata),
              c.expected);
  }
}

TEST(ValidateRelease, IdentifierAndReleaseValue) {
  // dsrlse needs a non-null release value, and 0 passes.
  const std::int16_t rvalue = 0;
  struct Case {
    const char* name;
    std::int16_t got;
    std::int16_t expected;
  };
  // Each validator runs while the array is built, and the results are compared in the loop below.
  const Case cases[] = {
      {"csrlse", api::ValidateCsrlse(id), 1},
      {"csrlse without csid", api::ValidateCsrlse(nullptr), -7},
      {"dsprls", api::ValidateDsprls(id), 1},
      {"dsprls without dsid", api::ValidateDsprls(nullptr), -26},
      {"dsrlse", api::ValidateDsrlse(id, &rvalue), 1},
      {"dsrlse without rvalue", api::ValidateDsrlse(id, nullptr), -19},
      {"dsrlse without either", api::ValidateDsrlse(nullptr, nullptr), -26},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got, c.expected) << c.name;
  }
}

}  // namespace
