// Feeds arbitrary bytes as a CNF file to the product reader, with tracing on, and reads back every
// group it kept.
#include <cstddef>
#include <cstdint>

#include "config/cnfprd.h"
#include "fuzz_support.h"

namespace {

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
  fuzzsupport::SilenceLog();
  static const std::string path = fuzzsupport::ScratchPath("INPUT.CNF");
  fuzzsupport::WriteFile(path, data, size);
  for (const char* name : {"TARN", "NETAPI"}) {
    CNFPRD* product = CNFPRD::New(__FILE__, __LINE__, name, path.c_str(), 1);
    if (product == nullptr) continue;
    ReadBack(product);
    product->Destroy();
  }
  return 0;
}
