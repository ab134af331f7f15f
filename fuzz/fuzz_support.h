#pragma once
// What several fuzz targets share: a private scratch folder for the files they read (made at first
// use, removed with its contents at exit) and a system log that swallows every message.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/log.h"

namespace fuzzsupport {

// Kept for the whole process (never destroyed), so that the removal at exit can still name it.
inline const std::string& ScratchFolder() {
  static const std::string* folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    auto* made = new std::string(std::string(tmp != nullptr ? tmp : "/tmp") + "/tarn-fuzz-XXXXXX");
    if (mkdtemp(made->data()) == nullptr) std::abort();
    std::atexit([] { std::filesystem::remove_all(ScratchFolder()); });
    return made;
  }();
  return *folder;
}

inline std::string ScratchPath(const char* name) { return ScratchFolder() + "/" + name; }

inline void WriteFile(const std::string& path, const void* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) std::abort();
}

class DiscardSink : public LOGSINK {
 public:
  static constexpr const char kClassName[] = "DISCARD";
  const char* ClassName() const override { return kClassName; }
  void Deliver(const char*, const char*, char, const char*, const char*) override {}
};

inline void SilenceLog() {
  static DiscardSink sink;
  static const bool registered = [] {
    LOG* log = LOG::New(__FILE__, __LINE__);
    log->SetSink(&sink);
    LOG::RegisterSystemLog(log);
    return true;
  }();
  (void)registered;
}

}  // namespace fuzzsupport
