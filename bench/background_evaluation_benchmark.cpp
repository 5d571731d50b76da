// The background evaluation of content: one full pass over 50,000 messages (50 message
// files of 1,000 leaves) with short clauses ("true", a version comparison, a string length),
// against evaluating the same 50,000 clauses directly through the evaluation interface; and
// how far past its time limit a slice runs (99th percentile), for slice lengths of 1 ms and
// 10 ms. Counters: messages per second (items); for the slices, the overshoot in microseconds.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/evaluation_site.h"
#include "content/evaluation/advice_list.h"
#include "content/evaluation/advice_pool.h"
#include "content/evaluation/index_site_services.h"
#include "content/evaluation/message_cache.h"
#include "content/evaluation/notation_cache.h"
#include "content/evaluation/velkor_context.h"
#include "relevance/engine/evaluation_interface.h"
#include "relevance/engine/inspector_expression.h"
#include "trust/registry/message_file.h"
#include "trust/registry/site.h"

using namespace orv::agent_state;
using namespace orv::evaluation;
using namespace orv::registry;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

constexpr int kFiles = 50;
constexpr int kMessages = 1000;
const char* const kClauses[] = {
    "true",
    "version \"10.0.14.63\" >= version \"9.5\"",
    "length of \"ORVClient\" = 9",
};

std::string Clause(int n) {
  return kClauses[n % 3];
}

std::string FileText(int file) {
  std::string s = "content-type: multipart/digest; boundary=\"p\"\r\n\r\n";
  for (int k = 0; k < kMessages; ++k) {
    const int n = file * kMessages + k;
    s += "--p\r\ncontent-type: text/plain\r\nx-pragle-id: " + std::to_string(n + 1) +
         "\r\nx-relevant-when: " + Clause(n) + "\r\nsubject: message " + std::to_string(n) +
         "\r\n\r\nbody\r\n";
  }
  return s + "--p--\r\n";
}

// A site of 50 message files in a temporary storage root, read into the index by a first
// pass of the pool.
class Content {
 public:
  Content() {
    for (int f = 0; f < kFiles; ++f) {
      const std::string name = "m" + std::to_string(f) + ".zqf";
      std::ofstream(content_.Folder() + name) << FileText(f);
      content_.AddFile(name);
    }
    Pass(TimeInterval::Second());
  }
  ~Content() {
    AdvicePool::DestroyAll();
    AdviceList::ReleaseAll();
    NotationCache::TheNotationCache()->ReleaseAll();
    MessageCache::TheMessageCache()->ReleaseAll();
  }
  // Every file due and every fingerprint gone: the next pass evaluates every message.
  void MakeAllDue() {
    for (MessageFileLoop loop(content_.GetSite()); loop; ++loop)
      loop->ResetEvaluationPeriod();
    AdviceList::TheAdviceList().InvalidateFingerprints();
  }
  int Pass(TimeInterval slice) {
    AdvicePool& pool = AdvicePool::The();
    pool.DoBackgroundAdviceEvaluation(slice);
    int slices = 1;
    while (!pool.InSiteLoop()) {
      pool.DoBackgroundAdviceEvaluation(slice);
      ++slices;
    }
    return slices;
  }
  VelkorContext* Context() const { return content_.Context(); }

 private:
  bench::EvaluationSite content_;
};

Content& TheContent() {
  static Content* content = new Content;  // kept for all benchmarks of the run
  return *content;
}

void BM_BackgroundPass(benchmark::State& state) {
  Content& content = TheContent();
  for (auto _ : state) {
    state.PauseTiming();
    content.MakeAllDue();
    state.ResumeTiming();
    content.Pass(TimeInterval::Second());
  }
  // Messages per second; its inverse is the time per message.
  state.SetItemsProcessed(state.iterations() * kFiles * kMessages);
}
BENCHMARK(BM_BackgroundPass)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same clauses, one expression each, as the guard makes, tests and drops it.
void BM_DirectEvaluation(benchmark::State& state) {
  Content& content = TheContent();
  for (auto _ : state) {
    for (int n = 0; n < kFiles * kMessages; ++n) {
      InspectorExpression* e = Create_New_Inspector_Expression(content.Context());
      const std::string text = "(" + Clause(n) + ")";
      const auto* p = reinterpret_cast<const unsigned char*>(text.data());
      Add_Text_To_Inspector_Expression(e, UStringRef<UTF8>(p, p + text.size()));
      End_Text_Of_Inspector_Expression(e);
      Coerce_Inspector_Expression(e, "boolean", "boolean");
      InspectionFingerprint f;
      benchmark::DoNotOptimize(First_Value_Of_Inspector_Expression_With_Fingerprint(e, &f));
      Delete_Inspector_Expression(e);
    }
  }
  // Messages per second; its inverse is the time per message.
  state.SetItemsProcessed(state.iterations() * kFiles * kMessages);
}
BENCHMARK(BM_DirectEvaluation)->Unit(benchmark::kMillisecond)->Iterations(5);

// Slices of the given length (ms) over passes that evaluate everything; the 99th percentile
// of (slice time - limit).
void BM_SliceOvershoot(benchmark::State& state) {
  Content& content = TheContent();
  const TimeInterval limit = TimeInterval::Millisecond() * state.range(0);
  std::vector<double> overshoot;
  for (auto _ : state) {
    state.PauseTiming();
    content.MakeAllDue();
    state.ResumeTiming();
    AdvicePool& pool = AdvicePool::The();
    pool.DoBackgroundAdviceEvaluation(limit);
    while (!pool.InSiteLoop()) {
      Stopwatch watch;
      watch.Start();
      pool.DoBackgroundAdviceEvaluation(limit);
      overshoot.push_back(static_cast<double>((watch.ElapsedTime() - limit).Microseconds()));
    }
  }
  std::sort(overshoot.begin(), overshoot.end());
  const double p99 = overshoot.empty() ? 0 : overshoot[overshoot.size() * 99 / 100];
  state.counters["overshoot_p99_us"] = p99;
  state.counters["slices"] = static_cast<double>(overshoot.size());
}
BENCHMARK(BM_SliceOvershoot)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
