// The group evaluation of a multiple-action group of 1,000 sub-actions, ms per evaluation:
// a first run over real message files in which every sub-action's activation is false, so
// that every sub-action is re-evaluated, read and skipped. Beside it the sub-action look-up
// alone, both ways: one walk that lists every sub-action, against finding the k-th from the
// leader for each k in turn (n squared steps over the group).

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "actions/engine/action_manager.h"
#include "actions/engine/action_state_evaluation.h"
#include "actions/engine/group_actions.h"
#include "bench/evaluation_site.h"
#include "content/evaluation/advice_list.h"
#include "content/evaluation/index_site_services.h"
#include "content/evaluation/merge_receivers.h"
#include "content/evaluation/message_cache.h"
#include "content/evaluation/notation_cache.h"
#include "content/evaluation/notation_holder.h"
#include "content/evaluation/velkor_context.h"
#include "relevance/engine/inspector_expression.h"
#include "trust/registry/message_file.h"
#include "trust/registry/site.h"
#include "testing/actions/fake_action_evaluation_services.h"

using namespace orv::action_engine;
using namespace orv::agent_state;
using namespace orv::evaluation;
using namespace orv::registry;
using namespace orv::base;

namespace {

constexpr int kSubActions = 1000;
const std::string nl = "\r\n";

std::string GroupText(const std::string& siteUrl) {
  std::string s = "content-type: multipart/digest; boundary=\"g\"" + nl + "x-pragle-id: 1" + nl +
                  "x-relevant-when: true" + nl + nl;
  for (int k = 0; k < kSubActions; ++k) {
    const std::string id = std::to_string(k + 2);
    s += "--g" + nl +
         "content-type: multipart/related; type=\"application/x-velkor-devuvazi-action\"; "
         "boundary=\"r\"" +
         nl + "x-pragle-id: " + id + nl + "x-relevant-when: true" + nl + nl + "--r" + nl +
         "content-type: application/x-velkor-devuvazi-action" + nl + "site-context: " + siteUrl +
         nl + "pragle-context: " + id + nl + "activate-when: 1 = 2" + nl + nl + "run the step" +
         nl + "--r--" + nl + nl;
  }
  return s + "--g--" + nl;
}

// One site with the group's message file, merged into the index; the sub-actions marked as
// actions.
class Group {
 public:
  Group() {
    const UStringRef<UTF8> url = content_.GetSite()->SiteLocator().Text();
    std::ofstream(content_.Folder() + "group.zqf")
        << GroupText(std::string(reinterpret_cast<const char*>(url.begin()), url.SizeInUnits()));
    MessageFile* f = content_.AddFile("group.zqf");
    AdviceList& index = AdviceList::TheAdviceList();
    NotationHolder holder;
    holder.Add(*f);
    f->SetFileMissing(false);
    MergeAdvisoryReceiver merge(holder, index, *f);
    index.ReadAdviceFile(merge);
    leader_ = index.FindContentId(1);
    for (int k = 0; k < kSubActions; ++k) {
      NotationReference n(index.At(index.FindContentId(k + 2)));
      n.Set()->GetActionState().actionFlags |= action_state_flags::action;
    }
    fake_ = std::make_unique<FakeActionEvaluationServices>(content_.Context());
  }
  ~Group() {
    fake_.reset();
    AdviceList::ReleaseAll();
    NotationCache::TheNotationCache()->ReleaseAll();
    MessageCache::TheMessageCache()->ReleaseAll();
  }
  bool Evaluate() {
    RelevantActionItem item(leader_, 1);
    EngineActionData data;
    GroupEvaluationResult result;
    ActionGroupHeaderSet headers;
    EvaluateMultiActionState(leader_, AdviceList::TheAdviceList().At(leader_), headers, data,
                             ActionEvaluationOptions(), &item, result, *fake_);
    return data.blockingCode == 1 && item.constraint.activationRecord != nullptr &&
           item.constraint.activationRecord->Count() == kSubActions;
  }
  std::uint32_t Leader() const { return leader_; }

 private:
  bench::EvaluationSite content_;
  std::unique_ptr<FakeActionEvaluationServices> fake_;
  std::uint32_t leader_ = 0;
};

void BM_GroupEvaluation(benchmark::State& state) {
  Group group;  // made and removed with its roots for each benchmark
  if (!group.Evaluate()) {
    state.SkipWithError("the group was not blocked by its sub-actions' activation");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(group.Evaluate());
  state.SetItemsProcessed(state.iterations() * kSubActions);
}
BENCHMARK(BM_GroupEvaluation)->Unit(benchmark::kMillisecond)->Iterations(10);

// The look-up the evaluation uses: every sub-action in one walk.
void BM_SubActionListing(benchmark::State& state) {
  Group group;  // made and removed with its roots for each benchmark
  for (auto _ : state)
    benchmark::DoNotOptimize(SubActionIndices(group.Leader()).size());
}
BENCHMARK(BM_SubActionListing)->Unit(benchmark::kMillisecond);

// The same sub-actions found one by one from the leader, for comparison.
void BM_SubActionFindEach(benchmark::State& state) {
  Group group;  // made and removed with its roots for each benchmark
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (int k = 0; k < kSubActions; ++k)
      sum += FindSubActionAdviceListIndex(group.Leader(), k);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_SubActionFindEach)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
