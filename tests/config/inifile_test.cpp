/*
 * Checks the INI reader and writer of INIFILE against real files in a scratch folder. Read tests
 * write a text, open it with OpenRead and collect what NextEntry yields through ReadAll, comparing
 * section, key and value of each entry in file order. Write tests call the Write methods, then
 * Close, and compare the bytes on disk. Round-trip tests write values and expect them to read back
 * unchanged. The Ini wrapper ties each object to a scope, and NextEntry yields entries only after
 * OpenRead has returned 1.
 */
#include "config/inifile.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace {

// An INI object destroyed (and so closed) with the scope.
struct Ini {
  // Every Ini creates its object on construction and passes New this source position; the
  // constructor only expects a non-null result.
  INIFILE* object = INIFILE::New(__FILE__, __LINE__);
  Ini() { EXPECT_NE(object, nullptr); }
  // Runs on every exit from the scope, including an ASSERT that returns early, so no test leaves
  // an object behind.
  ~Ini() { DestroyAndClear(object); }
  // Lets tests call members as ini->OpenRead. Helpers that need the raw pointer take ini.object
  // instead.
  INIFILE* operator->() const { return object; }
};

// One entry as the reader reports it. The defaulted == compares all three strings, so whole
// vectors of entries compare with EXPECT_EQ.
struct Entry {
  std::string section;
  std::string key;
  std::string value;
  bool operator==(const Entry&) const = default;
};

// googletest finds this through argument-dependent lookup because it sits in Entry's namespace.
// PrintToString escapes each string, so control bytes in a failing entry stay visible.
void PrintTo(const Entry& e, std::ostream* out) {
  *out << "[" << testing::PrintToString(e.section) << "] " << testing::PrintToString(e.key) << " = "
       << testing::PrintToString(e.value);
}

// Calls NextEntry until it returns anything but 1, so a file with no matching entries, or a
// refused call, gives an empty vector. Section() is taken after each call, so it names the header
// the reader last passed. The length checks fail if the reader left no terminator within the room
// bytes it was told about.
std::vector<Entry> ReadAll(INIFILE* ini, const char* filter, int room) {
  std::vector<Entry> entries;
  std::vector<char> key(static_cast<std::size_t>(room)), value(static_cast<std::size_t>(room));
  while (ini->NextEntry(filter, room, key.data(), value.data()) == 1) {
    EXPECT_LT(std::strlen(key.data()), static_cast<std::size_t>(room));
    EXPECT_LT(std::strlen(value.data()), static_cast<std::size_t>(room));
    entries.push_back({ini->Section(), key.data(), value.data()});
  }
  return entries;
}

// Each call opens a fresh object, so reads never share a section or a file position. The object is
// destroyed on return, after ReadAll has copied every string. The default room of 256 is large
// enough that no value in the table is cut.
std::vector<Entry> ReadFile(const std::string& name, const char* filter, int room = 256) {
  Ini ini;
  EXPECT_EQ(ini->OpenRead(name.c_str()), 1);
  return ReadAll(ini.object, filter, room);
}

// Each case is one file text, an optional section filter and the entries expected in file order.
// The filter matches section names without case but otherwise exactly, so "general" finds
// [GENERAL] and [general] but not [ GENERAL]. A null filter skips entries before any header, under
// [] or after an unclosed [. An empty filter still returns entries before any header, with section
// "".
TEST(IniRead, LinesGiveTheExpectedEntries) {
  struct Case {
    const char* name;
    std::string text;
    const char* filter;
    std::vector<Entry> entries;
  };
  // Seventy characters exceed the 63 kept for a section name, so the header case shows the cut.
  const std::string longName(70, 'N');
  // Hex and octal escapes keep only the low byte: \x4a4 gives 0xa4 and \777 gives 0xff. An unknown
  // escape such as \q or \X keeps just its letter. A quoted value ends at its closing quote, at a
  // zero byte, or at the line end when no quote closes it.
  const Case cases[] = {
      {"blanks around =", "[S]\nPort = 20001\n", nullptr, {{"S", "Port", "20001"}}},
      {"no blanks", "[S]\nPort=20001\n", nullptr, {{"S", "Port", "20001"}}},
      {"blanks and tabs outside", "[S]\n \t Port \t=  20001 \t \n", nullptr, {{"S", "Port", "20001"}}},
      {"comment after a plain value", "[S]\nAddress = 10.1.2.3 ; main host\n", nullptr,
       {{"S", "Address", "10.1.2.3"}}},
      {"blank inside the brackets", "[ GENERAL]\nA=1\n", nullptr, {{" GENERAL", "A", "1"}}},
      {"blank inside the brackets, filtered", "[ GENERAL]\nA=1\n", "GENERAL", {}},
      {"lines before the first header", "A=1\n[S]\nB=2\n", nullptr, {{"S", "B", "2"}}},
      {"lower-case filter", "[GENERAL]\nA=1\n[SERVER]\nB=2\n[general]\nC=3\n", "general",
       {{"GENERAL", "A", "1"}, {"general", "C", "3"}}},
      {"only comments", "# one\n; two\n  \t# three\n\n\n", nullptr, {}},
      {"header with a comment", "[S] ; note\nA=1\n", nullptr, {{"S", "A", "1"}}},
      {"header cut to 63", "[" + longName + "]\nA=1\n", nullptr, {{longName.substr(0, 63), "A", "1"}}},
      {"indented header", "  \t[S]\nA=1\n", nullptr, {{"S", "A", "1"}}},
      {"[ without ] hides what follows", "[S]\nA=1\n[broken\nB=2\n[T]\nC=3\n", nullptr,
       {{"S", "A", "1"}, {"T", "C", "3"}}},
      {"[ without ] hides also from an empty filter", "X=0\n[broken\nB=2\n", "", {{"", "X", "0"}}},
      {"[] is a section without a name", "[]\nA=1\n[S]\nB=2\n", nullptr, {{"S", "B", "2"}}},
      {"a line without = is skipped", "[S]\njunk\nA=1\n", nullptr, {{"S", "A", "1"}}},
      {"empty values", "[S]\nA=\nB = ; note\nC =   \n", nullptr,
       {{"S", "A", ""}, {"S", "B", ""}, {"S", "C", ""}}},
      {"empty key", "[S]\n= v\n", nullptr, {{"S", "", "v"}}},
      {"key given twice", "[S]\nA=1\nA=2\n", nullptr, {{"S", "A", "1"}, {"S", "A", "2"}}},
      {"value up to the first =", "[S]\nA = b=c\n", nullptr, {{"S", "A", "b=c"}}},
      {"quote inside a plain value", "[S]\nA = say \"hi\"\n", nullptr, {{"S", "A", "say \"hi\""}}},
      {"CR LF and CR alone", "[S]\r\nA=1\r\nB=2\rC=3", nullptr,
       {{"S", "A", "1"}, {"S", "B", "2"}, {"S", "C", "3"}}},
      {"named escapes", "[S]\nA = " R"("\a\b\f\n\r\t\v\?\\\"\q")", nullptr,
       {{"S", "A", "\a\b\f\n\r\t\v?\\\"q"}}},
      {"octal escapes", "[S]\nA = " R"("\101\0619\19\777\8")", nullptr, {{"S", "A", "A19\x11\xff" "8"}}},
      {"hex escapes", "[S]\nA = " R"("\x41\x4a4\x7E!\XFF")", nullptr, {{"S", "A", "A\xa4~!XFF"}}},
      {"a zero byte ends the value",
       "[S]\nA = " R"("ab\0cd")" "\nB = " R"("ab\x000cd")" "\nC = " R"("ab\xgh")", nullptr,
       {{"S", "A", "ab"}, {"S", "B", "ab"}, {"S", "C", "ab"}}},
      {"quoted value keeps blanks and ;", "[S]\nA =   \"  x ; y  \" ; comment\n", nullptr,
       {{"S", "A", "  x ; y  "}}},
      {"no closing quote", "[S]\nA = \"ab  \n", nullptr, {{"S", "A", "ab  "}}},
      {"backslash at the end of the line", "[S]\nA = \"ab\\\n", nullptr, {{"S", "A", "ab"}}},
      {"empty quotes", "[S]\nA = \"\"\n", nullptr, {{"S", "A", ""}}},
  };
  // One scratch file is rewritten for each case, and SCOPED_TRACE puts the case name on any
  // failure inside the loop.
  ScratchDir scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch.Write("case.ini", c.text);
    EXPECT_EQ(ReadFile(scratch.File("case.ini"), c.filter), c.entries);
  }
}

// With room 4, every key and value is cut to 3 characters. "20001" gives "200", and the plain
// value "ab  cdef" gives "ab" with no trailing blank. Quoted escapes are decoded before the cut,
// so "\x41\102CDEF" gives "ABC". Room 1 leaves only the terminator, yet every entry is still
// returned.
TEST(IniRead, KeysAndValuesAreCutToTheRoom) {
  ScratchDir scratch;
  scratch.Write("cut.ini",
                "[S]\n"
                "Port = 20001\n"
                "Plain = ab  cdef\n"
                "Semi = abcd;ef\n"
                "Quoted = \"\\x41\\102CDEF\"\n");
  EXPECT_EQ(ReadFile(scratch.File("cut.ini"), nullptr, 4),
            (std::vector<Entry>{{"S", "Por", "200"}, {"S", "Pla", "ab"}, {"S", "Sem", "abc"},
                                {"S", "Quo", "ABC"}}));
  EXPECT_EQ(ReadFile(scratch.File("cut.ini"), nullptr, 1),
            (std::vector<Entry>{{"S", "", ""}, {"S", "", ""}, {"S", "", ""}, {"S", "", ""}}));
}

// A refused call returns 0 and does not use up an entry. After a call with no file open, a failed
// OpenRead, a room of 0 and a null key buffer, the file still yields its one entry.
TEST(IniRead, RefusedArgumentsReadNothing) {
  ScratchDir scratch;
  scratch.Write("a.ini", "[S]\nA=1\n");
  Ini ini;
  char key[8], value[8];
  EXPECT_EQ(ini->NextEntry(nullptr, sizeof key, key, value), 0) << "no file open";
  EXPECT_EQ(ini->OpenRead(scratch.File("missing.ini").c_str()), 0);
  ASSERT_EQ(ini->OpenRead(scratch.File("a.ini").c_str()), 1);
  EXPECT_EQ(ini->NextEntry(nullptr, 0, key, value), 0);
  EXPECT_EQ(ini->NextEntry(nullptr, sizeof key, nullptr, value), 0);
  EXPECT_EQ(ReadAll(ini.object, nullptr, 8), (std::vector<Entry>{{"S", "A", "1"}}));
}

// A second OpenRead resets Section() to "". B=2 stands before any header in b.ini, so the null
// filter skips it instead of filing it under GENERAL.
TEST(IniRead, ReopeningForgetsTheSectionOfTheEarlierFile) {
  ScratchDir scratch;
  scratch.Write("a.ini", "[GENERAL]\nA=1\n");
  scratch.Write("b.ini", "B=2\n");
  Ini ini;
  ASSERT_EQ(ini->OpenRead(scratch.File("a.ini").c_str()), 1);
  EXPECT_EQ(ReadAll(ini.object, nullptr, 8).size(), 1u);
  ASSERT_EQ(ini->OpenRead(scratch.File("b.ini").c_str()), 1);
  EXPECT_STREQ(ini->Section(), "");
  EXPECT_TRUE(ReadAll(ini.object, nullptr, 8).empty());
}

// A physical line above 1023 characters reads as several lines, each on its own.
TEST(IniRead, OverLongLineIsReadInPiecesOf1023) {
  // "K=" plus 1021 characters makes exactly 1023, so "tail" begins a second piece, which has no =
  // and is skipped. Likewise, the L line's first piece ends just before "X=1", which then reads as
  // an entry of its own.
  ScratchDir scratch;
  scratch.Write("long.ini",
                "[S]\nK=" + std::string(1021, 'v') + "tail\nL=" + std::string(1021, 'w') + "X=1\n");
  EXPECT_EQ(ReadFile(scratch.File("long.ini"), nullptr, 2048),
            (std::vector<Entry>{{"S", "K", std::string(1021, 'v')}, {"S", "L", std::string(1021, 'w')},
                                {"S", "X", "1"}}));
}

// About a third of the bytes are random and the rest come from syntax characters and the zero
// byte, so headers, quotes, escapes and line ends pile up in odd orders. The fixed seed makes
// every run read the same file. ReadAll's length checks do the work for each room; the read with
// the empty filter runs only for those checks.
TEST(IniRead, BinaryGarbageStaysWithinTheRoom) {
  ScratchDir scratch;
  std::mt19937 random(20240501);
  const std::string alphabet = std::string("[]=;#\" \t\r\n\\x0a7") + '\0';
  std::string garbage;
  for (int i = 0; i < 200000; ++i) {
    const auto pick = random();
    garbage += pick % 3 == 0 ? static_cast<char>(pick >> 8) : alphabet[(pick >> 8) % alphabet.size()];
  }
  scratch.Write("garbage.ini", garbage);
  for (int room : {1, 2, 3, 16, 256}) {
    SCOPED_TRACE(room);
    const auto all = ReadFile(scratch.File("garbage.ini"), nullptr, room);
    ReadFile(scratch.File("garbage.ini"), "", room);
    EXPECT_FALSE(all.empty());
  }
}

// WriteSection and WriteSectionComment start with a blank line, and WriteNumber prints the whole
// long range, LONG_MIN included. WriteChar quotes a blank or a semicolon and writes nothing for
// the zero byte. An empty or null text gives an empty value. WriteText leaves a value plain when
// it reads back as it is, as Path does despite its backslashes and inner quote. It quotes blanks
// at either end, a semicolon, a leading quote, and control or high bytes.
TEST(IniWrite, EachOperationWritesItsExactBytes) {
  ScratchDir scratch;
  Ini ini;
  ASSERT_EQ(ini->OpenWrite(scratch.File("out.ini").c_str()), 1);
  EXPECT_EQ(ini->WriteSection("GENERAL"), 1);
  EXPECT_EQ(ini->WriteNumber("Connect Timeout", 10), 1);
  EXPECT_EQ(ini->WriteNumber("API Trace Data Limit", -1), 1);
  EXPECT_EQ(ini->WriteNumber("Big", LONG_MIN), 1);
  EXPECT_EQ(ini->WriteChar("Keep Channel", 'Y'), 1);
  EXPECT_EQ(ini->WriteChar("Blank", ' '), 1);
  EXPECT_EQ(ini->WriteChar("Semicolon", ';'), 1);
  EXPECT_EQ(ini->WriteChar("Nothing", '\0'), 1);
  EXPECT_EQ(ini->WriteSectionComment("SERVER", "If \"consrv\" isn't used, this server will be used"), 1);
  EXPECT_EQ(ini->WriteText("Address", "127.0.0.1"), 1);
  EXPECT_EQ(ini->WriteText("Failover", ""), 1);
  EXPECT_EQ(ini->WriteText("Null", nullptr), 1);
  EXPECT_EQ(ini->WriteText("Path", "C:\\tarn\\a b\"c"), 1);
  EXPECT_EQ(ini->WriteText("Lead", " x"), 1);
  EXPECT_EQ(ini->WriteText("Trail", "x\t"), 1);
  EXPECT_EQ(ini->WriteText("Quote", "\"x\\y\""), 1);
  EXPECT_EQ(ini->WriteText("Semi", "a;b"), 1);
  // Controls that have a named escape use it; every other control byte becomes three octal digits.
  EXPECT_EQ(ini->WriteText("Controls", "\a\b\t\n\v\f\r\x01\x1f\x7f"), 1);
  // The two bytes of é become \303\251. The digit 1 after them stays a separate character because
  // the escape already has three digits.
  EXPECT_EQ(ini->WriteText("High", "caf\xc3\xa9" "1"), 1);
  EXPECT_EQ(ini->Close(), 1);
  EXPECT_EQ(scratch.Read("out.ini"),
            "\n[GENERAL]\n"
            "Connect Timeout = 10\n"
            "API Trace Data Limit = -1\n"
            "Big = -9223372036854775808\n"
            "Keep Channel = Y\n"
            "Blank = \" \"\n"
            "Semicolon = \";\"\n"
            "Nothing = \n"
            "\n[SERVER] ; If \"consrv\" isn't used, this server will be used\n"
            "Address = 127.0.0.1\n"
            "Failover = \n"
            "Null = \n"
            "Path = C:\\tarn\\a b\"c\n"
            "Lead = \" x\"\n"
            "Trail = \"x\\t\"\n"
            "Quote = \"\\\"x\\\\y\\\"\"\n"
            "Semi = \"a;b\"\n"
            R"(Controls = "\a\b\t\n\v\f\r\001\037\177")" "\n"
            R"(High = "caf\303\2511")" "\n");
}

// A line the reader would split, or a line end inside a key or header, is never written.
TEST(IniWrite, TextThatWouldNotReadBackIsRefusedWhole) {
  // "K = " plus 1019 characters makes 1023, the longest line the reader takes whole, so 1020 is
  // refused. 255 bytes of \x01 escape to four characters each: 1020, plus 2 quotes, plus "K = "
  // gives 1026. A 1022-character section needs 1024 characters with its brackets. Refused calls
  // write nothing at all, so the file holds just the first line.
  ScratchDir scratch;
  Ini ini;
  ASSERT_EQ(ini->OpenWrite(scratch.File("out.ini").c_str()), 1);
  EXPECT_EQ(ini->WriteText("K", std::string(1019, 'v').c_str()), 1) << "1023 characters fit";
  EXPECT_EQ(ini->WriteText("K", std::string(1020, 'v').c_str()), 0);
  EXPECT_EQ(ini->WriteText("K", std::string(255, '\x01').c_str()), 0) << "escaped beyond 1023 characters";
  // A line end in a key, header or comment would start a new line in the file, so such text is
  // refused, as is a null key.
  EXPECT_EQ(ini->WriteText("Key\nInjected", "1"), 0);
  EXPECT_EQ(ini->WriteText(nullptr, "1"), 0);
  EXPECT_EQ(ini->WriteSection("S]\n[T"), 0);
  EXPECT_EQ(ini->WriteSectionComment("S", "a\rb"), 0);
  EXPECT_EQ(ini->WriteSection(std::string(1022, 'S').c_str()), 0);
  EXPECT_EQ(ini->Close(), 1);
  EXPECT_EQ(scratch.Read("out.ini"), "K = " + std::string(1019, 'v') + "\n");
}

// Writes to /dev/full fail on Linux with no space left, but the stream may buffer them. So the
// loop writes up to 100 values of 1000 bytes until one reports 0. After that, later writes and
// Close return 0 too.
TEST(IniWrite, FullDeviceFailsTheWrites) {
  Ini ini;
  ASSERT_EQ(ini->OpenWrite("/dev/full"), 1);
  int failedAt = -1;
  for (int i = 0; i < 100 && failedAt < 0; ++i)
    if (ini->WriteText("Key", std::string(1000, 'v').c_str()) == 0) failedAt = i;
  EXPECT_GE(failedAt, 0);
  EXPECT_EQ(ini->WriteNumber("Next", 1), 0) << "a failed stream keeps failing";
  EXPECT_EQ(ini->Close(), 0);
}

// OpenWrite empties an existing file even if nothing is then written, and returns 0 for a path
// naming a folder.
TEST(IniWrite, OpenWriteEmptiesAndCannotOpenAFolder) {
  ScratchDir scratch;
  scratch.Write("out.ini", "old content\n");
  Ini ini;
  ASSERT_EQ(ini->OpenWrite(scratch.File("out.ini").c_str()), 1);
  EXPECT_EQ(ini->Close(), 1);
  EXPECT_EQ(scratch.Read("out.ini"), "");
  EXPECT_EQ(ini->OpenWrite(scratch.Path().c_str()), 0);
}

// Values of the bytes 1 to 255 in many positions come back unchanged.
std::vector<std::string> RoundTripValues() {
  // Each byte is tried alone and beside characters that could merge with an escape: letters, octal
  // and hex digits, backslash, quote, blank and semicolon. Byte 0 is left out because values pass
  // as C strings.
  std::vector<std::string> values;
  std::string all;
  for (int b = 1; b <= 255; ++b) {
    const std::string c(1, static_cast<char>(b));
    all += c;
    for (const std::string& v : {c, "a" + c + "z", "x" + c, c + c + c, c + "123", c + "777", "7" + c + "8",
                                 c + "fF9", "\\" + c, c + "\\", c + "\"", " " + c, c + ";"})
      values.push_back(v);
  }
  values.push_back(all);
  std::mt19937 random(7);
  for (int i = 0; i < 2000; ++i) {
    // Lengths run from 0 to 39 bytes and each byte from 1 to 255; seed 7 keeps the set the same on
    // every run.
    std::string v(random() % 40, ' ');
    for (char& c : v) c = static_cast<char>(1 + random() % 255);
    values.push_back(v);
  }
  return values;
}

// Every value goes under key K<i> of the one section S, so the read also checks position. The read
// uses filter "s" to match S without case, and room 1024 so that no value is cut.
TEST(IniRoundTrip, EveryWrittenValueReadsBackToTheSameBytes) {
  ScratchDir scratch;
  const std::vector<std::string> values = RoundTripValues();
  {
    Ini ini;
    ASSERT_EQ(ini->OpenWrite(scratch.File("trip.ini").c_str()), 1);
    ASSERT_EQ(ini->WriteSection("S"), 1);
    for (std::size_t i = 0; i < values.size(); ++i)
      ASSERT_EQ(ini->WriteText(("K" + std::to_string(i)).c_str(), values[i].c_str()), 1) << i;
    // Close must succeed before the read so that every byte is on disk; the scope then destroys
    // the writer.
    ASSERT_EQ(ini->Close(), 1);
  }
  const std::vector<Entry> entries = ReadFile(scratch.File("trip.ini"), "s", 1024);
  ASSERT_EQ(entries.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(entries[i].key, "K" + std::to_string(i));
    EXPECT_EQ(entries[i].value, values[i]) << testing::PrintToString(values[i]);
  }
}

// Writes all 256 byte values in order. Entry 0 is empty because the zero byte writes nothing, and
// every other byte must read back as itself.
TEST(IniRoundTrip, WriteCharReadsBackForEveryByte) {
  ScratchDir scratch;
  {
    Ini ini;
    ASSERT_EQ(ini->OpenWrite(scratch.File("chars.ini").c_str()), 1);
    ASSERT_EQ(ini->WriteSection("S"), 1);
    for (int b = 0; b <= 255; ++b) ASSERT_EQ(ini->WriteChar("C", static_cast<char>(b)), 1);
    ASSERT_EQ(ini->Close(), 1);
  }
  const std::vector<Entry> entries = ReadFile(scratch.File("chars.ini"), nullptr);
  ASSERT_EQ(entries.size(), 256u);
  EXPECT_EQ(entries[0].value, "");
  for (int b = 1; b <= 255; ++b) EXPECT_EQ(entries[b].value, std::string(1, static_cast<char>(b))) << b;
}

}  // namespace
