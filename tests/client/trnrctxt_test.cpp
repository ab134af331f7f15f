/*
 * Checks the return-code table through its static accessors: the row count and stored order,
 * unique positive numbers, the symbol prefix, agreement with the public constants, and the lookups
 * by number and by symbol. Lookups by number use the absolute value of the code, so a negative
 * code finds the same row as its positive. A miss returns 0 and still writes the output: an empty
 * string for text and symbol lookups by number, 0 for NumberBySymbol and a null pointer for
 * TextBySymbol.
 */
#include "client/rc/trnrctxt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "tarncl.h"

namespace {

TEST(ReturnCodeTable, HoldsAllRowsInStoredOrderWithUniqueNumbers) {
  ASSERT_EQ(TRNRCTXT::RowCount(), 211u);
  EXPECT_EQ(TRNRCTXT::RowAt(0).number, 1);
  // Rows keep their stored order and are not sorted by number: 1111 sits between 1 and 2.
  EXPECT_EQ(TRNRCTXT::RowAt(1).number, 1111);
  EXPECT_EQ(TRNRCTXT::RowAt(2).number, 2);
  EXPECT_STREQ(TRNRCTXT::RowAt(210).symbol, "TARN_RC_CL_INTERNAL");
  EXPECT_STREQ(TRNRCTXT::RowAt(210).text, "TARN-Client, internal error");
  std::set<int> numbers;
  for (std::size_t i = 0; i < TRNRCTXT::RowCount(); ++i) {
    const TRNRCTXT::Row& row = TRNRCTXT::RowAt(i);
    EXPECT_GT(row.number, 0);
    // set::insert gives false in .second for a number already seen, so a duplicate fails here and
    // prints that number.
    EXPECT_TRUE(numbers.insert(row.number).second) << row.number;
    EXPECT_EQ(std::strncmp(row.symbol, "TARN_RC_", 8), 0) << row.symbol;
    EXPECT_GT(std::strlen(row.text), 0u);
  }
}

TEST(ReturnCodeTable, PublicConstantsAreTheTableNumbers) {
  std::int32_t number = 0;
  ASSERT_TRUE(TRNRCTXT::NumberBySymbol("TARN_RC_SESSION_IN_USE", &number));
  // Ties the symbolic lookup to the header constant, so the table and the header must agree.
  EXPECT_EQ(number, TARN_RC_SESSION_IN_USE);
  EXPECT_EQ(TARN_RC_SESSION_IN_USE, 85);
  EXPECT_EQ(TARN_RC_CL_CONNECT_FAIL, 740);
}

TEST(ReturnCodeTable, LookupsByNumberUseTheAbsoluteValue) {
  struct Case {
    std::int32_t code;
    const char* symbol;
    const char* text;
  };
  // Each code is looked up as given: -7 and 7 reach the same row, and -749 finds the row whose
  // number is 749.
  const Case cases[] = {
      {-7, "TARN_RC_CSID", "Invalid CSID"},
      {7, "TARN_RC_CSID", "Invalid CSID"},
      {1, "TARN_RC_SUCCESS", "Success"},
      {1111, "TARN_RC_REWIND_DS", "Rewind distribution"},
      {-91, "TARN_RC_INV_RCPPARTNER_LEN", "Invalid receipt partner length"},
      {-749, "TARN_RC_CL_LINK_ERROR", "Link error"},
  };
  for (const Case& c : cases) {
    const char* text = nullptr;
    const char* symbol = nullptr;
    EXPECT_EQ(TRNRCTXT::TextByNumber(c.code, &text), 1) << c.code;
    EXPECT_EQ(TRNRCTXT::SymbolByNumber(c.code, &symbol), 1) << c.code;
    EXPECT_STREQ(text, c.text);
    EXPECT_STREQ(symbol, c.symbol);
  }
}

TEST(ReturnCodeTable, MissesGiveTheDocumentedOutputs) {
  // The outputs start non-empty so the test can see that a miss overwrites them.
  const char* text = "x";
  const char* symbol = "x";
  std::int32_t number = 99;
  // 21 is not in the table, 0 can match no row because every number is above zero, and the two
  // int32 limits must miss as well.
  for (std::int32_t code : {-21, 21, 0, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(TRNRCTXT::TextByNumber(code, &text), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(TRNRCTXT::SymbolByNumber(code, &symbol), 0);
    EXPECT_STREQ(symbol, "");
  }
  // Symbol lookups compare exactly, so the lower-case spelling of a real symbol misses.
  EXPECT_EQ(TRNRCTXT::NumberBySymbol("tarn_rc_csid", &number), 0);
  EXPECT_EQ(number, 0);
  EXPECT_EQ(TRNRCTXT::TextBySymbol("TARN_RC_NOPE", &text), 0);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(TRNRCTXT::TextBySymbol(nullptr, &text), 0);
}

TEST(ReturnCodeTable, LookupsBySymbolAreExact) {
  std::int32_t number = 0;
  const char* text = nullptr;
  EXPECT_EQ(TRNRCTXT::NumberBySymbol("TARN_RC_REWIND_DS", &number), 1);
  EXPECT_EQ(number, 1111);
  EXPECT_EQ(TRNRCTXT::TextBySymbol("TARN_RC_CL_SSL", &text), 1);
  EXPECT_STREQ(text, "SSL-error");
}

}  // namespace
