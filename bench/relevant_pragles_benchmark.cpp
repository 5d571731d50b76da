// The content items of the subscribed sites as content asks for them: "number of relevant
// pragles of sites" evaluated in the agent's context over a message index of 50,000
// entries (10 sites of 5 message files with 1,000 messages each, every 100th relevant),
// µs per evaluation. The same for one site, and for the site whose items are all relevant.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "bench/site_roots.h"
#include "content/evaluation/advice_list.h"
#include "content/evaluation/index_site_services.h"
#include "content/evaluation/notation_cache.h"
#include "content/evaluation/velkor_context.h"
#include "relevance/engine/evaluation_interface.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/inspector_expression.h"
#include "relevance/engine/integer.h"
#include "trust/registry/message_file.h"
#include "trust/registry/site.h"
#include "trust/registry/site_map_holder.h"
#include "testing/trust/fake_site_services.h"

using namespace orv::agent_state;
using namespace orv::evaluation;
using namespace orv::registry;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace {

constexpr int kSites = 10;
constexpr int kFiles = 5;
constexpr std::uint32_t kMessages = 1000;
constexpr std::uint32_t kEvery = 100;

UStringRef<UTF8> View(const std::string& s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

class NoSleeps : public TimingInspectorInterrupterPortHelper {
 public:
  void DoSleep(std::uint32_t) override {}
  bool GetStopRequest() const override { return false; }
  void ThrowIfMessage() override {}
  void ThrowControlAction() override {}
};

// Sites whose files are read in turns, so that the runs of one site lie between those of
// the others, as they do after gathers.
class Index {
 public:
  Index() {
    root_ = bench::MakeSiteRoots("orv-pragles-bench");
    SiteServices::Install(&services_);
    Site* sites[kSites];
    for (int s = 0; s < kSites; ++s) {
      const std::string name = "site" + std::to_string(s);
      sites[s] =
          Site::CreateSite(SiteType(true, std::uint32_t(s + 1), View("operator"), View(""), false),
                           URL(View("http://relay.example/gather/" + name)), View(name), View(""));
    }
    AdviceList& index = AdviceList::TheAdviceList();
    NotationCache* cache = NotationCache::TheNotationCache();
    unsigned long long id = 1;
    for (int f = 0; f < kFiles; ++f) {
      for (int s = 0; s < kSites; ++s) {
        const std::string name = "site" + std::to_string(s);
        const std::string file = "m" + std::to_string(f);
        std::ofstream(root_ + "/storage/__ORVData/" + name + "/" + file)
            << std::string(10 * kMessages, 'm');
        MessageFile* m = sites[s]->AddMessageFile(sites[s]->SiteFolder().Child(View(file)));
        m->FileInSync();
        m->SetFileMissing(false);
        for (std::uint32_t i = 0; i < kMessages; ++i, ++id) {
          MessageFlags flags = MessageFlag::complete | MessageFlag::leaf;
          // Site 9 has every item relevant.
          if (s == kSites - 1 || i % kEvery == 0)
            flags |= MessageFlag::relevant;
          const std::uint32_t at =
              index.AddEntry(*m, PersistentMessageLocationData{flags, 10 * i, 10 * i + 9, 0}, id);
          cache->DeleteCacheReference(cache->AddNewReference(index.At(at), id));
        }
      }
    }
    index.SetEvaluatingPragleRelevance(false);
  }
  ~Index() {
    AdviceList::ReleaseAll();
    NotationCache::TheNotationCache()->ReleaseAll();
    Site::DestroyAll();
    Site::CloseSiteDataDb();
    SiteMapHolder::ReleaseAll();
    SiteServices::Install(nullptr);
    bench::ReleaseSiteRoots(root_);
  }

 private:
  std::string root_;
  BasicFakeSiteServices<IndexSiteServices> services_;
};

void Count(benchmark::State& state, const std::string& text, std::int64_t expected) {
  InstallGuardExpressionEngine();
  Index index;
  NoSleeps control;
  VelkorContext context(&control);
  InspectorContextMaintainer current(&context);
  InspectorExpression* e = Create_New_Inspector_Expression(&context);
  Add_Text_To_Inspector_Expression(e, View(text));
  End_Text_Of_Inspector_Expression(e);
  for (auto _ : state) {
    const void* v = First_Value_Of_Inspector_Expression(e);
    if (v == nullptr || static_cast<const integer*>(v)->Value() != expected) {
      state.SkipWithError("the count is wrong");
      break;
    }
  }
  Delete_Inspector_Expression(e);
}

constexpr std::int64_t kSparse = kFiles * kMessages / kEvery;

void RelevantPraglesOfSites(benchmark::State& state) {
  Count(state, "number of relevant pragles of sites", (kSites - 1) * kSparse + kFiles * kMessages);
}
BENCHMARK(RelevantPraglesOfSites)->Unit(benchmark::kMicrosecond);

void RelevantPraglesOfOneSite(benchmark::State& state) {
  Count(state, "number of relevant pragles of site \"http://relay.example/gather/site3\"", kSparse);
}
BENCHMARK(RelevantPraglesOfOneSite)->Unit(benchmark::kMicrosecond);

void RelevantPraglesOfTheSparseSites(benchmark::State& state) {
  Count(state,
        "number of relevant pragles of sites whose (url of it != "
        "\"http://relay.example/gather/site9\")",
        (kSites - 1) * kSparse);
}
BENCHMARK(RelevantPraglesOfTheSparseSites)->Unit(benchmark::kMicrosecond);

}  // namespace
