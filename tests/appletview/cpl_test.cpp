// The applet library through its one entry point, loaded with dlopen as a control panel does, and
// the host program tarncpl.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTreeWidget>
#include <cstdio>
#include <string>

#include "applet/cpl/cplapplet.h"
#include "applet/view/qtview.h"
#include "appletview/qt_application.h"
#include "support/scratch_dir.h"

namespace {

// Output runs the command through the shell with popen and collects everything it writes to
// standard output, reading 256 bytes at a time until fread returns zero. The raw pclose status is
// stored in *status, so callers use WEXITSTATUS to get the exit code. If popen fails, the result
// is empty and *status is left unchanged, which is why callers set status to -1 first.
std::string Output(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[256];
  std::size_t length;
  while ((length = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, length);
  *status = pclose(pipe);
  return output;
}

// Each test loads the library with RTLD_NOW, so a symbol that cannot be resolved fails in SetUp
// rather than later. It then looks up CPlApplet by name, because that is the only entry point the
// library exports.
class CplAppletTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = dlopen(TARNCLPANEL_LIBRARY, RTLD_NOW);
    ASSERT_NE(handle_, nullptr) << dlerror();
    applet_ = reinterpret_cast<tarncpl::CplAppletFunction>(dlsym(handle_, "CPlApplet"));
    ASSERT_NE(applet_, nullptr);
  }
  // The library keeps Qt in use, so it stays loaded like the host keeps it.
  void* handle_ = nullptr;
  tarncpl::CplAppletFunction applet_ = nullptr;
};

// Initialise and GetCount both answer 1. Inquire answers 0 and fills the record whose address is
// passed in the last argument as an integer. Every other message tried, including Select, Stop and
// unknown numbers, answers 0.
TEST_F(CplAppletTest, AnswersInitialiseGetCountInquireStopAndIgnoresOtherMessages) {
  EXPECT_EQ(applet_(nullptr, tarncpl::kCplInitialise, 0, 0), 1);
  EXPECT_EQ(applet_(nullptr, tarncpl::kCplGetCount, 0, 0), 1);

  // Each field starts at -1 or null, so every field checked below must have been written by the
  // call.
  tarncpl::CplInfo info{-1, -1, -1, -1, nullptr, nullptr};
  EXPECT_EQ(applet_(nullptr, tarncpl::kCplInquire, 0, reinterpret_cast<std::intptr_t>(&info)), 0);
  EXPECT_EQ(info.iconId, 1003);
  EXPECT_EQ(info.nameId, 1);
  EXPECT_EQ(info.infoId, 2);
  EXPECT_EQ(info.data, 0);
  EXPECT_STREQ(info.name, "TARN Client");
  EXPECT_STREQ(info.info, "TARN Client Properties");
  EXPECT_EQ(applet_(nullptr, tarncpl::kCplInquire, 0, 0), 0);  // no record: nothing written

  // The unsigned{} casts give the initializer list a single element type, so the literal numbers
  // can sit beside the named messages.
  for (unsigned message : {unsigned{tarncpl::kCplSelect}, unsigned{tarncpl::kCplStop}, 8u, 0u, 1000u})
    EXPECT_EQ(applet_(nullptr, message, 0, 0), 0) << message;
  EXPECT_EQ(applet_(nullptr, tarncpl::kCplExit, 0, 0), 0);
}

TEST_F(CplAppletTest, DoubleClickRunsThePropertiesWindowUntilItCloses) {
  // The QApplication must exist before the library creates its window.
  TestApplication();
  // The window loads and tests the file the policy names: keep it in the scratch folder.
  ScratchDir scratch;
  // The policy is written as registry-format text whose Settings file value is tarncl.ini inside
  // the scratch folder.
  scratch.Write("machine.reg", "[Software\\Zentu\\TARN Client]\n\"Settings file\"=\"" + scratch.File("tarncl.ini") + "\"\n");
  ASSERT_EQ(applet_(nullptr, tarncpl::kCplInitialise, 0, 0), 1);
  bool seen = false;
  // The callback is registered before the double click because that call blocks in the window's
  // own event loop. Clicking Cancel inside the callback is what lets the call return.
  WhenModalShown(nullptr, [&](QWidget* modal) {
    seen = true;
    EXPECT_EQ(modal->windowTitle(), QStringLiteral("TARN Client Properties"));
    auto* tree = modal->findChild<QTreeWidget*>();
    ASSERT_NE(tree, nullptr);
    QTreeWidgetItem* root = tree->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(0), QStringLiteral("TARN Client"));
    ASSERT_EQ(root->childCount(), 2);
    EXPECT_EQ(root->child(0)->text(0), QStringLiteral("Policy & Import"));
    EXPECT_EQ(root->child(1)->text(0), QStringLiteral("Servers"));
    for (QPushButton* button : modal->findChildren<QPushButton*>())
      if (button->text() == QStringLiteral("Cancel")) button->click();
    if (modal->isVisible()) modal->close();  // never leave the test waiting
  });
  // This returns 0 only once the modal window has closed. seen shows that the callback actually
  // ran.
  EXPECT_EQ(applet_(nullptr, tarncpl::kCplDoubleClick, 0, 0), 0);
  EXPECT_TRUE(seen);
  EXPECT_EQ(applet_(nullptr, tarncpl::kCplStop, 0, 0), 0);
}

TEST(CplLibraryTest, ExportsCPlAppletAlone) {
  int status = -1;
  // --defined-only lists just the dynamic symbols that the library itself defines.
  std::string symbols = Output(std::string("nm -D --defined-only ") + TARNCLPANEL_LIBRARY, &status);
  ASSERT_EQ(status, 0);
  EXPECT_NE(symbols.find(" T CPlApplet\n"), std::string::npos) << symbols;
  std::size_t lines = 0;
  // nm prints one symbol per line, so counting newlines counts exported symbols; exactly one line
  // means CPlApplet is the only export.
  for (char c : symbols) lines += c == '\n';
  EXPECT_EQ(lines, 1u) << symbols;
}

TEST(TarncplTest, InfoPrintsNameAndDescription) {
  int status = -1;
  // The program prints the same two lines with its default library and when the library is named
  // with --library.
  EXPECT_EQ(Output(std::string(TARNCPL_PROGRAM) + " --info", &status), "TARN Client\nTARN Client Properties\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Output(std::string(TARNCPL_PROGRAM) + " --library " + TARNCLPANEL_LIBRARY + " --info", &status),
            "TARN Client\nTARN Client Properties\n");
  EXPECT_EQ(status, 0);
}

TEST(TarncplTest, RefusesAMissingLibraryAndUnknownArguments) {
  int status = -1;
  // Standard error is discarded so that only standard output is compared, and it must be empty. A
  // missing library exits with 1 and an unknown argument with 2.
  EXPECT_EQ(Output(std::string(TARNCPL_PROGRAM) + " --library /nonexistent/libnothing.so --info 2>/dev/null", &status), "");
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(Output(std::string(TARNCPL_PROGRAM) + " --bogus 2>/dev/null", &status), "");
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
