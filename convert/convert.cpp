/*
 * Converts the CNF files of a directory into the settings file that TRNCLINI reads.
 * ConvertCnfToIni opens three products, then WriteIni writes GENERAL from the first product's
 * unnamed group, then SERVER from built-in defaults overridden by the unnamed groups, then one
 * section for each named group of the NETAPI product. A named server starts from the SERVER values
 * and writes only keys that differ, except Address and Port, which are always written. Missing
 * groups and items keep the value a field started with. The result is 0 also when no CNF file
 * opens (nothing is written), and 5 when the ini file cannot be created.
 */
#include "convert/convert.h"

#include <strings.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/strz.h"
#include "config/cnfprd.h"
#include "config/inifile.h"

namespace {

constexpr int kDirectoryMax = 2047;
constexpr int kTextMax = 255;
// The longest name, CLSINFO.CNF, needs 2047 + 1 + 11 + 1 = 2060 bytes.
constexpr int kPathSize = kDirectoryMax + 32;  // a directory, '/' and one of the file names
constexpr char kIniName[] = "tarncl.ini";

// Every text holds 255 characters, more than some ServerRecord fields, such as address at 79, so
// TRNCLINI cuts longer ones when it reads them back.
struct ServerSettings {
  char authPlugin[kTextMax + 1];
  char authParam1[kTextMax + 1];
  char userPlugin[kTextMax + 1];
  char protocol[kTextMax + 1];
  char address[kTextMax + 1];
  int port;
  char failover[kTextMax + 1];
  // Holds the item's first character; TRNCLINI reads only "y" or "Y" as on.
  char sslEnable;
  char sslClientCert[kTextMax + 1];
  char sslClientKey[kTextMax + 1];
  char sslCaCert[kTextMax + 1];
  int codePage;
  char authParam2[kTextMax + 1];
};

// Zeroing first leaves every other text empty; these values equal the ServerRecord defaults.
ServerSettings BuiltInDefaults() {
  ServerSettings s{};
  std::strcpy(s.protocol, "TCP/IP");
  std::strcpy(s.address, "127.0.0.1");
  s.port = 20001;
  s.sslEnable = 'N';
  s.codePage = 10;
  return s;
}

// The three CNF products; each is null when its file or product is missing.
struct CnfFiles {
  CNFPRD* tarn = nullptr;
  CNFPRD* netapi = nullptr;
  CNFPRD* clsinfo = nullptr;

  bool Any() const { return tarn != nullptr || netapi != nullptr || clsinfo != nullptr; }
  void Release() {
    DestroyAndClear(tarn);
    DestroyAndClear(netapi);
    DestroyAndClear(clsinfo);
  }
};

// Copies a directory argument, cut to kDirectoryMax, without its trailing slashes.
void TakeDirectory(char* directory, const char* argument) {
  STRZ::FormatCut(directory, argument, kDirectoryMax);
  // Example: "/data//" becomes "/data".
  std::size_t length = std::strlen(directory);
  while (length > 0 && directory[length - 1] == '/') directory[--length] = '\0';
}

// The file's name in the directory, or the bare name when there is no directory.
void PathIn(char* path, const char* directory, const char* name) {
  if (directory[0] == '\0') std::snprintf(path, kPathSize, "%s", name);
  else std::snprintf(path, kPathSize, "%s%c%s", directory, '/', name);
}

CNFPRD* OpenProduct(const char* directory, const char* fileName, const char* product) {
  char path[kPathSize];
  PathIn(path, directory, fileName);
  return CNFPRD::New(__FILE__, __LINE__, product, path, 0);
}

CNFGRP* Group(const CNFPRD* product, const char* name) {
  CNFGRP* group = nullptr;
  if (product != nullptr) product->GetGroup(name, &group);
  return group;
}

// Each Take* leaves the field as it is when the group or the item is missing.
void TakeText(const CNFGRP* group, const char* item, char* field) {
  char value[CNFGRP::kValueOutSize];
  if (group != nullptr && group->GetItem(item, value)) STRZ::FormatCut(field, value, kTextMax);
}

// Decimal as atol reads it, held to the range of the field.
void TakeNumber(const CNFGRP* group, const char* item, int* field) {
  char value[CNFGRP::kValueOutSize];
  if (group == nullptr || !group->GetItem(item, value)) return;
  // Like atol, strtol stops at the first non-digit: "30s" gives 30, and a present item like "abc"
  // sets 0 instead of keeping the field. The clamp matters where long is wider than int.
  const long n = std::strtol(value, nullptr, 10);
  *field = n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : static_cast<int>(n);
}

// An empty value has no first character to give: the field keeps its value.
void TakeChar(const CNFGRP* group, const char* item, char* field) {
  char value[CNFGRP::kValueOutSize];
  if (group != nullptr && group->GetItem(item, value) && value[0] != '\0') *field = value[0];
}

void WriteGeneral(INIFILE* ini, const CNFPRD* tarn) {
  // The connect default here is 20, not the ServerRecord default of 10, so a converted file always
  // states it.
  int connectTimeout = 20;
  int receiveTimeout = 10;
  char keepChannel = 'Y';
  char disableLog = 'Y';
  const CNFGRP* general = Group(tarn, "");
  TakeNumber(general, "DCON_TIMEOUT", &connectTimeout);
  TakeNumber(general, "DRCV_TIMEOUT", &receiveTimeout);
  TakeChar(general, "KEEP_CHANNEL", &keepChannel);
  TakeChar(general, "DISABLE_LOG", &disableLog);
  // "C" becomes "Y" because TRNCLINI reads only "Y" as on.
  if (keepChannel == 'C' || keepChannel == 'c') keepChannel = 'Y';
  ini->WriteSection("GENERAL");
  ini->WriteNumber("Connect Timeout", connectTimeout);
  ini->WriteNumber("Receive Timeout", receiveTimeout);
  ini->WriteChar("Keep Channel", keepChannel);
  ini->WriteChar("Disable Log", disableLog);
  ini->WriteChar("Line Trace", 'N');
  ini->WriteChar("API Trace", 'N');
  ini->WriteNumber("API Trace Data Limit", 48);
}

// Each product supplies only its own items, so a missing product leaves those fields as the caller
// passed them.
void ReadServer(const CnfFiles& cnf, const char* name, ServerSettings& s) {
  const CNFGRP* tarn = Group(cnf.tarn, name);
  TakeText(tarn, "AUTH_PLUGIN", s.authPlugin);
  TakeText(tarn, "AUTH_PARAM1", s.authParam1);
  TakeText(tarn, "USER_PLUGIN", s.userPlugin);
  const CNFGRP* netapi = Group(cnf.netapi, name);
  TakeText(netapi, "PROTOCOL", s.protocol);
  TakeText(netapi, "IP_ADDR", s.address);
  TakeNumber(netapi, "IP_PORT", &s.port);
  TakeText(netapi, "FAILOVER", s.failover);
  TakeChar(netapi, "SSL_ENABLE", &s.sslEnable);
  TakeText(netapi, "SSL_CLICERT", s.sslClientCert);
  TakeText(netapi, "SSL_CLIKEY", s.sslClientKey);
  TakeText(netapi, "SSL_CACERT", s.sslCaCert);
  TakeText(Group(cnf.clsinfo, name), "AUTH_PARAM2", s.authParam2);
}

void WriteServerHeader(INIFILE* ini, const char* name) {
  if (name[0] == '\0') {
    ini->WriteSectionComment("SERVER", "If a value is not specified for a specific server, these settings will be used as default values");
    return;
  }
  char section[16];
  // The name is cut to 8 characters: "LONGSERVERNAME" gives "SERVER LONGSERV", which fills the 16
  // bytes with the terminator.
  std::snprintf(section, sizeof section, "SERVER %.8s", name);
  if (strcasecmp(name, "TARNSRV") == 0) ini->WriteSectionComment(section, "If \"consrv\" isn't used, this server will be used");
  else ini->WriteSection(section);
}

// Writes a key when every key is wanted, or when its value differs from the default.
struct KeyWriter {
  INIFILE* ini;
  bool all;

  void Text(const char* key, const char* value, const char* base) const {
    if (all || std::strcmp(value, base) != 0) ini->WriteText(key, value);
  }
  void Number(const char* key, int value, int base) const {
    if (all || value != base) ini->WriteNumber(key, value);
  }
  void Char(const char* key, char value, char base) const {
    if (all || value != base) ini->WriteChar(key, value);
  }
};

void WriteServerKeys(INIFILE* ini, const ServerSettings& s, const ServerSettings& base, bool all) {
  const KeyWriter w{ini, all};
  w.Text("Protocol", s.protocol, base.protocol);
  // Address and Port are written for every server, whatever the defaults.
  ini->WriteText("Address", s.address);
  ini->WriteNumber("Port", s.port);
  w.Text("Failover", s.failover, base.failover);
  w.Text("Authentication Plugin", s.authPlugin, base.authPlugin);
  w.Text("Authentication Parameters 1", s.authParam1, base.authParam1);
  w.Text("Authentication Parameters 2", s.authParam2, base.authParam2);
  w.Text("User Plugin", s.userPlugin, base.userPlugin);
  w.Char("SSL Enable", s.sslEnable, base.sslEnable);
  w.Text("SSL Client Certificate", s.sslClientCert, base.sslClientCert);
  w.Text("SSL Client Key", s.sslClientKey, base.sslClientKey);
  w.Text("SSL CA Certificate", s.sslCaCert, base.sslCaCert);
  w.Number("Code Page", s.codePage, base.codePage);
}

// The empty name is the section SERVER: every key is written, and its values become the
// defaults of the named servers.
void ConvertServer(INIFILE* ini, const CnfFiles& cnf, const char* name, ServerSettings& defaults) {
  // Starting from the defaults lets unread items inherit the SERVER values.
  ServerSettings s = defaults;
  ReadServer(cnf, name, s);
  const bool isDefault = name[0] == '\0';
  WriteServerHeader(ini, name);
  WriteServerKeys(ini, s, defaults, isDefault);
  // Later named servers compare against SERVER as written, so only their differing keys appear and
  // TRNCLINI fills the rest from SERVER; the empty name must therefore come first.
  if (isDefault) defaults = s;
}

void WriteServers(INIFILE* ini, const CnfFiles& cnf) {
  ServerSettings defaults = BuiltInDefaults();
  ConvertServer(ini, cnf, "", defaults);
  // Named servers come only from NETAPI groups; without that product only SERVER is written.
  if (cnf.netapi == nullptr) return;
  const DICT* groups = cnf.netapi->Groups();
  for (DICT::Entry* e = groups->First(); !groups->IsEnd(e); e = groups->Next(e)) {
    const char* name = CNFPRD::GroupOf(groups->Payload(e))->Name();
    // The unnamed group was already written as SERVER.
    if (name[0] != '\0') ConvertServer(ini, cnf, name, defaults);
  }
}

int WriteIni(INIFILE* ini, const CnfFiles& cnf, const char* iniDirectory) {
  char path[kPathSize];
  PathIn(path, iniDirectory, kIniName);
  if (!ini->OpenWrite(path)) {
    std::fprintf(stderr, "Couldn't create the ini-file: %s\n", kIniName);
    return 5;
  }
  // The file stays open here; ini->Destroy in ConvertCnfToIni closes it.
  WriteGeneral(ini, cnf.tarn);
  WriteServers(ini, cnf);
  return 0;
}

}  // namespace

int ConvertCnfToIni(int argc, const char* const* argv) {
  char cnfDirectory[kDirectoryMax + 1] = "";
  char iniDirectory[kDirectoryMax + 1] = "";
  // The first argument is the CNF directory, the second the ini directory; a missing one makes the
  // bare file names apply.
  if (argc >= 2 && argv != nullptr && argv[1] != nullptr) TakeDirectory(cnfDirectory, argv[1]);
  if (argc >= 3 && argv != nullptr && argv[2] != nullptr) TakeDirectory(iniDirectory, argv[2]);
  INIFILE* ini = INIFILE::New(__FILE__, __LINE__);
  if (ini == nullptr) {
    std::fprintf(stderr, "Couldn't create the ini-file: %s\n", kIniName);
    return 5;
  }
  CnfFiles cnf;
  cnf.tarn = OpenProduct(cnfDirectory, "TARN.CNF", "TARN");
  cnf.netapi = OpenProduct(cnfDirectory, "NETAPI.CNF", "NETAPI");
  // The third file is read as product "TARN", like the first.
  cnf.clsinfo = OpenProduct(cnfDirectory, "CLSINFO.CNF", "TARN");
  const int result = cnf.Any() ? WriteIni(ini, cnf, iniDirectory) : 0;
  cnf.Release();
  ini->Destroy();
  return result;
}
