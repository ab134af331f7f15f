// Feeds arbitrary bytes as a CNF file to the product reader, with tracing on, and reads back every
// group it kept.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/log.h"
#include "config/cnfprd.h"

namespace {

class Discard : public LOGSINK {
 public:
  static constexpr const char kClassName[] = "DISCARD";
  const char* ClassName() const override { return kClassName; }
  void Deliver(const char*, const char*, char, const char*, const char*) override {}
};

char folder[] = "/tmp/cnf-fuzz-XXXXXX";

void RemoveFolder() {
  std::remove((std::string(folder) + "/INPUT.CNF").c_str());
  rmdir(folder);
}

// A private folder for the input file, removed at exit, and a system log that swallows the messages.
const std::string& InputPath() {
  static const std::string path = [] {
    static Discard sink;
    LOG* log = LOG::New(__FILE__, __LINE__);
    log->SetSink(&sink);
    LOG::RegisterSystemLog(log);
    if (mkdtemp(folder) == nullptr) std::abort();
    std::atexit(RemoveFolder);
    return std::string(folder) + "/INPUT.CNF";
  }();
  return path;
}

void ReadBack(const CNFPRD* product) {
  const DICT* groups = product->Groups();
  char value[CNFGRP::kValueOutSize];
  for (DICT::Entry* e = groups->First(); !groups->IsEnd(e); e = groups->Next(e)) {
    const CNFGRP* group = CNFPRD::GroupOf(groups->Payload(e));
    group->GetItem("IP_ADDR", value);
    group->GetItem(group->Name(), value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = InputPath();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  for (const char* name : {"TARN", "NETAPI"}) {
    CNFPRD* product = CNFPRD::New(__FILE__, __LINE__, name, path.c_str(), 1);
    if (product == nullptr) continue;
    ReadBack(product);
    product->Destroy();
  }
  return 0;
}
