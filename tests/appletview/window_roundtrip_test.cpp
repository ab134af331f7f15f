// The real Qt window driven by the window logic: what the user does in the widgets reaches the file
// on disk through Apply, and the enabling rules follow the check boxes.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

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
    scratch_.Write("machine.reg", "[Software\\Zentu\\TARN Client]\n\"Settings file\"=\"" +
                                      scratch_.File("tarncl.ini") + "\"\n");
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

}  // namespace
}  // namespace tarnapplet
