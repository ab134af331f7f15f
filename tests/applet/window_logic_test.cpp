/*
 * Drives the applet's window logic through a fake view and checks the view, the live and saved
 * models and the files written. Each fixture places the machine and user settings files and a
 * temporary folder in the scratch folder and writes the paths into the registry; StartWith then
 * writes the machine file and calls Start, which must come before any pressing, typing or
 * selecting. The fake view records questions, dialogs, focus and closing and hands out queued
 * answers and chosen files. Live() holds the edits and Saved() the last state written, and Apply
 * is enabled only while the two differ. The last tests call the page-rule functions against a bare
 * view, without the logic.
 */
#include "applet/logic/windowlogic.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "applet/logic/pagerules.h"
#include "base/platform/registry.h"
#include "fake_view.h"
#include "support/scratch_dir.h"

namespace tarnapplet {
namespace {

using Model = TarnClientSettings;
// Policy key, the same one the settings model reads and writes.
constexpr char kPolicyKey[] = "Software\\Zentu\\TARN Client";

// Writes a string value, here used only for "Settings file" paths.
void SetValue(RegHive hive, const char* name, const std::string& path) {
  RegKey key;
  ASSERT_EQ(key.Create(hive, kPolicyKey), RegStatus::kSuccess);
  ASSERT_EQ(key.SetString(name, path.c_str()), RegStatus::kSuccess);
}

void SetFlag(RegHive hive, const char* name, bool value) {
  RegKey key;
  ASSERT_EQ(key.Create(hive, kPolicyKey), RegStatus::kSuccess);
  ASSERT_EQ(key.SetDword(name, value ? 1 : 0), RegStatus::kSuccess);
}

// Two servers with the default failover naming ONE, and other naming it in lower case, so renames
// and failover lists must match without regard to case.
constexpr char kTwoServers[] =
    "[GENERAL]\nConnect Timeout=10\n"
    "[SERVER]\nFailover=ONE\n"
    "[SERVER ONE]\nAddress=one.example\nPort=21000\n"
    "[SERVER other]\nAddress=other.example\nFailover=one\n";

class WindowLogicTest : public ::testing::Test {
 protected:
  // The folders must exist before Start, and the registry paths tie the machine and user files to
  // them.
  void SetUp() override {
    std::filesystem::create_directories(dir.Path() / "machine");
    std::filesystem::create_directories(dir.Path() / "user");
    std::filesystem::create_directories(dir.Path() / "tmp");
    SetValue(RegHive::kMachine, "Settings file", MachineFile());
    SetValue(RegHive::kUser, "Settings file", dir.File("user/tarncl.ini"));
    // Trailing slash kept: import gives the view this folder, and a later test checks it is left
    // empty.
    view.temporaryDirectory = dir.File("tmp") + "/";
  }

  std::string MachineFile() const { return dir.File("machine/tarncl.ini"); }

  // The file is written before Start so the first load reads it.
  void StartWith(const std::string& ini) {
    dir.Write("machine/tarncl.ini", ini);
    logic.Start();
  }

  // Texts of the tree items below the servers item, in the order the view holds them.
  std::vector<std::string> ServerItemTexts() const {
    std::vector<std::string> texts;
    for (TreeItem item : view.TreeChildren(logic.ServersItem())) texts.push_back(view.TreeItemText(item));
    return texts;
  }

  // Reads the machine file straight from disk, bypassing the logic, to see what was really saved.
  Model ReadBack() const {
    Model model;
    EXPECT_EQ(model.Load(false, MachineFile().c_str()), 1);
    return model;
  }

  ScratchDir dir;
  FakeView view;
  WindowLogic logic{view};
};

TEST_F(WindowLogicTest, TwoAddsGiveNewServersMarkedBad) {
  // An empty file still lets the logic start with file writing allowed.
  StartWith("");
  ASSERT_TRUE(logic.Caps().mayWriteFile);
  view.Press(ControlId::Add);
  // A new server's name starts with "_", so it is marked bad at once.
  EXPECT_EQ(view.Caption(ControlId::ServerNameFrame), kBadServerNameCaption);
  EXPECT_EQ(view.Text(ControlId::ServerName), "_NEW_");
  view.Press(ControlId::Add);
  EXPECT_EQ(view.Caption(ControlId::ServerNameFrame), kBadServerNameCaption);
  EXPECT_EQ(view.Text(ControlId::ServerName), "_NEW2");
  EXPECT_EQ(view.focused, ControlId::ServerName);
  EXPECT_EQ(view.SelectedTreeItem(), logic.ServerItem("_NEW2"));

  ASSERT_EQ(logic.Live().servers.size(), 2u);
  const Model::Server& added = logic.Live().servers.back();
  // Unlike the model's own AddServer, a server added here starts with Address and Port given but
  // not Failover.
  EXPECT_TRUE(added.given[TRNCLINI::kAddress]);
  EXPECT_TRUE(added.given[TRNCLINI::kPort]);
  EXPECT_FALSE(added.given[TRNCLINI::kFailover]);
  // "_NEW2" comes first because "2" sorts before "_".
  EXPECT_EQ(ServerItemTexts(), (std::vector<std::string>{"_NEW2", "_NEW_"}));  // sorted
  EXPECT_TRUE(view.IsEnabled(ControlId::Apply));

  // Showing the first again marks it too.
  view.Select(logic.ServerItem("_NEW_"));
  EXPECT_EQ(view.Caption(ControlId::ServerNameFrame), kBadServerNameCaption);
}

// Add is pressed on the page of the default settings, where the name field is disabled: the focus
// must still reach the new server's name once the page has enabled it.
TEST_F(WindowLogicTest, AddFromTheDefaultSettingsFocusesTheNewName) {
  StartWith(kTwoServers);
  view.Select(logic.ServersItem());
  ASSERT_FALSE(view.IsEnabled(ControlId::ServerName));
  view.Press(ControlId::Add);
  EXPECT_EQ(view.SelectedTreeItem(), logic.ServerItem("_NEW_"));
  EXPECT_EQ(view.focused, ControlId::ServerName);
  // A server with a good name takes no focus from the user.
  view.focused = ControlId::Ok;
  view.Select(logic.ServerItem("ONE"));
  EXPECT_EQ(view.focused, ControlId::Ok);
}

TEST_F(WindowLogicTest, TypedNamesAreCheckedAndRenamed) {
  struct Case {
    const char* typed;
    const char* name;
    bool bad;
  };
  // Each case renames the same first server, starting from the name the case before left, so the
  // order matters.
  const Case cases[] = {
      {"ABCDEFGHI", "ABCDEFGH", true},  // nine characters
      {"", "_", true},                  // cleared
      {"Other", "Other2", true},        // another server's name in other case
      {"a b", "a.b", true},             // invalid character
      {"_x", "_x", true},               // valid, but begins with "_"
      {"MAIN", "MAIN", false},
      {"one", "one", false},            // its own name in other case
  };
  StartWith(kTwoServers);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Read again on each pass, since the previous case renamed it.
    const std::string before = logic.Live().servers.front().name;
    view.Select(logic.ServerItem(before));
    view.Type(ControlId::ServerName, c.typed);
    const Model::Server& server = logic.Live().servers.front();
    EXPECT_EQ(server.name, c.name);
    EXPECT_EQ(view.Caption(ControlId::ServerNameFrame), c.bad ? kBadServerNameCaption : kServerNameCaption);
    // The tree item follows the new name.
    EXPECT_NE(logic.ServerItem(c.name), 0);
    EXPECT_EQ(logic.Live().servers.back().name, "other");
    // The failover references follow every rename.
    EXPECT_STREQ(logic.Live().servers.back().settings.failover, c.name);
    EXPECT_STREQ(logic.Live().defaultServer.failover, c.name);
  }
  EXPECT_EQ(ServerItemTexts(), (std::vector<std::string>{"one", "other"}));
}

TEST_F(WindowLogicTest, ApplyFollowsTheDifferenceAndWritesTheFile) {
  StartWith(kTwoServers);
  // Apply is disabled right after Start because live and saved match.
  EXPECT_FALSE(view.IsEnabled(ControlId::Apply));
  view.Type(ControlId::ConnectTimeout, "25");
  EXPECT_TRUE(view.IsEnabled(ControlId::Apply));
  // Typing the old value back disables Apply again: it follows the difference, not the number of
  // edits.
  view.Type(ControlId::ConnectTimeout, "10");
  EXPECT_FALSE(view.IsEnabled(ControlId::Apply));

  // A server edit, undone by hand, counts the same way.
  view.Select(logic.ServerItem("other"));
  // Checking a given box is an edit even with the value unchanged.
  view.Click(ControlId::PortGiven, true);
  EXPECT_TRUE(view.IsEnabled(ControlId::Apply));
  view.Click(ControlId::PortGiven, false);
  EXPECT_FALSE(view.IsEnabled(ControlId::Apply));

  // Edits made on several pages all go out together with one Apply.
  view.Type(ControlId::ServerName, "second");
  view.Type(ControlId::Address, "second.example");
  view.Select(logic.RootItem());
  view.Type(ControlId::ConnectTimeout, "25");
  // A successful Apply asks nothing and keeps the window open.
  view.Press(ControlId::Apply);
  EXPECT_TRUE(view.questions.empty());
  EXPECT_FALSE(view.IsEnabled(ControlId::Apply));
  EXPECT_FALSE(view.closed);
  Model written = ReadBack();
  EXPECT_EQ(written.general.connectTimeout, 25);
  ASSERT_NE(written.FindServer("second"), nullptr);
  EXPECT_STREQ(written.FindServer("second")->settings.address, "second.example");
  EXPECT_TRUE(logic.Live().Equal(logic.Saved()));
  // The page in view stays selected and shows the value as saved.
  EXPECT_EQ(view.SelectedTreeItem(), logic.RootItem());
  EXPECT_EQ(view.Text(ControlId::ConnectTimeout), "25");
}

TEST_F(WindowLogicTest, OkSavesAndClosesCancelDropsEverything) {
  StartWith(kTwoServers);
  view.Type(ControlId::ReceiveTimeout, "7");
  // Cancel closes without writing, so the file keeps 10.
  view.Press(ControlId::Cancel);
  EXPECT_TRUE(view.closed);
  EXPECT_EQ(ReadBack().general.receiveTimeout, 10);

  // Reset by hand; the same logic goes on and takes the next edit.
  view.closed = false;
  view.Type(ControlId::ReceiveTimeout, "8");
  view.Press(ControlId::Ok);
  EXPECT_TRUE(view.closed);
  EXPECT_EQ(ReadBack().general.receiveTimeout, 8);
}

TEST_F(WindowLogicTest, FailedSaveIsReportedAndKeepsTheEdits) {
  StartWith(kTwoServers);
  view.Type(ControlId::ReceiveTimeout, "7");
  // A folder where the file should be: it cannot be opened for writing.
  std::filesystem::remove(MachineFile());
  std::filesystem::create_directory(MachineFile());
  view.Press(ControlId::Ok);
  EXPECT_FALSE(view.closed);
  ASSERT_EQ(view.questions.size(), 1u);
  // The message names the file that failed.
  EXPECT_NE(view.questions[0].text.find(MachineFile()), std::string::npos);
  EXPECT_EQ(logic.Live().general.receiveTimeout, 7);
  EXPECT_TRUE(view.IsEnabled(ControlId::Apply));
}

// The machine hive passed the access test at start but refuses the write at OK: the file is
// written, the policy edit is reported, kept, and the window stays open.
TEST_F(WindowLogicTest, PolicyThatCannotBeWrittenIsReportedAndKeptAndOkLeavesTheWindowOpen) {
  StartWith(kTwoServers);
  // The access test at Start passed, so the policy page could be edited.
  ASSERT_TRUE(logic.Caps().mayWritePolicy);
  view.Select(logic.PolicyItem());
  view.Click(ControlId::AllowLocal, true);
  view.Type(ControlId::ReceiveTimeout, "7");
  // A folder where the hive's lock file belongs: every write of the machine hive now fails.
  std::filesystem::remove(dir.File("machine.reg.lock"));
  std::filesystem::create_directory(dir.File("machine.reg.lock"));
  view.Press(ControlId::Ok);
  EXPECT_FALSE(view.closed);
  ASSERT_EQ(view.questions.size(), 1u);
  EXPECT_EQ(view.questions[0].text, "The policy could not be written to the registry.");
  EXPECT_EQ(ReadBack().general.receiveTimeout, 7);
  EXPECT_TRUE(logic.Live().policy.allowLocal);
  EXPECT_TRUE(view.IsEnabled(ControlId::Apply));

  // Once the hive takes it, OK saves the kept edit and closes.
  std::filesystem::remove(dir.File("machine.reg.lock"));
  // The kept policy edit and the file go out again, with no new question.
  view.Press(ControlId::Ok);
  EXPECT_TRUE(view.closed);
  EXPECT_EQ(view.questions.size(), 1u);
  Model reread;
  reread.ReadPolicy();
  EXPECT_TRUE(reread.policy.allowLocal);
}

TEST_F(WindowLogicTest, DeleteSelectsTheNextServerAndKeepsOthers) {
  StartWith(kTwoServers);
  view.Select(logic.ServerItem("ONE"));
  // Deleting moves the selection to the server that follows.
  view.Press(ControlId::Delete);
  EXPECT_EQ(view.SelectedTreeItem(), logic.ServerItem("other"));
  EXPECT_EQ(view.Text(ControlId::ServerName), "other");
  EXPECT_EQ(ServerItemTexts(), std::vector<std::string>{"other"});
  // With no server left, the servers item and its default settings page are shown.
  view.Press(ControlId::Delete);
  EXPECT_EQ(view.SelectedTreeItem(), logic.ServersItem());
  EXPECT_TRUE(view.IsVisible(ControlId::DefaultSettingsCaption));
  EXPECT_TRUE(logic.Live().servers.empty());
  EXPECT_TRUE(view.IsEnabled(ControlId::Apply));
}

// The private-settings switch: information without edits, warning with them; Cancel restores the box.
TEST_F(WindowLogicTest, PrivateSwitchAsksAndCancelRestoresTheBox) {
  SetFlag(RegHive::kMachine, "Allow private settings", true);
  StartWith(kTwoServers);
  view.Select(logic.PolicyItem());
  ASSERT_TRUE(view.IsEnabled(ControlId::PrivateSettings));

  // No answer is queued, so the information is not accepted and the switch is undone.
  view.Click(ControlId::PrivateSettings, true);
  ASSERT_EQ(view.questions.size(), 1u);
  EXPECT_EQ(view.questions[0].kind, MessageKind::Information);
  EXPECT_EQ(view.questions[0].caption, "Information");
  EXPECT_EQ(view.questions[0].text, kSwitchInformationText);
  EXPECT_FALSE(view.IsChecked(ControlId::PrivateSettings));
  EXPECT_FALSE(logic.Live().policy.privateChosen);
  EXPECT_FALSE(view.IsEnabled(ControlId::Apply));

  view.Click(ControlId::AllowLocal, true);  // a policy edit of its own, kept by the Cancel below
  view.Select(logic.RootItem());
  view.Type(ControlId::ConnectTimeout, "40");
  view.Select(logic.PolicyItem());
  // With unsaved edits a warning is shown, and declining it keeps the edits and the other box.
  view.Click(ControlId::PrivateSettings, true);
  ASSERT_EQ(view.questions.size(), 2u);
  EXPECT_EQ(view.questions[1].kind, MessageKind::Warning);
  EXPECT_EQ(view.questions[1].caption, "Warning");
  EXPECT_EQ(view.questions[1].text, kSwitchWarningText);
  EXPECT_FALSE(view.IsChecked(ControlId::PrivateSettings));
  EXPECT_TRUE(view.IsChecked(ControlId::AllowLocal));
  EXPECT_EQ(logic.Live().general.connectTimeout, 40);

  // OK: the policy goes to the registry and the private file becomes the edited one, edits dropped.
  view.answers.push_back(MessageChoice::Ok);
  view.Click(ControlId::PrivateSettings, true);
  EXPECT_EQ(logic.Saved().policy.editedFile, dir.File("user/tarncl.ini"));
  EXPECT_TRUE(logic.Live().policy.privateChosen);
  EXPECT_TRUE(view.IsChecked(ControlId::PrivateSettings));
  EXPECT_EQ(view.SelectedTreeItem(), logic.PolicyItem());
  EXPECT_TRUE(view.IsEnabled(ControlId::CopyGlobal));
  // The private file does not exist yet, so the live model holds defaults: timeout 10 and no
  // servers.
  EXPECT_EQ(logic.Live().general.connectTimeout, 10);
  EXPECT_TRUE(logic.Live().servers.empty());
  EXPECT_FALSE(view.IsEnabled(ControlId::Apply));

  // Copy global brings the machine file's settings into the private one.
  view.answers.push_back(MessageChoice::Ok);
  view.Press(ControlId::CopyGlobal);
  EXPECT_EQ(view.questions.back().text, kCopyGlobalText);
  EXPECT_NE(logic.Live().FindServer("ONE"), nullptr);
  EXPECT_EQ(logic.Live().policy.editedFile, dir.File("user/tarncl.ini"));
  EXPECT_TRUE(view.IsEnabled(ControlId::Apply));
}

// A user without machine access switches to private settings, and the user hive refuses the write
// after OK: it is reported, and the window stays on the machine file, which is still the one in use.
TEST_F(WindowLogicTest, PrivateSwitchThatTheUserHiveRefusesIsReportedWithoutMachineAccess) {
  SetFlag(RegHive::kMachine, "Allow private settings", true);
  // A folder where a hive's lock file belongs: every write of that hive fails.
  std::filesystem::remove(dir.File("machine.reg.lock"));
  std::filesystem::create_directory(dir.File("machine.reg.lock"));
  StartWith(kTwoServers);
  // The machine hive refused writing at Start, so the machine policy cannot be edited.
  ASSERT_FALSE(logic.Caps().mayWritePolicy);
  view.Select(logic.PolicyItem());
  // The private switch stays usable, since it is written to the user hive.
  ASSERT_TRUE(view.IsEnabled(ControlId::PrivateSettings));
  std::filesystem::remove(dir.File("user.reg.lock"));
  std::filesystem::create_directory(dir.File("user.reg.lock"));
  view.answers.push_back(MessageChoice::Ok);
  // The first question is the information on switching and the second the failure.
  view.Click(ControlId::PrivateSettings, true);
  ASSERT_EQ(view.questions.size(), 2u);
  EXPECT_EQ(view.questions[1].text, "The policy could not be written to the registry.");
  EXPECT_FALSE(logic.Live().policy.privateChosen);
  EXPECT_FALSE(view.IsChecked(ControlId::PrivateSettings));
  EXPECT_EQ(logic.Saved().policy.editedFile, MachineFile());
}

TEST_F(WindowLogicTest, ImportOfOneCnfFileReadsAllThree) {
  StartWith(kTwoServers);
  std::filesystem::create_directories(dir.Path() / "old");
  // CNF_EXAMPLES_DIR names the folder of sample CNF files given to the build.
  for (const char* name : {"TARN.CNF", "NETAPI.CNF", "CLSINFO.CNF"})
    std::filesystem::copy_file(std::filesystem::path(CNF_EXAMPLES_DIR) / name, dir.Path() / "old" / name);
  // Only one of the three files is chosen, yet values from all three reach the model, as the
  // comments below mark.
  view.chosenFiles.push_back(dir.File("old/CLSINFO.CNF"));
  view.Press(ControlId::Import);

  ASSERT_EQ(view.dialogs.size(), 1u);
  EXPECT_EQ(view.dialogs[0].title, "Select a CNF or INI file");
  EXPECT_EQ(view.dialogs[0].startDirectory, ".");
  EXPECT_TRUE(view.questions.empty());
  const Model& live = logic.Live();
  EXPECT_EQ(live.general.connectTimeout, 30);  // TARN.CNF
  const Model::Server* main = live.FindServer("TARNSRV");
  ASSERT_NE(main, nullptr);
  EXPECT_STREQ(main->settings.address, "tarn1.corp.example");                  // NETAPI.CNF
  EXPECT_STREQ(main->settings.userPlugin, "libtarnuser.so");                   // TARN.CNF
  EXPECT_STREQ(main->settings.authenticationParameters2, "ou=workstations,o=corp");  // CLSINFO.CNF
  // Import replaces the servers read at Start, so ONE is gone.
  EXPECT_EQ(live.FindServer("ONE"), nullptr);
  EXPECT_EQ(live.policy, logic.Saved().policy);
  EXPECT_NE(logic.ServerItem("TARNSRV"), 0);
  EXPECT_TRUE(view.IsEnabled(ControlId::Apply));
  // Whatever the import put into the temporary folder has been removed again.
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path() / "tmp"));

  // The next dialog starts where the last file was chosen; an INI file is read as it is.
  dir.Write("old/other.ini", "[SERVER lone]\nAddress=lone.example\n");
  view.chosenFiles.push_back(dir.File("old/other.ini"));
  view.Press(ControlId::Import);
  EXPECT_EQ(view.dialogs[1].startDirectory, dir.File("old"));
  EXPECT_NE(logic.Live().FindServer("lone"), nullptr);
  // The INI import replaced the servers once more, so only lone is left.
  EXPECT_EQ(logic.Live().servers.size(), 1u);
}

TEST_F(WindowLogicTest, ImportThatReadsNothingKeepsTheLiveModel) {
  StartWith(kTwoServers);
  view.Type(ControlId::ConnectTimeout, "33");
  dir.Write("noext", "[GENERAL]\nConnect Timeout=5\n");
  // Each press takes the next file: one with no extension, one that is missing, and an empty
  // choice.
  view.chosenFiles = {dir.File("noext"), dir.File("missing.ini"), ""};
  for (int i = 0; i < 3; ++i) view.Press(ControlId::Import);
  EXPECT_EQ(logic.Live().general.connectTimeout, 33);
  EXPECT_EQ(logic.Live().servers.size(), 2u);
  ASSERT_EQ(view.questions.size(), 1u);  // the missing file only
  EXPECT_NE(view.questions[0].text.find("missing.ini"), std::string::npos);
}

TEST_F(WindowLogicTest, ServerPageShowsGivenOrDefaultValues) {
  StartWith(kTwoServers);
  view.Select(logic.ServerItem("ONE"));
  EXPECT_EQ(view.Text(ControlId::Port), "21000");
  EXPECT_TRUE(view.IsEnabled(ControlId::Port));
  // The failover list starts with an empty entry and leaves out the server on show.
  EXPECT_EQ(view.ListEntries(ControlId::Failover), (std::vector<std::string>{"", "other"}));
  EXPECT_EQ(view.SelectedListEntry(ControlId::Failover), 0);  // "ONE" names itself: no entry

  // Unchecking shows the default server's port and disables the field.
  view.Click(ControlId::PortGiven, false);
  EXPECT_EQ(view.Text(ControlId::Port), "20001");
  EXPECT_FALSE(view.IsEnabled(ControlId::Port));
  view.Type(ControlId::Port, "1");  // a disabled field never reaches the model
  EXPECT_EQ(logic.Live().FindServer("ONE")->settings.port, 21000);
  // The server's own 21000 was kept while the box was unchecked.
  view.Click(ControlId::PortGiven, true);
  EXPECT_EQ(view.Text(ControlId::Port), "21000");

  view.Select(logic.ServerItem("other"));
  EXPECT_EQ(view.ListEntries(ControlId::Failover), (std::vector<std::string>{"", "ONE"}));
  // other's failover "one" selects the entry "ONE".
  EXPECT_EQ(view.SelectedListEntry(ControlId::Failover), 1);
  view.Choose(ControlId::Failover, "");
  EXPECT_STREQ(logic.Live().FindServer("other")->settings.failover, "");

  // The default settings page has no given boxes and no Delete, and its fields edit the default
  // server.
  view.Select(logic.ServersItem());
  EXPECT_FALSE(view.IsVisible(ControlId::PortGiven));
  EXPECT_FALSE(view.IsEnabled(ControlId::Delete));
  EXPECT_TRUE(view.IsEnabled(ControlId::Port));
  view.Type(ControlId::Port, "30000");
  EXPECT_EQ(logic.Live().defaultServer.port, 30000);
}

// The name check sits beside the CA file: a check box with its given box, like "Enabled".
TEST_F(WindowLogicTest, VerifyNameBoxFollowsItsGivenBoxAndReachesTheFile) {
  // A second default server section adds SSL Verify Name = Y to the defaults read earlier.
  StartWith(std::string(kTwoServers) + "[SERVER]\nSSL Verify Name = Y\n");
  view.Select(logic.ServerItem("ONE"));
  EXPECT_FALSE(view.IsChecked(ControlId::SslVerifyNameGiven));
  EXPECT_TRUE(view.IsChecked(ControlId::SslVerifyName));  // the default server's value
  EXPECT_FALSE(view.IsEnabled(ControlId::SslVerifyName));

  view.Click(ControlId::SslVerifyNameGiven, true);
  EXPECT_FALSE(view.IsChecked(ControlId::SslVerifyName));  // the server's own value
  EXPECT_TRUE(view.IsEnabled(ControlId::SslVerifyName));
  view.Click(ControlId::SslVerifyName, true);
  EXPECT_EQ(logic.Live().FindServer("ONE")->settings.sslVerifyName, 1);
  EXPECT_TRUE(view.IsEnabled(ControlId::Apply));

  view.Select(logic.ServersItem());
  EXPECT_TRUE(view.IsChecked(ControlId::SslVerifyName));
  view.Click(ControlId::SslVerifyName, false);
  EXPECT_EQ(logic.Live().defaultServer.sslVerifyName, 0);

  view.Press(ControlId::Apply);
  // Only ONE's given values are written into its section, the new flag among them.
  EXPECT_NE(dir.Read("machine/tarncl.ini").find("[SERVER ONE]\nAddress = one.example\nPort = 21000\nSSL Verify Name = Y\n"),
            std::string::npos);
  Model written = ReadBack();
  EXPECT_EQ(written.defaultServer.sslVerifyName, 0);
  ASSERT_NE(written.FindServer("ONE"), nullptr);
  EXPECT_TRUE(written.FindServer("ONE")->given[TRNCLINI::kSslVerifyName]);
  EXPECT_EQ(written.FindServer("ONE")->settings.sslVerifyName, 1);
  EXPECT_FALSE(written.FindServer("other")->given[TRNCLINI::kSslVerifyName]);
}

TEST_F(WindowLogicTest, BrowseButtonPutsThePathIntoTheField) {
  StartWith(kTwoServers);
  view.Select(logic.ServersItem());
  // The queued file is what the browse dialog returns.
  view.chosenFiles.push_back("/opt/keys/client.key");
  view.Press(ControlId::ClientKeyBrowse);
  ASSERT_EQ(view.dialogs.size(), 1u);
  EXPECT_EQ(view.dialogs[0].title, "Select a Client Key file");
  // The dialog is opened with the extension "key".
  EXPECT_EQ(view.dialogs[0].defaultExtension, "key");
  EXPECT_STREQ(logic.Live().defaultServer.sslClientKey, "/opt/keys/client.key");
  EXPECT_EQ(view.Text(ControlId::ClientKey), "/opt/keys/client.key");
}

// Page rules against the view alone, for both capability flags.
TEST(PageRulesTest, GeneralPageFollowsItsBoxes) {
  struct Case {
    bool mayWriteFile, apiTrace, inForce;
    bool boxEnabled, fieldEnabled;
  };
  // The data limit box needs file writing and API Trace; the limit field also needs the limit in
  // force.
  const Case cases[] = {
      {true, true, true, true, true},   {true, true, false, true, false},  {true, false, true, false, false},
      {false, true, true, false, false},
  };
  for (const Case& c : cases) {
    FakeView view;
    Model::GeneralSettings general;
    general.apiTrace = c.apiTrace;
    general.apiTraceDataLimitInForce = c.inForce;
    FillGeneralPage(view, general);
    // The second capability flag is file writing, as each case passes it.
    EnableGeneralPage(view, {true, c.mayWriteFile});
    EXPECT_EQ(view.IsEnabled(ControlId::DataLimitInForce), c.boxEnabled);
    EXPECT_EQ(view.IsEnabled(ControlId::DataLimit), c.fieldEnabled);
    EXPECT_EQ(view.IsEnabled(ControlId::ConnectTimeout), c.mayWriteFile);
    EXPECT_EQ(view.IsEnabled(ControlId::ApiTrace), c.mayWriteFile);
  }
}

TEST(PageRulesTest, PolicyAndServerPagesFollowTheCapabilities) {
  FakeView view;
  Model model;
  Model::Policy policy;
  policy.allowPrivate = true;
  FillPolicyPage(view, policy);
  // With no capabilities the machine flags, copy global and import are disabled, but the private
  // switch stays usable.
  EnablePolicyPage(view, {false, false});
  EXPECT_FALSE(view.IsEnabled(ControlId::AllowPrivate));
  EXPECT_FALSE(view.IsEnabled(ControlId::AllowLocal));
  EXPECT_TRUE(view.IsEnabled(ControlId::PrivateSettings));
  EXPECT_FALSE(view.IsEnabled(ControlId::CopyGlobal));
  EXPECT_FALSE(view.IsEnabled(ControlId::Import));
  // Copy global and import need the private box checked as well as the capabilities.
  view.SetChecked(ControlId::PrivateSettings, true);
  EnablePolicyPage(view, {true, true});
  EXPECT_TRUE(view.IsEnabled(ControlId::AllowPrivate));
  EXPECT_TRUE(view.IsEnabled(ControlId::CopyGlobal));
  EXPECT_TRUE(view.IsEnabled(ControlId::Import));
  // Clearing the allow box also disables the private switch and copy global.
  view.SetChecked(ControlId::AllowPrivate, false);
  EnablePolicyPage(view, {true, true});
  EXPECT_FALSE(view.IsEnabled(ControlId::PrivateSettings));
  EXPECT_FALSE(view.IsEnabled(ControlId::CopyGlobal));

  Model::Server* server = model.AddServer("srv");
  server->given[TRNCLINI::kAddress] = true;
  bool bad = false;
  FillServerPage(view, model, server, &bad);
  // Without file writing every row is disabled: given box, value and browse button, as are Delete
  // and Add.
  EnableServerPage(view, {true, false}, true);
  int count = 0;
  // Rows pair each value field with its given box and browse button.
  const ServerRow* rows = ServerRows(&count);
  for (int i = 0; i < count; ++i) {
    EXPECT_FALSE(view.IsEnabled(rows[i].given));
    EXPECT_FALSE(view.IsEnabled(rows[i].value));
    EXPECT_FALSE(view.IsEnabled(rows[i].browse));
  }
  EXPECT_FALSE(view.IsEnabled(ControlId::Delete));
  EXPECT_FALSE(view.IsEnabled(ControlId::Add));
  // With file writing only given values are editable, so Address is and Port and the auth plugin's
  // browse are not.
  EnableServerPage(view, {true, true}, true);
  EXPECT_TRUE(view.IsEnabled(ControlId::Address));
  EXPECT_FALSE(view.IsEnabled(ControlId::Port));
  EXPECT_FALSE(view.IsEnabled(ControlId::AuthPluginBrowse));
  EXPECT_TRUE(view.IsEnabled(ControlId::Delete));
}

}  // namespace
}  // namespace tarnapplet
