#pragma once
// The settings applet's window as the window logic sees it: a modal window with a tree, three
// switchable pages and the buttons "OK", "Cancel" and "Apply", message boxes and file-open dialogs.
// Plain C++, so that the logic runs against a fake view in tests and against the Qt window for users.
//
// Notifications: the view reports only what the user does (typing, clicking, choosing, selecting a
// tree item, closing the window). Nothing the logic does through this interface is reported back, so
// the logic's own fills and enabling never look like user edits.
#include <string>
#include <vector>

namespace tarnapplet {

// The three pages of the page area; exactly one is shown at a time.
enum class PageId { General, Policy, Server };

// Every control the logic reads, writes, enables or shows. Static texts that never change are not here.
enum class ControlId {
  // General page.
  LineTrafficGroup,
  ConnectTimeout,   // number field, "Connection timeout" ... "seconds"
  ReceiveTimeout,   // number field, "Receive timeout" ... "seconds"
  KeepChannel,      // check box "Keep channel"
  LineTrace,        // check box "Line trace"
  MiscellaneousGroup,
  DisableLog,       // check box "Disable log file  (will use stderr instead)"
  ApiTrace,         // check box "API Trace"
  DataLimitInForce, // check box "Data limit:"
  DataLimit,        // number field

  // Policy page.
  AdministratorGroup,
  AllowPrivate,     // check box "Allow private user settings"
  AllowLocal,       // check box "Allow local settings  (not recommended)"
  UserGroup,
  PrivateSettings,  // check box "Private settings"
  CopyGlobal,       // button "Copy global settings"
  ImportGroup,
  Import,           // button "Import settings from an external file"
  ImportNote,       // text about importing old files

  // Server page: the head.
  Add,              // button "Add"
  Delete,           // button "Delete"
  ServerNameFrame,  // frame "Server name" (or "Server name  *BAD*") around the name field
  ServerName,       // text field
  DefaultSettingsCaption,  // caption "DEFAULT SETTINGS"
  ServerGroup,
  PluginsGroup,
  SslGroup,         // group "SSL (Encryption)"

  // Server page rows: the given check box of a named server, then the value control.
  AddressGiven, Address,
  PortGiven, Port,
  FailoverGiven, Failover,  // drop-down list
  CodePageGiven, CodePage,
  AuthPluginGiven, AuthPlugin, AuthPluginBrowse,
  AuthParam1Given, AuthParam1,
  AuthParam2Given, AuthParam2,
  UserPluginGiven, UserPlugin, UserPluginBrowse,
  SslEnableGiven, SslEnable,  // check box "Enabled"
  ClientCertGiven, ClientCert, ClientCertBrowse,
  ClientKeyGiven, ClientKey, ClientKeyBrowse,
  CaCertGiven, CaCert, CaCertBrowse,
  SslVerifyNameGiven, SslVerifyName,  // check box "Verify server name"

  // Main window buttons.
  Ok,
  Cancel,
  Apply,
};

// A tree item; 0 is no item (and, as a parent, the top level of the tree).
using TreeItem = int;

enum class MessageKind { Information, Warning };
enum class MessageChoice { Ok, Cancel };

// A file-open dialog. The filter is written as descriptions and patterns separated by "|" and ended
// by "||" ("Key file (*.key)|*.key|All Files (*.*)|*.*||"); several patterns are separated by ";".
struct FileDialogRequest {
  std::string title;
  std::string filter;
  std::string defaultExtension;  // without the "."
  std::string startDirectory;
};

// The dialogs of the applet: the four browse buttons of the server page and the import command.
struct FileDialogText {
  const char* title;
  const char* filter;
  const char* defaultExtension;
};
inline constexpr FileDialogText kAuthPluginDialog{"Select an Authentication plugin",
                                                  "Authentication plugin (*.dll)|*.dll|All Files (*.*)|*.*||", "dll"};
inline constexpr FileDialogText kUserPluginDialog{"Select an User plugin",
                                                  "User plugin (*.dll)|*.dll|All Files (*.*)|*.*||", "dll"};
inline constexpr FileDialogText kClientCertDialog{
    "Select a Client Certificate", "Certificate (*.pem;*.cer)|*.pem;*.cer|All Files (*.*)|*.*||", "pem"};
inline constexpr FileDialogText kClientKeyDialog{"Select a Client Key file",
                                                 "Key file (*.key)|*.key|All Files (*.*)|*.*||", "key"};
inline constexpr FileDialogText kCaCertDialog{"Select a CA Certificate",
                                              "Certificate (*.crt;*.pem)|*.crt;*.pem|All Files (*.*)|*.*||", "crt"};
inline constexpr FileDialogText kImportDialog{
    "Select a CNF or INI file", "Old configuration file (*.cnf)|*.cnf|New configuration file (*.ini)|*.ini||", "cnf"};

// The dialog a browse button opens, or null for any other control.
inline const FileDialogText* BrowseDialogFor(ControlId browseButton) {
  switch (browseButton) {
    case ControlId::AuthPluginBrowse: return &kAuthPluginDialog;
    case ControlId::UserPluginBrowse: return &kUserPluginDialog;
    case ControlId::ClientCertBrowse: return &kClientCertDialog;
    case ControlId::ClientKeyBrowse: return &kClientKeyDialog;
    case ControlId::CaCertBrowse: return &kCaCertDialog;
    default: return nullptr;
  }
}

// What the user did. Every call comes on the thread that runs the window, from inside RunModal().
class ViewListener {
 public:
  virtual ~ViewListener() = default;
  // Typed into a text or number field (including the server name field).
  virtual void OnTextEdited(ControlId control) = 0;
  // Checked or unchecked a check box.
  virtual void OnCheckToggled(ControlId control) = 0;
  // Chose an entry of a drop-down list.
  virtual void OnListChosen(ControlId control) = 0;
  // Pressed a button: Add, Delete, CopyGlobal, Import, a browse button, Ok, Cancel, Apply. Closing the
  // window (title bar, Escape) is reported as Cancel; the window stays open until the logic calls Close().
  virtual void OnButton(ControlId control) = 0;
  // Selected a tree item.
  virtual void OnTreeSelected(TreeItem item) = 0;
};

class AppletView {
 public:
  virtual ~AppletView() = default;

  // The listener stays owned by the caller and must outlive the view's use of it (null: none).
  virtual void SetListener(ViewListener* listener) = 0;
  // Shows the window modally and returns when it is closed.
  virtual void RunModal() = 0;
  virtual void Close() = 0;

  // Tree. Insert appends under the parent (0: top level) and returns the new item, or 0 when the
  // parent is unknown. Delete removes the item with its children. Sort orders the parent's children
  // by text without regard to case.
  virtual TreeItem InsertTreeItem(TreeItem parent, const std::string& text) = 0;
  virtual void RenameTreeItem(TreeItem item, const std::string& text) = 0;
  virtual void DeleteTreeItem(TreeItem item) = 0;
  virtual void DeleteAllTreeItems() = 0;
  virtual void SelectTreeItem(TreeItem item) = 0;
  virtual void ExpandTreeItem(TreeItem item) = 0;
  virtual void SortTreeChildren(TreeItem parent) = 0;
  virtual TreeItem SelectedTreeItem() const = 0;
  virtual std::string TreeItemText(TreeItem item) const = 0;
  virtual std::vector<TreeItem> TreeChildren(TreeItem parent) const = 0;

  // Pages.
  virtual void ShowPage(PageId page) = 0;
  virtual PageId ShownPage() const = 0;

  // Controls. Text is the contents of a text or number field, or the chosen entry of a drop-down
  // list; Caption is the visible caption of a frame, check box, button or text. Both in UTF-8.
  virtual void SetText(ControlId control, const std::string& text) = 0;
  virtual std::string Text(ControlId control) const = 0;
  virtual void SetCaption(ControlId control, const std::string& caption) = 0;
  virtual std::string Caption(ControlId control) const = 0;
  virtual void SetChecked(ControlId control, bool checked) = 0;
  virtual bool IsChecked(ControlId control) const = 0;
  // Drop-down lists: replace the entries; select one by index (-1: none); the selected index or -1.
  virtual void SetListEntries(ControlId control, const std::vector<std::string>& entries) = 0;
  virtual void SelectListEntry(ControlId control, int index) = 0;
  virtual int SelectedListEntry(ControlId control) const = 0;
  virtual void SetEnabled(ControlId control, bool enabled) = 0;
  virtual bool IsEnabled(ControlId control) const = 0;
  virtual void SetVisible(ControlId control, bool visible) = 0;
  virtual bool IsVisible(ControlId control) const = 0;
  // Puts the keyboard focus into a field, with its whole text selected when asked.
  virtual void FocusControl(ControlId control, bool selectAll) = 0;

  // A modal message box with OK and Cancel.
  virtual MessageChoice AskOkCancel(MessageKind kind, const std::string& caption, const std::string& text) = 0;
  // A modal file-open dialog; true and the chosen file's full path, or false when nothing was chosen.
  virtual bool ChooseFileToOpen(const FileDialogRequest& request, std::string* chosenPath) = 0;
  // The user's temporary directory, ending with "/".
  virtual std::string TemporaryDirectory() const = 0;
};

}  // namespace tarnapplet
