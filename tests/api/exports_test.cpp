// What libtarncl32.so shows the world: the verbs of tarncl.h and nothing else.
#include <gtest/gtest.h>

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

// Defined symbols of the built library, name (demangled, without its parameter list) to nm's type
// letter: the dynamic ones (exported) or the whole symbol table.
std::map<std::string, char> DefinedSymbols(bool exportedOnly) {
  const std::string options = exportedOnly ? "-D --defined-only" : "-C --defined-only";
  const ProcessOutput nm = RunCommand("nm " + options + " '" + TARNCL32_FILE + "'");
  EXPECT_EQ(nm.status, 0) << nm.text;
  std::map<std::string, char> symbols;
  std::istringstream lines(nm.text);
  std::string address;
  char type = 0;
  std::string name;
  while (lines >> address >> type && std::getline(lines, name)) {
    name = name.substr(1, name.find('(') - 1);
    symbols[name] = type;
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

// The exports are exactly the verbs of the header that the library defines: nothing else leaks out,
// and no verb is defined without being exported (a definition that lost its C linkage, say). Once
// every verb is built this is the exact list of 19.
TEST(Exports, LibraryExportsExactlyTheVerbsItDefines) {
  const std::map<std::string, char> exported = DefinedSymbols(true);
  const std::map<std::string, char> all = DefinedSymbols(false);
  for (const auto& [name, type] : exported) {
    EXPECT_EQ(kVerbs.count(name), 1u) << "exported but not a verb: " << name;
    EXPECT_EQ(type, 'T') << name;
  }
  for (const std::string& verb : kVerbs) {
    if (all.count(verb) == 1) {
      EXPECT_EQ(exported.count(verb), 1u) << "defined but not exported: " << verb;
    }
  }
  EXPECT_EQ(exported.count("gettarnver"), 1u);
}

}  // namespace
