/*
 * Reads the registry policy, picks the settings file from it, fills the model from that file and
 * writes both back. Create resets the model and calls Load, which runs ReadPolicy and ChooseFile,
 * then streams every file entry through TakeEntry, which routes it by section into general,
 * defaultServer or a server from FindOrAppend. Save writes the policy, reruns ChooseFile and
 * writes the file noted in policy.editedFile beforehand: GENERAL, the default SERVER section, then
 * one section per server. The server-name helpers and the two capability tests use no file.
 */
#include "applet/model/tarnclientsettings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "base/platform/registry.h"
#include "base/strz.h"
#include "config/inifile.h"

namespace {

using ServerKey = TRNCLINI::ServerKey;
using ServerSettings = TRNCLINI::ServerRecord;

// KeyName indexes this table by ServerKey, so the names must stay in the enum's order; they are
// the key names as they appear in the file.
constexpr const char* kKeyNames[TRNCLINI::kServerKeyCount] = {
    "Protocol",       "Address",    "Failover",          "Authentication Plugin", "Authentication Parameters 1",
    "Authentication Parameters 2", "User Plugin", "SSL Client Certificate", "SSL Client Key",
    "SSL CA Certificate", "Port", "Code Page", "SSL Enable", "SSL Verify Name"};

// The order in which a server section is written. "Protocol" is left to the library's default.
constexpr ServerKey kWriteOrder[] = {
    TRNCLINI::kAddress,         TRNCLINI::kPort,           TRNCLINI::kFailover,
    TRNCLINI::kAuthenticationPlugin, TRNCLINI::kAuthenticationParameters1, TRNCLINI::kAuthenticationParameters2,
    TRNCLINI::kUserPlugin,      TRNCLINI::kSslEnable,      TRNCLINI::kSslClientCertificate,
    TRNCLINI::kSslClientKey,    TRNCLINI::kSslCaCertificate, TRNCLINI::kSslVerifyName,
    TRNCLINI::kCodePage};

// Value names under the policy key: the two allow flags live in the machine hive, the private flag
// in the user hive, and "Settings file" in both.
constexpr const char kMachineAllowLocal[] = "Allow local settings";
constexpr const char kMachineAllowPrivate[] = "Allow private settings";
constexpr const char kSettingsFile[] = "Settings file";
constexpr const char kUserPrivate[] = "Private settings";
constexpr const char kAccessTestValue[] = "Access Test";
constexpr const char kFileFolder[] = "Zentu/TARN Client/";

// A missing value, a failed read and zero all read as false, so an absent policy value denies.
bool QueryFlag(const RegKey& key, const char* name) {
  std::uint32_t value = 0;
  return key.QueryDword(name, &value) == RegStatus::kSuccess && value != 0;
}

// A string value that fits the policy's buffer; anything else counts as missing.
std::string QueryPath(const RegKey& key, const char* name) {
  char buffer[TRNCLINI::kRegistryBufferSize];
  std::uint32_t size = sizeof buffer;
  RegType type = RegType::kNone;
  if (key.Query(name, &type, buffer, &size) != RegStatus::kSuccess || type != RegType::kString) return {};
  return buffer;
}

// "<shell folder>/Zentu/TARN Client/tarncl.ini"; empty when the folder cannot be had, so that no
// relative path is ever taken for a settings file.
std::string DefaultPath(const char* shellFolder) {
  char folder[TRNCLINI::kRegistryBufferSize];
  std::uint32_t size = sizeof folder;
  if (RegShellFolder(shellFolder, folder, &size) != RegStatus::kSuccess || folder[0] == '\0') return {};
  std::string path = folder;
  // The empty-folder check above guarantees back() has a character; "/home/u/.config" becomes
  // "/home/u/.config/Zentu/TARN Client/" plus the local file name.
  if (path.back() != '/') path += '/';
  return path + kFileFolder + TRNCLINI::kLocalFileName;
}

// Returns 1/0 rather than bool so callers can join results with "&", which keeps every write
// running after one fails.
int WriteFlag(RegKey& key, const char* name, bool value) {
  return key.SetDword(name, value ? 1 : 0) == RegStatus::kSuccess ? 1 : 0;
}

int WriteString(RegKey& key, const char* name, const std::string& value) {
  return key.SetString(name, value.c_str()) == RegStatus::kSuccess ? 1 : 0;
}

// The folder two levels above the file, then the file's own folder, and nothing higher: a path
// whose upper folders are missing (mistyped, or on a disk not mounted) is not built.
void CreateParentFolders(const char* path) {
  // For "/a/b/c/f.ini" the parent is "/a/b/c" and the grandparent "/a/b"; create_directory makes
  // one level only, so when "/a" is missing both calls fail silently and the later open reports
  // it. The inequality test stops at a root, whose parent_path is itself.
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (parent.empty()) return;
  std::error_code ignored;
  const std::filesystem::path grandparent = parent.parent_path();
  if (!grandparent.empty() && grandparent != parent) std::filesystem::create_directory(grandparent, ignored);
  std::filesystem::create_directory(parent, ignored);
}

// A probe: the descriptor is closed at once and only success is reported.
bool CanOpenForReading(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// A shorter text stops at its terminating NUL, which differs from any prefix character; "Server X"
// starts with "SERVER ".
bool StartsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++text, ++prefix)
    if (std::toupper(static_cast<unsigned char>(*text)) != std::toupper(static_cast<unsigned char>(*prefix)))
      return false;
  return true;
}

// Bytes at or above 0x80 are refused before isalnum, so names stay ASCII whatever the locale.
bool IsNameCharacter(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u < 0x80 && std::isalnum(u)) || c == '_' || c == '.';
}

char Yes(bool flag) { return flag ? 'Y' : 'N'; }

// Writes one server section: the default settings whole, a server only its given keys.
int WriteServer(INIFILE& ini, const char* name, const ServerSettings& settings,
                const TarnClientSettings::GivenFlags* given) {
  // Failures are collected with "&=", so one failed write yields 0 while the rest of the section
  // is still written.
  int ok = 1;
  if (given == nullptr) {
    ok &= ini.WriteSectionComment(
        "SERVER", "If a value is not specified for a specific server, these settings will be used as default values");
  } else {
    const std::string section = std::string("SERVER ") + name;
    // A server named TARNSRV in any case gets a section comment; other servers get a bare header.
    ok &= STRZ::CompareNoCase(name, "TARNSRV") == 0
              ? ini.WriteSectionComment(section.c_str(), "If \"consrv\" isn't used, this server will be used")
              : ini.WriteSection(section.c_str());
  }
  bool anyKey = false;
  for (const ServerKey key : kWriteOrder) {
    // With given null (the default settings) all thirteen keys are written; a server writes only
    // the keys flagged as given.
    if (given != nullptr && !(*given)[key]) continue;
    anyKey = true;
    const char* keyName = TarnClientSettings::KeyName(key);
    if (TarnClientSettings::IsTextKey(key))
      ok &= ini.WriteText(keyName, TarnClientSettings::Text(settings, key));
    else if (TarnClientSettings::IsFlagKey(key))
      ok &= ini.WriteChar(keyName, Yes(TarnClientSettings::Number(settings, key) != 0));
    else
      ok &= ini.WriteNumber(keyName, TarnClientSettings::Number(settings, key));
  }
  // FindOrAppend runs for any entry of a "SERVER name" section, so this one entry is enough for
  // the server to come back on the next Load.
  if (!anyKey) ok &= ini.WriteNumber(TarnClientSettings::kDummyKey, TarnClientSettings::kDummyValue);
  return ok;
}

// Owns an INIFILE for the length of a load or save.
struct IniHandle {
  // New may yield null, which every user checks; the destructor runs Destroy on each exit path,
  // early returns and exceptions included.
  INIFILE* ini = INIFILE::New(__FILE__, __LINE__);
  ~IniHandle() {
    if (ini != nullptr) ini->Destroy();
  }
};

}  // namespace

// ---- field access

const char* TarnClientSettings::KeyName(ServerKey key) {
  // A key outside the table gives "" instead of reading past it.
  return key >= 0 && key < TRNCLINI::kServerKeyCount ? kKeyNames[key] : "";
}

// Relies on the text keys being contiguous in the enum, kProtocol through kSslCaCertificate,
// matching the cases that Text answers.
bool TarnClientSettings::IsTextKey(ServerKey key) { return key >= TRNCLINI::kProtocol && key <= TRNCLINI::kSslCaCertificate; }

bool TarnClientSettings::IsFlagKey(ServerKey key) {
  return key == TRNCLINI::kSslEnable || key == TRNCLINI::kSslVerifyName;
}

const char* TarnClientSettings::Text(const ServerSettings& s, ServerKey key) {
  switch (key) {
    case TRNCLINI::kProtocol: return s.protocol;
    case TRNCLINI::kAddress: return s.address;
    case TRNCLINI::kFailover: return s.failover;
    case TRNCLINI::kAuthenticationPlugin: return s.authenticationPlugin;
    case TRNCLINI::kAuthenticationParameters1: return s.authenticationParameters1;
    case TRNCLINI::kAuthenticationParameters2: return s.authenticationParameters2;
    case TRNCLINI::kUserPlugin: return s.userPlugin;
    case TRNCLINI::kSslClientCertificate: return s.sslClientCertificate;
    case TRNCLINI::kSslClientKey: return s.sslClientKey;
    case TRNCLINI::kSslCaCertificate: return s.sslCaCertificate;
    default: return nullptr;
  }
}

std::int32_t TarnClientSettings::Number(const ServerSettings& s, ServerKey key) {
  switch (key) {
    case TRNCLINI::kPort: return s.port;
    case TRNCLINI::kCodePage: return s.codePage;
    case TRNCLINI::kSslEnable: return s.sslEnable;
    case TRNCLINI::kSslVerifyName: return s.sslVerifyName;
    default: return 0;
  }
}

// Goes through the same parser as loading, by key name, so an edited value is stored exactly as
// the file would give it; null becomes "".
void TarnClientSettings::SetValue(ServerSettings& settings, ServerKey key, const char* value) {
  TRNCLINI::SetServer(settings, KeyName(key), value != nullptr ? value : "");
}

void TarnClientSettings::SetNumber(ServerSettings& settings, ServerKey key, std::int32_t value) {
  switch (key) {
    case TRNCLINI::kPort: settings.port = value; break;
    case TRNCLINI::kCodePage: settings.codePage = value; break;
    // Flags are kept as 0/1, so SetNumber(kSslEnable, 5) stores 1 and SameSettings compares them
    // equal to a loaded "Y".
    case TRNCLINI::kSslEnable: settings.sslEnable = value != 0 ? 1 : 0; break;
    case TRNCLINI::kSslVerifyName: settings.sslVerifyName = value != 0 ? 1 : 0; break;
    default: break;
  }
}

bool TarnClientSettings::SameSettings(const ServerSettings& a, const ServerSettings& b) {
  for (int i = 0; i < TRNCLINI::kServerKeyCount; ++i) {
    const auto key = static_cast<ServerKey>(i);
    // Text keys compare by content; Text is never null here because IsTextKey and Text cover the
    // same keys.
    const bool same = IsTextKey(key) ? std::string_view(Text(a, key)) == Text(b, key) : Number(a, key) == Number(b, key);
    if (!same) return false;
  }
  return true;
}

bool TarnClientSettings::SameGeneral(const GeneralSettings& a, const GeneralSettings& b) {
  return a.connectTimeout == b.connectTimeout && a.receiveTimeout == b.receiveTimeout &&
         a.apiTraceDataLimit == b.apiTraceDataLimit && a.apiTraceDataLimitInForce == b.apiTraceDataLimitInForce &&
         a.keepChannel == b.keepChannel && a.disableLog == b.disableLog && a.apiTrace == b.apiTrace &&
         a.lineTrace == b.lineTrace;
}

// ---- whole model

int TarnClientSettings::Create(bool ignore) {
  // ignoreLocal must be set before Load, since ChooseFile reads it when picking the file.
  ResetSettings();
  policy = Policy{};
  ignoreLocal = ignore;
  return Load(false, nullptr);
}

int TarnClientSettings::Copy(const TarnClientSettings& from) {
  // The whole copy is built before anything is assigned, so a throw leaves this model untouched;
  // after success, pointers into this model's old server entries no longer refer to its list.
  if (&from == this) return 1;
  try {
    TarnClientSettings copy(from);
    *this = std::move(copy);
    return 1;
  } catch (const std::exception&) {
    return 0;
  }
}

bool TarnClientSettings::EqualSettings(const TarnClientSettings& other) const {
  // Servers compare in list order and by exact name, so the same servers in another order or
  // another case count as a change even though lookups ignore case.
  if (!SameGeneral(general, other.general) || !SameSettings(defaultServer, other.defaultServer) ||
      servers.size() != other.servers.size())
    return false;
  for (auto a = servers.begin(), b = other.servers.begin(); a != servers.end(); ++a, ++b)
    if (a->name != b->name || !SameSettings(a->settings, b->settings) || a->given != b->given) return false;
  return true;
}

bool TarnClientSettings::Equal(const TarnClientSettings& other) const {
  // The policy comparison includes editedFile, so choosing another file alone makes the models
  // unequal.
  return EqualSettings(other) && policy == other.policy;
}

void TarnClientSettings::ResetSettings() {
  general = GeneralSettings{};
  defaultServer = ServerSettings{};
  servers.clear();
}

// ---- policy

void TarnClientSettings::ReadPolicy() {
  // Starting from defaults means a value absent from either hive keeps its default.
  policy = Policy{};
  try {
    RegKey key;
    if (key.Open(RegHive::kMachine, TRNCLINI::kPolicyKey, RegAccess::kRead) == RegStatus::kSuccess) {
      policy.allowLocal = QueryFlag(key, kMachineAllowLocal);
      policy.allowPrivate = QueryFlag(key, kMachineAllowPrivate);
      policy.machineFile = QueryPath(key, kSettingsFile);
    }
    if (key.Open(RegHive::kUser, TRNCLINI::kPolicyKey, RegAccess::kRead) == RegStatus::kSuccess) {
      policy.privateChosen = QueryFlag(key, kUserPrivate);
      policy.privateFile = QueryPath(key, kSettingsFile);
    }
    // A path that was missing, not a string or too long falls back to the shell-folder default,
    // which may itself be empty.
    if (policy.machineFile.empty()) policy.machineFile = DefaultPath("Common AppData");
    if (policy.privateFile.empty()) policy.privateFile = DefaultPath("AppData");
  } catch (const std::exception&) {
    // Out of memory: what was read stays, the rest keeps its defaults.
  }
}

int TarnClientSettings::WritePolicy() const {
  int machine = 0;
  RegKey key;
  if (key.Create(RegHive::kMachine, TRNCLINI::kPolicyKey) == RegStatus::kSuccess) {
    // "&" rather than "&&" attempts every value even after one fails; a machine hive without write
    // rights still leaves the user hive to be written.
    machine = WriteFlag(key, kMachineAllowLocal, policy.allowLocal) &
              WriteFlag(key, kMachineAllowPrivate, policy.allowPrivate) &
              WriteString(key, kSettingsFile, policy.machineFile);
  }
  int user = 0;
  if (key.Create(RegHive::kUser, TRNCLINI::kPolicyKey) == RegStatus::kSuccess) {
    user = WriteFlag(key, kUserPrivate, policy.privateChosen) & WriteString(key, kSettingsFile, policy.privateFile);
  }
  return machine & user;
}

const std::string& TarnClientSettings::ChooseFile() {
  try {
    // Priority is local file, then private file, then machine file; the local name is relative, so
    // it is looked up in the current directory.
    if (policy.allowLocal && !ignoreLocal && CanOpenForReading(TRNCLINI::kLocalFileName)) {
      std::error_code error;
      const auto local = std::filesystem::absolute(TRNCLINI::kLocalFileName, error);
      // When the absolute path cannot be formed the relative name is kept.
      policy.editedFile = error ? std::string(TRNCLINI::kLocalFileName) : local.string();
      return policy.editedFile;
    }
    if (policy.allowPrivate && policy.privateChosen) {
      policy.editedFile = policy.privateFile;
      return policy.editedFile;
    }
    // A private choice that policy does not allow is cleared in the model and in the user hive;
    // the registry write's result is not checked.
    if (policy.privateChosen) {
      policy.privateChosen = false;
      RegKey key;
      if (key.Create(RegHive::kUser, TRNCLINI::kPolicyKey) == RegStatus::kSuccess) WriteFlag(key, kUserPrivate, false);
    }
    policy.editedFile = policy.machineFile;
  } catch (const std::exception&) {
    // An empty editedFile makes Load and Save return 0.
    policy.editedFile.clear();
  }
  return policy.editedFile;
}

// ---- file

int TarnClientSettings::Load(bool copyGlobal, const char* explicitFile) {
  // Reset happens before the try, so a failed load leaves default settings; the policy is not
  // reset here.
  ResetSettings();
  try {
    std::string file;
    if (explicitFile != nullptr) {
      file = explicitFile;
    } else {
      ReadPolicy();
      // Clearing privateChosen for one call makes ChooseFile return the local or machine file;
      // restoring it and calling again puts editedFile back. With private allowed and chosen and
      // no local file, the first call yields machineFile, the second privateFile.
      if (copyGlobal) {
        const bool chosen = policy.privateChosen;
        policy.privateChosen = false;
        file = ChooseFile();
        policy.privateChosen = chosen;
        ChooseFile();
      } else {
        file = ChooseFile();
      }
    }
    IniHandle handle;
    // An empty name means no file could be chosen; the model then keeps its defaults.
    if (handle.ini == nullptr || file.empty() || !handle.ini->OpenRead(file.c_str())) return 0;
    char key[TRNCLINI::kValueRoom];
    char value[TRNCLINI::kValueRoom];
    while (handle.ini->NextEntry(nullptr, TRNCLINI::kValueRoom, key, value))
      TakeEntry(handle.ini->Section(), key, value);
    handle.ini->Close();
    return 1;
  } catch (const std::exception&) {
    ResetSettings();
    return 0;
  }
}

void TarnClientSettings::TakeEntry(const char* section, const char* key, const char* value) {
  // Section names ignore case; a bare "SERVER" section is matched first, so the prefix branch only
  // sees named sections, and entries of any other section are dropped.
  if (STRZ::CompareNoCase(section, "GENERAL") == 0) {
    TRNCLINI::SetGeneral(general, key, value);
  } else if (STRZ::CompareNoCase(section, "SERVER") == 0) {
    TRNCLINI::SetServer(defaultServer, key, value);
  } else if (StartsWithNoCase(section, "SERVER ")) {
    // Skips the seven characters of "SERVER ": "Server Alpha" feeds server "Alpha". Sections
    // differing only in case merge into the first one met, which keeps its name.
    Server* server = FindOrAppend(section + 7);
    const int index = TRNCLINI::SetServer(server->settings, key, value);
    // A non-negative result indexes the key, and its given flag decides whether Save writes it
    // back.
    if (index >= 0) server->given[static_cast<std::size_t>(index)] = true;
  }
}

TarnClientSettings::Server* TarnClientSettings::FindOrAppend(const char* name) {
  if (Server* found = FindServer(name)) return found;
  // Names read from the file are taken as they stand, without IsValidName or UniqueName.
  servers.push_back(Server{name, ServerSettings{}, GivenFlags{}});
  return &servers.back();
}

int TarnClientSettings::Save(int* policyWritten) {
  try {
    // Copied before WritePolicy and ChooseFile, so the file written is the one that was edited
    // even when the new policy picks another file for later loads.
    const std::string file = policy.editedFile;
    const int written = WritePolicy();
    if (policyWritten != nullptr) *policyWritten = written;
    ChooseFile();
    // With no file the policy may already be written and 0 is still returned.
    if (file.empty()) return 0;
    CreateParentFolders(file.c_str());
    IniHandle handle;
    INIFILE* ini = handle.ini;
    if (ini == nullptr || !ini->OpenWrite(file.c_str())) return 0;
    int ok = ini->WriteSection("GENERAL");
    ok &= ini->WriteNumber("Connect Timeout", general.connectTimeout);
    ok &= ini->WriteNumber("Receive Timeout", general.receiveTimeout);
    ok &= ini->WriteChar("Keep Channel", Yes(general.keepChannel != 0));
    ok &= ini->WriteChar("Disable Log", Yes(general.disableLog != 0));
    ok &= ini->WriteChar("Line Trace", Yes(general.lineTrace != 0));
    ok &= ini->WriteChar("API Trace", Yes(general.apiTrace != 0));
    // A data limit not in force is written as -1.
    ok &= ini->WriteNumber("API Trace Data Limit", general.apiTraceDataLimitInForce ? general.apiTraceDataLimit : -1);
    ok &= WriteServer(*ini, "", defaultServer, nullptr);
    for (const Server& server : servers) ok &= WriteServer(*ini, server.name.c_str(), server.settings, &server.given);
    // The result of Close counts too, so a failure while flushing makes the save fail.
    ok &= ini->Close();
    return ok;
  } catch (const std::exception&) {
    return 0;
  }
}

// ---- servers

TarnClientSettings::Server* TarnClientSettings::FindServer(const char* name) {
  if (name == nullptr) return nullptr;
  for (Server& server : servers)
    if (STRZ::CompareNoCase(server.name.c_str(), name) == 0) return &server;
  return nullptr;
}

const TarnClientSettings::Server* TarnClientSettings::FindServer(const char* name) const {
  // Reuses the non-const search, which changes nothing.
  return const_cast<TarnClientSettings*>(this)->FindServer(name);
}

TarnClientSettings::Server* TarnClientSettings::AddServer(const char* name) {
  try {
    // The name may differ from the text passed; push_back onto the list leaves pointers to other
    // entries valid.
    servers.push_back(Server{UniqueName(name), ServerSettings{}, GivenFlags{}});
    return &servers.back();
  } catch (const std::exception&) {
    return nullptr;
  }
}

int TarnClientSettings::RemoveServer(const char* name) {
  Server* server = FindServer(name);
  if (server == nullptr) return 0;
  // Removal by address drops exactly the entry found, not every entry whose name matches without
  // regard to case.
  servers.remove_if([server](const Server& entry) { return &entry == server; });
  return 1;
}

void TarnClientSettings::RenameReferences(const char* oldName, const char* newName) {
  if (oldName == nullptr || newName == nullptr) return;
  auto rename = [&](ServerSettings& settings) {
    // Only a failover equal as a whole to oldName is replaced, cut to its field: "alpha" with
    // oldName "ALPHA" and newName "beta" becomes "beta".
    if (STRZ::CompareNoCase(settings.failover, oldName) == 0)
      STRZ::FormatCut(settings.failover, newName, sizeof settings.failover - 1);
  };
  rename(defaultServer);
  for (Server& server : servers) rename(server.settings);
}

bool TarnClientSettings::IsValidName(const char* name) {
  if (name == nullptr) return false;
  int length = 0;
  for (; name[length] != '\0'; ++length)
    if (length == kMaxNameLength || !IsNameCharacter(name[length])) return false;
  return length > 0;
}

std::string TarnClientSettings::UniqueName(const char* text) const {
  std::string candidate;
  // Takes at most eight characters and turns each disallowed one into ".": "my server!" becomes
  // "my.serve".
  for (int i = 0; text != nullptr && text[i] != '\0' && i < kMaxNameLength; ++i)
    candidate += IsNameCharacter(text[i]) ? text[i] : '.';
  if (IsValidName(candidate.c_str()) && FindServer(candidate.c_str()) == nullptr) return candidate;

  std::size_t digits = candidate.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(candidate[digits - 1]))) --digits;
  // Trailing digits seed the counter, at most eight so stol fits; otherwise counting starts at 2.
  // An empty text yields the name "2".
  long number = digits < candidate.size() ? std::stol(candidate.substr(digits)) : 2;
  // A trailing "_" is dropped so the number follows the name directly: a taken "SRV_" gives
  // "SRV2".
  if (!candidate.empty() && candidate.back() == '_') candidate.pop_back();
  // Names are few, so a free one is met long before the number outgrows eight digits; should it
  // ever, counting starts again at 2 rather than running on with names that can never be valid.
  for (;; ++number) {
    char digitsText[STRZ::kNumberTextSize];
    int width = std::snprintf(digitsText, sizeof digitsText, "%ld", number);
    if (width > kMaxNameLength) {
      number = 2;
      width = std::snprintf(digitsText, sizeof digitsText, "%ld", number);
    }
    // The name is cut to leave room for the digits: a taken "ABCDEFGH" first tries "ABCDEFG2".
    const std::string name = candidate.substr(0, static_cast<std::size_t>(kMaxNameLength - width)) + digitsText;
    if (IsValidName(name.c_str()) && FindServer(name.c_str()) == nullptr) return name;
  }
}

// ---- capability tests

bool TarnClientSettings::AccessTest() {
  RegKey key;
  // Create may itself make the policy key; only the success of setting the value is reported, and
  // the delete's result is ignored.
  if (key.Create(RegHive::kMachine, TRNCLINI::kPolicyKey) != RegStatus::kSuccess) return false;
  const bool set = key.SetDword(kAccessTestValue, static_cast<std::uint32_t>(std::time(nullptr))) == RegStatus::kSuccess;
  key.DeleteValue(kAccessTestValue);
  return set;
}

bool TarnClientSettings::FileTest(const char* path) {
  if (path == nullptr || *path == '\0') return false;
  for (int attempt = 0; attempt < 2; ++attempt) {
    // O_CREAT leaves an empty file with mode 0600 behind when none existed.
    const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      return true;
    }
    // Folders are made only after the first open fails, and the second attempt is the last.
    if (attempt == 0) CreateParentFolders(path);
  }
  return false;
}
