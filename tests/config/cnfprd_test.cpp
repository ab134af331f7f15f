#include "config/cnfprd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/log.h"
#include "support/message_collector.h"
#include "support/scratch_dir.h"

namespace {

using Collector = MessageCollector;

// Sets an environment variable for the life of the object.
class EnvVar {
 public:
  EnvVar(const char* name, const std::string& value) : name_(name) {
    // The old value is saved so the destructor can put it back; when the variable was unset the
    // optional stays empty and the destructor unsets it.
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~EnvVar() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

struct CnfTest : ::testing::Test {
  void SetUp() override {
    log = LOG::New(__FILE__, __LINE__);
    log->SetSink(&collector);
    // The reader logs through the system log, so registering this log sends its messages to the
    // collector.
    LOG::RegisterSystemLog(log);
    // Counted after the log is made and compared in TearDown before the log is destroyed, so any
    // block left over belongs to the product.
    blocksBefore = MEMCLS::BlockCount();
  }
  void TearDown() override {
    DestroyAndClear(product);
    EXPECT_EQ(MEMCLS::BlockCount(), blocksBefore);
    LOG::RegisterSystemLog(nullptr);
    log->Destroy();
  }

  CNFPRD* Read(const std::string& content, const char* name = "TARN", int trace = 0) {
    // Every Read rewrites the same file and destroys the previous product first, so a test can
    // call it many times.
    scratch.Write("TEST.CNF", content);
    DestroyAndClear(product);
    product = CNFPRD::New(__FILE__, __LINE__, name, "TEST.CNF", trace);
    return product;
  }
  // The item's value, or "<none>" when the group or the item is missing.
  std::string Item(const char* group, const char* item) const {
    CNFGRP* found = nullptr;
    char value[CNFGRP::kValueOutSize];
    // An empty group name asks for the unnamed group that holds the items read before the first
    // NAME.
    if (product == nullptr || !product->GetGroup(group, &found) || !found->GetItem(item, value)) return "<none>";
    return value;
  }
  std::vector<std::string> GroupNames() const {
    std::vector<std::string> names;
    const DICT* groups = product->Groups();
    for (DICT::Entry* e = groups->First(); !groups->IsEnd(e); e = groups->Next(e)) {
      // Groups are listed in dictionary order, which the tests expect to be the order in which
      // they were read.
      names.emplace_back(CNFPRD::GroupOf(groups->Payload(e))->Name());
    }
    return names;
  }

  ScratchDir scratch;
  Collector collector;
  LOG* log = nullptr;
  CNFPRD* product = nullptr;
  int blocksBefore = 0;
};

TEST_F(CnfTest, HeaderAndItemNamesLoseBlanksAndAreUpperCased) {
  // Blanks and tabs are removed from header and item names and the letters are upper-cased, so "[
  // Net\tapi ]" matches NETAPI and "ip addr" becomes IPADDR; quoted values keep their blanks, and
  // the name, "=" and value may stand on separate lines.
  ASSERT_NE(Read("[ Net\tapi ]\n  ip addr =  \" Host A \"\n\tName = \"srv 1\"\nIp_Port\n=\n\"20001\"\n", "NETAPI"), nullptr);
  EXPECT_EQ(Item("", "IPADDR"), " Host A ");
  EXPECT_EQ(Item("srv 1", "IP_PORT"), "20001");
  EXPECT_EQ(Item("SRV 1", "IP_PORT"), "<none>");  // group names are taken as they stand
  EXPECT_EQ(Read("[netapi]\nA=\"1\"\n", "netapi"), nullptr);  // the wanted name must be upper case
}

TEST_F(CnfTest, SemicolonEndsTheLineEvenInsideQuotes) {
  ASSERT_NE(Read("[TARN] ; [OTHER] is no header here\nA = \"abc;def\" ignored\n  xyz\"\nB=\"2\" ; c=\"3\"\n"), nullptr);
  // The semicolon ends the line even inside the quotes, so the value carries on after the line
  // break until the closing quote: the break itself is dropped but the two leading blanks of "
  // xyz" stay.
  EXPECT_EQ(Item("", "A"), "abc  xyz");
  EXPECT_EQ(Item("", "B"), "2");
  EXPECT_EQ(Item("", "C"), "<none>");
}

TEST_F(CnfTest, OnlyTheFirstOccurrenceOfTheProductIsRead) {
  // Items before any header and in other sections are skipped, and a second matching header is not
  // read.
  ASSERT_NE(Read("A=\"outside\"\n[NETAPI]\nA=\"other\"\n[TARN]\nA=\"first\"\n[X]\n[TARN]\nA=\"second\"\nB=\"2\"\n"), nullptr);
  EXPECT_EQ(Item("", "A"), "first");
  EXPECT_EQ(Item("", "B"), "<none>");
}

TEST_F(CnfTest, GroupsKeepTheirItemsAndTheOrderRead) {
  ASSERT_NE(Read("[TARN]\nTOP=\"t\"\nNAME=\"ONE\"\nA=\"1\"\nA=\"1b\"\nNAME=\"TWO\"\nA=\"2\"\n"
                 "NAME=\"ONE\"\nB=\"into two\"\nNAME=\"THREE\"\n"),
            nullptr);
  // The unnamed group comes first because TOP stands before the first NAME; NAME items start
  // groups and are not kept as items.
  EXPECT_EQ(GroupNames(), (std::vector<std::string>{"", "ONE", "TWO", "THREE"}));
  EXPECT_EQ(Item("", "TOP"), "t");
  EXPECT_EQ(Item("ONE", "A"), "1b");  // a repeated item replaces
  EXPECT_EQ(Item("ONE", "B"), "<none>");  // a repeated group is refused...
  EXPECT_EQ(Item("TWO", "B"), "into two");  // ...and its items go on into the current one
  EXPECT_EQ(Item("", "NAME"), "<none>");
}

TEST_F(CnfTest, ItemsBeforeTheFirstNameFormTheUnnamedGroupOnlyWhenThereAreAny) {
  ASSERT_NE(Read("[TARN]\nNAME=\"S\"\nA=\"1\"\n"), nullptr);
  EXPECT_EQ(GroupNames(), (std::vector<std::string>{"S"}));
  // GetGroup accepts a null output pointer; the unnamed group exists only when some item came
  // before the first NAME.
  EXPECT_EQ(product->GetGroup("", nullptr), 0);
}

TEST_F(CnfTest, TraceReportsFileProductAndItems) {
  ASSERT_NE(Read("[X]\nQ=\"0\"\n[TARN]\nA = \"v 1\"\nNAME=\"G\"\n", "TARN", 1), nullptr);
  EXPECT_EQ(product->GetPath(), scratch.File("TEST.CNF"));
  // With trace 1 the reader logs the file, the product and each item of the product with its
  // quotes removed; the item in section [X] is not logged.
  EXPECT_EQ(collector.lines,
            (std::vector<std::string>{"CNFPRD E READTRACE Trace - Reading file " + scratch.File("TEST.CNF"),
                                      "CNFPRD E PRODTRACE Trace - Product TARN found",
                                      "CNFPRD E ITEMTRACE Trace - Item A = 'v 1'",
                                      "CNFPRD E ITEMTRACE Trace - Item NAME = 'G'"}));
  collector.lines.clear();
  ASSERT_NE(Read("[TARN]\nA=\"1\"\n"), nullptr);
  // With trace 0 nothing is logged.
  EXPECT_TRUE(collector.lines.empty());
}

TEST_F(CnfTest, MissingFileOrProductFailsWithItsMessage) {
  EXPECT_EQ(CNFPRD::New(__FILE__, __LINE__, "TARN", "NONE.CNF", 0), nullptr);
  EXPECT_EQ(Read("[NETAPI]\nA=\"1\"\n", "TARN", 0), nullptr);
  EXPECT_EQ(collector.lines, (std::vector<std::string>{"CNFPRD E NOFILE Configuration file NONE.CNF not found",
                                                       "CNFPRD E NOPROD Product TARN not found"}));
}

TEST_F(CnfTest, FileIsSearchedInTheCurrentDirectoryThenAlongPath) {
  namespace fs = std::filesystem;
  fs::create_directories("a");
  fs::create_directories("b");
  scratch.Write("b/P.CNF", "[TARN]\nA=\"b\"\n");
  // The search goes on past a directory that does not exist and past the empty entry between the
  // two colons, and finds the file in the last directory.
  EnvVar path("PATH", scratch.File("missing") + ":" + scratch.File("a") + "::" + scratch.File("b"));
  product = CNFPRD::New(__FILE__, __LINE__, "TARN", "P.CNF", 0);
  ASSERT_NE(product, nullptr);
  EXPECT_EQ(product->GetPath(), scratch.File("b/P.CNF"));
  DestroyAndClear(product);

  scratch.Write("a/P.CNF", "[TARN]\nA=\"a\"\n");
  product = CNFPRD::New(__FILE__, __LINE__, "TARN", "P.CNF", 0);
  EXPECT_EQ(Item("", "A"), "a");  // the first directory of PATH that holds the file wins
  DestroyAndClear(product);

  scratch.Write("P.CNF", "[TARN]\nA=\"here\"\n");
  product = CNFPRD::New(__FILE__, __LINE__, "TARN", "P.CNF", 0);
  EXPECT_EQ(Item("", "A"), "here");  // the current directory comes first
  DestroyAndClear(product);

  // A name with a directory is not looked for along PATH.
  fs::create_directories("b/x");
  scratch.Write("b/x/P.CNF", "[TARN]\nA=\"x\"\n");
  EXPECT_EQ(CNFPRD::New(__FILE__, __LINE__, "TARN", "x/P.CNF", 0), nullptr);
}

TEST_F(CnfTest, GroupAndItemOperations) {
  ASSERT_NE(Read("[TARN]\nA=\"1\"\n"), nullptr);
  CNFGRP* group = nullptr;
  const std::string longName(40, 'n');
  ASSERT_EQ(product->AddGroup(longName.c_str(), &group), 1);
  // Group names are cut to 32 characters, so adding the cut name again is a duplicate and returns
  // 0.
  EXPECT_EQ(std::string(group->Name()), longName.substr(0, 32));
  EXPECT_EQ(product->AddGroup(longName.substr(0, 32).c_str(), nullptr), 0);
  EXPECT_EQ(product->GetGroup(longName.c_str(), nullptr), 0);  // lookups are exact

  const std::string longValue(100, 'v');
  EXPECT_EQ(group->SetItem("K", longValue.c_str()), 1);
  char value[CNFGRP::kValueOutSize];
  EXPECT_EQ(group->GetItem("K", value), 1);
  // SetItem keeps 64 characters of a value; a miss writes an empty string; an item name of 33
  // characters, or a null one, is refused.
  EXPECT_EQ(std::string(value), longValue.substr(0, 64));
  EXPECT_EQ(group->GetItem("MISSING", value), 0);
  EXPECT_STREQ(value, "");
  EXPECT_EQ(group->SetItem(std::string(33, 'k').c_str(), "x"), 0);
  EXPECT_EQ(group->SetItem(nullptr, "x"), 0);
}

TEST_F(CnfTest, FullGroupKeepsItsItemsAndReportsTheRest) {
  std::string text = "[TARN]\nNAME=\"G\"\n";
  // 101 items I0 to I100: a group keeps 100, so I100 is refused and reported once, while replacing
  // I5 needs no new slot.
  for (int i = 0; i < 101; ++i) text += "I" + std::to_string(i) + "=\"" + std::to_string(i) + "\"\n";
  text += "I5=\"replaced\"\n";
  ASSERT_NE(Read(text), nullptr);
  EXPECT_EQ(Item("G", "I99"), "99");
  EXPECT_EQ(Item("G", "I100"), "<none>");
  EXPECT_EQ(Item("G", "I5"), "replaced");  // replacing still works in a full group
  EXPECT_EQ(collector.lines, (std::vector<std::string>{"CNFPRD E NOITEM Item I100 of group G not kept"}));
}

// More groups than the product holds: the extra group's items must not land in another group.
TEST_F(CnfTest, FullProductDropsTheItemsOfGroupsItCannotKeep) {
  std::string text = "[TARN]\n";
  // 102 groups, each started by NAME, so there is no unnamed group: the product keeps G0 to G99
  // and reports G100 and G101 with one message each.
  for (int i = 0; i < 102; ++i) text += "NAME=\"G" + std::to_string(i) + "\"\nA=\"" + std::to_string(i) + "\"\n";
  ASSERT_NE(Read(text), nullptr);
  EXPECT_EQ(GroupNames().size(), 100u);
  EXPECT_EQ(Item("G99", "A"), "99");
  EXPECT_EQ(Item("G100", "A"), "<none>");
  EXPECT_EQ(collector.lines, (std::vector<std::string>{"CNFPRD E NOGROUP Group G100 not kept",
                                                       "CNFPRD E NOGROUP Group G101 not kept"}));
}

// Odd input is read without harm; what is complete is kept.
TEST_F(CnfTest, BadInputIsReadSafely) {
  const std::string longName(40, 'n');
  const std::string longValue(80, 'v');
  const std::string longComment(400, 'c');
  const struct {
    std::string content;
    bool found;
    std::string item;
    std::string expected;
  } cases[] = {
      {"[TARN]\nA = 5 6 \nB=\"2\"\n", true, "A", "5 6"},        // unquoted value to the line end
      {"[TARN]\nA = 5;x\nB=\"2\"\n", true, "B", "2"},
      {"[TARN]\nA = 5", true, "A", "5"},                          // unquoted value ends with the file
      {"[TARN]\nA = \"abc", true, "A", "<none>"},                 // value never closed
      {"[TARN]\nA = \"abc\nB=\"2\"\n", true, "A", "abcB="},      // quotes pair up as they come
      {"[TARN]\nA =", true, "A", "<none>"},
      {"[TARN]\nA", true, "A", "<none>"},
      {"[TARN]\nA =\n[NEXT]\nB=\"2\"", true, "A", "<none>"},       // a header where a value belongs
      {"[TARN", false, "A", "<none>"},
      {"", false, "A", "<none>"},
      {"[TARN]\n" + longName + "=\"x\"\n", true, std::string(31, 'N'), "x"},
      {"[TARN]\nA=\"" + longValue + "\"\n", true, "A", longValue.substr(0, 63)},
      {"[TARN]\n;" + longComment + "[X] A=\"1\"\nB=\"2\"\n", true, "B", "2"},
      {"[TARN]\nA=\"" + std::string("\0\xff\x80\x01", 4) + "\"\n", true, "A", ""},
      {std::string("\xff[TA\0RN]\n[TARN]\n\x01\x02=\"\x7f\"\n", 23), true, "\x01\x02", "\x7f"},
      {"[TARN]\n=\"empty name\"\n", true, "", "empty name"},
  };
  // The reader keeps 31 characters of an item name and 63 of a value; an unclosed quote loses the
  // item; a value starting with a NUL byte reads back empty; a header hidden behind a NUL does not
  // match, and control bytes, or no characters at all, can form an item name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content.substr(0, 40));
    EXPECT_EQ(Read(c.content) != nullptr, c.found);
    // No case contains a NAME item, so every item lands in the unnamed group.
    EXPECT_EQ(Item("", c.item.c_str()), c.expected);
  }
}

}  // namespace
