#pragma once
// The applet window in Qt 6 Widgets: "TARN Client Properties" with the tree on the left, the three
// pages stacked in the page area on the right, and the buttons "OK", "Cancel", "Apply".
#include <QDialog>
#include <map>
#include <optional>

#include "applet/view/viewinterface.h"

class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace tarnapplet {

class QtAppletView : public QDialog, public AppletView {
  Q_OBJECT

 public:
  explicit QtAppletView(QWidget* owner = nullptr);
  ~QtAppletView() override;

  // The widget behind a control (tests and rendering); null for an unknown id.
  QWidget* Widget(ControlId control) const;
  QTreeWidget* Tree() const { return tree_; }
  QWidget* Page(PageId page) const;

  void SetListener(ViewListener* listener) override { listener_ = listener; }
  void RunModal() override;
  void Close() override;

  TreeItem InsertTreeItem(TreeItem parent, const std::string& text) override;
  void RenameTreeItem(TreeItem item, const std::string& text) override;
  void DeleteTreeItem(TreeItem item) override;
  void DeleteAllTreeItems() override;
  void SelectTreeItem(TreeItem item) override;
  void ExpandTreeItem(TreeItem item) override;
  void SortTreeChildren(TreeItem parent) override;
  TreeItem SelectedTreeItem() const override;
  std::string TreeItemText(TreeItem item) const override;
  std::vector<TreeItem> TreeChildren(TreeItem parent) const override;

  void ShowPage(PageId page) override;
  PageId ShownPage() const override;

  void SetText(ControlId control, const std::string& text) override;
  std::string Text(ControlId control) const override;
  void SetCaption(ControlId control, const std::string& caption) override;
  std::string Caption(ControlId control) const override;
  void SetChecked(ControlId control, bool checked) override;
  bool IsChecked(ControlId control) const override;
  void SetListEntries(ControlId control, const std::vector<std::string>& entries) override;
  void SelectListEntry(ControlId control, int index) override;
  int SelectedListEntry(ControlId control) const override;
  void SetEnabled(ControlId control, bool enabled) override;
  bool IsEnabled(ControlId control) const override;
  void SetVisible(ControlId control, bool visible) override;
  bool IsVisible(ControlId control) const override;
  void FocusControl(ControlId control, bool selectAll) override;

  MessageChoice AskOkCancel(MessageKind kind, const std::string& caption, const std::string& text) override;
  bool ChooseFileToOpen(const FileDialogRequest& request, std::string* chosenPath) override;
  std::string TemporaryDirectory() const override;

  // Closing the window by the title bar or Escape asks the logic, as "Cancel" does.
  void reject() override;

 private:
  // Page builders (qtpages.cpp): each registers its controls and wires their user signals.
  QWidget* BuildGeneralPage();
  QWidget* BuildPolicyPage();
  QWidget* BuildServerPage();
  void AddServerRow(class QGridLayout* grid, int row, const char* caption, ControlId given, QWidget* value,
                    std::optional<ControlId> browse = std::nullopt);

  // Registration and wiring of the controls.
  void Register(ControlId control, QWidget* widget);
  QWidget* NumberField(ControlId control);
  QWidget* TextField(ControlId control);
  QWidget* CheckBox(ControlId control, const char* caption);
  QWidget* Button(ControlId control, const char* caption);
  QWidget* List(ControlId control);

  QTreeWidgetItem* Item(TreeItem item) const;
  void Forget(QTreeWidgetItem* item);
  void Notify(void (ViewListener::*event)(ControlId), ControlId control);

  ViewListener* listener_ = nullptr;
  QTreeWidget* tree_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  std::map<ControlId, QWidget*> controls_;
  std::map<TreeItem, QTreeWidgetItem*> items_;
  TreeItem nextItem_ = 1;
  // Set while the logic changes widgets, so that the signals this raises are not reported as user actions.
  int quiet_ = 0;
};

}  // namespace tarnapplet
