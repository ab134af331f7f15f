// The client settings over an arbitrary tarncl.ini: the machine hive names the file, the first byte
// of the input picks the server asked for, the rest is the file. Every text field must come back
// terminated within its room.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/trnclini.h"
#include "fuzz_support.h"

namespace {

constexpr const char* kServers[] = {nullptr, "", "S1", "TARNSRV", "tarnsrv", "SERVER", "BACKUP"};

template <std::size_t N>
void CheckText(const char (&field)[N]) {
  if (strnlen(field, N) >= N) std::abort();
}

void CheckServer(const TRNCLINI::ServerRecord& s) {
  CheckText(s.protocol);
  CheckText(s.address);
  CheckText(s.failover);
  CheckText(s.authenticationPlugin);
  CheckText(s.authenticationParameters1);
  CheckText(s.authenticationParameters2);
  CheckText(s.userPlugin);
  CheckText(s.sslClientCertificate);
  CheckText(s.sslClientKey);
  CheckText(s.sslCaCertificate);
}

// A machine hive in the scratch folder that names the settings file beside it; no user hive.
const std::string& SettingsFile() {
  static const std::string file = [] {
    fuzzsupport::SilenceLog();
    const std::string ini = fuzzsupport::ScratchPath("tarncl.ini");
    const std::string machine = fuzzsupport::ScratchPath("machine.reg");
    const std::string hive = "[Software\\Zentu\\TARN Client]\n\"Settings file\"=\"" + ini + "\"\n";
    fuzzsupport::WriteFile(machine, hive.data(), hive.size());
    setenv("TARN_REGISTRY_MACHINE", machine.c_str(), 1);
    setenv("TARN_REGISTRY_USER", fuzzsupport::ScratchPath("user.reg").c_str(), 1);
    return ini;
  }();
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string& file = SettingsFile();
  fuzzsupport::WriteFile(file, data + 1, size - 1);
  static TRNCLINI* settings = TRNCLINI::New(__FILE__, __LINE__);
  if (settings == nullptr) std::abort();
  settings->Lock();
  const int found = settings->Read(kServers[data[0] % std::size(kServers)]);
  if (std::strcmp(settings->SettingsFileName(), file.c_str()) != 0) std::abort();
  CheckServer(settings->Server());
  if (!found && settings->ServerFound()) std::abort();
  settings->Unlock();
  return 0;
}
