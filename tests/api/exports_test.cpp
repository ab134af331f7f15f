// What libtarncl32.so shows the world: the verbs of tarncl.h under their version node, and nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "api/process_output.h"
#include "tarncl.h"

namespace {

const std::set<std::string> kVerbs = {"consrv", "discsrv", "tarnsi", "tarnrc", "cscons", "csconr", "cssend",
                                      "csrecv", "csrlse",  "csqrsp", "dscons", "dsconr", "dssend", "dsrecv",
                                      "dsrlse", "dsrcns",  "dsprls", "dmptarn", "gettarnver"};
const std::string kVersionNode = "TARNCL_3";

// The names of the functions the public header exports (every declaration marked TARNCL_API).
std::set<std::string> DeclaredVerbs() {
  std::ifstream in(TARNCL_HEADER);
  const std::string header{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::regex declaration(R"(\nTARNCL_API\s+[\w\s\*]*?\b(\w+)\s*\()");
  std::set<std::string> names;
  for (std::sregex_iterator it(header.begin(), header.end(), declaration), end; it != end; ++it) {
    names.insert((*it)[1]);
  }
  return names;
}

// The exported symbols of the built library (nm -D): name to nm's type letter and the version node
// the name is bound to ("" for none).
struct ExportedSymbol {
  char type = 0;
  std::string node;
};

std::map<std::string, ExportedSymbol> ExportedSymbols() {
  const ProcessOutput nm = RunCommand("nm -D --defined-only '" TARNCL32_FILE "'");
  EXPECT_EQ(nm.status, 0) << nm.text;
  std::map<std::string, ExportedSymbol> symbols;
  std::istringstream lines(nm.text);
  std::string address;
  char type = 0;
  std::string name;
  while (lines >> address >> type && std::getline(lines, name)) {
    name = name.substr(1);
    const std::size_t at = name.find("@@");
    symbols[name.substr(0, at)] = {type, at == std::string::npos ? "" : name.substr(at + 2)};
  }
  return symbols;
}

TEST(Version, GettarnverGivesTheConstantTextWithoutStartingTheLibrary) {
  const char* version = nullptr;
  gettarnver(&version);
  ASSERT_NE(version, nullptr);
  EXPECT_STREQ(version, "3.1.0");
  const char* again = nullptr;
  gettarnver(&again);
  EXPECT_EQ(again, version);
  gettarnver(nullptr);
}

TEST(Exports, HeaderDeclaresTheNineteenVerbs) { EXPECT_EQ(DeclaredVerbs(), kVerbs); }

// The exports are exactly the 19 verbs, each a function bound to the version node TARNCL_3 (whose
// own absolute symbol is the one other entry): nothing else leaks out and no verb lost its C linkage.
TEST(Exports, LibraryExportsExactlyTheVerbsUnderTheVersionNode) {
  std::map<std::string, ExportedSymbol> exported = ExportedSymbols();
  ASSERT_EQ(exported.count(kVersionNode), 1u);
  EXPECT_EQ(exported[kVersionNode].type, 'A');
  exported.erase(kVersionNode);
  std::set<std::string> names;
  for (const auto& [name, symbol] : exported) {
    names.insert(name);
    EXPECT_EQ(symbol.type, 'T') << name;
    EXPECT_EQ(symbol.node, kVersionNode) << name;
  }
  EXPECT_EQ(names, kVerbs);
}

// A program linked against the library (this test program) asks for the verbs of that node.
TEST(Exports, LinkedProgramAsksForTheVersionNode) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const ProcessOutput nm = RunCommand("nm -D --undefined-only '" + self + "'");
  EXPECT_EQ(nm.status, 0) << nm.text;
  EXPECT_NE(nm.text.find(" gettarnver@" + kVersionNode + "\n"), std::string::npos) << nm.text;
}

}  // namespace
