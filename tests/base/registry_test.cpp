/*
 * Tests RegKey, a registry kept in text hive files, one per RegHive, made of '[key path]' headers
 * followed by '"name"=dword:xxxxxxxx' or '"name"="text"' lines. The tests cover rewriting a file
 * so that only the changed line differs, case-insensitive keys and names, escapes, refusal of
 * over-long or malformed input, Query's size protocol, write access, how the environment picks the
 * user hive, RegShellFolder's defaults and overrides, and readers and writers running at once.
 * Hive files are read from each test's ScratchDir unless a TARN_REGISTRY_ variable names another
 * file, which EnvSetting sets and restores.
 */
#include "base/platform/registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch_dir.h"

namespace {

// The key path most tests use; backslashes separate its parts, as in the hive headers.
constexpr char kPolicy[] = "Software\\Zentu\\TARN Client";
constexpr char kShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// Sets or unsets one environment variable for a scope.
class EnvSetting {
 public:
  // Keeps any earlier value so the destructor can put it back, or unset the variable if there was
  // none; a null value unsets it for the scope. name_ keeps the pointer, so the name must outlive
  // the object.
  EnvSetting(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    value != nullptr ? setenv(name, value, 1) : unsetenv(name);
  }
  ~EnvSetting() { previous_ ? setenv(name_, previous_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

// Returns '<missing>' on any failure or a type other than string. The size Query reports counts
// the terminating zero, so one is taken off.
std::string QueryString(const RegKey& key, const char* name) {
  char buffer[4096];
  std::uint32_t size = sizeof buffer;
  RegType type = RegType::kNone;
  if (key.Query(name, &type, buffer, &size) != RegStatus::kSuccess || type != RegType::kString)
    return "<missing>";
  return std::string(buffer, size - 1);
}

std::uint32_t QueryDword(const RegKey& key, const char* name) {
  std::uint32_t value = 0xDEADBEEF;
  // A failed query is reported with the value's name, and value is returned as it then stands.
  EXPECT_EQ(key.QueryDword(name, &value), RegStatus::kSuccess) << name;
  return value;
}

// Changing a value rewrites only its line, a new value goes after the key's last value line and
// before the blank line, and comments, blank lines and other keys are left as they were. A dword
// is written as eight lower-case hex digits, so 0x1A becomes 0000001a. One RegKey may be reopened
// on another key.
TEST(RegistryHive, RewriteChangesOnlyTheValueWritten) {
  ScratchDir scratch;
  const std::string before =
      "; policy for this machine\n"
      "[Software\\Zentu\\TARN Client]\n"
      "\"Allow local settings\"=dword:00000001\n"
      "\"Settings file\"=\"/etc/Zentu/TARN Client/tarncl.ini\"\n"
      "\n"
      "[Software\\Other]\n"
      "\"Keep\"=\"me\"\n";
  scratch.Write("machine.reg", before);
  RegKey key;
  ASSERT_EQ(key.Open(RegHive::kMachine, kPolicy, RegAccess::kWrite), RegStatus::kSuccess);
  ASSERT_EQ(key.SetDword("Allow private settings", 0x1A), RegStatus::kSuccess);
  ASSERT_EQ(key.SetDword("Allow local settings", 0), RegStatus::kSuccess);
  ASSERT_EQ(key.Open(RegHive::kMachine, "Software\\Other", RegAccess::kWrite), RegStatus::kSuccess);
  ASSERT_EQ(key.SetString("Added", ""), RegStatus::kSuccess);
  EXPECT_EQ(scratch.Read("machine.reg"),
            "; policy for this machine\n"
            "[Software\\Zentu\\TARN Client]\n"
            "\"Allow local settings\"=dword:00000000\n"
            "\"Settings file\"=\"/etc/Zentu/TARN Client/tarncl.ini\"\n"
            "\"Allow private settings\"=dword:0000001a\n"
            "\n"
            "[Software\\Other]\n"
            "\"Keep\"=\"me\"\n"
            "\"Added\"=\"\"\n");
  ASSERT_EQ(key.Open(RegHive::kMachine, kPolicy, RegAccess::kRead), RegStatus::kSuccess);
  EXPECT_EQ(QueryDword(key, "Allow private settings"), 0x1Au);
  EXPECT_EQ(QueryString(key, "Settings file"), "/etc/Zentu/TARN Client/tarncl.ini");
}

// Two headers differing only in case name the same key, and a leading or trailing backslash in the
// path is ignored. A query finds the later of the duplicate values, and SetDword removes the
// earlier line and rewrites the later one with the name as now spelt.
TEST(RegistryHive, KeysAndNamesIgnoreLetterCase) {
  ScratchDir scratch;
  scratch.Write("user.reg",
                "[SOFTWARE\\ZENTU\\TARN CLIENT]\n\"Private Settings\"=dword:00000001\n"
                "[software\\zentu\\tarn client]\n\"private settings\"=DWORD:0000000A\n");
  RegKey key;
  ASSERT_EQ(key.Open(RegHive::kUser, "\\software\\Zentu\\Tarn Client\\", RegAccess::kWrite),
            RegStatus::kSuccess);
  EXPECT_EQ(QueryDword(key, "PRIVATE SETTINGS"), 10u);  // the later of the two
  ASSERT_EQ(key.SetDword("Private settings", 2), RegStatus::kSuccess);
  EXPECT_EQ(scratch.Read("user.reg"),
            "[SOFTWARE\\ZENTU\\TARN CLIENT]\n"
            "[software\\zentu\\tarn client]\n\"Private settings\"=dword:00000002\n");
  // A second delete gives kNoValue, and a null output pointer gives kInvalidArgument even for a
  // missing value, so arguments are checked before the lookup.
  ASSERT_EQ(key.DeleteValue("PRIVATE settings"), RegStatus::kSuccess);
  EXPECT_EQ(key.DeleteValue("Private settings"), RegStatus::kNoValue);
  EXPECT_EQ(key.QueryDword("Private settings", nullptr), RegStatus::kInvalidArgument);
  std::uint32_t value = 0;
  EXPECT_EQ(key.QueryDword("Private settings", &value), RegStatus::kNoValue);
}

// Quotes and backslashes in both name and text are escaped with a backslash in the file, and
// reading back with the name in another case gives the original text.
TEST(RegistryHive, EscapesRoundTrip) {
  ScratchDir scratch;
  const char* text = "C:\\dir\\\"quoted\" \\\\server\\";
  RegKey key;
  ASSERT_EQ(key.Create(RegHive::kUser, kPolicy), RegStatus::kSuccess);
  ASSERT_EQ(key.SetString("Name \"with\" \\ marks", text), RegStatus::kSuccess);
  EXPECT_NE(scratch.Read("user.reg").find(
                R"("Name \"with\" \\ marks"="C:\\dir\\\"quoted\" \\\\server\\")"),
            std::string::npos)
      << scratch.Read("user.reg");
  RegKey reader;
  ASSERT_EQ(reader.Open(RegHive::kUser, kPolicy, RegAccess::kRead), RegStatus::kSuccess);
  EXPECT_EQ(QueryString(reader, "name \"WITH\" \\ marks"), text);
}

// TARN_REGISTRY_USER points the user hive at a file whose folders do not exist yet. Reading a
// missing hive finds no key and leaves the RegKey closed, so SetDword on it is an invalid
// argument; opening for writing makes the folders and a file holding just the header.
TEST(RegistryHive, MissingFileHoldsNoKeyAndWritingCreatesItsFolder) {
  ScratchDir scratch;
  EnvSetting user("TARN_REGISTRY_USER", scratch.File("deep/er/user.reg").c_str());
  RegKey key;
  EXPECT_EQ(key.Open(RegHive::kUser, kPolicy, RegAccess::kRead), RegStatus::kNoKey);
  EXPECT_FALSE(key.IsOpen());
  EXPECT_EQ(key.SetDword("x", 1), RegStatus::kInvalidArgument);
  ASSERT_EQ(key.Open(RegHive::kUser, kPolicy, RegAccess::kWrite), RegStatus::kSuccess);
  EXPECT_EQ(scratch.Read("deep/er/user.reg"), "[Software\\Zentu\\TARN Client]\n");
  EXPECT_EQ(key.Open(RegHive::kUser, kPolicy, RegAccess::kRead), RegStatus::kSuccess);
  // The parent path has no header of its own, so it is not a key.
  EXPECT_EQ(key.Open(RegHive::kUser, "Software\\Zentu", RegAccess::kRead), RegStatus::kNoKey);
}

// Lines the parser cannot take are ignored by lookups but kept byte for byte on rewrite; only the
// changed line is replaced, losing its '\r'. A value before any header, an unterminated string, a
// non-hex or nine-digit dword, an unknown escape such as \n, hex data, an embedded NUL and values
// after a broken '[' header all read as missing, while CRLF endings and spaces around '=' and
// after the value are accepted.
TEST(RegistryHive, MalformedLinesAndGarbageAreSkippedAndKept) {
  ScratchDir scratch;
  const std::string garbage =
      "\"Orphan\"=dword:00000001\n"  // before any key
      "[Software\\Zentu\\TARN Client]\r\n"
      "\"Good\"=dword:0000002a\r\n"
      "\"Unterminated\"=\"abc\n"
      "\"BadDword\"=dword:12345678Z\n"
      "\"TooManyDigits\"=dword:123456789\n"
      "\"BadEscape\"=\"a\\nb\"\n"
      "\"Binary\"=hex:01,02\n"
      "\"Nul\"=\"a" + std::string(1, '\0') + "b\"\n"
      "\xff\xfe\x01\x02 garbage \x80\n"
      "\"Text\" = \"fine\"   \n"
      "[Broken\n"
      "\"AfterBrokenHeader\"=dword:00000001\n";
  scratch.Write("user.reg", garbage);
  RegKey key;
  ASSERT_EQ(key.Open(RegHive::kUser, kPolicy, RegAccess::kWrite), RegStatus::kSuccess);
  EXPECT_EQ(QueryDword(key, "Good"), 42u);
  EXPECT_EQ(QueryString(key, "Text"), "fine");
  for (const char* name : {"Orphan", "Unterminated", "BadDword", "TooManyDigits", "BadEscape", "Binary",
                           "Nul", "AfterBrokenHeader"}) {
    std::uint32_t size = 0;
    EXPECT_EQ(key.Query(name, nullptr, nullptr, &size), RegStatus::kNoValue) << name;
  }
  ASSERT_EQ(key.SetDword("Good", 7), RegStatus::kSuccess);
  const std::string oldLine = "\"Good\"=dword:0000002a\r";
  std::string expected = garbage;
  expected.replace(expected.find(oldLine), oldLine.size(), "\"Good\"=dword:00000007");
  EXPECT_EQ(scratch.Read("user.reg"), expected);
}

// A key path over kMaxKeyPath, a string over kMaxStringValue or a name over kMaxValueName gives
// kTooLong; a newline in the text or an empty name is an invalid argument. A string of exactly the
// limit is stored, and Query with no buffer reports its size with the terminator, kMaxStringValue
// + 1.
TEST(RegistryHive, OverLongTextsAreRefusedOrSkipped) {
  ScratchDir scratch;
  RegKey key;
  EXPECT_EQ(key.Create(RegHive::kUser, std::string(kMaxKeyPath + 1, 'k').c_str()), RegStatus::kTooLong);
  ASSERT_EQ(key.Create(RegHive::kUser, kPolicy), RegStatus::kSuccess);
  const std::string longest(kMaxStringValue, 'v');
  EXPECT_EQ(key.SetString("Long", (longest + "v").c_str()), RegStatus::kTooLong);
  EXPECT_EQ(key.SetString(std::string(kMaxValueName + 1, 'n').c_str(), "x"), RegStatus::kTooLong);
  EXPECT_EQ(key.SetString("Line", "two\nlines"), RegStatus::kInvalidArgument);
  EXPECT_EQ(key.SetString("", "x"), RegStatus::kInvalidArgument);
  ASSERT_EQ(key.SetString("Long", longest.c_str()), RegStatus::kSuccess);
  EXPECT_EQ(QueryString(key, "Long"), "<missing>");  // more than the 4096 bytes offered
  std::uint32_t size = 0;
  EXPECT_EQ(key.Query("Long", nullptr, nullptr, &size), RegStatus::kSuccess);
  EXPECT_EQ(size, kMaxStringValue + 1);

  // An over-long value already in the file is skipped on reading, and the next value is still
  // found.
  scratch.Write("user.reg", std::string("[") + kPolicy + "]\n\"Huge\"=\"" + longest + "vv\"\n\"Ok\"=\"y\"\n");
  ASSERT_EQ(key.Open(RegHive::kUser, kPolicy, RegAccess::kRead), RegStatus::kSuccess);
  EXPECT_EQ(key.Query("Huge", nullptr, nullptr, &size), RegStatus::kNoValue);
  EXPECT_EQ(QueryString(key, "Ok"), "y");

  // A hive file larger than kMaxHiveBytes is refused with kBadHive for reading and writing alike;
  // resize_file pads it with zero bytes.
  std::filesystem::resize_file(scratch.File("user.reg"), kMaxHiveBytes + 1);
  EXPECT_EQ(key.Open(RegHive::kUser, kPolicy, RegAccess::kRead), RegStatus::kBadHive);
  EXPECT_EQ(key.Open(RegHive::kUser, kPolicy, RegAccess::kWrite), RegStatus::kBadHive);
}

// A buffer that is too small gets kMoreData, the needed size (6 for 'hello' with its terminator)
// and the type, and is left untouched; the same call with the returned size then succeeds. A dword
// works the same way with 4 bytes, and QueryDword on a string gives kBadType.
TEST(RegistryQuery, TooSmallBufferIsReportedAndLeftUntouched) {
  ScratchDir scratch;
  RegKey key;
  ASSERT_EQ(key.Create(RegHive::kUser, kPolicy), RegStatus::kSuccess);
  ASSERT_EQ(key.SetString("Text", "hello"), RegStatus::kSuccess);
  ASSERT_EQ(key.SetDword("Number", 0x01020304), RegStatus::kSuccess);

  char buffer[8] = "#######";
  std::uint32_t size = 5;
  RegType type = RegType::kNone;
  EXPECT_EQ(key.Query("Text", &type, buffer, &size), RegStatus::kMoreData);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(type, RegType::kString);
  EXPECT_STREQ(buffer, "#######");
  EXPECT_EQ(key.Query("Text", &type, buffer, &size), RegStatus::kSuccess);
  EXPECT_STREQ(buffer, "hello");

  std::uint32_t number = 0;
  size = 3;
  EXPECT_EQ(key.Query("Number", &type, &number, &size), RegStatus::kMoreData);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(type, RegType::kDword);
  EXPECT_EQ(key.Query("Number", nullptr, &number, &size), RegStatus::kSuccess);
  EXPECT_EQ(number, 0x01020304u);
  EXPECT_EQ(key.QueryDword("Text", &number), RegStatus::kBadType);
  EXPECT_EQ(key.Query("Text", nullptr, buffer, nullptr), RegStatus::kInvalidArgument);
}

// A key opened for reading refuses each change with kAccessDenied, and a null path or one made
// only of separators is an invalid argument.
TEST(RegistryKey, WritesNeedAKeyOpenedForWritingAndAWritablePlace) {
  ScratchDir scratch;
  scratch.Write("machine.reg", std::string("[") + kPolicy + "]\n\"A\"=dword:00000001\n");
  RegKey key;
  ASSERT_EQ(key.Open(RegHive::kMachine, kPolicy, RegAccess::kRead), RegStatus::kSuccess);
  EXPECT_EQ(key.SetDword("A", 2), RegStatus::kAccessDenied);
  EXPECT_EQ(key.SetString("B", "x"), RegStatus::kAccessDenied);
  EXPECT_EQ(key.DeleteValue("A"), RegStatus::kAccessDenied);
  EXPECT_EQ(key.Open(RegHive::kMachine, nullptr, RegAccess::kRead), RegStatus::kInvalidArgument);
  EXPECT_EQ(key.Open(RegHive::kMachine, "\\\\", RegAccess::kWrite), RegStatus::kInvalidArgument);

  // A file where the hive's folder should be: no folder can be made there (root included).
  EnvSetting machine("TARN_REGISTRY_MACHINE", scratch.File("machine.reg/inside.reg").c_str());
  // Creating fails for want of a folder, and reading then finds no key.
  EXPECT_EQ(key.Create(RegHive::kMachine, kPolicy), RegStatus::kAccessDenied);
  EXPECT_EQ(key.Open(RegHive::kMachine, kPolicy, RegAccess::kRead), RegStatus::kNoKey);
}

// The user hive is the TARN_REGISTRY_USER file if set, otherwise tarn/user.reg under
// XDG_CONFIG_HOME, otherwise .config/tarn/user.reg under the home folder, which here is the
// scratch folder.
TEST(RegistryHive, EnvironmentChoosesTheUserHive) {
  struct Case {
    const char* name;
    const char* userHive;  // relative to the scratch folder, or null for unset
    const char* config;    // XDG_CONFIG_HOME relative to the scratch folder, or null for unset
    const char* expectedFile;
  };
  const Case cases[] = {
      {"explicit hive", "mine.reg", "xdg", "mine.reg"},
      {"XDG_CONFIG_HOME", nullptr, "xdg", "xdg/tarn/user.reg"},
      {"HOME", nullptr, nullptr, ".config/tarn/user.reg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    EnvSetting user("TARN_REGISTRY_USER", c.userHive ? scratch.File(c.userHive).c_str() : nullptr);
    EnvSetting config("XDG_CONFIG_HOME", c.config ? scratch.File(c.config).c_str() : nullptr);
    RegKey key;
    ASSERT_EQ(key.Create(RegHive::kUser, kPolicy), RegStatus::kSuccess);
    ASSERT_EQ(key.SetDword("Private settings", 1), RegStatus::kSuccess);
    EXPECT_NE(scratch.Read(c.expectedFile).find("\"Private settings\"=dword:00000001"), std::string::npos);
  }
}

std::string ShellFolder(const char* name) {
  char buffer[512];
  std::uint32_t size = sizeof buffer;
  if (RegShellFolder(name, buffer, &size) != RegStatus::kSuccess) return "<none>";
  return std::string(buffer, size - 1);
}

TEST(RegistryShellFolders, DefaultsAndHiveOverrides) {
  ScratchDir scratch;
  // The scratch folder's own stand-ins first, with or without a trailing '/'.
  EXPECT_EQ(ShellFolder("Common AppData"), scratch.File("common-appdata") + "/");
  EXPECT_EQ(ShellFolder("AppData"), scratch.File("appdata") + "/");
  {
    // TARN_COMMON_APPDATA and TARN_APPDATA override the defaults, with repeated trailing slashes
    // cut to one, so '/srv/tarn//' gives '/srv/tarn/'; the folder names match in any letter case.
    EnvSetting common("TARN_COMMON_APPDATA", "/srv/tarn//");
    EnvSetting user("TARN_APPDATA", "/home/tester/data/");
    EXPECT_EQ(ShellFolder("common appdata"), "/srv/tarn/");
    EXPECT_EQ(ShellFolder("appdata"), "/home/tester/data/");
  }
  {
    // Without (or with empty) variables the platform's defaults stand.
    EnvSetting common("TARN_COMMON_APPDATA", "");
    EnvSetting user("TARN_APPDATA", nullptr);
    // The common folder defaults to /etc/, and the user folder to .config under XDG_CONFIG_HOME or
    // HOME, ending in a single '/' even when HOME already ends in one.
    EXPECT_EQ(ShellFolder("Common AppData"), "/etc/");
    EXPECT_EQ(ShellFolder("AppData"), scratch.File(".config") + "/");
    EnvSetting config("XDG_CONFIG_HOME", nullptr);
    EnvSetting home("HOME", (scratch.Path().string() + "/").c_str());
    EXPECT_EQ(ShellFolder("appdata"), scratch.File(".config") + "/");
  }
  // Only the two known names resolve; any other name fails.
  EXPECT_EQ(ShellFolder("Desktop"), "<none>");

  // A string in a hive's shell-folders key overrides the default and is returned as written, with
  // no '/' added; a value of another type is ignored.
  RegKey machine, user;
  ASSERT_EQ(machine.Create(RegHive::kMachine, kShellFolders), RegStatus::kSuccess);
  ASSERT_EQ(machine.SetString("Common AppData", "/srv/common/"), RegStatus::kSuccess);
  ASSERT_EQ(user.Create(RegHive::kUser, kShellFolders), RegStatus::kSuccess);
  ASSERT_EQ(user.SetDword("AppData", 1), RegStatus::kSuccess);  // not a folder: the default stands
  EXPECT_EQ(ShellFolder("Common AppData"), "/srv/common/");
  EXPECT_EQ(ShellFolder("AppData"), scratch.File("appdata") + "/");
  ASSERT_EQ(user.SetString("AppData", "/home/someone/data"), RegStatus::kSuccess);
  EXPECT_EQ(ShellFolder("AppData"), "/home/someone/data");

  // A 4-byte buffer cannot hold '/srv/common/' plus its terminator, 13 bytes; the needed size
  // comes back and the buffer is untouched.
  char small[4] = "###";
  std::uint32_t size = sizeof small;
  EXPECT_EQ(RegShellFolder("Common AppData", small, &size), RegStatus::kMoreData);
  EXPECT_EQ(size, 13u);
  EXPECT_STREQ(small, "###");
}

// Values 0 to count-1 of one key; a reader must always find every one of them.
constexpr int kSteadyValues = 40;

// Two writers rewrite 30 values each while the main thread keeps reopening the key and looking up
// all 40 values, until both writers finish or 20000 reads pass. A single missing value marks the
// read incomplete, so a reader must never see a half-written hive.
TEST(RegistryConcurrent, ReaderAlwaysSeesAWholeHive) {
  ScratchDir scratch;
  RegKey setup;
  ASSERT_EQ(setup.Create(RegHive::kUser, kPolicy), RegStatus::kSuccess);
  for (int i = 0; i < kSteadyValues; ++i)
    ASSERT_EQ(setup.SetString(("Steady " + std::to_string(i)).c_str(), std::string(200, 's').c_str()),
              RegStatus::kSuccess);

  std::atomic<int> writersLeft{2};
  std::atomic<int> writeFailures{0};
  auto writer = [&](int id) {
    RegKey key;
    if (key.Create(RegHive::kUser, kPolicy) != RegStatus::kSuccess) ++writeFailures;
    for (int round = 0; round < 30; ++round) {
      // (round × 7 + id) mod 40 spreads each writer's rounds over different values; round 3 of
      // writer 1, for example, writes 'Steady 22'.
      const std::string name = "Steady " + std::to_string((round * 7 + id) % kSteadyValues);
      if (key.SetString(name.c_str(), std::string(100 + round, 'w').c_str()) != RegStatus::kSuccess)
        ++writeFailures;
    }
    --writersLeft;
  };
  std::thread first(writer, 0), second(writer, 1);
  int incompleteReads = 0;
  // The loop stops early once writersLeft reaches 0.
  for (int reads = 0; reads < 20000 && writersLeft > 0; ++reads) {
    RegKey key;
    std::uint32_t size = 0;
    bool complete = key.Open(RegHive::kUser, kPolicy, RegAccess::kRead) == RegStatus::kSuccess;
    for (int i = 0; complete && i < kSteadyValues; ++i)
      complete = key.Query(("Steady " + std::to_string(i)).c_str(), nullptr, nullptr, &size) ==
                 RegStatus::kSuccess;
    incompleteReads += complete ? 0 : 1;
  }
  first.join();
  second.join();
  EXPECT_EQ(writeFailures, 0);
  EXPECT_EQ(incompleteReads, 0);
}

// Each writer reopens the machine key for every value, so the two writers read and rewrite the
// same file in turn. All 50 values must survive with value id × 1000 + i, e.g. 2007 for writer 2's
// value 7, so no rewrite may drop a value the other writer has just added.
TEST(RegistryConcurrent, RacingWritersLoseNoValue) {
  ScratchDir scratch;
  constexpr int kPerWriter = 25;
  auto writer = [](int id, std::atomic<int>* failures) {
    RegKey key;
    for (int i = 0; i < kPerWriter; ++i) {
      const std::string name = "Writer " + std::to_string(id) + " value " + std::to_string(i);
      if (key.Create(RegHive::kMachine, kPolicy) != RegStatus::kSuccess ||
          key.SetDword(name.c_str(), static_cast<std::uint32_t>(id * 1000 + i)) != RegStatus::kSuccess)
        ++*failures;
    }
  };
  std::atomic<int> failures{0};
  std::thread first(writer, 1, &failures), second(writer, 2, &failures);
  first.join();
  second.join();
  EXPECT_EQ(failures, 0);
  RegKey key;
  ASSERT_EQ(key.Open(RegHive::kMachine, kPolicy, RegAccess::kRead), RegStatus::kSuccess);
  for (int id = 1; id <= 2; ++id)
    for (int i = 0; i < kPerWriter; ++i) {
      const std::string name = "Writer " + std::to_string(id) + " value " + std::to_string(i);
      EXPECT_EQ(QueryDword(key, name.c_str()), static_cast<std::uint32_t>(id * 1000 + i)) << name;
    }
}

}  // namespace
