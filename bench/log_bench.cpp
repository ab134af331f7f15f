// Cost of one message call: appended to a log file (opened and closed per line, as shipped), to a
// file kept open, and formatted only.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/log.h"

namespace {

// A system log writing into a private temporary folder for the length of one benchmark.
class TemporaryLog {
 public:
  explicit TemporaryLog(bool closeAfterWrite) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarn-bench-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    log_ = LOG::New(__FILE__, __LINE__);
    log_->SetFileName((folder_ / "tarncl.log").c_str());
    log_->SetCloseAfterWrite(closeAfterWrite);
    LOG::RegisterSystemLog(log_);
  }
  ~TemporaryLog() {
    log_->Destroy();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

 private:
  std::filesystem::path folder_;
  LOG* log_;
};

void BM_MessageToFile(benchmark::State& state) {
  TemporaryLog log(state.range(0) != 0);
  int count = 0;
  for (auto _ : state)
    LOG::Message("BENCH", __LINE__, 'I', "BENCH001", "message %d for %s", ++count, "TARNSRV");
}
BENCHMARK(BM_MessageToFile)->ArgName("closeAfterWrite")->Arg(1)->Arg(0);

void BM_MessageQuiet(benchmark::State& state) {
  TemporaryLog log(true);
  int count = 0;
  for (auto _ : state) {
    LOG::SetQuiet();
    LOG::Message("BENCH", __LINE__, 'I', "BENCH001", "message %d for %s", ++count, "TARNSRV");
    benchmark::DoNotOptimize(LOG::LastLine());
  }
}
BENCHMARK(BM_MessageQuiet);

}  // namespace
