#pragma once
// The three pages of the applet window: how each is filled from the settings model, which controls
// are enabled, and how a user's edit of a control is stored into the model. Pure functions over the
// abstract view, so the rules are the same for the Qt window and for a test's fake view.
#include <string>

#include "applet/model/tarnclientsettings.h"
#include "applet/view/viewinterface.h"

namespace tarnapplet {

inline constexpr char kServerNameCaption[] = "Server name";
inline constexpr char kBadServerNameCaption[] = "Server name  *BAD*";

// What the window may change: the registry policy (access test) and the edited file (file test).
struct Capabilities {
  bool mayWritePolicy = false;
  bool mayWriteFile = false;
};

// One row of the server page: its given check box, value control, browse button (or none) and key.
enum class RowKind { Text, Number, List, Check };
struct ServerRow {
  ControlId given;
  ControlId value;
  ControlId browse;  // == value when the row has no browse button
  TarnClientSettings::ServerKey key;
  RowKind kind;
};
// The rows in page order.
const ServerRow* ServerRows(int* count);
// The row whose given box, value control or browse button this is; null for other controls.
const ServerRow* FindServerRow(ControlId control);

// General page.
void FillGeneralPage(AppletView& view, const TarnClientSettings::GeneralSettings& general);
void EnableGeneralPage(AppletView& view, const Capabilities& caps);
// Stores the edit of a general page control; false when the control is not one of that page.
bool StoreGeneralEdit(const AppletView& view, ControlId control, TarnClientSettings::GeneralSettings& general);

// Policy page.
void FillPolicyPage(AppletView& view, const TarnClientSettings::Policy& policy);
void EnablePolicyPage(AppletView& view, const Capabilities& caps);
// Stores the edit of a policy check box; false when the control is not one of them.
bool StorePolicyEdit(const AppletView& view, ControlId control, TarnClientSettings::Policy& policy);

// Server page for the default settings (server null) or for one server of the model. Sets the
// bad-name caption for a name beginning with "_"; *badNameShown follows the caption. The focus is
// the caller's, after the enabling: a disabled name field cannot take it.
void FillServerPage(AppletView& view, const TarnClientSettings& model, const TarnClientSettings::Server* server,
                    bool* badNameShown);
// Shows one row: the server's own value when given, else the default server's (server null: default).
void FillServerRow(AppletView& view, const TarnClientSettings& model, const TarnClientSettings::Server* server,
                   const ServerRow& row);
void EnableServerPage(AppletView& view, const Capabilities& caps, bool namedServer);
// Stores the edit of a value control or given box into the shown settings (server null: the default
// server). Edits of disabled controls are ignored. False when the control is none of the rows'.
bool StoreServerEdit(AppletView& view, TarnClientSettings& model, TarnClientSettings::Server* server,
                     ControlId control);

// "%ld" as the pages show numbers, and the decimal reading of a field (as atol).
std::string FormatNumber(long value);
std::int32_t ParseNumber(const std::string& text);

}  // namespace tarnapplet
