/*
 * An in-memory AppletView: the window logic under test calls its overrides, which store state in
 * maps keyed by control or tree item, and the test reads that state back. Tree items take ids from
 * a counter and keep parent links and ordered child lists. Type, Click, Choose, Press and Select
 * stand in for a user: they change the stored state and then call the listener, so SetListener has
 * to come first. Message boxes and file dialogs are logged in public vectors and answered from
 * queues the test fills beforehand.
 */
#pragma once
// A view for the window logic's tests: it keeps the state of every control and of the tree, records
// the message boxes asked, and answers message boxes and file dialogs from scripted queues.
#include <strings.h>

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "applet/view/viewinterface.h"

namespace tarnapplet {

class FakeView : public AppletView {
 public:
  struct Question {
    MessageKind kind;
    std::string caption;
    std::string text;
  };

  void SetListener(ViewListener* listener) override { listener_ = listener; }
  void RunModal() override {}
  void Close() override { closed = true; }

  // Parent 0 is the root. An unknown non-zero parent inserts nothing and gives 0. Ids start at 1
  // and go on counting; they are not reused, even after DeleteAllTreeItems.
  TreeItem InsertTreeItem(TreeItem parent, const std::string& text) override {
    if (parent != 0 && !items_.count(parent)) return 0;
    const TreeItem item = ++lastItem_;
    items_[item] = {parent, text};
    children_[parent].push_back(item);
    return item;
  }
  void RenameTreeItem(TreeItem item, const std::string& text) override { items_.at(item).text = text; }
  void DeleteTreeItem(TreeItem item) override {
    // The loop walks a copy, because each recursive call erases itself from children_[item] during
    // the loop. at() throws for an item that is not in the tree.
    for (TreeItem child : std::vector<TreeItem>(children_[item])) DeleteTreeItem(child);
    auto& siblings = children_[items_.at(item).parent];
    siblings.erase(std::find(siblings.begin(), siblings.end(), item));
    items_.erase(item);
    children_.erase(item);
    if (selected_ == item) selected_ = 0;
  }
  void DeleteAllTreeItems() override {
    items_.clear();
    children_.clear();
    selected_ = 0;
  }
  void SelectTreeItem(TreeItem item) override { selected_ = item; }
  void ExpandTreeItem(TreeItem) override {}
  // Case-insensitive and stable: children "b", "A", "a" become "A", "a", "b", with the two a's
  // kept in insertion order.
  void SortTreeChildren(TreeItem parent) override {
    auto& list = children_[parent];
    std::stable_sort(list.begin(), list.end(), [&](TreeItem a, TreeItem b) {
      return strcasecmp(items_.at(a).text.c_str(), items_.at(b).text.c_str()) < 0;
    });
  }
  TreeItem SelectedTreeItem() const override { return selected_; }
  std::string TreeItemText(TreeItem item) const override {
    auto found = items_.find(item);
    return found == items_.end() ? "" : found->second.text;
  }
  std::vector<TreeItem> TreeChildren(TreeItem parent) const override {
    auto found = children_.find(parent);
    return found == children_.end() ? std::vector<TreeItem>{} : found->second;
  }

  void ShowPage(PageId page) override { page_ = page; }
  PageId ShownPage() const override { return page_; }

  void SetText(ControlId control, const std::string& text) override {
    texts_[control] = text;
    auto list = lists_.find(control);
    if (list == lists_.end()) return;
    // Setting the text of a drop-down list chooses the entry of that text, as a user would.
    auto at = std::find(list->second.begin(), list->second.end(), text);
    // An entry that is not in the list selects -1, but texts_ still keeps the text that was set.
    selectedEntry_[control] = at == list->second.end() ? -1 : static_cast<int>(at - list->second.begin());
  }
  std::string Text(ControlId control) const override {
    auto found = texts_.find(control);
    return found == texts_.end() ? "" : found->second;
  }
  void SetCaption(ControlId control, const std::string& caption) override { captions_[control] = caption; }
  std::string Caption(ControlId control) const override {
    auto found = captions_.find(control);
    return found == captions_.end() ? "" : found->second;
  }
  void SetChecked(ControlId control, bool checked) override { checked_[control] = checked; }
  bool IsChecked(ControlId control) const override {
    auto found = checked_.find(control);
    return found != checked_.end() && found->second;
  }
  // New entries clear the selection, and the text becomes "".
  void SetListEntries(ControlId control, const std::vector<std::string>& entries) override {
    lists_[control] = entries;
    SelectListEntry(control, -1);
  }
  void SelectListEntry(ControlId control, int index) override {
    selectedEntry_[control] = index;
    const auto& list = lists_[control];
    // An index out of range, -1 included, leaves the text empty.
    texts_[control] = index >= 0 && index < static_cast<int>(list.size()) ? list[index] : "";
  }
  int SelectedListEntry(ControlId control) const override {
    auto found = selectedEntry_.find(control);
    return found == selectedEntry_.end() ? -1 : found->second;
  }
  std::vector<std::string> ListEntries(ControlId control) const {
    auto found = lists_.find(control);
    return found == lists_.end() ? std::vector<std::string>{} : found->second;
  }
  void SetEnabled(ControlId control, bool enabled) override { enabled_[control] = enabled; }
  bool IsEnabled(ControlId control) const override {
    auto found = enabled_.find(control);
    // A control that was never set counts as enabled, and likewise as visible below. IsChecked, by
    // contrast, defaults to false.
    return found == enabled_.end() || found->second;
  }
  void SetVisible(ControlId control, bool visible) override { visible_[control] = visible; }
  bool IsVisible(ControlId control) const override {
    auto found = visible_.find(control);
    return found == visible_.end() || found->second;
  }
  // As in a real window, a hidden or disabled control cannot take the focus.
  void FocusControl(ControlId control, bool) override {
    // Otherwise the focus stays where it was.
    if (IsEnabled(control) && IsVisible(control)) focused = control;
  }

  MessageChoice AskOkCancel(MessageKind kind, const std::string& caption, const std::string& text) override {
    questions.push_back({kind, caption, text});
    // The question is recorded before the queue is read. When the queue runs dry, the answer is
    // Cancel.
    if (answers.empty()) return MessageChoice::Cancel;
    const MessageChoice answer = answers.front();
    answers.pop_front();
    return answer;
  }
  bool ChooseFileToOpen(const FileDialogRequest& request, std::string* chosenPath) override {
    dialogs.push_back(request);
    if (chosenFiles.empty()) return false;
    *chosenPath = chosenFiles.front();
    chosenFiles.pop_front();
    return !chosenPath->empty();
  }
  std::string TemporaryDirectory() const override { return temporaryDirectory; }

  // What a user does: the control changes, then the listener hears of it.
  void Type(ControlId control, const std::string& text) {
    SetText(control, text);
    // listener_ is dereferenced unchecked, so SetListener must already have been called.
    listener_->OnTextEdited(control);
  }
  void Click(ControlId control, bool checked) {
    SetChecked(control, checked);
    listener_->OnCheckToggled(control);
  }
  void Choose(ControlId control, const std::string& entry) {
    SetText(control, entry);
    listener_->OnListChosen(control);
  }
  void Press(ControlId control) { listener_->OnButton(control); }
  void Select(TreeItem item) {
    // Any item is accepted, whether or not it is in the tree.
    selected_ = item;
    listener_->OnTreeSelected(item);
  }

  bool closed = false;
  // Starts on Ok, and changes only through FocusControl on an enabled, visible control.
  ControlId focused = ControlId::Ok;
  std::vector<Question> questions;
  std::deque<MessageChoice> answers;
  std::vector<FileDialogRequest> dialogs;
  std::deque<std::string> chosenFiles;
  std::string temporaryDirectory = "/tmp/";

 private:
  struct Item {
    TreeItem parent;
    std::string text;
  };
  ViewListener* listener_ = nullptr;
  TreeItem lastItem_ = 0;
  TreeItem selected_ = 0;
  std::map<TreeItem, Item> items_;
  std::map<TreeItem, std::vector<TreeItem>> children_;
  PageId page_ = PageId::General;
  std::map<ControlId, std::string> texts_;
  std::map<ControlId, std::string> captions_;
  std::map<ControlId, bool> checked_;
  std::map<ControlId, std::vector<std::string>> lists_;
  std::map<ControlId, int> selectedEntry_;
  std::map<ControlId, bool> enabled_;
  std::map<ControlId, bool> visible_;
};

}  // namespace tarnapplet
