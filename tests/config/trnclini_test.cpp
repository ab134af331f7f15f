/*
 * Checks how TRNCLINI picks a settings file from registry policy, reads it into a GeneralRecord
 * and a ServerRecord, and logs failures to standard error. Here the registry layer reads its
 * machine and user hives from machine.reg and user.reg in the scratch folder, so tests write those
 * files in registry export syntax. SettingsTest writes hives and INI text, calls Read with
 * standard error captured, and cuts the log down to message texts and tags. Each Read replaces the
 * earlier result, and threads sharing an object hold Lock from Read until they have copied a
 * record. The conversions ToInteger, IsWholeNumber and IsPortNumber are tested directly.
 */
#include "config/trnclini.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/platform/registry.h"
#include "support/scratch_dir.h"

namespace {

using GeneralRecord = TRNCLINI::GeneralRecord;
using ServerRecord = TRNCLINI::ServerRecord;

// Policy values in registry export syntax, each a dword of 1. The first lets the machine allow a
// local file, the second lets it allow private files, and the third is the user's choice of a
// private file.
constexpr char kAllowLocal[] = "\"Allow local settings\"=dword:00000001";
constexpr char kAllowPrivate[] = "\"Allow private settings\"=dword:00000001";
constexpr char kPrivateChosen[] = "\"Private settings\"=dword:00000001";

// Puts every line under the header of the policy key, each ended by a line feed. An empty vector
// gives a hive that holds the key with no values.
std::string PolicyHive(const std::vector<std::string>& lines) {
  std::string text = "[Software\\Zentu\\TARN Client]\n";
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The path goes in as given, between quotes, with no escaping of its backslashes.
std::string FileValue(const std::string& path) { return "\"Settings file\"=\"" + path + "\""; }

// Every field as text, so that records compare whole and show what differs.
std::string Describe(const GeneralRecord& g) {
  std::ostringstream out;
  out << g.connectTimeout << " " << g.receiveTimeout << " " << g.apiTraceDataLimit << " "
      << g.apiTraceDataLimitInForce << " " << g.keepChannel << " " << g.disableLog << " " << g.apiTrace << " "
      << g.lineTrace;
  return out.str();
}

// Brackets around each text field keep an empty field visible and keep neighbouring fields apart;
// the four numbers follow.
std::string Describe(const ServerRecord& s) {
  std::ostringstream out;
  for (const char* text : {s.protocol, s.address, s.failover, s.authenticationPlugin,
                           s.authenticationParameters1, s.authenticationParameters2, s.userPlugin,
                           s.sslClientCertificate, s.sslClientKey, s.sslCaCertificate})
    out << "[" << text << "]";
  out << s.port << " " << s.codePage << " " << s.sslEnable << " " << s.sslVerifyName;
  return out.str();
}

// One character per ServerKey in enum order, '1' where Given reports the key. The tests show a key
// counts only when the server's own section sets it, not when it comes from [SERVER] or a default.
std::string GivenFlags(const TRNCLINI* settings) {
  std::string flags;
  for (int key = 0; key < TRNCLINI::kServerKeyCount; ++key)
    flags += settings->Given(static_cast<TRNCLINI::ServerKey>(key)) ? '1' : '0';
  return flags;
}

// The message lines on the standard error stream without their timestamp and source line. The log
// line's tag column is ten characters wide, so LCREGKEYERR shows as LCREGKEYER.
std::vector<std::string> Messages(const std::string& captured) {
  // A message starts at column 24, after the timestamp, and ends at the '>' before the last "> (",
  // which the source position follows. A line without that shape is kept whole.
  std::vector<std::string> messages;
  std::istringstream lines(captured);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t end = line.rfind("> (");
    messages.push_back(line.size() > 24 && end != std::string::npos ? line.substr(24, end + 1 - 24) : line);
  }
  return messages;
}

// Column 11 is just past "E TRNCLINI ", and the tag runs to the next blank, so its padding to ten
// columns is dropped.
std::vector<std::string> Tags(const std::vector<std::string>& messages) {
  std::vector<std::string> tags;
  for (const std::string& m : messages) tags.push_back(m.substr(11, m.find(' ', 11) - 11));
  return tags;
}

// Each test gets a fresh scratch folder and a fresh object. The destructor frees the object before
// the members, the scratch folder among them, are destroyed.
class SettingsTest : public testing::Test {
 protected:
  ~SettingsTest() override { DestroyAndClear(settings_); }

  // A machine policy naming settings.ini in the scratch folder, with that file's text.
  void UseMachineFile(const std::string& text) {
    // An empty user hive keeps the user key present, so the log stays free of user-key messages.
    scratch_.Write("machine.reg", PolicyHive({FileValue(scratch_.File("settings.ini"))}));
    scratch_.Write("user.reg", PolicyHive({}));
    scratch_.Write("settings.ini", text);
  }

  // Only this Read's output is captured, and messages_ is replaced on every call, so tests see the
  // log of their last read alone.
  int Read(const char* server) {
    testing::internal::CaptureStderr();
    const int result = settings_->Read(server);
    messages_ = Messages(testing::internal::GetCapturedStderr());
    return result;
  }

  ScratchDir scratch_;
  TRNCLINI* settings_ = TRNCLINI::New(__FILE__, __LINE__);
  std::vector<std::string> messages_;
};

// Each settings file sets a different Connect Timeout, so the value read shows which file was
// used: 1 local, 2 machine, 3 private, 10 when none. The local file wins only when allowed and
// present, and the dword 00000100 does not allow it. A private file needs both the machine's
// permission and the user's choice. A chosen private file without a name leaves no file at all
// instead of falling back to the machine's.
TEST_F(SettingsTest, PolicyDecidesTheFile) {
  struct Case {
    const char* name;
    std::optional<std::vector<std::string>> machine;  // no value: no hive file at all
    std::optional<std::vector<std::string>> user;
    bool localPresent;
    const char* chosen;  // "local", "machine", "private" or ""
    int result;
    std::vector<std::string> tags;
  };
  const std::string m = FileValue(scratch_.File("machine.ini"));
  const std::string p = FileValue(scratch_.File("private.ini"));
  const std::optional<std::vector<std::string>> none;
  const std::vector<std::string> cuKey = {"CUREGKEYER", "NOHIVEFILE"}, noName = {"NONAMEW32"};
  // clang-format off
  const Case cases[] = {
      {"local allowed and present",    {{kAllowLocal, kAllowPrivate, m}}, {{kPrivateChosen, p}}, true, "local", 1, {}},
      {"local allowed and absent",     {{kAllowLocal, m}},        {{p}},                 false, "machine", 1, {}},
      {"local present, not allowed",   {{m}},                     {{}},                  true,  "machine", 1, {}},
      {"local allowed by a high byte", {{"\"Allow local settings\"=dword:00000100", m}}, {{}}, true, "machine", 1, {}},
      {"private allowed and chosen",   {{kAllowPrivate, m}},      {{kPrivateChosen, p}}, true,  "private", 1, {}},
      {"private chosen, not allowed",  {{m}},                     {{kPrivateChosen, p}}, false, "machine", 1, {}},
      {"private allowed, not chosen",  {{kAllowPrivate, m}},      {{p}},                 false, "machine", 1, {}},
      {"private chosen without file",  {{kAllowPrivate, m}},      {{kPrivateChosen}},    false, "", 0, noName},
      {"no keys at all",               none,                      none,                  true,  "", 0,
       {"LCREGKEYER", "NOHIVEFILE", "CUREGKEYER", "NOHIVEFILE", "NONAMEW32"}},
      {"machine key without a file",   {{kAllowLocal}},           {{}},                  false, "", 0,
       {"LCREGVALER", "NONAMEW32"}},
      {"no user key",                  {{m}},                     none,                  false, "machine", 1, cuKey},
  };
  // clang-format on
  scratch_.Write("machine.ini", "[GENERAL]\nConnect Timeout = 2\n");
  scratch_.Write("private.ini", "[GENERAL]\nConnect Timeout = 3\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Hives and the local file are removed first so that no case inherits the files of the case
    // before; the three named settings files stay.
    std::filesystem::remove(scratch_.File("machine.reg"));
    std::filesystem::remove(scratch_.File("user.reg"));
    std::filesystem::remove(scratch_.File("tarncl.ini"));
    if (c.machine) scratch_.Write("machine.reg", PolicyHive(*c.machine));
    if (c.user) scratch_.Write("user.reg", PolicyHive(*c.user));
    if (c.localPresent) scratch_.Write("tarncl.ini", "[GENERAL]\nConnect Timeout = 1\n");
    const std::string chosen = c.chosen;
    // The local file is reported by its bare name and the others by the path the policy gives; the
    // name is empty when no file was chosen.
    const std::string expectedName =
        chosen == "local" ? "tarncl.ini" : chosen.empty() ? "" : scratch_.File(chosen + ".ini");
    const int expectedTimeout = chosen == "local"     ? 1
                                : chosen == "machine" ? 2
                                : chosen == "private" ? 3
                                                      : 10;

    // The same object serves every case, so each Read must replace the file name, the records and
    // the log.
    EXPECT_EQ(Read(nullptr), c.result);
    EXPECT_EQ(settings_->SettingsFileName(), expectedName);
    EXPECT_EQ(settings_->General().connectTimeout, expectedTimeout);
    EXPECT_EQ(Tags(messages_), c.tags);
  }
}

TEST_F(SettingsTest, MessagesCarryTheirExactTexts) {
  // The machine key has no Settings file value and no user hive exists, which gives four messages
  // in this order. The texts are compared whole, including the padding of the ten-column tag.
  scratch_.Write("machine.reg", PolicyHive({kAllowLocal}));
  EXPECT_EQ(Read("TARNSRV"), 0);
  EXPECT_EQ(
      messages_,
      (std::vector<std::string>{
          "E TRNCLINI LCREGVALER <Couldn't find the the Value (Settings file) under the "
          "(HKEY_LOCAL_MACHINE\\Software\\Zentu\\TARN Client) key in the registry. Is the TARN Client "
          "properly installed in this system?>",
          "E TRNCLINI CUREGKEYER <Couldn't find the TARN Client Key "
          "(HKEY_CURRENT_USER\\Software\\Zentu\\TARN "
          "Client) in the registry. Is the TARN Client properly installed in this system?>",
          "E TRNCLINI NOHIVEFILE <The registry file of HKEY_CURRENT_USER (" + scratch_.File("user.reg") +
              ") does not exist.>",
          "E TRNCLINI NONAMEW32  <Couldn't find any file name in the registry. Is the TARN Client properly "
          "installed in this system?>"}));
  // Without the machine hive, the missing key and hive are reported first, followed by the same
  // user and file-name messages, five in all. The records fall back to their defaults.
  std::filesystem::remove(scratch_.File("machine.reg"));
  EXPECT_EQ(Read(nullptr), 0);
  ASSERT_EQ(messages_.size(), 5u);
  EXPECT_EQ(
      messages_[0],
      "E TRNCLINI LCREGKEYER <Couldn't find the TARN Client Key (HKEY_LOCAL_MACHINE\\Software\\Zentu\\TARN "
      "Client) in the registry. Is the TARN Client properly installed in this system?>");
  EXPECT_EQ(messages_[1], "E TRNCLINI NOHIVEFILE <The registry file of HKEY_LOCAL_MACHINE (" +
                              scratch_.File("machine.reg") + ") does not exist.>");
  EXPECT_EQ(Describe(settings_->General()), Describe(GeneralRecord{}));
  EXPECT_EQ(Describe(settings_->Server()), Describe(ServerRecord{}));
}

// The registry layer itself may write the policy: RegKey and a hand-written hive read alike.
TEST_F(SettingsTest, PolicyWrittenThroughTheRegistryLayer) {
  scratch_.Write("mine.ini", "[SERVER A]\nPort = 7\n");
  // One RegKey is created on kPolicyKey in each hive in turn. The machine names none.ini, which
  // does not exist, but the private choice makes Read take mine.ini. Port 7 shows that file was
  // read, with "a" matching [SERVER A] without case.
  RegKey key;
  ASSERT_EQ(key.Create(RegHive::kMachine, TRNCLINI::kPolicyKey), RegStatus::kSuccess);
  ASSERT_EQ(key.SetDword("Allow private settings", 1), RegStatus::kSuccess);
  ASSERT_EQ(key.SetString("Settings file", scratch_.File("none.ini").c_str()), RegStatus::kSuccess);
  ASSERT_EQ(key.Create(RegHive::kUser, TRNCLINI::kPolicyKey), RegStatus::kSuccess);
  ASSERT_EQ(key.SetDword("Private settings", 1), RegStatus::kSuccess);
  ASSERT_EQ(key.SetString("Settings file", scratch_.File("mine.ini").c_str()), RegStatus::kSuccess);
  EXPECT_EQ(Read("a"), 1);
  EXPECT_EQ(settings_->Server().port, 7);
  EXPECT_TRUE(messages_.empty());
}

// Both orders of the same sections must give the same records. The server's own section wins,
// [SERVER] fills what it leaves out, and defaults such as protocol TCP/IP fill the rest. Key names
// match without case, and "n" and "no" switch flags off. The flags show only keys from the own
// section: Address for ABC, and Port and both SSL keys for DEF.
TEST_F(SettingsTest, OwnSectionThenServerSectionThenDefaultsInAnyOrder) {
  const std::string serverSection =
      "[SERVER]\nPort = 3000\nAddress = shared.host\nSSL Enable = Y\nSSL Verify Name = Y\n";
  const std::string ownSections =
      "[SERVER ABC]\nAddress = abc.host\n"
      "[SERVER DEF]\nPort = 4000\nSSL Enable = n\nssl verify name = no\n";
  for (const std::string& text : {serverSection + ownSections, ownSections + serverSection}) {
    UseMachineFile(text);
    EXPECT_EQ(Read("ABC"), 1);
    EXPECT_STREQ(settings_->Server().address, "abc.host");
    EXPECT_EQ(settings_->Server().port, 3000);
    EXPECT_EQ(settings_->Server().sslEnable, 1);
    EXPECT_EQ(settings_->Server().sslVerifyName, 1);
    EXPECT_STREQ(settings_->Server().protocol, "TCP/IP");
    EXPECT_EQ(GivenFlags(settings_), "01000000000000");
    EXPECT_EQ(Read("DEF"), 1);
    EXPECT_STREQ(settings_->Server().address, "shared.host");
    EXPECT_EQ(settings_->Server().port, 4000);
    EXPECT_EQ(settings_->Server().sslEnable, 0);
    EXPECT_EQ(settings_->Server().sslVerifyName, 0);
    EXPECT_EQ(GivenFlags(settings_), "00000000001011");
  }
}

// Section names match without case after "SERVER" and a single blank. So [SERVER  XYZ] belongs to
// the name " XYZ", and [SERVERXYZ] belongs to no server. A failed read leaves the port at its
// default 20001.
TEST_F(SettingsTest, SectionNamesMatchWithoutCaseAndExactlyOneBlank) {
  UseMachineFile(
      "[general]\nconnect timeout = 5\n"
      "[server abc]\nport = 1\n"
      "[SERVER  XYZ]\nPort = 2\n"
      "[SERVERXYZ]\nPort = 3\n");
  EXPECT_EQ(Read("ABC"), 1);
  EXPECT_EQ(settings_->General().connectTimeout, 5);
  EXPECT_EQ(settings_->Server().port, 1);
  EXPECT_EQ(Read("xyz"), 0);
  EXPECT_EQ(settings_->Server().port, 20001);
  EXPECT_EQ(Read(" XYZ"), 1) << "the second blank belongs to the name";
  EXPECT_EQ(settings_->Server().port, 2);
}

// Only known keys in their own section count. Port before any header and in GENERAL is ignored, as
// are Connect Timeout in a server section, the unknown Colour and all of [OTHER]. So only Receive
// Timeout and the address are taken.
TEST_F(SettingsTest, KeysOutsideTheirSectionAndUnknownKeysAreSkipped) {
  UseMachineFile(
      "Port = 1\n"
      "[GENERAL]\nPort = 2\nReceive Timeout = 20\nColour = red\n"
      "[SERVER A]\nConnect Timeout = 30\nAddress = a.host\n"
      "[OTHER]\nConnect Timeout = 40\n");
  EXPECT_EQ(Read("A"), 1);
  GeneralRecord expected;
  expected.receiveTimeout = 20;
  EXPECT_EQ(Describe(settings_->General()), Describe(expected));
  EXPECT_EQ(settings_->Server().port, 20001);
  EXPECT_EQ(GivenFlags(settings_), "01000000000000");
}

// A repeated section adds to the earlier one key by key: later values replace earlier ones, and
// keys given only once, like Address, remain.
TEST_F(SettingsTest, SameSectionTwiceLastValueWins) {
  UseMachineFile(
      "[SERVER A]\nPort = 1\nAddress = first\n"
      "[GENERAL]\nKeep Channel = N\n"
      "[SERVER A]\nPort = 2\nCode Page = 5\n"
      "[GENERAL]\nKeep Channel = Y\n");
  EXPECT_EQ(Read("A"), 1);
  EXPECT_EQ(settings_->Server().port, 2);
  EXPECT_STREQ(settings_->Server().address, "first");
  EXPECT_EQ(settings_->Server().codePage, 5);
  EXPECT_EQ(settings_->General().keepChannel, 1);
}

TEST_F(SettingsTest, ServerSectionWithoutEntriesIsNotFound) {
  // A section holding only comments does not count as found, but the rest of the file is still
  // read. Any entry finds the server, known or not, and an unknown key sets no flag. A null or
  // empty name returns 1 with no server section, and a name matching no section returns 0.
  UseMachineFile("[SERVER A]\n# nothing here\n[SERVER B]\nUnknown Key = 1\n[GENERAL]\nLine Trace = yes\n");
  EXPECT_EQ(Read("A"), 0);
  EXPECT_FALSE(settings_->ServerFound());
  EXPECT_EQ(settings_->General().lineTrace, 1) << "the rest of the file is still read";
  EXPECT_EQ(Read("B"), 1) << "any entry finds the server, known key or not";
  EXPECT_EQ(GivenFlags(settings_), "00000000000000");
  EXPECT_EQ(Read("_-_-_-_-_-_"), 0);
  EXPECT_EQ(Read(nullptr), 1);
  EXPECT_EQ(Read(""), 1);
}

TEST_F(SettingsTest, FlagValues) {
  struct Case {
    const char* line;
    std::int32_t keepChannel;
  };
  // Only "yes" and "y" switch the flag on. "no", an empty value, "1" and a quoted " Y", whose
  // blank is kept, switch it off. With no entry, the flag keeps its default of 1.
  const Case cases[] = {{"Keep Channel = no", 0},  {"Keep Channel =", 0},   {"", 1},
                        {"Keep Channel = yes", 1}, {"Keep Channel = y", 1}, {"Keep Channel = \" Y\"", 0},
                        {"Keep Channel = 1", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    UseMachineFile(std::string("[GENERAL]\n") + c.line + "\n");
    EXPECT_EQ(Read(nullptr), 1);
    EXPECT_EQ(settings_->General().keepChannel, c.keepChannel);
  }
}

TEST_F(SettingsTest, DataLimitNegativeIsNotInForceAndStoredAs48) {
  struct Case {
    const char* lines;
    std::int32_t limit;
    std::int32_t inForce;
  };
  // A negative limit stores 48 and marks the limit as not in force, even when it lies far below
  // the 32-bit range. A later valid entry replaces both fields, and with no entry the limit is 48
  // and in force.
  const Case cases[] = {{"API Trace Data Limit = -5", 48, 0},
                        {"API Trace Data Limit = 0", 0, 1},
                        {"API Trace Data Limit = 100", 100, 1},
                        {"API Trace Data Limit = -99999999999", 48, 0},
                        {"API Trace Data Limit = -1\nAPI Trace Data Limit = 7", 7, 1},
                        {"", 48, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    UseMachineFile(std::string("[GENERAL]\n") + c.lines + "\n");
    EXPECT_EQ(Read(nullptr), 1);
    EXPECT_EQ(settings_->General().apiTraceDataLimit, c.limit);
    EXPECT_EQ(settings_->General().apiTraceDataLimitInForce, c.inForce);
  }
}

// Leading blanks and a sign are skipped, digits run to the first non-digit, and no digits give 0.
// Results beyond the 32-bit range stop at its ends: "2147483648" gives INT32_MAX and "-2147483649"
// gives INT32_MIN. A null text gives 0.
TEST(SettingsConversion, IntegersSaturateAtThe32BitRange) {
  struct Case {
    const char* text;
    std::int32_t value;
  };
  const Case cases[] = {{"20001", 20001},
                        {"  +42abc", 42},
                        {"\t-7", -7},
                        {"abc", 0},
                        {"", 0},
                        {"-", 0},
                        {"2147483647", INT32_MAX},
                        {"2147483648", INT32_MAX},
                        {"99999999999", INT32_MAX},
                        {"-2147483648", INT32_MIN},
                        {"-2147483649", INT32_MIN},
                        {"-99999999999999999999999999", INT32_MIN},
                        {"007", 7}};
  for (const Case& c : cases) EXPECT_EQ(TRNCLINI::ToInteger(c.text), c.value) << c.text;
  EXPECT_EQ(TRNCLINI::ToInteger(nullptr), 0);
}

TEST(SettingsConversion, WholeNumbersAndPorts) {
  struct Case {
    const char* text;
    bool whole;
    bool port;
  };
  // IsWholeNumber accepts blanks around an optional sign and digits, and nothing else. The number
  // must fit in 32 bits, but leading zeros do not count against that, as the twenty-digit 80
  // shows. IsPortNumber also demands 1 to 65535, so 0, -1 and 65536 fail.
  const Case cases[] = {{"20001", true, true},    {" +80 ", true, true},      {"1", true, true},
                        {"65535", true, true},    {"0", true, false},         {"-1", true, false},
                        {"65536", true, false},   {"99999", true, false},     {"abc", false, false},
                        {"80x", false, false},    {"8 0", false, false},      {"", false, false},
                        {"-", false, false},      {"2147483647", true, false}, {"2147483648", false, false},
                        {"-2147483648", true, false}, {"-2147483649", false, false},
                        {"00000000000000000080", true, true}, {"99999999999999999999", false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(TRNCLINI::IsWholeNumber(c.text), c.whole) << "[" << c.text << "]";
    EXPECT_EQ(TRNCLINI::IsPortNumber(c.text), c.port) << "[" << c.text << "]";
  }
  EXPECT_FALSE(TRNCLINI::IsWholeNumber(nullptr));
}

// The value a connection would use decides, wherever it came from: the server's own section, the
// section "SERVER", or the entry read last.
TEST_F(SettingsTest, UnusableValuesAreFoundWithTheirKeyAndText) {
  struct Case {
    const char* file;
    const char* key;  // null: every value usable
    const char* value;
  };
  // A bad Port from [SERVER] counts when the own section gives none, a later good Port replaces a
  // bad one, and another server's section does not count. Timeouts must be whole numbers, -1 and 0
  // included. When both Connect Timeout and Port are bad, Connect Timeout is reported. Code Page
  // is not checked.
  const Case cases[] = {
      {"[SERVER A]\nPort = abc\n", "Port", "abc"},
      {"[SERVER A]\nPort = 99999\n", "Port", "99999"},
      {"[SERVER A]\nPort = 0\n", "Port", "0"},
      {"[SERVER A]\nPort = -1\n", "Port", "-1"},
      {"[SERVER A]\nPort = 80x\n", "Port", "80x"},
      {"[SERVER]\nPort = 80x\n[SERVER A]\nAddress = a\n", "Port", "80x"},
      {"[SERVER]\nPort = 80x\n[SERVER A]\nPort = 80\n", nullptr, nullptr},
      {"[SERVER A]\nPort = abc\nPort = 81\n", nullptr, nullptr},
      {"[SERVER A]\nPort = 81\n[SERVER B]\nPort = abc\n", nullptr, nullptr},
      {"[GENERAL]\nConnect Timeout = ten\n[SERVER A]\nPort = 81\n", "Connect Timeout", "ten"},
      {"[GENERAL]\nReceive Timeout = 5s\n[SERVER A]\nPort = 81\n", "Receive Timeout", "5s"},
      {"[GENERAL]\nReceive Timeout = -1\nConnect Timeout = 0\n[SERVER A]\nPort = 81\n", nullptr, nullptr},
      {"[GENERAL]\nConnect Timeout =\n[SERVER A]\nPort = x\n", "Connect Timeout", ""},
      {"[SERVER A]\nCode Page = abc\n", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    UseMachineFile(c.file);
    EXPECT_EQ(Read("A"), 1);
    // Zeroed so that key, value and rule start out null. Only the presence of a rule is checked,
    // not its text.
    TRNCLINI::BadValue bad{};
    ASSERT_EQ(settings_->FindBadValue(&bad), c.key != nullptr);
    if (c.key == nullptr) continue;
    EXPECT_STREQ(bad.key, c.key);
    EXPECT_STREQ(bad.value, c.value);
    EXPECT_NE(bad.rule, nullptr);
  }
}

TEST_F(SettingsTest, SettingsFileThatCannotBeOpenedIsNamed) {
  // The machine policy names gone.ini, which does not exist. The NOINIFILE message naming that
  // path is the only one logged.
  scratch_.Write("machine.reg", PolicyHive({FileValue(scratch_.File("gone.ini"))}));
  scratch_.Write("user.reg", PolicyHive({}));
  EXPECT_EQ(Read("A"), 0);
  EXPECT_EQ(messages_, (std::vector<std::string>{"E TRNCLINI NOINIFILE  <Couldn't open the settings file (" +
                                                 scratch_.File("gone.ini") +
                                                 "). Does it exist, and may this user read it?>"}));
}

TEST_F(SettingsTest, TextValuesAreCutToTheirFields) {
  // Address is cut to 79 characters, Failover to 9 and User Plugin to 255. A port beyond 32 bits
  // stops at INT32_MAX even though it is no valid port.
  UseMachineFile("[SERVER]\nAddress = " + std::string(100, 'a') + "\nFailover = FAILOVER12\n" +
                 "User Plugin = " + std::string(300, 'u') + "\nPort = 99999999999\n");
  EXPECT_EQ(Read(nullptr), 1);
  EXPECT_EQ(settings_->Server().address, std::string(79, 'a'));
  EXPECT_STREQ(settings_->Server().failover, "FAILOVER1");
  EXPECT_EQ(settings_->Server().userPlugin, std::string(255, 'u'));
  EXPECT_EQ(settings_->Server().port, INT32_MAX);
}

TEST_F(SettingsTest, EveryReadStartsAfreshFromTheFile) {
  // The second file has no Connect Timeout, SSL Enable or Address, so those return to their
  // defaults instead of keeping the first read's values, and only Port is flagged. Removing the
  // file makes Read return 0 and leaves a default ServerRecord.
  UseMachineFile("[GENERAL]\nConnect Timeout = 5\n[SERVER A]\nAddress = a.host\nSSL Enable = Y\n");
  EXPECT_EQ(Read("A"), 1);
  EXPECT_EQ(settings_->General().connectTimeout, 5);
  EXPECT_EQ(settings_->Server().sslEnable, 1);
  scratch_.Write("settings.ini", "[GENERAL]\nReceive Timeout = 6\n[SERVER A]\nPort = 9\n");
  EXPECT_EQ(Read("A"), 1);
  GeneralRecord general;
  general.receiveTimeout = 6;
  ServerRecord server;
  server.port = 9;
  EXPECT_EQ(Describe(settings_->General()), Describe(general));
  EXPECT_EQ(Describe(settings_->Server()), Describe(server));
  EXPECT_EQ(GivenFlags(settings_), "00000000001000");
  std::filesystem::remove(scratch_.File("settings.ini"));
  EXPECT_EQ(Read("A"), 0);
  EXPECT_EQ(Describe(settings_->Server()), Describe(ServerRecord{}));
}

// Readers that hold the lock from Read until they have copied see the records of their own read.
TEST_F(SettingsTest, ConcurrentReadersUnderTheLock) {
  // Even threads read server A and odd ones read B. A read by one thread between another thread's
  // Read and its copy would show the wrong port. Each thread counts mistakes in its own slot, so
  // no two threads write the same int, and join makes the counts visible before the check.
  UseMachineFile("[SERVER A]\nPort = 1\n[SERVER B]\nPort = 2\n");
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t, &wrong] {
      for (int i = 0; i < 50; ++i) {
        settings_->Lock();
        const int read = settings_->Read(t % 2 == 0 ? "A" : "B");
        const std::int32_t port = settings_->Server().port;
        settings_->Unlock();
        if (read != 1 || port != (t % 2 == 0 ? 1 : 2)) ++wrong[static_cast<std::size_t>(t)];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
