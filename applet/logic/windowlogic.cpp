// The applet window's logic: models, tree, change check, commands.
#include "applet/logic/windowlogic.h"

#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "convert/convert.h"

namespace tarnapplet {
namespace {

using Model = TarnClientSettings;

// For example, "/a/b.ini" gives "/a", "/b.ini" gives "/" and "b.ini" gives ".".
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Private settings are in force only when both boxes are set. Comparing this flag between the live
// and saved policy detects a switch of the settings file.
bool SwitchFlag(const Model::Policy& policy) { return policy.allowPrivate && policy.privateChosen; }

}  // namespace

// Detaches from the view so a late event cannot reach a destroyed listener.
WindowLogic::~WindowLogic() { view_.SetListener(nullptr); }

// The order matters. Capabilities read the saved policy's edited file, the listener is attached
// before the tree is built, and the final change check sets the initial Apply state.
void WindowLogic::Start() {
  LoadSaved();
  live_.Copy(saved_);
  ComputeCapabilities();
  view_.SetListener(this);
  BuildTree({Selection::Root, ""});
  ChangeCheck();
}

void WindowLogic::Run() {
  Start();
  view_.RunModal();
  view_.SetListener(nullptr);
}

void WindowLogic::LoadSaved() {
  // The saved model never considers the local file of the current directory.
  saved_.Create(true);
}

// This depends on saved_, so it is recomputed after every reload of the saved model.
void WindowLogic::ComputeCapabilities() {
  caps_.mayWritePolicy = TarnClientSettings::AccessTest();
  caps_.mayWriteFile = TarnClientSettings::FileTest(saved_.policy.editedFile.c_str());
}

// Returns 0, the same value used for "no item", when no server has that name.
TreeItem WindowLogic::ServerItem(const std::string& name) const {
  for (const ServerNode& node : serverItems_)
    if (node.server->name == name) return node.item;
  return 0;
}

TarnClientSettings::Server* WindowLogic::ServerOf(TreeItem item) const {
  for (const ServerNode& node : serverItems_)
    if (node.item == item) return node.server;
  return nullptr;
}

// The selection is kept as a kind plus a name rather than an item, so a rebuilt tree can find the
// same server again after reload, import or rename.
WindowLogic::Selection WindowLogic::CurrentSelection() const {
  switch (view_.ShownPage()) {
    case PageId::Policy: return {Selection::Policy, ""};
    case PageId::Server:
      return shown_ != nullptr ? Selection{Selection::Server, shown_->name} : Selection{Selection::Servers, ""};
    default: return {Selection::Root, ""};
  }
}

// serverItems_ holds pointers into live_.servers, so the tree is rebuilt whenever live_ is copied
// over.
void WindowLogic::BuildTree(const Selection& selection) {
  view_.DeleteAllTreeItems();
  serverItems_.clear();
  shown_ = nullptr;
  shownItem_ = 0;
  root_ = view_.InsertTreeItem(0, "TARN Client");
  policyItem_ = view_.InsertTreeItem(root_, "Policy & Import");
  serversItem_ = view_.InsertTreeItem(root_, "Servers");
  for (Model::Server& server : live_.servers)
    serverItems_.push_back({view_.InsertTreeItem(serversItem_, server.name), &server});
  view_.SortTreeChildren(serversItem_);
  view_.ExpandTreeItem(root_);
  view_.ExpandTreeItem(serversItem_);
  TreeItem select = selection.kind == Selection::Policy    ? policyItem_
                    : selection.kind == Selection::Servers ? serversItem_
                                                           : root_;
  // If the named server no longer exists after a reload or import, the Servers item is selected
  // instead.
  if (selection.kind == Selection::Server) {
    const Model::Server* server = live_.FindServer(selection.serverName.c_str());
    select = server != nullptr ? ServerItem(server->name) : serversItem_;
  }
  view_.SelectTreeItem(select);
  ShowItem(select);
}

// pendingName_ is reset to the shown name, so ApplyPendingRename sees nothing pending until the
// name field is edited.
void WindowLogic::ShowItem(TreeItem item) {
  Model::Server* server = ServerOf(item);
  shown_ = nullptr;
  shownItem_ = 0;
  if (item == policyItem_) {
    view_.ShowPage(PageId::Policy);
    FillPolicyPage(view_, live_.policy);
  } else if (item == serversItem_ || server != nullptr) {
    shown_ = server;
    if (server != nullptr) shownItem_ = item;
    pendingName_ = server != nullptr ? server->name : std::string();
    view_.ShowPage(PageId::Server);
    FillServerPage(view_, live_, shown_, &badNameShown_);
  } else {
    view_.ShowPage(PageId::General);
    FillGeneralPage(view_, live_.general);
  }
  EnableShownPage();
  // After the enabling, which may only now have enabled the field (coming from the default
  // settings, after Add): typing then replaces the bad name.
  if (shown_ != nullptr && badNameShown_) view_.FocusControl(ControlId::ServerName, true);
}

void WindowLogic::EnableShownPage() {
  switch (view_.ShownPage()) {
    case PageId::General: EnableGeneralPage(view_, caps_); break;
    case PageId::Policy: EnablePolicyPage(view_, caps_); break;
    case PageId::Server: EnableServerPage(view_, caps_, shown_ != nullptr); break;
  }
}

// checking_ stops nested checks while a switch dialog is open or the tree is rebuilt. A pending
// rename is applied first so the comparison that enables Apply includes the new name.
void WindowLogic::ChangeCheck() {
  if (checking_) return;
  checking_ = true;
  ApplyPendingRename();
  CheckSettingsFileSwitch();
  view_.SetEnabled(ControlId::Apply, !live_.Equal(saved_));
  checking_ = false;
}

// For example, an empty pending name becomes UniqueName("_"). A name that is invalid or already
// taken becomes UniqueName of itself. A free valid name is kept. All of these cases except a free
// name not starting with '_' show the bad-name caption. Failover references to the old name follow
// the rename.
void WindowLogic::ApplyPendingRename() {
  if (shown_ == nullptr || view_.ShownPage() != PageId::Server || pendingName_ == shown_->name) return;
  const std::string oldName = shown_->name;
  // The entry must not meet itself in the checks below.
  shown_->name = kTempServerName;
  std::string newName;
  bool bad = true;
  if (pendingName_.empty()) {
    newName = live_.UniqueName("_");
  } else if (!Model::IsValidName(pendingName_.c_str()) || live_.FindServer(pendingName_.c_str()) != nullptr) {
    newName = live_.UniqueName(pendingName_.c_str());
  } else {
    newName = pendingName_;
    bad = newName.starts_with('_');
  }
  if (bad && !badNameShown_) {
    view_.SetCaption(ControlId::ServerNameFrame, kBadServerNameCaption);
    badNameShown_ = true;
  }
  shown_->name = newName;
  live_.RenameReferences(oldName.c_str(), newName.c_str());
  view_.RenameTreeItem(shownItem_, newName);
  view_.SortTreeChildren(serversItem_);
}

// This runs only when the switch flag differs from the saved one. A warning replaces the
// information text when settings edits exist, because confirming reloads live_ from disk and those
// edits are dropped.
void WindowLogic::CheckSettingsFileSwitch() {
  if (SwitchFlag(live_.policy) == SwitchFlag(saved_.policy)) return;
  const bool noEdits = live_.EqualSettings(saved_);
  const MessageChoice choice =
      noEdits ? view_.AskOkCancel(MessageKind::Information, "Information", kSwitchInformationText)
              : view_.AskOkCancel(MessageKind::Warning, "Warning", kSwitchWarningText);
  if (choice == MessageChoice::Ok) {
    const Selection selection = CurrentSelection();
    // As in Apply, what reads back decides: a switch that did not reach the registry is reported
    // whichever hive refused it, and the window shows the file still in use.
    const bool wanted = SwitchFlag(live_.policy);
    live_.WritePolicy();
    Reload();
    if (SwitchFlag(saved_.policy) != wanted) Report("The policy could not be written to the registry.");
    ComputeCapabilities();
    Refresh(selection);
    return;
  }
  // Only the two boxes of the switch go back; other policy edits of this session stay.
  live_.policy.allowPrivate = saved_.policy.allowPrivate;
  live_.policy.privateChosen = saved_.policy.privateChosen;
  if (view_.ShownPage() == PageId::Policy) {
    FillPolicyPage(view_, live_.policy);
    EnablePolicyPage(view_, caps_);
  }
}

// Replaces every live edit with what reads back from disk.
void WindowLogic::Reload() {
  LoadSaved();
  live_.Copy(saved_);
}

void WindowLogic::Refresh(const Selection& selection) { BuildTree(selection); }

// The returned choice is ignored, so the dialog only informs.
void WindowLogic::Report(const std::string& text) { view_.AskOkCancel(MessageKind::Warning, "Warning", text); }

// A name edit is only held in pendingName_ and applied by ChangeCheck. Other text goes to the
// general page first, then to the server rows.
void WindowLogic::OnTextEdited(ControlId control) {
  if (control == ControlId::ServerName) {
    pendingName_ = view_.Text(control);
    if (badNameShown_) {
      view_.SetCaption(ControlId::ServerNameFrame, kServerNameCaption);
      badNameShown_ = false;
    }
  } else if (!StoreGeneralEdit(view_, control, live_.general)) {
    StoreServerEdit(view_, live_, shown_, control);
  }
  EnableShownPage();
  ChangeCheck();
}

// Tried on the general page, then the policy page, then the server rows. Each store returns false
// for controls it does not own.
void WindowLogic::OnCheckToggled(ControlId control) {
  if (!StoreGeneralEdit(view_, control, live_.general) && !StorePolicyEdit(view_, control, live_.policy))
    StoreServerEdit(view_, live_, shown_, control);
  EnableShownPage();
  ChangeCheck();
}

void WindowLogic::OnListChosen(ControlId control) {
  StoreServerEdit(view_, live_, shown_, control);
  EnableShownPage();
  ChangeCheck();
}

void WindowLogic::OnTreeSelected(TreeItem item) { ShowItem(item); }

// Any other button is passed to Browse, which ignores controls that have no browse dialog or row.
void WindowLogic::OnButton(ControlId control) {
  switch (control) {
    case ControlId::Add: AddServer(); break;
    case ControlId::Delete: DeleteServer(); break;
    case ControlId::CopyGlobal: CopyGlobal(); break;
    case ControlId::Import: Import(); break;
    case ControlId::Apply: Apply(); break;
    case ControlId::Ok:
      if (Apply()) view_.Close();
      break;
    case ControlId::Cancel: view_.Close(); break;
    default: Browse(control); break;
  }
}

// The name "_NEW_" starts with '_', so ShowItem sets the bad-name caption and focuses the name
// field. Address and port are marked given so they can be edited at once.
void WindowLogic::AddServer() {
  if (!caps_.mayWriteFile) return;
  Model::Server* server = live_.AddServer("_NEW_");
  if (server == nullptr) return;
  server->given[TRNCLINI::kAddress] = true;
  server->given[TRNCLINI::kPort] = true;
  const TreeItem item = view_.InsertTreeItem(serversItem_, server->name);
  serverItems_.push_back({item, server});
  view_.SelectTreeItem(item);
  ShowItem(item);
  view_.SortTreeChildren(serversItem_);
  ChangeCheck();
}

// The next sibling in the view's current order is chosen, else the previous one, else the Servers
// item. The tree item is deleted only after that item has been selected and shown.
void WindowLogic::DeleteServer() {
  if (!caps_.mayWriteFile || shown_ == nullptr) return;
  const std::vector<TreeItem> items = view_.TreeChildren(serversItem_);
  const auto at = std::find(items.begin(), items.end(), shownItem_);
  TreeItem next = serversItem_;
  if (at != items.end() && at + 1 != items.end()) next = *(at + 1);
  else if (at != items.end() && at != items.begin()) next = *(at - 1);
  const TreeItem gone = shownItem_;
  const Model::Server* server = shown_;
  std::erase_if(serverItems_, [&](const ServerNode& node) { return node.item == gone; });
  live_.servers.remove_if([&](const Model::Server& entry) { return &entry == server; });
  shown_ = nullptr;
  shownItem_ = 0;
  view_.SelectTreeItem(next);
  ShowItem(next);
  view_.DeleteTreeItem(gone);
  ChangeCheck();
}

// The global settings replace the live ones, but the live policy is kept. Nothing reaches the disk
// until Apply.
void WindowLogic::CopyGlobal() {
  if (view_.AskOkCancel(MessageKind::Warning, "Warning", kCopyGlobalText) != MessageChoice::Ok) return;
  Model global(true);
  global.Load(true);
  global.policy = live_.policy;
  const Selection selection = CurrentSelection();
  live_.Copy(global);
  Refresh(selection);
  ChangeCheck();
}

// A file without an extension is ignored silently. Any extension other than .cnf is loaded
// directly. On failure, live_ is left unchanged.
void WindowLogic::Import() {
  FileDialogRequest request{kImportDialog.title, kImportDialog.filter, kImportDialog.defaultExtension,
                            lastDirectory_};
  std::string path;
  if (!view_.ChooseFileToOpen(request, &path) || path.empty()) return;
  lastDirectory_ = DirectoryOf(path);
  const std::string name = path.substr(path.rfind('/') + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return;

  Model imported(true);
  imported.Copy(live_);
  int read = 0;
  if (strcasecmp(name.c_str() + dot, ".cnf") != 0) {
    read = imported.Load(false, path.c_str());
  } else {
    // A private folder under the temporary directory, so that no one else's tarncl.ini is read or
    // deleted.
    std::string folder = view_.TemporaryDirectory() + "tarnimport-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) {
      Report("No temporary folder could be created for the import.");
      return;
    }
    const std::string cnfDirectory = DirectoryOf(path);
    // The converter is given the .cnf file's directory, not the file itself, plus the output
    // folder. It writes tarncl.ini there.
    const char* const argv[] = {"InitiatedMain()", cnfDirectory.c_str(), folder.c_str()};
    const std::string ini = folder + "/tarncl.ini";
    if (ConvertCnfToIni(3, argv) == 0) read = imported.Load(false, ini.c_str());
    // The temporary file and folder are removed whether the conversion succeeded or failed.
    std::remove(ini.c_str());
    rmdir(folder.c_str());
  }
  if (!read) {
    Report("The file could not be read:\n" + path);
    return;
  }
  const Selection selection = CurrentSelection();
  live_.Copy(imported);
  Refresh(selection);
  ChangeCheck();
}

// Nothing happens unless the value control is enabled. The chosen path goes through OnTextEdited,
// so it is stored exactly like typed text.
void WindowLogic::Browse(ControlId button) {
  const FileDialogText* dialog = BrowseDialogFor(button);
  const ServerRow* row = FindServerRow(button);
  if (dialog == nullptr || row == nullptr || !view_.IsEnabled(row->value)) return;
  FileDialogRequest request{dialog->title, dialog->filter, dialog->defaultExtension, lastDirectory_};
  std::string path;
  if (!view_.ChooseFileToOpen(request, &path) || path.empty()) return;
  lastDirectory_ = DirectoryOf(path);
  view_.SetText(row->value, path);
  OnTextEdited(row->value);
}

// What reached the disk is what reads back. A file that could not be written, or a policy that
// does not read back as it was meant, is reported and stays in the live model, and false tells OK
// to keep the window open: nothing the user entered is lost, and nothing unsaved looks saved.
bool WindowLogic::Apply() {
  // The path is taken before saving so the report names the file that was attempted.
  const std::string file = live_.policy.editedFile;
  const bool fileWritten = live_.Save() == 1;
  LoadSaved();
  // The policy is judged by what reads back into saved_. On any failure live_ keeps the user's
  // edits and ChangeCheck leaves Apply enabled.
  const bool policySaved = saved_.policy == live_.policy;
  if (!fileWritten) Report("The settings could not be written to\n" + file);
  else if (!policySaved) Report("The policy could not be written to the registry.");
  const bool allSaved = fileWritten && policySaved;
  const Selection selection = CurrentSelection();
  if (allSaved) live_.Copy(saved_);
  ComputeCapabilities();
  Refresh(selection);
  ChangeCheck();
  return allSaved;
}

}  // namespace tarnapplet
