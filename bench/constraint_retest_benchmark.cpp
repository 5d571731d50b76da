// One pass of the engine's cheap re-test over 5,000 relevant actions whose blocking
// constraints have not changed: microseconds per action ("per_action"). Two lists: every
// item blocked by a false "activate-when" clause (one real relevance evaluation each, the
// dearest kind), and a mix of the kinds the agent sees (user requirement, missing site,
// lock, time wait, restart, encoding, size limit, relevance).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "actions/engine/constraint_tests.h"
#include "actions/engine/test_constraint.h"
#include "foundation/base/text/text_ops.h"
#include "content/evaluation/notation.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/inspector_expression.h"
#include "trust/mime/relevance_guard.h"

using namespace orv::action_engine;
using namespace orv::evaluation;
using namespace orv::mime;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

constexpr int kActions = 5000;
const std::string siteUrl = "http://sites.example/actions";

UStringRef<UTF8> View(const std::string& s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

// The engine is installed before the guard below is made, as at the agent's start-up.
struct EngineInstalled {
  EngineInstalled() { InstallGuardExpressionEngine(); }
};

// An agent in which nothing has changed since the constraints were recorded.
class QuietAgent : private EngineInstalled, public ConstraintEnvironment {
 public:
  bool HasSiteWithUrl(const UStringRef<UTF8>& url) override { return url == View(siteUrl); }
  bool EvaluateRelevance(const UStringRef<UTF8>&, unsigned,
                         const UStringRef<UTF8>& relevance) override {
    return EvaluateConstraintText(guard, relevance);
  }
  bool ExistsUILocalLogin() override { return false; }
  bool ExistsUIRemoteLogin() override { return false; }
  bool IsActionLockActive() override { return true; }
  bool IsActionLockActiveForSite(const UStringRef<UTF8>&) override { return true; }
  Instant ApparentServerDate() override { return Instant(1000); }
  bool MirrorDownloadUrlConfigured() override { return false; }
  bool DownloadsAvailable(std::uint64_t, const PendingDownloadList*) override { return false; }
  std::uint32_t DownloadManagerStatus(std::uint64_t, const UStringRef<UTF8>&, bool) override {
    return 0;
  }
  std::uint32_t EngineDownloadStatus(std::uint64_t) override { return 0; }
  void PeerUpdateDownloadStatus(std::uint64_t) override {}
  bool IsActionSiteName(const UStringRef<UTF8>&) override { return false; }
  std::uint32_t DownloadSizeLimitMB() override { return 100; }
  bool IsPreferredRelay() override { return false; }
  bool LockedSiteEnabled() override { return false; }
  bool IsLockedSite(const UStringRef<UTF8>&) override { return false; }
  CopiedUString<UTF8> ContentEncodingName() override { return U8("windows-1252"); }

  struct Context : InspectorContext {
  } context;
  GuardReceiver guard{&context};
};

void Fill(TestConstraint& c, int i, bool mixed) {
  std::uint64_t id = 1000 + std::uint64_t(i);
  std::string clause = "exists (" + std::to_string(i) + ") whose (it < 0)";
  if (!mixed) {
    c.SetActivateWhenConstraint(id, 5, View(siteUrl), View(clause), View(std::to_string(id)));
    return;
  }
  // A record filled field by field, as the evaluation does after Reset.
  auto plain = [&](std::uint32_t code, const UStringRef<UTF8>& text) {
    c.Reset();
    c.actionId = id;
    c.code = code;
    c.text = text;
  };
  switch (i % 8) {
    case 0:
      plain(TestConstraint::userRequirement, U8("RequireUser"));
      break;
    case 1:
      plain(TestConstraint::siteNotFound, U8("http://later.example/"));
      break;
    case 2:
      plain(TestConstraint::actionLock, U8(""));
      break;
    case 3:
      plain(TestConstraint::timeWait, View(siteUrl));
      c.time = Instant(5000);
      break;
    case 4:
      plain(TestConstraint::restartRequired, View(siteUrl));
      break;
    case 5:
      c.SetEncodingConstraint(id, U8("windows-1252"));
      break;
    case 6:
      plain(TestConstraint::downloadSizeLimit, U8("100"));
      break;
    default:
      c.SetActivateWhenConstraint(id, 5, View(siteUrl), View(clause), View(std::to_string(id)));
      break;
  }
}

void RetestPass(benchmark::State& state, bool mixed) {
  QuietAgent agent;
  std::vector<TestConstraint> items(kActions);
  for (int i = 0; i < kActions; ++i)
    Fill(items[std::size_t(i)], i, mixed);
  ActionState actionState;
  actionState.actionFlags |= TestConstraint::restartRequiredFlag;
  for (auto _ : state) {
    int unchanged = 0;
    for (std::size_t i = 0; i < items.size(); ++i)
      unchanged += items[i].ConstraintNotChanged(actionState, unsigned(i), nullptr, agent);
    if (unchanged != kActions)
      state.SkipWithError("a constraint seemed changed");
    benchmark::DoNotOptimize(unchanged);
  }
  state.SetItemsProcessed(state.iterations() * kActions);
  // Seconds per action, printed with its SI prefix (4.9us).
  state.counters["per_action"] =
      benchmark::Counter(double(state.iterations()) * kActions,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RetestFalseActivationClauses(benchmark::State& state) {
  RetestPass(state, false);
}
void BM_RetestMixedConstraints(benchmark::State& state) {
  RetestPass(state, true);
}

BENCHMARK(BM_RetestFalseActivationClauses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RetestMixedConstraints)->Unit(benchmark::kMillisecond);

}  // namespace
