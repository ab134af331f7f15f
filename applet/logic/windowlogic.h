#pragma once
// WindowLogic: the "TARN Client Properties" window behind the abstract view. It keeps the saved
// model (what is on disk) and the live model (what the pages edit), the two capability flags, the
// tree, and the pending server name; it answers the user's actions reported by the view.
//
// Failed saves are told to the user in a message box, and the live model then keeps the edits (the
// window stays open after "OK"), so nothing typed is lost to a disk that refused it.
//
// The view is owned by the caller and must outlive this object. One thread: the window's.
#include <string>
#include <vector>

#include "applet/logic/pagerules.h"
#include "applet/model/tarnclientsettings.h"
#include "applet/view/viewinterface.h"

namespace tarnapplet {

inline constexpr char kSwitchInformationText[] = "You are changing from one ini-file to another.\n\nDo you want to continue?";
inline constexpr char kSwitchWarningText[] =
    "You are changing from one ini-file to another!\n\nAll your current changes will be lost!  Do you want to do this?";
inline constexpr char kCopyGlobalText[] = "All your current settings will be lost!\n\nDo you want to proceed?";
inline constexpr char kTempServerName[] = "---TEMP NAME---";

class WindowLogic : public ViewListener {
 public:
  explicit WindowLogic(AppletView& view) : view_(view) {}
  ~WindowLogic() override;
  WindowLogic(const WindowLogic&) = delete;
  WindowLogic& operator=(const WindowLogic&) = delete;

  // Loads the models, fills the pages and the tree, and registers as the view's listener.
  void Start();
  // Start, then the modal window until it closes.
  void Run();

  void OnTextEdited(ControlId control) override;
  void OnCheckToggled(ControlId control) override;
  void OnListChosen(ControlId control) override;
  void OnButton(ControlId control) override;
  void OnTreeSelected(TreeItem item) override;

  const TarnClientSettings& Saved() const { return saved_; }
  const TarnClientSettings& Live() const { return live_; }
  const Capabilities& Caps() const { return caps_; }
  TreeItem RootItem() const { return root_; }
  TreeItem PolicyItem() const { return policyItem_; }
  TreeItem ServersItem() const { return serversItem_; }
  // The tree item of a server (exact name), 0 when none.
  TreeItem ServerItem(const std::string& name) const;

 private:
  struct ServerNode {
    TreeItem item;
    TarnClientSettings::Server* server;
  };
  // What was selected, kept across a reload by kind and server name.
  struct Selection {
    enum Kind { Root, Policy, Servers, Server } kind;
    std::string serverName;  // for Server
  };

  void LoadSaved();
  void ComputeCapabilities();
  void BuildTree(const Selection& selection);
  Selection CurrentSelection() const;
  void ShowItem(TreeItem item);
  void EnableShownPage();
  TarnClientSettings::Server* ServerOf(TreeItem item) const;

  void ChangeCheck();
  void ApplyPendingRename();
  void CheckSettingsFileSwitch();

  void AddServer();
  void DeleteServer();
  void CopyGlobal();
  void Import();
  void Browse(ControlId button);
  // Saves the live model; true when all of it was saved.
  bool Apply();
  // Replaces the live model by a copy of the saved one read back from disk.
  void Reload();
  void Refresh(const Selection& selection);
  void Report(const std::string& text);

  AppletView& view_;
  TarnClientSettings saved_{true};
  TarnClientSettings live_{true};
  Capabilities caps_;
  TreeItem root_ = 0;
  TreeItem policyItem_ = 0;
  TreeItem serversItem_ = 0;
  std::vector<ServerNode> serverItems_;
  TarnClientSettings::Server* shown_ = nullptr;  // server on the server page, null: default settings
  TreeItem shownItem_ = 0;
  std::string pendingName_;
  bool badNameShown_ = false;
  bool checking_ = false;
  std::string lastDirectory_ = ".";
};

}  // namespace tarnapplet
