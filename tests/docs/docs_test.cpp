// The reference pages under docs/ held against the library: every exported verb has its page and a
// line in the README's table, and every return code a page names is in the library's return-code
// table, with the symbol it has there. The checks are also run on small made-up pages, so that a
// check that stopped finding anything would show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "client/rc/trnrctxt.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names between "global:" and "local:" of a version script, each ended by ';'.
std::vector<std::string> ExportedNames(const std::string& script) {
  const std::size_t global = script.find("global:");
  const std::size_t local = script.find("local:", global);
  if (global == std::string::npos || local == std::string::npos) return {};
  const std::string exports = script.substr(global + 7, local - global - 7);
  static const std::regex name(R"(([A-Za-z_][A-Za-z0-9_]*)\s*;)");
  std::vector<std::string> names;
  for (std::sregex_iterator it(exports.begin(), exports.end(), name), end; it != end; ++it) {
    names.push_back((*it)[1]);
  }
  return names;
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// What is wrong with the page of `verb` in `folder`: missing, or without the title and name lines
// that make it that verb's man page.
std::vector<std::string> VerbPageProblems(const fs::path& folder, const std::string& verb) {
  const fs::path page = folder / (verb + ".3.md");
  if (!fs::exists(page)) return {page.filename().string() + ": missing"};
  const std::string text = ReadFile(page);
  std::vector<std::string> problems;
  if (text.rfind("% " + Upper(verb) + " 3\n", 0) != 0) problems.push_back(verb + ": title line is not '% " + Upper(verb) + " 3'");
  if (text.find("# NAME\n\n" + verb + " - ") == std::string::npos) problems.push_back(verb + ": no NAME line '" + verb + " - ...'");
  return problems;
}

// A symbol of the form tarnrc gives: one of the table, one cut to tarnrc's 24 characters, or
// TARN_RC_<number> for a number the table has no row for.
bool KnownSymbol(const std::string& symbol) {
  std::int32_t number = 0;
  if (TRNRCTXT::NumberBySymbol(symbol.c_str(), &number) == 1) return true;
  if (symbol.size() == 24) {
    for (std::size_t i = 0; i < TRNRCTXT::RowCount(); ++i) {
      if (std::string(TRNRCTXT::RowAt(i).symbol).rfind(symbol, 0) == 0) return true;
    }
  }
  static const std::regex unknown(R"(TARN_RC_([0-9]{1,5}))");
  std::smatch digits;
  const char* ignored = nullptr;
  return std::regex_match(symbol, digits, unknown) && TRNRCTXT::SymbolByNumber(std::atoi(digits[1].str().c_str()), &ignored) == 0;
}

bool KnownCode(long code) {
  const char* ignored = nullptr;
  return code >= -32768 && code <= 32767 && TRNRCTXT::SymbolByNumber(static_cast<std::int32_t>(code), &ignored) == 1;
}

// A negative number standing alone ("-38", not the "-12" of a date or the "-64" of x86-64).
std::vector<long> NegativeNumbers(const std::string& line) {
  std::vector<long> numbers;
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    if (line[i] != '-' || !std::isdigit(static_cast<unsigned char>(line[i + 1]))) continue;
    if (i > 0 && (std::isalnum(static_cast<unsigned char>(line[i - 1])) || line[i - 1] == '-' || line[i - 1] == '_' || line[i - 1] == '.')) continue;
    numbers.push_back(std::strtol(line.c_str() + i, nullptr, 10));
  }
  return numbers;
}

// Every return code and symbol a page names, checked against the table: a negative number must be
// a code (or stand beside the TARN_RC_<number> that tarnrc gives for it), a TARN_RC_ symbol must be
// one tarnrc can give, and a code written with its symbol (a table row "| `-38` | `TARN_RC_DAO` |"
// or "`-38` (`TARN_RC_DAO`") must be that symbol's number.
std::vector<std::string> CodeProblems(const std::string& page, const std::string& text) {
  static const std::regex symbol(R"(TARN_RC_[A-Z0-9_]+)");
  static const std::regex pair(R"(`(-?[0-9]+)`\s*(?:\|\s*|\()`(TARN_RC_[A-Z0-9_]+)`)");
  std::vector<std::string> problems;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    const std::string where = page + ":" + std::to_string(number) + ": ";
    for (long code : NegativeNumbers(line)) {
      const bool describedAsUnknown = line.find("TARN_RC_" + std::to_string(-code) + "`") != std::string::npos;
      if (!KnownCode(code) && !describedAsUnknown) problems.push_back(where + std::to_string(code) + " is not a return code");
    }
    for (std::sregex_iterator it(line.begin(), line.end(), symbol), end; it != end; ++it) {
      if (!KnownSymbol(it->str())) problems.push_back(where + it->str() + " is not in the return-code table");
    }
    for (std::sregex_iterator it(line.begin(), line.end(), pair), end; it != end; ++it) {
      std::int32_t expected = 0;
      const long code = std::strtol((*it)[1].str().c_str(), nullptr, 10);
      if (TRNRCTXT::NumberBySymbol((*it)[2].str().c_str(), &expected) == 1 && std::labs(code) != expected) {
        problems.push_back(where + (*it)[1].str() + " is not " + (*it)[2].str());
      }
    }
  }
  return problems;
}

const fs::path kDocs = DOCS_DIR;

std::vector<fs::path> Pages() {
  std::vector<fs::path> pages;
  for (const auto& entry : fs::directory_iterator(kDocs)) {
    if (entry.path().extension() == ".md") pages.push_back(entry.path());
  }
  std::sort(pages.begin(), pages.end());
  return pages;
}

TEST(DocsTest, EveryExportedVerbHasItsPageAndReadmeLine) {
  const std::vector<std::string> verbs = ExportedNames(ReadFile(EXPORT_MAP));
  ASSERT_EQ(verbs.size(), 19u) << "the version script should export the 19 verbs";
  const std::string readme = ReadFile(TARN_README);
  for (const std::string& verb : verbs) {
    for (const std::string& problem : VerbPageProblems(kDocs, verb)) ADD_FAILURE() << problem;
    EXPECT_NE(readme.find("(docs/" + verb + ".3.md)"), std::string::npos) << "README.md does not link " << verb;
  }
}

TEST(DocsTest, EveryCodeAPageNamesIsInTheTable) {
  const std::vector<fs::path> pages = Pages();
  ASSERT_GE(pages.size(), 19u);
  for (const fs::path& page : pages) {
    for (const std::string& problem : CodeProblems(page.filename().string(), ReadFile(page))) ADD_FAILURE() << problem;
  }
}

// The checks themselves, on pages made up to hold each kind of fault.
TEST(DocsTest, ChecksFindMissingPagesAndInventedCodes) {
  EXPECT_EQ(VerbPageProblems(kDocs, "csnone"), std::vector<std::string>{"csnone.3.md: missing"});
  EXPECT_EQ(ExportedNames("TARNCL_3 {\n  global:\n    consrv;\n    dsprls;\n  local:\n    *;\n};\n"),
            (std::vector<std::string>{"consrv", "dsprls"}));

  struct Case {
    const char* line;
    std::size_t problems;
  };
  const Case cases[] = {
      {"| `-38` | `TARN_RC_DAO` | the block did not fit |", 0},
      {"`-20` (`TARN_RC_PARTNER`, partner not found), on 2026-12-13, for x86-64", 0},
      {"`-21` gives `TARN_RC_21`; `-91` gives `TARN_RC_INV_RCPPARTNER_L`", 0},
      {"| `-999` | | a code nobody has |", 1},
      {"`-21` is not a code either", 1},
      {"the server says `TARN_RC_NO_SUCH_CODE`", 1},
      {"| `-7` | `TARN_RC_DSID` | a code beside the wrong symbol |", 1},
      {"`TARN_RC_7` names a code that has a row, so tarnrc never gives it", 1},
      {"`TARN_RC_INV_RCPPARTNER` is cut short of 24 characters", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(CodeProblems("made-up", c.line).size(), c.problems) << c.line;
}

}  // namespace
