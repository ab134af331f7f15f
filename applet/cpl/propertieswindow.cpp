// The window the applet opens: the tree and its pages; selecting an item shows its page, and "OK" or
// "Cancel" close the window. The pages show no settings yet.
#include "applet/cpl/propertieswindow.h"

#include "applet/view/qtview.h"

namespace tarncpl {
namespace {

using tarnapplet::ControlId;
using tarnapplet::PageId;
using tarnapplet::TreeItem;

class PageSwitcher : public tarnapplet::ViewListener {
 public:
  explicit PageSwitcher(tarnapplet::QtAppletView& view) : view_(view) {
    root_ = view_.InsertTreeItem(0, "TARN Client");
    policy_ = view_.InsertTreeItem(root_, "Policy & Import");
    servers_ = view_.InsertTreeItem(root_, "Servers");
    view_.ExpandTreeItem(root_);
    view_.ExpandTreeItem(servers_);
    view_.SelectTreeItem(root_);
    view_.ShowPage(PageId::General);
    view_.SetEnabled(ControlId::Apply, false);
    // The server page stands for the default settings: no given boxes and no name.
    for (ControlId given : {ControlId::AddressGiven, ControlId::PortGiven, ControlId::FailoverGiven,
                            ControlId::CodePageGiven, ControlId::AuthPluginGiven, ControlId::AuthParam1Given,
                            ControlId::AuthParam2Given, ControlId::UserPluginGiven, ControlId::SslEnableGiven,
                            ControlId::ClientCertGiven, ControlId::ClientKeyGiven, ControlId::CaCertGiven})
      view_.SetVisible(given, false);
    view_.SetVisible(ControlId::ServerNameFrame, false);
    view_.SetEnabled(ControlId::Delete, false);
  }

  void OnTextEdited(ControlId) override {}
  void OnCheckToggled(ControlId) override {}
  void OnListChosen(ControlId) override {}
  void OnButton(ControlId control) override {
    if (control == ControlId::Ok || control == ControlId::Cancel) view_.Close();
  }
  void OnTreeSelected(TreeItem item) override {
    view_.ShowPage(item == policy_ ? PageId::Policy : item == servers_ ? PageId::Server : PageId::General);
  }

 private:
  tarnapplet::QtAppletView& view_;
  TreeItem root_ = 0;
  TreeItem policy_ = 0;
  TreeItem servers_ = 0;
};

}  // namespace

void RunPropertiesWindow(QWidget* owner) {
  tarnapplet::QtAppletView view(owner);
  PageSwitcher switcher(view);
  view.SetListener(&switcher);
  view.RunModal();
  view.SetListener(nullptr);
}

}  // namespace tarncpl
