#pragma once
// The one table of return codes: number, symbol and text of every code, in stored order (which is
// not ascending). Lookups by number compare the absolute value of the code, so -7 and 7 find the same
// row. The table is constant; every operation is class-level, allocates nothing and takes no lock.
#include <cstddef>
#include <cstdint>

class TRNRCTXT {
 public:
  static constexpr const char kClassName[] = "TRNRCTXT";

  struct Row {
    std::int32_t number;
    const char* symbol;
    const char* text;
  };

  // 1 when found; otherwise 0 and *text points to an empty string.
  static int TextByNumber(std::int32_t code, const char** text);
  // 1 when found (exact, case-sensitive symbol); otherwise 0 and *number is 0.
  static int NumberBySymbol(const char* symbol, std::int32_t* number);
  // 1 when found; otherwise 0 and *symbol points to an empty string.
  static int SymbolByNumber(std::int32_t code, const char** symbol);
  // 1 when found; otherwise 0 and *text is null.
  static int TextBySymbol(const char* symbol, const char** text);

  static std::size_t RowCount();
  static const Row& RowAt(std::size_t index);
};
