// One automatic gather pass over 200 subscribed sites that are all up to date (nothing due):
// the scheduling work the service loop's gather step does on most passes, in microseconds.
#include <benchmark/benchmark.h>

#include <string>

#include "runtime/control/options_manager_services.h"
#include "agent/service/busy_tracker.h"
#include "agent/service/gather_manager.h"
#include "foundation/settings/option_cache.h"
#include "testing/exchange/update_test_fixture.h"

using namespace orv::service;
using namespace orv::control;
using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

constexpr int kSites = 200;

// The update fixture outside a test: a site registry over a temporary storage root.
class PassBench : public GatherUpdateFixture {
 public:
  using GatherUpdateFixture::auth;
  void TestBody() override {}
  void Up() {
    SetUp();
    OptionCache::The().MarkForReload();
    ResetOptionsManagerState();
    GatherManager::The().ResetForTesting();
    for (int i = 0; i < kSites; ++i) {
      const std::string name = "site" + std::to_string(i);
      Site* s = MakeSite(name, SiteType(), "http://127.0.0.1:9/sites/" + name);
      s->Statistics().lastScheduled = Instant::Now();
      s->Statistics().lastStatus = true;
    }
  }
  void Down() {
    GatherManager::The().ResetForTesting();
    TearDown();
  }
  BusyTracker busy;
};

void BM_GatherPassNothingDue(benchmark::State& state) {
  PassBench fixture;
  fixture.Up();
  GatherManager& gm = GatherManager::The();
  for (auto _ : state) {
    // Forced: past the one-minute pacing, so that every iteration walks the sites.
    benchmark::DoNotOptimize(gm.AutomaticGather(true, fixture.auth, fixture.busy));
  }
  state.counters["sites"] = kSites;
  fixture.Down();
}
BENCHMARK(BM_GatherPassNothingDue)->Unit(benchmark::kMicrosecond);

}  // namespace
