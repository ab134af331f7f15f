// The INI reader over arbitrary file contents, with and without a section filter and with small
// rooms; and the writer's round trip: the input's bytes written as a value must read back unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/inifile.h"
#include "fuzz_support.h"

namespace {

const char* ScratchFile() {
  static const std::string path = fuzzsupport::ScratchPath("input.ini");
  return path.c_str();
}

// Buffers of exactly room bytes, so that any write past them is caught.
void ReadAll(INIFILE* ini, const char* filter, int room) {
  if (ini->OpenRead(ScratchFile()) != 1) std::abort();
  auto* key = static_cast<char*>(std::malloc(static_cast<std::size_t>(room)));
  auto* value = static_cast<char*>(std::malloc(static_cast<std::size_t>(room)));
  while (ini->NextEntry(filter, room, key, value) == 1) {
    if (std::strlen(key) >= static_cast<std::size_t>(room) ||
        std::strlen(value) >= static_cast<std::size_t>(room))
      std::abort();
    if (std::strlen(ini->Section()) >= INIFILE::kSectionSize) std::abort();
  }
  std::free(key);
  std::free(value);
  ini->Close();
}

void CheckRoundTrip(INIFILE* ini, const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  if (ini->OpenWrite(ScratchFile()) != 1) std::abort();
  const int written = ini->WriteSection("S") && ini->WriteText("K", text.c_str());
  if (ini->Close() != 1) std::abort();
  if (!written) return;  // refused: the line would be longer than the reader takes
  char key[INIFILE::kLineSize], value[INIFILE::kLineSize];
  if (ini->OpenRead(ScratchFile()) != 1 || ini->NextEntry("S", sizeof key, key, value) != 1) std::abort();
  if (std::strcmp(key, "K") != 0 || text != value) std::abort();
  ini->Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  INIFILE* ini = INIFILE::New(__FILE__, __LINE__);
  if (ini == nullptr) std::abort();
  fuzzsupport::WriteFile(ScratchFile(), data, size);
  for (int room : {1, 2, 7, 256}) {
    ReadAll(ini, nullptr, room);
    ReadAll(ini, "general", room);
    ReadAll(ini, "", room);
  }
  CheckRoundTrip(ini, data, size);
  ini->Destroy();
  return 0;
}
