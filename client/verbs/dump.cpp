// dmptarn: appends the library's identification record to a file.
#include <cstdio>

#include "base/jspio.h"
#include "client/api/frame.h"
#include "client/api/version.h"
#include "config/trnclini.h"
#include "tarncl.h"

namespace {

// The settings file the library reads: the policy is asked again, as the settings object does at
// every read.
bool WriteIdentification(MSGPROD* producer) {
  TRNCLINI* settings = TRNCLINI::New(__FILE__, __LINE__);
  if (settings == nullptr) return false;
  settings->Read(TARNROT::kNoServerName);
  const bool written = producer->WritePair("Producer", api::kProducer) &&
                       producer->WritePair("Comp.date", api::kCompileDate) &&
                       producer->WritePair("Version", api::kVersionText) &&
                       producer->WritePair("Config", settings->SettingsFileName());
  settings->Destroy();
  return written;
}

}  // namespace

// 1 when the whole record reached the file, 0 when the file or the writer could not be had or a
// write failed (a partial record may remain), -701 when the library cannot start.
extern "C" std::int16_t dmptarn(const char* filename) {
  if (api::StartLibrary() == nullptr) return -TARN_RC_CL_MALLOC;
  if (filename == nullptr) return 0;
  std::FILE* file = std::fopen(filename, "a");
  if (file == nullptr) return 0;
  JSPPRY* writer = JSPPRY::New(__FILE__, __LINE__);
  MSGPROD* producer = MSGPROD::New(__FILE__, __LINE__);
  bool written = false;
  if (writer != nullptr && producer != nullptr) {
    writer->SetStream(file);
    producer->Bind(writer);
    written = WriteIdentification(producer);
  }
  DestroyAndClear(producer);
  DestroyAndClear(writer);
  const bool closed = std::fclose(file) == 0;
  return written && closed ? 1 : 0;
}
