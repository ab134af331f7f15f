/*
 * Tests the settings model against real files and a scratch registry. A model is filled by Load or
 * Create from an INI-style file and the policy values, and changed through AddServer, SetValue and
 * the given-flags of each server. Save writes the file and the policy, and the tests compare its
 * output byte for byte or read it back and compare with Equal. Policy tests seed registry values
 * first, because Create and Load read them to choose the machine, private or local file. Later
 * groups cover server-name rules, Copy and the two comparisons, and the static capability tests
 * AccessTest and FileTest.
 */
#include "applet/model/tarnclientsettings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/platform/registry.h"
#include "support/scratch_dir.h"

namespace {

using Model = TarnClientSettings;

// Registry key that holds the policy values and the settings paths, in both the machine and the
// user hive.
constexpr char kPolicyKey[] = "Software\\Zentu\\TARN Client";

// Stores a flag as a DWORD of 1 or 0, creating the key if needed, so the model reads it the way
// Save writes it.
void SetFlag(RegHive hive, const char* name, bool value) {
  RegKey key;
  ASSERT_EQ(key.Create(hive, kPolicyKey), RegStatus::kSuccess);
  ASSERT_EQ(key.SetDword(name, value ? 1 : 0), RegStatus::kSuccess);
}

// Points a hive's "Settings file" value at a path; Create and Load use it in place of the default
// location.
void SetPath(RegHive hive, const std::string& path) {
  RegKey key;
  ASSERT_EQ(key.Create(hive, kPolicyKey), RegStatus::kSuccess);
  ASSERT_EQ(key.SetString("Settings file", path.c_str()), RegStatus::kSuccess);
}

// The flag as the registry holds it: -1 missing, else 0 or 1.
int ReadFlag(RegHive hive, const char* name) {
  RegKey key;
  std::uint32_t value = 0;
  // A key that cannot be opened counts as missing too, so a test can tell an absent flag from one
  // that was cleared to 0.
  if (key.Open(hive, kPolicyKey, RegAccess::kRead) != RegStatus::kSuccess ||
      key.QueryDword(name, &value) != RegStatus::kSuccess)
    return -1;
  return static_cast<int>(value);
}

// One character per given-flag in array order, e.g. a server with only SSL Enable given reads
// "00000000000010", so flag 12 is SSL Enable, 10 is Port and 0 is Protocol.
std::string Given(const Model::Server& server) {
  std::string flags;
  for (bool flag : server.given) flags += flag ? '1' : '0';
  return flags;
}

// Loads a file given as text, as import does.
Model LoadText(const ScratchDir& dir, const std::string& text) {
  dir.Write("in.ini", text);
  Model model;
  // The first argument false and an explicit path make Load read exactly this file, and 1 means a
  // file was read.
  EXPECT_EQ(model.Load(false, dir.File("in.ini").c_str()), 1);
  return model;
}

// Saves into out.ini of the scratch folder and returns what was written.
std::string SaveText(const ScratchDir& dir, Model& model) {
  // Save writes to whatever editedFile names, so pointing it here keeps the output inside the
  // scratch folder.
  model.policy.editedFile = dir.File("out.ini");
  EXPECT_EQ(model.Save(), 1);
  return dir.Read("out.ini");
}

// What Save writes for GENERAL with every value at its default; each section starts with a blank
// line.
constexpr char kGeneralDefaults[] =
    "\n[GENERAL]\n"
    "Connect Timeout = 10\n"
    "Receive Timeout = 10\n"
    "Keep Channel = Y\n"
    "Disable Log = Y\n"
    "Line Trace = N\n"
    "API Trace = N\n"
    "API Trace Data Limit = 48\n";

// The default server section with default values; Save writes every key here, given or not, and
// always with this trailing comment.
constexpr char kDefaultServerDefaults[] =
    "\n[SERVER] ; If a value is not specified for a specific server, these settings will be used as default values\n"
    "Address = 127.0.0.1\n"
    "Port = 20001\n"
    "Failover = \n"
    "Authentication Plugin = \n"
    "Authentication Parameters 1 = \n"
    "Authentication Parameters 2 = \n"
    "User Plugin = \n"
    "SSL Enable = N\n"
    "SSL Client Certificate = \n"
    "SSL Client Key = \n"
    "SSL CA Certificate = \n"
    "SSL Verify Name = N\n"
    "Code Page = 10\n";

// ---- reading and writing the file

TEST(SettingsModelFile, SaveWritesTheLayoutByteForByte) {
  ScratchDir dir;
  Model model;
  // Each change below shows up in the expected text: 30 replaces 10 and a line trace of 1 is
  // written as Y.
  model.general.connectTimeout = 30;
  model.general.lineTrace = 1;
  // With the limit not in force, the 200 is dropped and -1 is written instead.
  model.general.apiTraceDataLimitInForce = 0;
  model.general.apiTraceDataLimit = 200;
  Model::SetValue(model.defaultServer, TRNCLINI::kAddress, "host.example");
  // A leading space makes the value get double quotes in the file, so reading it back keeps the
  // space.
  Model::SetValue(model.defaultServer, TRNCLINI::kAuthenticationParameters1, " padded");
  // Named servers write only the keys whose given-flag is set, so tarnsrv's values below count
  // only with their flags.
  Model::Server* tarnsrv = model.AddServer("tarnsrv");
  Model::SetValue(tarnsrv->settings, TRNCLINI::kPort, "3000");
  tarnsrv->given[TRNCLINI::kPort] = true;
  Model::SetValue(tarnsrv->settings, TRNCLINI::kFailover, "B2");
  tarnsrv->given[TRNCLINI::kFailover] = true;
  Model::Server* b2 = model.AddServer("B2");
  // sslEnable is set directly rather than through SetValue, and the flag still decides that "SSL
  // Enable = Y" is written.
  b2->settings.sslEnable = 1;
  b2->given[TRNCLINI::kSslEnable] = true;
  // Only the flag is set here, so the line written is "Code Page = 10", the value the entry
  // started with.
  b2->given[TRNCLINI::kCodePage] = true;
  Model::SetValue(b2->settings, TRNCLINI::kSslCaCertificate, "/etc/ca.pem");
  b2->given[TRNCLINI::kSslCaCertificate] = true;
  // The text "yes" becomes the flag value and is written back as Y.
  Model::SetValue(b2->settings, TRNCLINI::kSslVerifyName, "yes");
  b2->given[TRNCLINI::kSslVerifyName] = true;
  // A server with no given values still gets its section, holding only the dummy line, so the name
  // survives a reload.
  model.AddServer("Empty");

  const std::string expected = std::string(
                                   "\n[GENERAL]\n"
                                   "Connect Timeout = 30\n"
                                   "Receive Timeout = 10\n"
                                   "Keep Channel = Y\n"
                                   "Disable Log = Y\n"
                                   "Line Trace = Y\n"
                                   "API Trace = N\n"
                                   "API Trace Data Limit = -1\n"
                                   "\n[SERVER] ; If a value is not specified for a specific server, these settings "
                                   "will be used as default values\n"
                                   "Address = host.example\n"
                                   "Port = 20001\n"
                                   "Failover = \n"
                                   "Authentication Plugin = \n"
                                   "Authentication Parameters 1 = \" padded\"\n"
                                   "Authentication Parameters 2 = \n"
                                   "User Plugin = \n"
                                   "SSL Enable = N\n"
                                   "SSL Client Certificate = \n"
                                   "SSL Client Key = \n"
                                   "SSL CA Certificate = \n"
                                   "SSL Verify Name = N\n"
                                   "Code Page = 10\n"
                                   "\n[SERVER tarnsrv] ; If \"consrv\" isn't used, this server will be used\n"
                                   "Port = 3000\n"
                                   "Failover = B2\n"
                                   "\n[SERVER B2]\n"
                                   "SSL Enable = Y\n"
                                   "SSL CA Certificate = /etc/ca.pem\n"
                                   "SSL Verify Name = Y\n"
                                   "Code Page = 10\n"
                                   "\n[SERVER Empty]\n"
                                   "Dummy value = 651022\n");
  // The tarnsrv header carries a trailing comment that the other named sections lack.
  EXPECT_EQ(SaveText(dir, model), expected);

  // What was written reads back as the same model.
  Model again;
  ASSERT_EQ(again.Load(false, dir.File("out.ini").c_str()), 1);
  // The policy is copied over because it comes from Load's choice of file and registry, not from
  // the file's contents.
  again.policy = model.policy;
  EXPECT_EQ(again.general.apiTraceDataLimit, 48);  // a limit not in force is not kept
  // Aligned by hand, since a limit that is not in force comes back as the default 48, not the 200
  // set above.
  model.general.apiTraceDataLimit = 48;
  EXPECT_TRUE(again.Equal(model));
}

// One file read through LoadText, with what the model must hold and what saving must write after
// the fixed sections.
struct FileCase {
  const char* name;
  const char* file;
  const char* serverName;  // the one server expected, or null for none
  const char* given;       // its given-flags
  const char* saved;       // what saving writes after the default server section
};

class SettingsModelFileCase : public testing::TestWithParam<FileCase> {};

// Every case must load, yield at most one named server, and write the GENERAL and default server
// sections unchanged from their defaults.
TEST_P(SettingsModelFileCase, ReadsAndWritesBack) {
  ScratchDir dir;
  const FileCase& c = GetParam();
  Model model = LoadText(dir, c.file);
  if (c.serverName == nullptr) {
    EXPECT_TRUE(model.servers.empty());
  } else {
    ASSERT_EQ(model.servers.size(), 1U);
    EXPECT_EQ(model.servers.front().name, c.serverName);
    EXPECT_EQ(Given(model.servers.front()), c.given);
  }
  const std::string saved = SaveText(dir, model);
  // Nothing in the cases touches GENERAL or the default server, so the saved head must equal the
  // two default blocks exactly.
  const std::string head = std::string(kGeneralDefaults) + kDefaultServerDefaults;
  ASSERT_EQ(saved.substr(0, head.size()), head);
  EXPECT_EQ(saved.substr(head.size()), c.saved);
}

// Section and key names are matched without regard to case, Y/N values accept "yes" and "no", a
// section name seen twice merges into the first spelling with later keys winning, and a section
// with no key at all makes no server.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsModelFileCase,
    testing::Values(
        FileCase{"DummyOnly", "[SERVER A]\nDummy value = 651022\n", "A", "00000000000000",
                 "\n[SERVER A]\nDummy value = 651022\n"},
        FileCase{"SslEnableAlone", "[SERVER S]\nSSL Enable = yes\n", "S", "00000000000010",
                 "\n[SERVER S]\nSSL Enable = Y\n"},
        FileCase{"SslVerifyNameAlone", "[SERVER V]\nssl verify name = no\n", "V", "00000000000001",
                 "\n[SERVER V]\nSSL Verify Name = N\n"},
        FileCase{"LowerCaseSection", "[server abc]\nport = 7\n", "abc", "00000000001000",
                 "\n[SERVER abc]\nPort = 7\n"},
        FileCase{"UnknownKeyOnlyStillMakesTheServer", "[SERVER U]\nColour = blue\n", "U", "00000000000000",
                 "\n[SERVER U]\nDummy value = 651022\n"},
        FileCase{"EmptySectionMakesNoServer", "[SERVER E]\n; nothing\n[OTHER]\nPort = 1\n", nullptr, "", ""},
        FileCase{"SectionTwiceIsOneServer", "[SERVER T]\nPort = 1\n[SERVER t]\nAddress = h\nPort = 2\n", "T",
                 "01000000001000", "\n[SERVER T]\nAddress = h\nPort = 2\n"},
        FileCase{"ProtocolAloneGetsTheDummyLine", "[SERVER P]\nProtocol = TCP/IP\n", "P", "10000000000000",
                 "\n[SERVER P]\nDummy value = 651022\n"}),
    [](const testing::TestParamInfo<FileCase>& info) { return info.param.name; });

TEST(SettingsModelFile, NegativeDataLimitIsNotInForceAndSavesAsMinusOne) {
  ScratchDir dir;
  // -5 is refused as a limit, so the in-force flag is cleared and the limit keeps its default 48;
  // the other keys show that yes and no parse in any case.
  Model model = LoadText(dir, "[GENERAL]\nAPI Trace Data Limit = -5\nkeep channel = no\nAPI Trace = Yes\n");
  EXPECT_EQ(model.general.apiTraceDataLimit, 48);
  EXPECT_EQ(model.general.apiTraceDataLimitInForce, 0);
  EXPECT_EQ(model.general.keepChannel, 0);
  EXPECT_EQ(model.general.apiTrace, 1);
  const std::string saved = SaveText(dir, model);
  EXPECT_NE(saved.find("Keep Channel = N\n"), std::string::npos);
  EXPECT_NE(saved.find("API Trace = Y\nAPI Trace Data Limit = -1\n"), std::string::npos);
}

TEST(SettingsModelFile, LoadStartsFromDefaultsAndKeepsThemWithoutAFile) {
  ScratchDir dir;
  // Changes GENERAL, the default server and a named server, so the comparison below proves every
  // part is reset.
  Model model = LoadText(dir, "[GENERAL]\nConnect Timeout = 99\n[SERVER]\nPort = 5\n[SERVER X]\nPort = 6\n");
  model.policy.machineFile = "kept";
  // A missing file gives 0, yet the model is reset to defaults first and keeps only its policy.
  EXPECT_EQ(model.Load(false, dir.File("missing.ini").c_str()), 0);
  Model defaults;
  defaults.policy = model.policy;
  EXPECT_TRUE(model.Equal(defaults));
  EXPECT_EQ(model.policy.machineFile, "kept");
}

TEST(SettingsModelFile, SaveIntoAFolderThatCannotBeMadeFails) {
  ScratchDir dir;
  dir.Write("blocker", "a file where a folder is wanted");
  Model model;
  model.policy.editedFile = dir.File("blocker/Zentu/tarncl.ini");
  // Starts at -1 so the test sees that Save set it.
  int policyWritten = -1;
  EXPECT_EQ(model.Save(&policyWritten), 0);
  // The policy part succeeded even though the file could not be written, so the two results are
  // reported apart.
  EXPECT_EQ(policyWritten, 1);
  // An empty file path fails the save as well.
  model.policy.editedFile.clear();
  EXPECT_EQ(model.Save(), 0);
}

TEST(SettingsModelFile, SaveCreatesTwoMissingFoldersAndWritesTheFileWithoutMachineAccess) {
  ScratchDir dir;
  dir.Write("blocker", "");
  // Points the machine hive below a plain file, so nothing can be written to it.
  setenv("TARN_REGISTRY_MACHINE", dir.File("blocker/machine.reg").c_str(), 1);
  Model model;
  model.policy.editedFile = dir.File("a/b/tarncl.ini");
  int policyWritten = -1;
  EXPECT_EQ(model.Save(&policyWritten), 1);
  // The file is still written and Save returns 1; only the policy write reports failure, through
  // the out value.
  EXPECT_EQ(policyWritten, 0);
  EXPECT_EQ(dir.Read("a/b/tarncl.ini"), std::string(kGeneralDefaults) + kDefaultServerDefaults);
  // Three missing levels: the top one is not made, so neither is anything below it.
  model.policy.editedFile = dir.File("x/y/z/tarncl.ini");
  EXPECT_EQ(model.Save(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.File("x")));
}

TEST(SettingsModelFile, AServerNameThatCannotBeAHeaderFailsTheSave) {
  ScratchDir dir;
  Model model;
  // Pushed straight into the list, since AddServer would not take such a name; a newline in it
  // cannot be written inside a section header.
  model.servers.push_back({"bad\nname", {}, {}});
  model.policy.editedFile = dir.File("out.ini");
  EXPECT_EQ(model.Save(), 0);
}

// ---- policy and the choice of file

// The scratch folder stands in for both shell folders, so the default paths lie inside it and the
// files found there are the ones read.
TEST(SettingsModelPolicy, WithoutRegistryTheShellFoldersGiveThePaths) {
  ScratchDir dir;
  const std::string machineFile = dir.File("common-appdata/Zentu/TARN Client/tarncl.ini");
  const std::string privateFile = dir.File("appdata/Zentu/TARN Client/tarncl.ini");
  Model model;
  // 0 because no settings file exists yet; the paths are still worked out.
  EXPECT_EQ(model.Create(true), 0);
  EXPECT_EQ(model.policy.machineFile, machineFile);
  EXPECT_EQ(model.policy.privateFile, privateFile);
  EXPECT_EQ(model.policy.editedFile, machineFile);
  EXPECT_FALSE(model.policy.allowLocal || model.policy.allowPrivate || model.policy.privateChosen);

  for (const std::string& file : {machineFile, privateFile})
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  dir.Write("common-appdata/Zentu/TARN Client/tarncl.ini", "[GENERAL]\nConnect Timeout = 7\n");
  dir.Write("appdata/Zentu/TARN Client/tarncl.ini", "[GENERAL]\nConnect Timeout = 8\n");
  // Without the private flags, Load reads the machine file, so 7 and not 8.
  EXPECT_EQ(model.Load(), 1);
  EXPECT_EQ(model.general.connectTimeout, 7);

  // The private file is chosen only when the machine hive allows it and the user hive asks for it.
  SetFlag(RegHive::kMachine, "Allow private settings", true);
  SetFlag(RegHive::kUser, "Private settings", true);
  EXPECT_EQ(model.Load(), 1);
  EXPECT_EQ(model.policy.editedFile, privateFile);
  EXPECT_EQ(model.general.connectTimeout, 8);
}

TEST(SettingsModelPolicy, PrivateWithoutAllowIsClearedInTheRegistry) {
  ScratchDir dir;
  // The user asks for private settings but the machine hive never allows it.
  SetFlag(RegHive::kUser, "Private settings", true);
  SetPath(RegHive::kMachine, dir.File("machine.ini"));
  SetPath(RegHive::kUser, dir.File("private.ini"));
  dir.Write("machine.ini", "[GENERAL]\nConnect Timeout = 1\n");
  dir.Write("private.ini", "[GENERAL]\nConnect Timeout = 2\n");
  Model model;
  // The machine file exists, so 1, with connectTimeout 1 from it.
  EXPECT_EQ(model.Create(true), 1);
  EXPECT_FALSE(model.policy.privateChosen);
  // Create writes the refused user flag back as 0, not only ignores it.
  EXPECT_EQ(ReadFlag(RegHive::kUser, "Private settings"), 0);
  EXPECT_EQ(model.policy.editedFile, dir.File("machine.ini"));
  EXPECT_EQ(model.general.connectTimeout, 1);

  SetFlag(RegHive::kMachine, "Allow private settings", true);
  SetFlag(RegHive::kUser, "Private settings", true);
  EXPECT_EQ(model.Load(), 1);
  EXPECT_EQ(model.policy.editedFile, dir.File("private.ini"));
  EXPECT_EQ(model.general.connectTimeout, 2);
}

TEST(SettingsModelPolicy, AllowLocalAndCopyGlobal) {
  ScratchDir dir;
  SetFlag(RegHive::kMachine, "Allow local settings", true);
  SetFlag(RegHive::kMachine, "Allow private settings", true);
  SetFlag(RegHive::kUser, "Private settings", true);
  SetPath(RegHive::kMachine, dir.File("machine.ini"));
  SetPath(RegHive::kUser, dir.File("private.ini"));
  dir.Write("machine.ini", "[GENERAL]\nConnect Timeout = 1\n");
  dir.Write("private.ini", "[GENERAL]\nConnect Timeout = 2\n");
  dir.Write("tarncl.ini", "[GENERAL]\nConnect Timeout = 3\n");

  Model saved;  // the applet's saved model never edits the local file
  EXPECT_EQ(saved.Create(true), 1);
  EXPECT_EQ(saved.policy.editedFile, dir.File("private.ini"));
  EXPECT_EQ(saved.general.connectTimeout, 2);

  Model global;  // copy global reads the local file
  // With true, Load reads the local tarncl.ini, which resolves inside the scratch folder here.
  EXPECT_EQ(global.Load(true), 1);
  EXPECT_EQ(global.general.connectTimeout, 3);
  EXPECT_TRUE(global.policy.privateChosen);

  Model library;  // without ignore local the local file is the edited one, as the library reads it
  // Create(false) makes the local file the edited one, as the existing comment says.
  EXPECT_EQ(library.Create(false), 1);
  EXPECT_EQ(library.policy.editedFile, dir.File("tarncl.ini"));

  std::filesystem::remove(dir.File("tarncl.ini"));
  // No local file: the machine file, as without private settings; the private file stays the edited one.
  EXPECT_EQ(global.Load(true), 1);
  EXPECT_EQ(global.general.connectTimeout, 1);
  EXPECT_EQ(global.policy.editedFile, dir.File("private.ini"));
  EXPECT_TRUE(global.policy.privateChosen);
}

TEST(SettingsModelPolicy, SaveWritesThePolicyBackAndReadsTheSame) {
  ScratchDir dir;
  Model model;
  model.policy.allowLocal = true;
  model.policy.allowPrivate = true;
  model.policy.privateChosen = true;
  model.policy.machineFile = dir.File("m.ini");
  model.policy.privateFile = dir.File("p dir/p.ini");
  model.policy.editedFile = model.policy.privateFile;
  model.general.receiveTimeout = 77;
  // Saving writes both machine flags and the user flag as DWORDs, along with the two paths.
  ASSERT_EQ(model.Save(), 1);
  EXPECT_EQ(ReadFlag(RegHive::kMachine, "Allow local settings"), 1);
  EXPECT_EQ(ReadFlag(RegHive::kMachine, "Allow private settings"), 1);
  EXPECT_EQ(ReadFlag(RegHive::kUser, "Private settings"), 1);

  Model again;
  // A fresh Create gets the same flags, paths and file, including the path with a space, so the
  // policy round-trips.
  EXPECT_EQ(again.Create(true), 1);
  EXPECT_TRUE(again.Equal(model));
}

TEST(SettingsModelPolicy, ReadOnlyMachineHiveStillGivesItsPolicy) {
  ScratchDir dir;
  SetFlag(RegHive::kMachine, "Allow private settings", true);
  SetFlag(RegHive::kUser, "Private settings", true);
  SetPath(RegHive::kUser, dir.File("private.ini"));
  // The machine hive's backing file becomes read-only.
  std::filesystem::permissions(dir.File("machine.reg"), std::filesystem::perms::owner_read);
  Model model;
  // Its result is not checked; only the policy it read matters.
  model.Create(true);
  EXPECT_TRUE(model.policy.allowPrivate);
  EXPECT_EQ(model.policy.editedFile, dir.File("private.ini"));
  // Reading a policy that allows private settings leaves the user flag at 1.
  EXPECT_EQ(ReadFlag(RegHive::kUser, "Private settings"), 1);
}

// ---- server names

TEST(SettingsModelNames, Validity) {
  // Valid names have one to eight characters from letters, digits, "_" and ".", and "." alone is
  // enough.
  for (const char* good : {"A", "abcdefgh", "_x.9", "."}) EXPECT_TRUE(Model::IsValidName(good)) << good;
  // Empty, nine characters, a space, a hyphen, bytes above ASCII and null are all refused.
  const char* const bad[] = {"", "abcdefghi", "a b", "a-b", "\xe9t\xe9", nullptr};
  for (const char* name : bad)
    EXPECT_FALSE(Model::IsValidName(name)) << (name ? name : "null");
}

struct NameCase {
  std::vector<std::string> existing;
  const char* text;
  const char* expected;
};

TEST(SettingsModelNames, UniqueNames) {
  // Traced cases: a taken name gets a numeric suffix in place of its last characters, within eight
  // ("_NEW_" to "_NEW2"); a suffix already taken in any case moves on ("_new2" gives "_NEW3");
  // trailing digits count up ("SERVER99" gives "SERVE100"); bad characters become "."; long text
  // is cut to eight; and "99999999" becomes "99999992".
  const NameCase cases[] = {
      {{}, "_NEW_", "_NEW_"},
      {{"_NEW_"}, "_NEW_", "_NEW2"},
      {{"_NEW_", "_new2"}, "_NEW_", "_NEW3"},
      {{"SERVER12"}, "SERVER12", "SERVER13"},
      {{"SERVER99"}, "SERVER99", "SERVE100"},
      {{}, "Srv 1", "Srv.1"},
      {{}, "ab!", "ab."},
      {{}, "_", "_"},
      {{"_"}, "_", "2"},
      {{}, "", "2"},
      {{"2"}, "", "3"},
      {{}, "LongServerName", "LongServ"},
      {{}, "nine_char", "nine_cha"},
      {{"99999999"}, "99999999", "99999992"},
  };
  for (const NameCase& c : cases) {
    Model model;
    for (const std::string& name : c.existing) model.servers.push_back({name, {}, {}});
    EXPECT_EQ(model.UniqueName(c.text), c.expected) << c.text;
  }
}

TEST(SettingsModelNames, AddFindRemove) {
  Model model;
  Model::Server* first = model.AddServer("_NEW_");
  Model::Server* second = model.AddServer("_NEW_");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->name, "_NEW_");
  EXPECT_EQ(second->name, "_NEW2");
  EXPECT_EQ(Given(*second), "00000000000000");
  // Lookup ignores case.
  EXPECT_EQ(model.FindServer("_new2"), second);
  EXPECT_EQ(model.FindServer("other"), nullptr);
  // 1 when a server was removed, 0 when none matched.
  EXPECT_EQ(model.RemoveServer("_new_"), 1);
  EXPECT_EQ(model.RemoveServer("_new_"), 0);
  EXPECT_EQ(second->name, "_NEW2");  // entries stay where they are when others go
  EXPECT_EQ(model.servers.size(), 1U);
}

TEST(SettingsModelNames, RenameReferencesChangesEveryMatchingFailover) {
  Model model;
  Model::SetValue(model.defaultServer, TRNCLINI::kFailover, "old");
  Model::Server* a = model.AddServer("A");
  Model::SetValue(a->settings, TRNCLINI::kFailover, "OLD");
  Model::Server* b = model.AddServer("B");
  Model::SetValue(b->settings, TRNCLINI::kFailover, "older");
  // Failover values equal to "Old" in any case are replaced, in the default server too; "older"
  // only begins with it and is left as it is.
  model.RenameReferences("Old", "NEWNAME8");
  EXPECT_STREQ(model.defaultServer.failover, "NEWNAME8");
  EXPECT_STREQ(a->settings.failover, "NEWNAME8");
  EXPECT_STREQ(b->settings.failover, "older");
}

// ---- copy and compare

TEST(SettingsModelCompare, CopyIsEqualAndEveryFieldCounts) {
  ScratchDir dir;
  Model base = LoadText(dir, "[GENERAL]\nLine Trace = Y\n[SERVER]\nPort = 4\n[SERVER A]\nAddress = x\n[SERVER B]\nPort = 9\n");
  base.policy.machineFile = "/m";
  Model copy;
  // Copy returns 1 and takes the policy along, so Equal holds straight after it.
  ASSERT_EQ(copy.Copy(base), 1);
  EXPECT_TRUE(copy.Equal(base));
  copy.servers.front().settings.port = 1;  // the copy has entries of its own
  // A keeps the default port 20001 because its section gave only Address.
  EXPECT_EQ(base.servers.front().settings.port, 20001);

  using Edit = void (*)(Model&);
  // Each edit touches one part of the model, and each must break both comparisons.
  const std::pair<const char*, Edit> edits[] = {
      {"general", [](Model& m) { m.general.lineTrace = 0; }},
      {"data limit flag", [](Model& m) { m.general.apiTraceDataLimitInForce = 0; }},
      {"default server", [](Model& m) { Model::SetValue(m.defaultServer, TRNCLINI::kUserPlugin, "u"); }},
      {"server text", [](Model& m) { Model::SetValue(m.servers.back().settings, TRNCLINI::kAddress, "y"); }},
      {"server flag", [](Model& m) { m.servers.front().given[TRNCLINI::kCodePage] = true; }},
      {"name case", [](Model& m) { m.servers.front().name = "a"; }},
      {"order", [](Model& m) { m.servers.reverse(); }},
      {"count", [](Model& m) { m.AddServer("C"); }},
  };
  for (const auto& [what, edit] : edits) {
    Model changed;
    changed.Copy(base);
    edit(changed);
    EXPECT_FALSE(changed.Equal(base)) << what;
    EXPECT_FALSE(changed.EqualSettings(base)) << what;
  }
  // EqualSettings leaves the policy out and Equal does not, so a policy-only change tells the two
  // apart.
  Model policyOnly;
  policyOnly.Copy(base);
  policyOnly.policy.privateChosen = true;
  EXPECT_FALSE(policyOnly.Equal(base));
  EXPECT_TRUE(policyOnly.EqualSettings(base));
}

// ---- capability tests

TEST(SettingsModelAccess, AccessTestLeavesNoValueAndFailsWithoutAHive) {
  ScratchDir dir;
  // AccessTest writes the "Access Test" value in the machine hive and removes it again.
  EXPECT_TRUE(Model::AccessTest());
  RegKey key;
  ASSERT_EQ(key.Open(RegHive::kMachine, kPolicyKey, RegAccess::kRead), RegStatus::kSuccess);
  std::uint32_t value = 0;
  EXPECT_EQ(key.QueryDword("Access Test", &value), RegStatus::kNoValue);

  dir.Write("blocker", "");
  // With the machine hive placed below a file, the test write fails and so does AccessTest.
  setenv("TARN_REGISTRY_MACHINE", dir.File("blocker/machine.reg").c_str(), 1);
  EXPECT_FALSE(Model::AccessTest());
}

// The file test makes the folder two levels above the file and the file's own folder, nothing
// higher; a path missing more than that fails and leaves no folder behind.
TEST(SettingsModelAccess, FileTestCreatesAnEmptyFileAndTwoLevelsOfFolders) {
  ScratchDir dir;
  EXPECT_TRUE(Model::FileTest(dir.File("x/y/tarncl.ini").c_str()));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.File("x/y/tarncl.ini")));
  EXPECT_EQ(dir.Read("x/y/tarncl.ini"), "");
  EXPECT_TRUE(Model::FileTest(dir.File("x/y2/tarncl.ini").c_str()));
  EXPECT_FALSE(Model::FileTest(dir.File("p/q/r/tarncl.ini").c_str()));
  EXPECT_FALSE(std::filesystem::exists(dir.File("p")));
  // A relative path resolves against the working directory, which the check below shows is the
  // scratch folder here.
  EXPECT_TRUE(Model::FileTest("relative-folder/tarncl.ini"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.File("relative-folder/tarncl.ini")));
  dir.Write("kept.ini", "[GENERAL]\n");
  // An existing file passes and keeps its contents.
  EXPECT_TRUE(Model::FileTest(dir.File("kept.ini").c_str()));
  EXPECT_EQ(dir.Read("kept.ini"), "[GENERAL]\n");

  dir.Write("blocker", "");
  EXPECT_FALSE(Model::FileTest(dir.File("blocker/y/tarncl.ini").c_str()));
  // An empty path fails.
  EXPECT_FALSE(Model::FileTest(""));
}

}  // namespace
