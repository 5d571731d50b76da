// One evaluation round of 1,000 retrieved properties whose content is unchanged and whose
// daily schedule is not due: the preparation (fingerprints unchanged, no rebuild) and the
// evaluation of the list, each property's answers copied from the final results file, and
// the comparison with that file. Reported as time per property (time_per_property).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "foundation/base/bytes/lines.h"
#include "bench/bench_support.h"
#include "content/evaluation/analysis_property_list.h"
#include "testing/content/fake_analysis_property_services.h"
#include "content/evaluation/memory_file.h"
#include "trust/crypto/startup.h"
#include "foundation/files/retry.h"
#include "foundation/files/storage_path.h"
#include "exchange/reports/property_manager.h"

using namespace orv::reports;
using namespace orv::evaluation;
using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;

namespace {

constexpr int kProperties = 1000;
const Instant kStart(std::int64_t(1700000000) * 1000000);
const TimeInterval kHour(std::int64_t(3600) * 1000000);

// The library's own services, with no restart waiting: the round is measured on its own.
class NoRestartWaiting : public ProcessPropertyManagerServices {
 public:
  bool RestartWaiting() override { return false; }
};

void BM_UnchangedRound(benchmark::State& state) {
  NoRestartWaiting services;
  SetPropertyManagerServices(&services);
  FakeAnalysisPropertyServices noAgent;  // no action site, no CPU budget, no diagnostic log
  SetAnalysisPropertyServices(&noAgent);
  if (!IsOpenSSLInitialized())
    InitializeOpenSSL(false);
  const std::string folder = bench::FreshFolder("orv-property-round");
  StoragePath::SetStorageLocation(bench::At(folder));
  StoragePath::CreateDataLocation();
  ForceDirectoryExistenceWithRetry(StoragePath::GetGlobalLocation());

  PropertyManager manager(kStart);
  manager.PrepareToEvaluateProperties(kStart, true);  // the first rebuild, of nothing
  AnalysisPropertyList& list = manager.ActionAnalysisList();
  std::string previous;
  for (int k = 1; k <= kProperties; ++k) {
    list.AddAnalysisProperty(7000 + k, URL(U8("http://relay.example:52311/gather/content")), 500, k,
                             false, false);
    AnalysisProperty& p = list.Properties().back();
    p.active = true;
    p.evaluationInterval = kHour * 24;
    p.lastReportTime = kStart;
    previous += std::to_string(7000 + k) + "i: string\r\n" + std::to_string(7000 + k) +
                ": answer number " + std::to_string(k) + "\r\n";
  }
  const FileLocation final = list.GetFinalResultsFileLocation();
  std::FILE* out = std::fopen(reinterpret_cast<const char*>(final.LibPath().begin()), "wb");
  std::fwrite(previous.data(), 1, previous.size(), out);
  std::fclose(out);

  for (auto _ : state) {
    manager.PrepareToEvaluateProperties(kStart + kHour, true);
    MemoryFile results(list.GetTemporaryResultsFileLocation(), PropertyManager::cMaxQidMemorySize);
    MemoryFileCloser writer(results, ConstData(MemoryFileCloser::crlf));
    writer.Start(0);
    manager.EvaluateList(list, writer, false);
    writer.ReceiveEnd(0);
    if (PropertyManager::DiffQuestionResults(results, final))
      state.SkipWithError("the copied answers differ from the final results");
  }
  state.counters["time_per_property"] =
      benchmark::Counter(double(state.iterations()) * kProperties,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  SetAnalysisPropertyServices(nullptr);
  SetPropertyManagerServices(nullptr);
}
BENCHMARK(BM_UnchangedRound)->Unit(benchmark::kMicrosecond);

}  // namespace
