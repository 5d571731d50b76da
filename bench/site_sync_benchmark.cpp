// Syncing a site of 10,000 files from the test relay on loopback into an empty site folder:
//
//   BM_SyncSiteByFile      the file-by-file stages of a synchronisation (staging cleaned,
//                          priced, every file fetched, verified and moved in)
//   BM_SyncSiteFull        the whole synchronisation, which takes the full archive for a
//                          site of which nothing is held
//
// Counters: files_per_s (wall time) and cpu_us_per_file, the CPU time of this process (the
// agent's side: its main thread and the HTTP client's workers; the relay is a process of
// its own) per file.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/files/file_operations.h"
#include "foundation/files/retry.h"
#include "testing/exchange/update_test_fixture.h"
#include "testing/trust/masthead_fixtures.h"

using namespace orv::gather;
using namespace orv::filelist;
using namespace orv::evaluation;
using namespace orv::http;
using namespace orv::base;
using namespace orv::files;

namespace {

constexpr int kFiles = 10000;

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The update fixture outside a test: one site over a temporary storage root, a test relay
// serving a made site of kFiles files.
class SyncBench : public GatherUpdateFixture {
 public:
  using GatherUpdateFixture::ByFile;
  using GatherUpdateFixture::ServedList;
  void TestBody() override {}
  void Up() {
    signal(SIGPIPE, SIG_IGN);
    SetUp();
    // A run of 10,000 fetches may outlast the relay's default lifetime.
    relay = std::make_unique<TestRelay>("{}", "", "", "127.0.0.1",
                                        std::vector<std::string>{"--lifetime", "3000"});
    TestSite::Files files;
    for (int i = 0; i < kFiles; ++i)
      files["f" + std::to_string(i) + ".txt"] = std::string(200 + i % 300, char('a' + i % 26));
    served = std::make_unique<TestSite>(*relay, "bench", files);
    relay->SetPlan(SitesPlan({served->PlanEntry()}));
    masthead = LocationAt(MastheadFixtures::The().File("action.masthead"));
  }
  void Down() {
    served.reset();
    relay.reset();
    TearDown();
  }
  // Nothing of the site held: an empty site folder, no stored list, version 0.
  void Empty() {
    for (int i = 0; i < kFiles; ++i)
      ForceNonexistence(site->SiteFolder().Child(TextRef("f" + std::to_string(i) + ".txt")));
    ForceDeleteContents(gather->gatherFolder, FileRetryLog());
    ForceNonexistence(gather->fileListLocation);
    site->SetVersionInfo(0, ManyVersionOfSize<128>());
    gather = std::make_unique<Gather>(AdviceList::TheAdviceList(), *site, hashes);
  }
  TransportStatus Full() {
    return gather->SyncSite(Gather::Checker(), U8("Velkor ORVClient"), Gather::DeletionNotifier(),
                            masthead, URLPath(TextRef(served->GatherUrl())), false, auth);
  }

  std::unique_ptr<TestRelay> relay;
  std::unique_ptr<TestSite> served;
  std::unique_ptr<STDFileList> list;
  FileLocation masthead;
};

void Report(benchmark::State& state, double cpu) {
  state.counters["files_per_s"] =
      benchmark::Counter(double(kFiles) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["cpu_us_per_file"] = cpu * 1e6 / (double(kFiles) * double(state.iterations()));
}

// Runs one kind of synchronisation per iteration from an empty site; the work counted in
// CPU time is the synchronisation alone.
template <class Work>
void Measure(benchmark::State& state, SyncBench& bench, const char* what, Work work) {
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    bench.Empty();
    state.ResumeTiming();
    const double start = ProcessCpuSeconds();
    const TransportStatus s = work();
    cpu += ProcessCpuSeconds() - start;
    if (!s.GetSuccess()) {
      state.SkipWithError((std::string(what) + " failed: " + StringOf(s.GetText())).c_str());
      break;
    }
  }
  Report(state, cpu);
}

void BM_SyncSiteByFile(benchmark::State& state) {
  SyncBench bench;
  bench.Up();
  auto list = bench.ServedList(*bench.served);
  Measure(state, bench, "file-by-file update", [&] { return bench.ByFile(*list); });
  bench.Down();
}
BENCHMARK(BM_SyncSiteByFile)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_SyncSiteFull(benchmark::State& state) {
  SyncBench bench;
  bench.Up();
  Measure(state, bench, "synchronisation", [&] { return bench.Full(); });
  bench.Down();
}
BENCHMARK(BM_SyncSiteFull)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
