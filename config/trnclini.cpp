/*
 * Reads the client settings. Read resets every record and fault, FindSettingsFile picks a file
 * name from the registry policy, and each INIFILE entry goes to TakeEntry, which routes it by
 * section to the general record, the default server record or the requested server's record. Two
 * Field tables map each key to its member by offset and size, so SetGeneral, SetServer, Store and
 * CompleteServer work on either record without naming members. Each stored entry also leaves a
 * Fault saying whether it failed its key's check. CompleteServer later copies the default's value
 * and fault together into every server key that the server's own section did not give.
 */
#include "config/trnclini.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <string>

#include "base/log.h"
#include "base/platform/registry.h"

namespace {

using GeneralRecord = TRNCLINI::GeneralRecord;
using ServerRecord = TRNCLINI::ServerRecord;

// How Store turns the text: kText copies it cut to the member, kFlag goes through ToFlag and
// kInteger through ToInteger; both numeric kinds land as a 32-bit integer.
enum class Kind { kInteger, kFlag, kText };

// What a value must be for a connection to use it; the other values are taken as they come.
enum class Check { kNone, kWholeNumber, kPort };

// One key of the file and the record field it sets.
struct Field {
  const char* key;
  Kind kind;
  // offset and size locate the member inside its record; for text, size counts the terminator, so
  // Store keeps size - 1 characters, and CompleteServer copies exactly size bytes.
  std::size_t offset;
  std::size_t size;
  Check check = Check::kNone;
};

// offsetof and sizeof are taken from the member itself, so a table entry's size always matches the
// member it points at.
#define TARN_FIELD(record, key, kind, member) \
  { key, Kind::kind, offsetof(record, member), sizeof(record::member) }
#define TARN_CHECKED_FIELD(record, key, kind, member, check) \
  { key, Kind::kind, offsetof(record, member), sizeof(record::member), Check::check }

// The position of an entry is the index SetGeneral returns and the index into generalFaults_, and
// the static_assert keeps the count equal to that array's size.
constexpr Field kGeneralFields[] = {
    TARN_CHECKED_FIELD(GeneralRecord, "Connect Timeout", kInteger, connectTimeout, kWholeNumber),
    TARN_CHECKED_FIELD(GeneralRecord, "Receive Timeout", kInteger, receiveTimeout, kWholeNumber),
    TARN_FIELD(GeneralRecord, "API Trace Data Limit", kInteger, apiTraceDataLimit),
    TARN_FIELD(GeneralRecord, "Keep Channel", kFlag, keepChannel),
    TARN_FIELD(GeneralRecord, "Disable Log", kFlag, disableLog),
    TARN_FIELD(GeneralRecord, "API Trace", kFlag, apiTrace),
    TARN_FIELD(GeneralRecord, "Line Trace", kFlag, lineTrace),
};
// SetGeneral compares addresses against this entry, so it must stay on "API Trace Data Limit" if
// the table is reordered.
constexpr const Field& kDataLimitField = kGeneralFields[2];
static_assert(std::size(kGeneralFields) == TRNCLINI::kGeneralKeyCount);

// In the order of TRNCLINI::ServerKey.
constexpr Field kServerFields[TRNCLINI::kServerKeyCount] = {
    TARN_FIELD(ServerRecord, "Protocol", kText, protocol),
    TARN_FIELD(ServerRecord, "Address", kText, address),
    TARN_FIELD(ServerRecord, "Failover", kText, failover),
    TARN_FIELD(ServerRecord, "Authentication Plugin", kText, authenticationPlugin),
    TARN_FIELD(ServerRecord, "Authentication Parameters 1", kText, authenticationParameters1),
    TARN_FIELD(ServerRecord, "Authentication Parameters 2", kText, authenticationParameters2),
    TARN_FIELD(ServerRecord, "User Plugin", kText, userPlugin),
    TARN_FIELD(ServerRecord, "SSL Client Certificate", kText, sslClientCertificate),
    TARN_FIELD(ServerRecord, "SSL Client Key", kText, sslClientKey),
    TARN_FIELD(ServerRecord, "SSL CA Certificate", kText, sslCaCertificate),
    TARN_CHECKED_FIELD(ServerRecord, "Port", kInteger, port, kPort),
    TARN_FIELD(ServerRecord, "Code Page", kInteger, codePage),
    TARN_FIELD(ServerRecord, "SSL Enable", kFlag, sslEnable),
    TARN_FIELD(ServerRecord, "SSL Verify Name", kFlag, sslVerifyName),
};

#undef TARN_FIELD
#undef TARN_CHECKED_FIELD

// The field's index in its table, or -1.
int FindField(const Field* fields, std::size_t count, const char* key) {
  // Linear search where the first match wins; because case is ignored, "port" and "PORT" both give
  // index 10, but a key with extra blanks matches nothing.
  for (std::size_t i = 0; i < count; ++i)
    if (STRZ::CompareNoCase(fields[i].key, key) == 0) return static_cast<int>(i);
  return -1;
}

// Only a checked field can fail, so a key left at kNone never becomes a bad value.
bool Passes(Check check, const char* text) {
  switch (check) {
    case Check::kWholeNumber:
      return TRNCLINI::IsWholeNumber(text);
    case Check::kPort:
      return TRNCLINI::IsPortNumber(text);
    case Check::kNone:
      break;
  }
  return true;
}

// Called only for faulted fields, and only checked fields fault, so any check other than kPort is
// kWholeNumber here.
const char* Rule(Check check) {
  return check == Check::kPort ? "a port is a number from 1 to 65535" : "a time-out is a whole number of seconds";
}

// Text example: protocol is 10 bytes, so a value of "TCP/IP-EXTENDED" keeps only its first 9
// characters. Numbers are written by memcpy because target is a char pointer into the record.
void Store(void* record, const Field& field, const char* value) {
  char* target = static_cast<char*>(record) + field.offset;
  if (field.kind == Kind::kText) {
    STRZ::FormatCut(target, value, static_cast<int>(field.size - 1));
    return;
  }
  const std::int32_t number =
      field.kind == Kind::kFlag ? TRNCLINI::ToFlag(value) : TRNCLINI::ToInteger(value);
  std::memcpy(target, &number, sizeof number);
}

// Only the prefix is walked; a shorter text stops matching at its terminator, since the terminator
// never equals an uppercase prefix character.
bool StartsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++text, ++prefix)
    if (std::toupper(static_cast<unsigned char>(*text)) != std::toupper(static_cast<unsigned char>(*prefix)))
      return false;
  return true;
}

// One past INT32_MAX: the magnitude of INT32_MIN.
constexpr std::int64_t kCeiling = std::int64_t{INT32_MAX} + 1;

// Leading blanks, an optional sign and the decimal digits that follow. A magnitude beyond kCeiling
// stops growing at kCeiling + 1, which tells INT32_MIN apart from what lies beyond it.
struct Scanned {
  bool negative = false;
  std::int64_t magnitude = 0;
  int digits = 0;
  const char* end = nullptr;  // the first character after the digits
};

// Example: " -2147483648x" gives negative, magnitude 2147483648 (kCeiling), 10 digits and end at
// "x". A lone "-" consumes the sign but gives 0 digits.
Scanned Scan(const char* text) {
  Scanned scanned;
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  scanned.negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  for (; *text >= '0' && *text <= '9'; ++text, ++scanned.digits) {
    scanned.magnitude = scanned.magnitude * 10 + (*text - '0');
    // Capping keeps the next multiply far inside 64 bits however long the digit run; "99999999999"
    // ends at kCeiling + 1.
    if (scanned.magnitude > kCeiling) scanned.magnitude = kCeiling + 1;
  }
  scanned.end = text;
  return scanned;
}

// ---- registry policy

struct Policy {
  // ReadMachinePolicy fills the allow flags and machineFile, ReadUserPolicy fills privateChosen
  // and privateFile; when a key cannot be opened its fields stay false and empty.
  bool allowLocal = false;
  bool allowPrivate = false;
  bool privateChosen = false;
  char machineFile[TRNCLINI::kRegistryBufferSize] = "";
  char privateFile[TRNCLINI::kRegistryBufferSize] = "";
};

// A flag is set when the first byte of its data is not zero; a missing value is not set.
bool QueryFlag(const RegKey& key, const char* name) {
  char data[TRNCLINI::kRegistryBufferSize];
  std::uint32_t size = sizeof data;
  // Any value type counts and only its first byte is looked at, so a value whose first byte is
  // zero reads as not set.
  return key.Query(name, nullptr, data, &size) == RegStatus::kSuccess && size > 0 && data[0] != '\0';
}

// Only a string value names a file; the buffer holds kRegistryBufferSize bytes.
bool QueryFileName(const RegKey& key, const char* name, char* buffer) {
  std::uint32_t size = TRNCLINI::kRegistryBufferSize;
  RegType type = RegType::kNone;
  // A value of another type empties the buffer, so it names no file.
  const bool found = key.Query(name, &type, buffer, &size) == RegStatus::kSuccess && type == RegType::kString;
  if (!found) buffer[0] = '\0';
  return found;
}

// Follows a key message when the key is missing because the hive's whole file is.
void ReportMissingHive(RegHive hive, const char* hiveName) {
  const std::string path = RegHivePath(hive);
  // Nothing more is reported when the hive's path is unknown or its file exists.
  if (path.empty() || RegHivePresent(hive)) return;
  TARN_MESSAGE(TRNCLINI::kModuleTag, 'E', "NOHIVEFILE", "The registry file of %.64s (%.512s) does not exist.",
               hiveName, path.c_str());
}

void ReadMachinePolicy(Policy& policy) {
  RegKey key;
  if (key.Open(RegHive::kMachine, TRNCLINI::kPolicyKey, RegAccess::kRead) != RegStatus::kSuccess) {
    TARN_MESSAGE(TRNCLINI::kModuleTag, 'E', "LCREGKEYERR",
                 "Couldn't find the TARN Client Key (HKEY_LOCAL_MACHINE\\%.512s) in the registry. Is the "
                 "TARN Client properly installed in this system?",
                 TRNCLINI::kPolicyKey);
    ReportMissingHive(RegHive::kMachine, "HKEY_LOCAL_MACHINE");
    return;
  }
  policy.allowLocal = QueryFlag(key, "Allow local settings");
  policy.allowPrivate = QueryFlag(key, "Allow private settings");
  // machineFile stays empty here, so FindSettingsFile finds no name unless a local or private file
  // applies.
  if (!QueryFileName(key, "Settings file", policy.machineFile))
    TARN_MESSAGE(TRNCLINI::kModuleTag, 'E', "LCREGVALERR",
                 "Couldn't find the the Value (%.512s) under the (HKEY_LOCAL_MACHINE\\%.512s) key in the "
                 "registry. Is the TARN Client properly installed in this system?",
                 "Settings file", TRNCLINI::kPolicyKey);
}

void ReadUserPolicy(Policy& policy) {
  RegKey key;
  if (key.Open(RegHive::kUser, TRNCLINI::kPolicyKey, RegAccess::kRead) != RegStatus::kSuccess) {
    TARN_MESSAGE(TRNCLINI::kModuleTag, 'E', "CUREGKEYERR",
                 "Couldn't find the TARN Client Key (HKEY_CURRENT_USER\\%.512s) in the registry. Is the "
                 "TARN Client properly installed in this system?",
                 TRNCLINI::kPolicyKey);
    ReportMissingHive(RegHive::kUser, "HKEY_CURRENT_USER");
    return;
  }
  policy.privateChosen = QueryFlag(key, "Private settings");
  // The result is not reported: the private name matters only when the policy and user choose it.
  QueryFileName(key, "Settings file", policy.privateFile);
}

}  // namespace

std::int32_t TRNCLINI::ToInteger(const char* text) {
  if (text == nullptr) return 0;
  const Scanned scanned = Scan(text);
  // A negative magnitude is held to kCeiling, so "-3000000000" gives INT32_MIN; on the positive
  // side "2147483648" and above give INT32_MAX, and no digits give 0.
  if (scanned.negative) return static_cast<std::int32_t>(-std::min(scanned.magnitude, kCeiling));
  return static_cast<std::int32_t>(scanned.magnitude < kCeiling ? scanned.magnitude : INT32_MAX);
}

bool TRNCLINI::IsWholeNumber(const char* text) {
  if (text == nullptr) return false;
  const Scanned scanned = Scan(text);
  const char* rest = scanned.end;
  while (std::isspace(static_cast<unsigned char>(*rest))) ++rest;
  const std::int64_t limit = scanned.negative ? kCeiling : INT32_MAX;
  // "-2147483648" passes while "2147483648" fails; "12 " passes, "12s" and "-" fail.
  return scanned.digits > 0 && *rest == '\0' && scanned.magnitude <= limit;
}

bool TRNCLINI::IsPortNumber(const char* text) {
  if (!IsWholeNumber(text)) return false;
  // ToInteger agrees with the text once it has passed: "+80" gives 80 and passes, "0" fails.
  const std::int32_t port = ToInteger(text);
  return port >= 1 && port <= 65535;
}

std::int32_t TRNCLINI::ToFlag(const char* text) {
  // "yes" and "Y" give 1; "no", "1" and "" give 0.
  return text != nullptr && std::toupper(static_cast<unsigned char>(text[0])) == 'Y' ? 1 : 0;
}

int TRNCLINI::SetGeneral(GeneralRecord& record, const char* key, const char* value) {
  const int index = FindField(kGeneralFields, std::size(kGeneralFields), key);
  if (index < 0) return -1;
  const Field& field = kGeneralFields[index];
  Store(&record, field, value);
  // A negative limit turns the limit off and puts the default of 48 back: "-1" stores InForce 0
  // and limit 48. A text without digits reads as 0, so the limit stays in force at 0.
  if (&field == &kDataLimitField) {
    record.apiTraceDataLimitInForce = record.apiTraceDataLimit >= 0 ? 1 : 0;
    if (!record.apiTraceDataLimitInForce) record.apiTraceDataLimit = kDefaultDataLimit;
  }
  return index;
}

int TRNCLINI::SetServer(ServerRecord& record, const char* key, const char* value) {
  const int index = FindField(kServerFields, std::size(kServerFields), key);
  if (index >= 0) Store(&record, kServerFields[index], value);
  return index;
}

bool TRNCLINI::FindBadValue(BadValue* found) const {
  // Index i of the fields table and index i of the faults array describe the same key, which the
  // tables' fixed order guarantees.
  const auto first = [found](const Field* fields, const auto& faults) {
    for (std::size_t i = 0; i < faults.size(); ++i) {
      if (!faults[i].bad) continue;
      *found = {fields[i].key, faults[i].value, Rule(fields[i].check)};
      return true;
    }
    return false;
  };
  // The server faults already hold the default's faults for keys the own section left out, so a
  // bad "SERVER" port is reported only when the server did not set its own.
  return first(kGeneralFields, generalFaults_) || first(kServerFields, serverFaults_);
}

void TRNCLINI::Fault::Take(bool passes, const char* text) {
  // The last entry read for a key decides: a good value clears an earlier bad one, and the kept
  // text stays empty.
  bad = !passes;
  STRZ::FormatCut(value, passes ? "" : text, kValueRoom - 1);
}

int TRNCLINI::Init() {
  fileName_ = STRZ::New(__FILE__, __LINE__);
  serverName_ = STRZ::New(__FILE__, __LINE__);
  ini_ = INIFILE::New(__FILE__, __LINE__);
  lock_ = ZVLOCK::Create(__FILE__, __LINE__);
  // 0 when any of the four could not be created; those that were are still released by Destroy.
  return fileName_ != nullptr && serverName_ != nullptr && ini_ != nullptr && lock_ != nullptr ? 1 : 0;
}

void TRNCLINI::Destroy() {
  DestroyAndClear(fileName_);
  DestroyAndClear(serverName_);
  DestroyAndClear(ini_);
  DestroyAndClear(lock_);
  ZOBJ::Destroy();
}

int TRNCLINI::Read(const char* serverName) {
  // Everything is reset before any step can fail, so a failed read leaves defaults and no faults
  // from an earlier read.
  general_ = GeneralRecord{};
  defaultServer_ = ServerRecord{};
  server_ = ServerRecord{};
  given_.fill(false);
  serverFound_ = false;
  generalFaults_.fill(Fault{});
  defaultFaults_.fill(Fault{});
  serverFaults_.fill(Fault{});
  // FindSettingsFile opens and closes ini_ itself, so it must run before the file is opened for
  // reading.
  FindSettingsFile();
  if (!serverName_->Assign(serverName != nullptr ? serverName : "")) return 0;
  if (!ini_->OpenRead(fileName_->Text())) {
    // An empty name was already reported by FindSettingsFile, so only a named file that will not
    // open gets this message.
    if (fileName_->Length() > 0)
      TARN_MESSAGE(kModuleTag, 'E', "NOINIFILE",
                   "Couldn't open the settings file (%.512s). Does it exist, and may this user read it?",
                   fileName_->Text());
    return 0;
  }
  char key[kValueRoom];
  char value[kValueRoom];
  while (ini_->NextEntry(nullptr, kValueRoom, key, value)) TakeEntry(ini_->Section(), key, value);
  // Completing only after the whole file lets "SERVER" come before or after the server's own
  // section.
  CompleteServer();
  // Example: asking for "A" in a file without "SERVER A" returns 0, though the records still hold
  // the GENERAL and SERVER values.
  return serverName_->Length() == 0 || serverFound_ ? 1 : 0;
}

// Local file, then the private file when policy and user both want it, then the machine file.
void TRNCLINI::FindSettingsFile() {
  fileName_->Assign("");
  Policy policy;
  ReadMachinePolicy(policy);
  ReadUserPolicy(policy);
  // The local file counts only when the policy allows it and it opens from the current directory;
  // it is closed at once so Read can reopen whichever file wins.
  const bool localPresent = policy.allowLocal && ini_->OpenRead(kLocalFileName) == 1;
  ini_->Close();
  if (localPresent) {
    fileName_->Assign(kLocalFileName);
  } else {
    fileName_->Assign(policy.allowPrivate && policy.privateChosen ? policy.privateFile : policy.machineFile);
  }
  if (fileName_->Length() == 0)
    TARN_MESSAGE(kModuleTag, 'E', "NONAMEW32",
                 "Couldn't find any file name in the registry. Is the TARN Client properly installed in this "
                 "system?");
}

void TRNCLINI::TakeEntry(const char* section, const char* key, const char* value) {
  // GENERAL and SERVER are tested first; sections of other servers and unknown names are skipped,
  // and a repeated key overwrites the earlier value.
  if (STRZ::CompareNoCase(section, "GENERAL") == 0) {
    const int index = SetGeneral(general_, key, value);
    if (index >= 0) generalFaults_[index].Take(Passes(kGeneralFields[index].check, value), value);
  } else if (STRZ::CompareNoCase(section, "SERVER") == 0) {
    const int index = SetServer(defaultServer_, key, value);
    if (index >= 0) defaultFaults_[index].Take(Passes(kServerFields[index].check, value), value);
  } else if (IsOwnSection(section)) {
    // Any entry of the own section counts as finding it, even one with an unknown key, but only
    // known keys mark given_.
    serverFound_ = true;
    const int index = SetServer(server_, key, value);
    if (index < 0) return;
    given_[index] = true;
    serverFaults_[index].Take(Passes(kServerFields[index].check, value), value);
  }
}

// "SERVER " with exactly one blank, then the name.
bool TRNCLINI::IsOwnSection(const char* section) const {
  // section + 7 lies within the text once the seven prefix characters matched. INIFILE cuts
  // section names to 63 characters, so a server name longer than 56 never matches.
  return serverName_->Length() > 0 && StartsWithNoCase(section, "SERVER ") &&
         STRZ::CompareNoCase(section + 7, serverName_->Text()) == 0;
}

void TRNCLINI::CompleteServer() {
  for (std::size_t i = 0; i < kServerKeyCount; ++i) {
    if (given_[i]) continue;
    const Field& field = kServerFields[i];
    // The member's raw bytes are copied; defaultServer_ began at the built-in defaults, so a key
    // absent from both sections keeps its built-in value.
    std::memcpy(reinterpret_cast<char*>(&server_) + field.offset,
                reinterpret_cast<const char*>(&defaultServer_) + field.offset, field.size);
    serverFaults_[i] = defaultFaults_[i];
  }
}
