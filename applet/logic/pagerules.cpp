// Fill, enabling and edit rules of the general, policy and server pages.
#include "applet/logic/pagerules.h"

#include <strings.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace tarnapplet {
namespace {

using Model = TarnClientSettings;
using Key = TarnClientSettings::ServerKey;

// Rows in page order. The browse column repeats the value control for rows without a browse
// button. FindServerRow searches all three columns and returns the first match, so a control id
// placed in two rows would always resolve to the earlier row.
constexpr ServerRow kRows[] = {
    {ControlId::AddressGiven, ControlId::Address, ControlId::Address, TRNCLINI::kAddress, RowKind::Text},
    {ControlId::PortGiven, ControlId::Port, ControlId::Port, TRNCLINI::kPort, RowKind::Number},
    {ControlId::FailoverGiven, ControlId::Failover, ControlId::Failover, TRNCLINI::kFailover, RowKind::List},
    {ControlId::CodePageGiven, ControlId::CodePage, ControlId::CodePage, TRNCLINI::kCodePage, RowKind::Number},
    {ControlId::AuthPluginGiven, ControlId::AuthPlugin, ControlId::AuthPluginBrowse, TRNCLINI::kAuthenticationPlugin,
     RowKind::Text},
    {ControlId::AuthParam1Given, ControlId::AuthParam1, ControlId::AuthParam1, TRNCLINI::kAuthenticationParameters1,
     RowKind::Text},
    {ControlId::AuthParam2Given, ControlId::AuthParam2, ControlId::AuthParam2, TRNCLINI::kAuthenticationParameters2,
     RowKind::Text},
    {ControlId::UserPluginGiven, ControlId::UserPlugin, ControlId::UserPluginBrowse, TRNCLINI::kUserPlugin,
     RowKind::Text},
    {ControlId::SslEnableGiven, ControlId::SslEnable, ControlId::SslEnable, TRNCLINI::kSslEnable, RowKind::Check},
    {ControlId::ClientCertGiven, ControlId::ClientCert, ControlId::ClientCertBrowse, TRNCLINI::kSslClientCertificate,
     RowKind::Text},
    {ControlId::ClientKeyGiven, ControlId::ClientKey, ControlId::ClientKeyBrowse, TRNCLINI::kSslClientKey,
     RowKind::Text},
    {ControlId::CaCertGiven, ControlId::CaCert, ControlId::CaCertBrowse, TRNCLINI::kSslCaCertificate, RowKind::Text},
    {ControlId::SslVerifyNameGiven, ControlId::SslVerifyName, ControlId::SslVerifyName, TRNCLINI::kSslVerifyName,
     RowKind::Check},
};

// These are all switched on or off together by mayWriteFile before the data limit pair is narrowed
// further.
constexpr ControlId kGeneralControls[] = {ControlId::ConnectTimeout, ControlId::ReceiveTimeout,
                                          ControlId::KeepChannel,    ControlId::LineTrace,
                                          ControlId::DisableLog,     ControlId::ApiTrace,
                                          ControlId::DataLimitInForce, ControlId::DataLimit};

// The failover list: an empty entry, then every server name but the shown server's own.
void FillFailoverList(AppletView& view, const Model& model, const Model::Server* server, const char* failover) {
  // Entry 0 is the empty entry. The selection stays 0 when no failover is set or when no other
  // server matches the failover name.
  std::vector<std::string> entries{""};
  int selected = 0;
  for (const Model::Server& other : model.servers) {
    // Compared by address. With server null (the default settings) nothing is skipped, so every
    // server name is listed.
    if (&other == server) continue;
    // The match ignores case. For example, failover "Prod" with servers "a" and "prod" gives
    // entries {"", "a", "prod"} and selects index 2. If two names match, the later one is
    // selected.
    if (failover[0] != '\0' && strcasecmp(other.name.c_str(), failover) == 0)
      selected = static_cast<int>(entries.size());
    entries.push_back(other.name);
  }
  // The entries are set first, so the index passed next refers to this list.
  view.SetListEntries(ControlId::Failover, entries);
  view.SelectListEntry(ControlId::Failover, selected);
}

}  // namespace

// The count comes from the array size, so it follows any row added to kRows.
const ServerRow* ServerRows(int* count) {
  *count = static_cast<int>(sizeof kRows / sizeof kRows[0]);
  return kRows;
}

const ServerRow* FindServerRow(ControlId control) {
  for (const ServerRow& row : kRows)
    if (row.given == control || row.value == control || row.browse == control) return &row;
  return nullptr;
}

// 24 bytes hold any 64-bit long, since the longest, "-9223372036854775808", is 20 characters plus
// the terminator.
std::string FormatNumber(long value) {
  char text[24];
  std::snprintf(text, sizeof text, "%ld", value);
  return text;
}

// strtol reads digits up to the first non-digit and gives 0 when there are none. For example,
// "12abc" reads 12 and "" or "abc" reads 0. A long outside the 32-bit range is clamped:
// "3000000000" stores 2147483647.
std::int32_t ParseNumber(const std::string& text) {
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

// Numbers are shown through FormatNumber, and any non-zero flag shows as checked.
void FillGeneralPage(AppletView& view, const Model::GeneralSettings& general) {
  view.SetText(ControlId::ConnectTimeout, FormatNumber(general.connectTimeout));
  view.SetText(ControlId::ReceiveTimeout, FormatNumber(general.receiveTimeout));
  view.SetChecked(ControlId::KeepChannel, general.keepChannel != 0);
  view.SetChecked(ControlId::LineTrace, general.lineTrace != 0);
  view.SetChecked(ControlId::DisableLog, general.disableLog != 0);
  view.SetChecked(ControlId::ApiTrace, general.apiTrace != 0);
  view.SetChecked(ControlId::DataLimitInForce, general.apiTraceDataLimitInForce != 0);
  view.SetText(ControlId::DataLimit, FormatNumber(general.apiTraceDataLimit));
}

// The check states are read from the view, not the model, so this must run after the page was
// filled or an edit was shown. For example, with the file writable, ApiTrace checked and
// DataLimitInForce unchecked, the in-force box is enabled and the limit field is disabled.
void EnableGeneralPage(AppletView& view, const Capabilities& caps) {
  for (ControlId control : kGeneralControls) view.SetEnabled(control, caps.mayWriteFile);
  const bool limitBox = caps.mayWriteFile && view.IsChecked(ControlId::ApiTrace);
  view.SetEnabled(ControlId::DataLimitInForce, limitBox);
  view.SetEnabled(ControlId::DataLimit, limitBox && view.IsChecked(ControlId::DataLimitInForce));
}

// Text is read through ParseNumber, so a field left as "abc" stores 0, and check boxes store 1 or
// 0. Returning false lets the caller pass the control on to the policy and server handlers.
bool StoreGeneralEdit(const AppletView& view, ControlId control, Model::GeneralSettings& general) {
  const auto flag = [&] { return view.IsChecked(control) ? 1 : 0; };
  switch (control) {
    case ControlId::ConnectTimeout: general.connectTimeout = ParseNumber(view.Text(control)); return true;
    case ControlId::ReceiveTimeout: general.receiveTimeout = ParseNumber(view.Text(control)); return true;
    case ControlId::DataLimit: general.apiTraceDataLimit = ParseNumber(view.Text(control)); return true;
    case ControlId::KeepChannel: general.keepChannel = flag(); return true;
    case ControlId::LineTrace: general.lineTrace = flag(); return true;
    case ControlId::DisableLog: general.disableLog = flag(); return true;
    case ControlId::ApiTrace: general.apiTrace = flag(); return true;
    case ControlId::DataLimitInForce: general.apiTraceDataLimitInForce = flag(); return true;
    default: return false;
  }
}

void FillPolicyPage(AppletView& view, const Model::Policy& policy) {
  view.SetChecked(ControlId::AllowPrivate, policy.allowPrivate);
  view.SetChecked(ControlId::AllowLocal, policy.allowLocal);
  view.SetChecked(ControlId::PrivateSettings, policy.privateChosen);
}

// The private-settings box depends only on AllowPrivate being checked, not on mayWritePolicy.
// CopyGlobal also needs PrivateSettings checked, and Import follows the file capability.
void EnablePolicyPage(AppletView& view, const Capabilities& caps) {
  view.SetEnabled(ControlId::AllowPrivate, caps.mayWritePolicy);
  view.SetEnabled(ControlId::AllowLocal, caps.mayWritePolicy);
  const bool allowPrivate = view.IsChecked(ControlId::AllowPrivate);
  view.SetEnabled(ControlId::PrivateSettings, allowPrivate);
  view.SetEnabled(ControlId::CopyGlobal, allowPrivate && view.IsChecked(ControlId::PrivateSettings));
  view.SetEnabled(ControlId::Import, caps.mayWriteFile);
}

// These are stored as bools, unlike the general page's 1/0 ints.
bool StorePolicyEdit(const AppletView& view, ControlId control, Model::Policy& policy) {
  switch (control) {
    case ControlId::AllowPrivate: policy.allowPrivate = view.IsChecked(control); return true;
    case ControlId::AllowLocal: policy.allowLocal = view.IsChecked(control); return true;
    case ControlId::PrivateSettings: policy.privateChosen = view.IsChecked(control); return true;
    default: return false;
  }
}

// A named server whose given box for this key is off shows the default server's value. For
// example, with given[kPort] false, the default server's port is shown. For the List row, the
// failover list is rebuilt with the shown text as its selection.
void FillServerRow(AppletView& view, const Model& model, const Model::Server* server, const ServerRow& row) {
  const bool own = server != nullptr && server->given[row.key];
  const Model::ServerSettings& shown = own ? server->settings : model.defaultServer;
  switch (row.kind) {
    case RowKind::Text: view.SetText(row.value, Model::Text(shown, row.key)); break;
    case RowKind::Number: view.SetText(row.value, FormatNumber(Model::Number(shown, row.key))); break;
    case RowKind::Check: view.SetChecked(row.value, Model::Number(shown, row.key) != 0); break;
    case RowKind::List: FillFailoverList(view, model, server, Model::Text(shown, row.key)); break;
  }
}

// The bad-name caption is reset before anything else, so it carries over only when the new
// server's name again starts with '_'.
void FillServerPage(AppletView& view, const Model& model, const Model::Server* server, bool* badNameShown) {
  if (*badNameShown) {
    view.SetCaption(ControlId::ServerNameFrame, kServerNameCaption);
    *badNameShown = false;
  }
  const bool named = server != nullptr;
  view.SetVisible(ControlId::ServerNameFrame, named);
  view.SetVisible(ControlId::ServerName, named);
  view.SetVisible(ControlId::DefaultSettingsCaption, !named);
  if (named) {
    view.SetText(ControlId::ServerName, server->name);
    if (server->name.starts_with('_')) {
      view.SetCaption(ControlId::ServerNameFrame, kBadServerNameCaption);
      *badNameShown = true;
    }
  }
  // Given boxes are hidden for the default settings. For a named server they show the server's own
  // flags before the row's value is filled.
  for (const ServerRow& row : kRows) {
    view.SetVisible(row.given, named);
    if (named) view.SetChecked(row.given, server->given[row.key]);
    FillServerRow(view, model, server, row);
  }
}

// The given boxes are read from the view. For the default settings every value control is enabled
// when the file is writable. For a named server, a value control is enabled only while its given
// box is checked. A browse button is enabled together with its value control.
void EnableServerPage(AppletView& view, const Capabilities& caps, bool namedServer) {
  view.SetEnabled(ControlId::Add, caps.mayWriteFile);
  view.SetEnabled(ControlId::Delete, caps.mayWriteFile && namedServer);
  view.SetEnabled(ControlId::ServerName, caps.mayWriteFile && namedServer);
  for (const ServerRow& row : kRows) {
    view.SetEnabled(row.given, caps.mayWriteFile && namedServer);
    const bool value = caps.mayWriteFile && (!namedServer || view.IsChecked(row.given));
    view.SetEnabled(row.value, value);
    if (row.browse != row.value) view.SetEnabled(row.browse, value);
  }
}

// A browse button of a browse row returns false, so it is never stored as an edit. A disabled
// control returns true without storing anything.
bool StoreServerEdit(AppletView& view, Model& model, Model::Server* server, ControlId control) {
  const ServerRow* row = FindServerRow(control);
  if (row == nullptr || (control == row->browse && row->browse != row->value)) return false;
  if (!view.IsEnabled(control)) return true;
  // Toggling a given box refills the row so it switches between the server's own value and the
  // default's. For the default settings (server null) the toggle is ignored.
  if (control == row->given) {
    if (server == nullptr) return true;
    server->given[row->key] = view.IsChecked(control);
    FillServerRow(view, model, server, *row);
    return true;
  }
  Model::ServerSettings& settings = server != nullptr ? server->settings : model.defaultServer;
  switch (row->kind) {
    case RowKind::Text:
    // A list choice is stored as the control's text, the same way as a typed text field.
    case RowKind::List: Model::SetValue(settings, row->key, view.Text(control).c_str()); break;
    case RowKind::Number: Model::SetNumber(settings, row->key, ParseNumber(view.Text(control))); break;
    case RowKind::Check: Model::SetNumber(settings, row->key, view.IsChecked(control) ? 1 : 0); break;
  }
  return true;
}

}  // namespace tarnapplet
