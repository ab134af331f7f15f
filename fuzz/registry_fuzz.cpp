// The registry layer over an arbitrary machine hive file: the known keys are opened and their values
// queried with buffers of exactly the announced size. When the input's first byte is odd, a value is
// also written, and the rewritten hive must still give every other value as before.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/platform/registry.h"
#include "fuzz_support.h"

namespace {

constexpr const char* kKeys[] = {"Software\\Zentu\\TARN Client",
                                 "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"};
constexpr const char* kNames[] = {"Allow local settings", "Allow private settings", "Settings file",
                                  "Common AppData", "AppData", ""};
constexpr const char kWritten[] = "Fuzz";

struct Seen {
  RegStatus status;
  RegType type;
  std::vector<char> bytes;
};

Seen QueryExactly(const RegKey& key, const char* name) {
  Seen seen{RegStatus::kNoValue, RegType::kNone, {}};
  std::uint32_t size = 0;
  seen.status = key.Query(name, &seen.type, nullptr, &size);
  if (seen.status != RegStatus::kSuccess) return seen;
  seen.bytes.resize(size);
  if (key.Query(name, nullptr, seen.bytes.data(), &size) != RegStatus::kSuccess || size != seen.bytes.size())
    std::abort();
  if (seen.type == RegType::kString && (size == 0 || seen.bytes.back() != '\0')) std::abort();
  if (seen.type == RegType::kDword && size != 4) std::abort();
  return seen;
}

std::vector<Seen> ReadKey(const char* path) {
  std::vector<Seen> values;
  RegKey key;
  if (key.Open(RegHive::kMachine, path, RegAccess::kRead) != RegStatus::kSuccess) return values;
  for (const char* name : kNames) values.push_back(QueryExactly(key, name));
  return values;
}

bool Same(const Seen& a, const Seen& b) { return a.status == b.status && a.type == b.type && a.bytes == b.bytes; }

void CheckRewrite(const char* path, const std::vector<Seen>& before) {
  {
    RegKey key;
    if (key.Create(RegHive::kMachine, path) != RegStatus::kSuccess) return;  // e.g. a hive too large
    if (key.SetString(kWritten, "written") != RegStatus::kSuccess) return;
  }
  const std::vector<Seen> after = ReadKey(path);
  if (after.size() != std::size(kNames)) std::abort();
  for (std::size_t i = 0; i < before.size(); ++i)
    if (!Same(before[i], after[i])) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string hive = [] {
    std::string path = fuzzsupport::ScratchPath("machine.reg");
    setenv("TARN_REGISTRY_MACHINE", path.c_str(), 1);
    setenv("TARN_REGISTRY_USER", fuzzsupport::ScratchPath("user.reg").c_str(), 1);
    return path;
  }();
  fuzzsupport::WriteFile(hive, data, size);
  char folder[64];
  std::uint32_t room = sizeof folder;
  RegShellFolder("Common AppData", folder, &room);
  for (const char* path : kKeys) {
    const std::vector<Seen> before = ReadKey(path);
    if (size > 0 && (data[0] & 1) != 0) CheckRewrite(path, before);
  }
  return 0;
}
