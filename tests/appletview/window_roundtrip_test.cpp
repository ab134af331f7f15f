// The real Qt window driven by the window logic: what the user does in the widgets reaches the file
// on disk through Apply, and the enabling rules follow the check boxes.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>
#include <string>

#include "applet/logic/windowlogic.h"
#include "applet/view/qtview.h"
#include "appletview/qt_application.h"
#include "support/scratch_dir.h"

namespace tarnapplet {
namespace {

class WindowRoundTripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.Write("tarncl.ini", "[GENERAL]\nConnect Timeout = 10\n[SERVER TARNSRV]\nAddress = 127.0.0.1\n");
    UseSettingsFile(scratch_.File("tarncl.ini"));
  }
  // The machine policy names this settings file.
  void UseSettingsFile(const std::string& path) {
    scratch_.Write("machine.reg", "[Software\\Zentu\\TARN Client]\n\"Settings file\"=\"" + path + "\"\n");
  }
  // Shows the window and waits until it is active, so that the focus is real.
  bool ShowActive() {
    view_.show();
    view_.activateWindow();
    return QTest::qWaitForWindowActive(&view_);
  }
  // Clicks the tree item with this text, as a user does.
  void ClickTreeItem(const char* text) {
    QTreeWidget* tree = view_.Tree();
    const QList<QTreeWidgetItem*> found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(found.size(), 1) << text;
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(found[0]).center());
  }
  QCheckBox* Box(ControlId id) { return qobject_cast<QCheckBox*>(view_.Widget(id)); }
  QPushButton* Button(ControlId id) { return qobject_cast<QPushButton*>(view_.Widget(id)); }

  QApplication& application_ = TestApplication();  // before the first widget
  ScratchDir scratch_;
  QtAppletView view_{nullptr};
};

TEST_F(WindowRoundTripTest, AnEditAppliedReachesTheFileOnDisk) {
  WindowLogic logic(view_);
  logic.Start();
  EXPECT_FALSE(Button(ControlId::Apply)->isEnabled());

  view_.SelectTreeItem(logic.ServerItem("TARNSRV"));
  logic.OnTreeSelected(logic.ServerItem("TARNSRV"));
  ASSERT_FALSE(view_.Widget(ControlId::Port)->isEnabled());  // not given by the server's own section
  Box(ControlId::PortGiven)->click();
  ASSERT_TRUE(view_.Widget(ControlId::Port)->isEnabled());
  auto* port = qobject_cast<QLineEdit*>(view_.Widget(ControlId::Port));
  port->selectAll();
  QTest::keyClicks(port, "3000");
  EXPECT_TRUE(Button(ControlId::Apply)->isEnabled());

  Button(ControlId::Apply)->click();
  EXPECT_FALSE(Button(ControlId::Apply)->isEnabled());
  const std::string file = scratch_.Read("tarncl.ini");
  const std::size_t section = file.find("[SERVER TARNSRV]");
  ASSERT_NE(section, std::string::npos) << file;
  EXPECT_NE(file.find("Port = 3000\n", section), std::string::npos) << file;
}

TEST_F(WindowRoundTripTest, GeneralPageEnablingFollowsTheDataLimitBox) {
  WindowLogic logic(view_);
  logic.Start();
  const bool inForce = Box(ControlId::DataLimitInForce)->isChecked();
  EXPECT_EQ(view_.Widget(ControlId::DataLimit)->isEnabled(), inForce && Box(ControlId::ApiTrace)->isChecked());
  if (!Box(ControlId::ApiTrace)->isChecked()) Box(ControlId::ApiTrace)->click();
  if (!Box(ControlId::DataLimitInForce)->isChecked()) Box(ControlId::DataLimitInForce)->click();
  EXPECT_TRUE(view_.Widget(ControlId::DataLimit)->isEnabled());
  Box(ControlId::DataLimitInForce)->click();
  EXPECT_FALSE(view_.Widget(ControlId::DataLimit)->isEnabled());
}

// Add from the default settings: the new server's name is shown selected with the focus in it, so
// what the user types next replaces it.
TEST_F(WindowRoundTripTest, AfterAddTypingReplacesTheNewServersName) {
  WindowLogic logic(view_);
  logic.Start();
  ASSERT_TRUE(ShowActive());
  ClickTreeItem("Servers");
  auto* name = qobject_cast<QLineEdit*>(view_.Widget(ControlId::ServerName));
  ASSERT_FALSE(name->isEnabled());

  QTest::mouseClick(Button(ControlId::Add), Qt::LeftButton);
  EXPECT_EQ(QApplication::focusWidget(), name);
  EXPECT_EQ(name->text(), "_NEW_");
  EXPECT_EQ(name->selectedText(), "_NEW_");
  QTest::keyClicks(QApplication::focusWidget(), "ALPHA");
  EXPECT_EQ(name->text(), "ALPHA");
  EXPECT_NE(logic.ServerItem("ALPHA"), 0);
  EXPECT_EQ(view_.Caption(ControlId::ServerNameFrame), kServerNameCaption);
  view_.hide();
}

// The file test makes the folder two levels above the settings file and the file's own folder:
// with those missing the window may edit; with one more level missing it may not, and no folder
// is left behind.
TEST_F(WindowRoundTripTest, FileTestMakesTwoLevelsOfFoldersAndNoMore) {
  struct Case {
    const char* file;
    bool editable;
    const char* notMade;  // a folder that must not exist afterwards, or null
  };
  const Case cases[] = {{"a/b/tarncl.ini", true, nullptr}, {"p/q/r/tarncl.ini", false, "p"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    UseSettingsFile(scratch_.File(c.file));
    WindowLogic logic(view_);
    logic.Start();
    EXPECT_EQ(view_.Widget(ControlId::ConnectTimeout)->isEnabled(), c.editable);
    EXPECT_EQ(Box(ControlId::KeepChannel)->isEnabled(), c.editable);
    EXPECT_EQ(std::filesystem::is_regular_file(scratch_.File(c.file)), c.editable);
    if (c.notMade != nullptr) {
      EXPECT_FALSE(std::filesystem::exists(scratch_.File(c.notMade)));
    }
  }
}

}  // namespace
}  // namespace tarnapplet
