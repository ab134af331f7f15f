// The Qt applet window through the view interface: its tree, pages, controls and captions, the
// round trip of every kind of control, the user actions reported to the listener, and the dialogs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "applet/view/filefilter.h"
#include "applet/view/qtview.h"
#include "appletview/qt_application.h"
#include "support/scratch_dir.h"

namespace tarnapplet {
namespace {

using ::testing::ElementsAre;

// Action records one listener callback as its kind and control. The defaulted == lets whole
// vectors of actions be compared in a single assertion.
struct Action {
  std::string kind;
  ControlId control;
  bool operator==(const Action&) const = default;
};

// RecordingListener appends every control callback to actions and every tree selection to
// selections, in arrival order. Tests can then check both what the view reported and that it
// reported nothing.
class RecordingListener : public ViewListener {
 public:
  void OnTextEdited(ControlId control) override { actions.push_back({"edit", control}); }
  void OnCheckToggled(ControlId control) override { actions.push_back({"check", control}); }
  void OnListChosen(ControlId control) override { actions.push_back({"list", control}); }
  void OnButton(ControlId control) override { actions.push_back({"button", control}); }
  void OnTreeSelected(TreeItem item) override { selections.push_back(item); }
  std::vector<Action> actions;
  std::vector<TreeItem> selections;
};

class AppletViewTest : public ::testing::Test {
 protected:
  // The application exists before the first widget.
  QApplication& application = TestApplication();
  // The view is declared after application, so it is constructed after the QApplication exists and
  // destroyed before it.
  QtAppletView view;
};

// The loop over every control walks the integer values from LineTrafficGroup through Apply. It
// therefore relies on ControlId numbering every control between these two bounds.
constexpr int kFirstControl = static_cast<int>(ControlId::LineTrafficGroup);
constexpr int kLastControl = static_cast<int>(ControlId::Apply);

TEST_F(AppletViewTest, WindowHasItsTitleThreePagesAndATreeSortedWithoutCase) {
  EXPECT_EQ(view.windowTitle().toStdString(), "TARN Client Properties");
  for (PageId page : {PageId::Server, PageId::Policy, PageId::General}) {
    view.ShowPage(page);
    EXPECT_EQ(view.ShownPage(), page);
  }

  TreeItem root = view.InsertTreeItem(0, "TARN Client");
  TreeItem policy = view.InsertTreeItem(root, "Policy & Import");
  TreeItem servers = view.InsertTreeItem(root, "Servers");
  TreeItem zeta = view.InsertTreeItem(servers, "zeta");
  TreeItem alpha = view.InsertTreeItem(servers, "ALPHA");
  TreeItem beta = view.InsertTreeItem(servers, "beta");
  // 9999 names no existing item, so the insertion is refused and returns 0. 0 is also the parent
  // handle used for top-level items.
  EXPECT_EQ(view.InsertTreeItem(9999, "orphan"), 0);
  view.ExpandTreeItem(root);
  view.ExpandTreeItem(servers);
  // zeta is selected before sorting so the test can show that the selection survives the
  // reordering.
  view.SelectTreeItem(zeta);

  view.SortTreeChildren(servers);
  // The handles returned at insertion still identify the same items after the sort moves them.
  EXPECT_THAT(view.TreeChildren(servers), ElementsAre(alpha, beta, zeta));
  EXPECT_THAT(view.TreeChildren(root), ElementsAre(policy, servers));
  EXPECT_THAT(view.TreeChildren(0), ElementsAre(root));
  EXPECT_EQ(view.SelectedTreeItem(), zeta);
  EXPECT_TRUE(view.Tree()->topLevelItem(0)->child(1)->isExpanded());

  // After the rename, alpha's text is omega, so re-sorting puts it between beta and zeta. The sort
  // uses the current texts and the handle stays valid.
  view.RenameTreeItem(alpha, "omega");
  view.SortTreeChildren(servers);
  EXPECT_THAT(view.TreeChildren(servers), ElementsAre(beta, alpha, zeta));
  EXPECT_EQ(view.TreeItemText(alpha), "omega");

  view.DeleteTreeItem(servers);
  EXPECT_THAT(view.TreeChildren(root), ElementsAre(policy));
  // A handle whose item was deleted yields empty text instead of failing.
  EXPECT_EQ(view.TreeItemText(beta), "");  // children go with their parent
  view.DeleteAllTreeItems();
  EXPECT_TRUE(view.TreeChildren(0).empty());
  // Clearing the tree also clears the selection, reported as 0.
  EXPECT_EQ(view.SelectedTreeItem(), 0);
}

TEST_F(AppletViewTest, EveryControlExistsOnItsPageWithItsCaption) {
  struct Expected {
    ControlId control;
    PageId page;
    const char* caption;  // null: a field or list without a caption
  };
  // Each row is checked for three things: the widget exists, it lies inside the given page, and
  // its caption matches whenever one is listed.
  const Expected table[] = {
      {ControlId::LineTrafficGroup, PageId::General, "Line traffic"},
      {ControlId::ConnectTimeout, PageId::General, nullptr},
      {ControlId::ReceiveTimeout, PageId::General, nullptr},
      {ControlId::KeepChannel, PageId::General, "Keep channel"},
      {ControlId::LineTrace, PageId::General, "Line trace"},
      {ControlId::MiscellaneousGroup, PageId::General, "Miscellaneous"},
      {ControlId::DisableLog, PageId::General, "Disable log file  (will use stderr instead)"},
      {ControlId::ApiTrace, PageId::General, "API Trace"},
      {ControlId::DataLimitInForce, PageId::General, "Data limit:"},
      {ControlId::DataLimit, PageId::General, nullptr},
      {ControlId::AdministratorGroup, PageId::Policy, "Administrator"},
      {ControlId::AllowPrivate, PageId::Policy, "Allow private user settings"},
      {ControlId::AllowLocal, PageId::Policy, "Allow local settings  (not recommended)"},
      {ControlId::UserGroup, PageId::Policy, "User"},
      {ControlId::PrivateSettings, PageId::Policy, "Private settings"},
      {ControlId::CopyGlobal, PageId::Policy, "Copy global settings"},
      {ControlId::ImportGroup, PageId::Policy, "Import"},
      {ControlId::Import, PageId::Policy, "Import settings from an external file"},
      {ControlId::ImportNote, PageId::Policy,
       "In case of importing from old files. Just pick one of them and all 3 will be read (if present)."},
      {ControlId::Add, PageId::Server, "Add"},
      {ControlId::Delete, PageId::Server, "Delete"},
      {ControlId::ServerNameFrame, PageId::Server, "Server name"},
      {ControlId::ServerName, PageId::Server, nullptr},
      {ControlId::DefaultSettingsCaption, PageId::Server, "DEFAULT SETTINGS"},
      {ControlId::ServerGroup, PageId::Server, "Server"},
      {ControlId::PluginsGroup, PageId::Server, "Plugins"},
      {ControlId::SslGroup, PageId::Server, "SSL (Encryption)"},
      {ControlId::SslEnable, PageId::Server, "Enabled"},
      {ControlId::AuthPluginBrowse, PageId::Server, "..."},
      {ControlId::UserPluginBrowse, PageId::Server, "..."},
      {ControlId::ClientCertBrowse, PageId::Server, "..."},
      {ControlId::ClientKeyBrowse, PageId::Server, "..."},
      {ControlId::CaCertBrowse, PageId::Server, "..."},
      {ControlId::SslVerifyName, PageId::Server, "Verify server name"},
  };
  for (const Expected& expected : table) {
    SCOPED_TRACE(expected.caption != nullptr ? expected.caption : "field");
    QWidget* widget = view.Widget(expected.control);
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(view.Page(expected.page)->isAncestorOf(widget));
    if (expected.caption != nullptr) {
      EXPECT_EQ(view.Caption(expected.control), expected.caption);
    }
  }
  // OK, Cancel and Apply are not on any page, so only their captions are checked.
  for (auto [control, caption] : {std::pair{ControlId::Ok, "OK"}, {ControlId::Cancel, "Cancel"}, {ControlId::Apply, "Apply"}})
    EXPECT_EQ(view.Caption(control), caption);
  // This also covers controls missing from the table above, such as Address and Port; each id in
  // the range must map to a widget.
  for (int id = kFirstControl; id <= kLastControl; ++id)
    EXPECT_NE(view.Widget(static_cast<ControlId>(id)), nullptr) << "control " << id;

  // The fixed texts beside the controls.
  const auto labels = [&](PageId page) {
    std::vector<std::string> texts;
    for (QLabel* label : view.Page(page)->findChildren<QLabel*>()) texts.push_back(label->text().toStdString());
    return texts;
  };
  using ::testing::IsSupersetOf;
  EXPECT_THAT(labels(PageId::General), IsSupersetOf({"Connection timeout", "Receive timeout", "seconds"}));
  EXPECT_THAT(labels(PageId::Server),
              IsSupersetOf({"Address", "Port", "Failover", "Code Page", "Auth plugin", "Auth param 1", "Auth param 2",
                            "User plugin", "Client cert", "Client key", "CA cert"}));
}

// The setters change the widgets without calling the listener. Both recorded lists must stay empty
// even though text, checks, the list choice and the tree selection all change.
TEST_F(AppletViewTest, SetGetEnableAndShowRoundTripThroughTheWidgetsWithoutNotifying) {
  RecordingListener listener;
  view.SetListener(&listener);
  TreeItem root = view.InsertTreeItem(0, "TARN Client");
  view.SelectTreeItem(root);

  for (ControlId field : {ControlId::ConnectTimeout, ControlId::DataLimit, ControlId::ServerName, ControlId::Address,
                          ControlId::CaCert}) {
    // The non-ASCII text checks that the UTF-8 round trip between std::string and QString keeps
    // every character.
    view.SetText(field, "Zürich 42");
    EXPECT_EQ(view.Text(field), "Zürich 42");
    EXPECT_EQ(qobject_cast<QLineEdit*>(view.Widget(field))->text(), QStringLiteral("Zürich 42"));
  }
  for (ControlId box : {ControlId::KeepChannel, ControlId::PrivateSettings, ControlId::PortGiven, ControlId::SslEnable,
                        ControlId::SslVerifyNameGiven, ControlId::SslVerifyName}) {
    view.SetChecked(box, true);
    EXPECT_TRUE(view.IsChecked(box));
    EXPECT_TRUE(qobject_cast<QCheckBox*>(view.Widget(box))->isChecked());
    view.SetChecked(box, false);
    EXPECT_FALSE(view.IsChecked(box));
  }

  view.SetListEntries(ControlId::Failover, {"", "SRV1", "SRV2"});
  // Filling the list leaves no entry selected, which reads as -1, even though entry 0 is the empty
  // string.
  EXPECT_EQ(view.SelectedListEntry(ControlId::Failover), -1);
  view.SelectListEntry(ControlId::Failover, 2);
  EXPECT_EQ(view.SelectedListEntry(ControlId::Failover), 2);
  EXPECT_EQ(view.Text(ControlId::Failover), "SRV2");
  // An out-of-range index such as 7 clears the selection to -1 instead of keeping entry 2.
  view.SelectListEntry(ControlId::Failover, 7);
  EXPECT_EQ(view.SelectedListEntry(ControlId::Failover), -1);
  // SetText on a list selects the entry with matching text, so SRV1 selects index 1.
  view.SetText(ControlId::Failover, "SRV1");
  EXPECT_EQ(view.SelectedListEntry(ControlId::Failover), 1);

  view.SetCaption(ControlId::ServerNameFrame, "Server name  *BAD*");
  EXPECT_EQ(view.Caption(ControlId::ServerNameFrame), "Server name  *BAD*");

  view.SetEnabled(ControlId::DataLimit, false);
  EXPECT_FALSE(view.IsEnabled(ControlId::DataLimit));
  EXPECT_FALSE(view.Widget(ControlId::DataLimit)->isEnabled());
  view.SetEnabled(ControlId::DataLimit, true);
  EXPECT_TRUE(view.IsEnabled(ControlId::DataLimit));

  view.SetVisible(ControlId::ServerNameFrame, false);
  EXPECT_FALSE(view.IsVisible(ControlId::ServerNameFrame));
  EXPECT_TRUE(view.IsVisible(ControlId::DefaultSettingsCaption));
  view.SetVisible(ControlId::ServerNameFrame, true);
  EXPECT_TRUE(view.IsVisible(ControlId::ServerNameFrame));

  // Selecting and deleting a tree item through the view are silent as well.
  TreeItem other = view.InsertTreeItem(root, "Servers");
  view.SelectTreeItem(other);
  view.DeleteTreeItem(other);
  EXPECT_TRUE(listener.actions.empty());
  EXPECT_TRUE(listener.selections.empty());
  // The listener is detached before it goes out of scope, because the fixture's view lives until
  // after the test body ends.
  view.SetListener(nullptr);
}

TEST_F(AppletViewTest, ListenerReceivesWhatTheUserDoes) {
  RecordingListener listener;
  view.SetListener(&listener);
  view.show();

  // Typing two keys reports one edit per key, so Port is recorded twice.
  QTest::keyClicks(view.Widget(ControlId::Port), "81");
  EXPECT_EQ(view.Text(ControlId::Port), "81");
  EXPECT_EQ(listener.actions, (std::vector<Action>{{"edit", ControlId::Port}, {"edit", ControlId::Port}}));
  listener.actions.clear();

  const ControlId boxes[] = {ControlId::ApiTrace, ControlId::AllowLocal, ControlId::AddressGiven, ControlId::SslEnable,
                             ControlId::SslVerifyName};
  for (ControlId box : boxes) {
    // Each box starts unchecked, so one click checks it and reports a single check action.
    qobject_cast<QCheckBox*>(view.Widget(box))->click();
    EXPECT_TRUE(view.IsChecked(box));
    EXPECT_EQ(listener.actions.back(), (Action{"check", box}));
  }
  const ControlId buttons[] = {ControlId::Add, ControlId::Delete, ControlId::CopyGlobal, ControlId::Import,
                               ControlId::AuthPluginBrowse, ControlId::UserPluginBrowse, ControlId::ClientCertBrowse,
                               ControlId::ClientKeyBrowse, ControlId::CaCertBrowse, ControlId::Ok,
                               ControlId::Cancel, ControlId::Apply};
  for (ControlId button : buttons) {
    qobject_cast<QPushButton*>(view.Widget(button))->click();
    EXPECT_EQ(listener.actions.back(), (Action{"button", button}));
  }
  // A disabled control reports nothing.
  view.SetEnabled(ControlId::Delete, false);
  listener.actions.clear();
  qobject_cast<QPushButton*>(view.Widget(ControlId::Delete))->click();
  EXPECT_TRUE(listener.actions.empty());

  // The Server page is shown so that the Failover list can take focus. The Down key then moves the
  // choice from entry 0 to entry 1 and reports it as a list action.
  view.ShowPage(PageId::Server);
  view.SetListEntries(ControlId::Failover, {"", "SRV1"});
  view.SelectListEntry(ControlId::Failover, 0);
  view.Widget(ControlId::Failover)->setFocus();
  QTest::keyClick(view.Widget(ControlId::Failover), Qt::Key_Down);
  EXPECT_EQ(view.SelectedListEntry(ControlId::Failover), 1);
  EXPECT_EQ(listener.actions.back(), (Action{"list", ControlId::Failover}));

  TreeItem root = view.InsertTreeItem(0, "TARN Client");
  TreeItem servers = view.InsertTreeItem(root, "Servers");
  // A selection made directly on the tree widget, as a user would, is reported with the view's own
  // handle for that item.
  view.Tree()->setCurrentItem(view.Tree()->topLevelItem(0)->child(0));
  EXPECT_THAT(listener.selections, ElementsAre(servers));

  // Escape or the title bar: reported as Cancel, and the window stays until the logic closes it.
  listener.actions.clear();
  view.reject();
  EXPECT_EQ(listener.actions, (std::vector<Action>{{"button", ControlId::Cancel}}));
  EXPECT_TRUE(view.isVisible());
  // Only Close, the call the logic makes, hides the window; reject just reports Cancel.
  view.Close();
  EXPECT_FALSE(view.isVisible());
  view.SetListener(nullptr);
}

TEST_F(AppletViewTest, RunModalReturnsWhenTheLogicCloses) {
  // The listener calls Close from inside the OK callback, the way the logic ends the window. Apply
  // does not close it, so both clicks are recorded in order before RunModal returns.
  class CloseOnOk : public RecordingListener {
   public:
    explicit CloseOnOk(AppletView& view) : view_(view) {}
    void OnButton(ControlId control) override {
      RecordingListener::OnButton(control);
      if (control == ControlId::Ok) view_.Close();
    }
    AppletView& view_;
  } listener(view);
  view.SetListener(&listener);
  // This is queued before RunModal because RunModal blocks until the window closes.
  WhenModalShown(nullptr, [&](QWidget* modal) {
    EXPECT_EQ(modal, &view);
    qobject_cast<QPushButton*>(view.Widget(ControlId::Apply))->click();
    qobject_cast<QPushButton*>(view.Widget(ControlId::Ok))->click();
  });
  view.RunModal();
  EXPECT_EQ(listener.actions,
            (std::vector<Action>{{"button", ControlId::Apply}, {"button", ControlId::Ok}}));
  view.SetListener(nullptr);
}

// Each case checks that the kind picks the box's icon and that the pressed button comes back as
// the matching MessageChoice. The buttons offered are Ok and Cancel in both cases.
TEST_F(AppletViewTest, MessageBoxShowsKindCaptionAndTextAndReturnsTheChoice) {
  struct Case {
    MessageKind kind;
    QMessageBox::Icon icon;
    QMessageBox::StandardButton press;
    MessageChoice choice;
  };
  for (const Case& c : {Case{MessageKind::Warning, QMessageBox::Warning, QMessageBox::Ok, MessageChoice::Ok},
                        Case{MessageKind::Information, QMessageBox::Information, QMessageBox::Cancel,
                             MessageChoice::Cancel}}) {
    WhenModalShown(nullptr, [&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->windowTitle(), QStringLiteral("Warning"));
      EXPECT_EQ(box->text(), QStringLiteral("All your current settings will be lost!\n\nDo you want to proceed?"));
      EXPECT_EQ(box->icon(), c.icon);
      EXPECT_EQ(box->standardButtons(), QMessageBox::Ok | QMessageBox::Cancel);
      box->button(c.press)->click();
    });
    EXPECT_EQ(view.AskOkCancel(c.kind, "Warning", "All your current settings will be lost!\n\nDo you want to proceed?"),
              c.choice);
  }
}

TEST_F(AppletViewTest, FileDialogHasTitleFiltersDefaultExtensionAndStartDirectory) {
  ScratchDir scratch;
  scratch.Write("client.pem", "certificate");
  // The request starts the dialog in the scratch folder, so the directory check below has a known
  // answer.
  const FileDialogRequest request{kClientCertDialog.title, kClientCertDialog.filter,
                                  kClientCertDialog.defaultExtension, scratch.Path().string()};

  WhenModalShown(nullptr, [&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Select a Client Certificate"));
    EXPECT_EQ(dialog->nameFilters(), (QStringList{"Certificate (*.pem *.cer)", "All Files (*)"}));
    EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("pem"));
    EXPECT_EQ(dialog->directory().absolutePath().toStdString(), scratch.Path().string());
    dialog->selectFile(QString::fromStdString(scratch.File("client.pem")));
    static_cast<QDialog*>(dialog)->accept();
  });
  std::string chosen;
  // Accepting the dialog returns true and writes the selected path into chosen.
  ASSERT_TRUE(view.ChooseFileToOpen(request, &chosen));
  EXPECT_EQ(chosen, scratch.File("client.pem"));

  WhenModalShown(nullptr, [](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
  chosen = "unchanged";
  // Rejecting the dialog returns false and leaves chosen exactly as it was.
  EXPECT_FALSE(view.ChooseFileToOpen(request, &chosen));
  EXPECT_EQ(chosen, "unchanged");

  const std::string temporary = view.TemporaryDirectory();
  ASSERT_FALSE(temporary.empty());
  // The temporary folder ends with '/', so a file name can be appended to it directly.
  EXPECT_EQ(temporary.back(), '/');
}

TEST(FileFilterTest, BuildsQtNameFiltersFromDescriptionsAndPatterns) {
  struct Case {
    const char* filter;
    std::vector<std::string> expected;
  };
  // Each pair of description and patterns becomes "Description (patterns)". An empty pair ("||")
  // ends the list, so ignored is never read. A final pair without a closing '|' still counts. A
  // description with no patterns, or with only blanks and ';', adds nothing, and an empty filter
  // gives no filters.
  const Case cases[] = {
      {kAuthPluginDialog.filter, {"Authentication plugin (*.dll)", "All Files (*)"}},
      {kClientCertDialog.filter, {"Certificate (*.pem *.cer)", "All Files (*)"}},
      {kCaCertDialog.filter, {"Certificate (*.crt *.pem)", "All Files (*)"}},
      {kImportDialog.filter, {"Old configuration file (*.cnf)", "New configuration file (*.ini)"}},
      {"Plain|*.txt||ignored|*.x||", {"Plain (*.txt)"}},
      {"No end|*.a", {"No end (*.a)"}},
      {"Dangling description||", {}},
      {"Empty patterns| ; |", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(QtNameFilters(c.filter), c.expected) << c.filter;
  // Every browse button has a dialog description, while a control that is not a browse button gets
  // null.
  for (ControlId browse : {ControlId::AuthPluginBrowse, ControlId::UserPluginBrowse, ControlId::ClientCertBrowse,
                           ControlId::ClientKeyBrowse, ControlId::CaCertBrowse})
    EXPECT_NE(BrowseDialogFor(browse), nullptr);
  EXPECT_EQ(BrowseDialogFor(ControlId::Address), nullptr);
}

}  // namespace
}  // namespace tarnapplet
