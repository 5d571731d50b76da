// Loading the message index at start: a saved site of 50 message files with 1,000 messages
// each is loaded from the site database, and every message's index entry is rebuilt from its
// stored notation (ms per load). For comparison, the same 50,000 entries added to the index
// directly, without the database.
//
// BM_ReleaseOneItemFiles/N/from: a site of N one-item message files, each message's header
// read once, so that the header cache's free list is full (833) of headers of files all over
// the site; then 1,000 files (at most half the site) leave the index one after the other (as
// a gather's changed files do), from the last (0) or from the middle upwards (1):
// us_per_file, the index's cost of a file that leaves, and sweep_ms, the one sweep that
// moves the rest down past the left entries at the pass's end (a walk of the index, as the
// pass's own); the thread's processor time. Goal: us_per_file the same at every N from 1,000
// to 200,000. From the last: when each file walked the whole free list for its headers:
// 0.64, 0.78, 0.85 and 0.91 us at 1,000, 10,000, 50,000 and 200,000; found from the file's
// own entries: 0.14, 0.27, 0.38 and 0.46 (wall time, load 50 on 15 processors, one run
// each); with the binary search for the file's run among the site's (its steps each a cache
// miss at 200,000): 0.10-0.12, 0.24-0.30, 0.38-0.45 and 0.42-0.45; with the run's place kept
// in the run: 0.10-0.12, 0.11-0.15, 0.13-0.15 and 0.08. From the middle, when every later
// entry moved down at each file: 1.5-1.7, 26, 162-165 and 912-936; now that such a file's
// entries wait for the sweep: 0.17-0.23, 0.14-0.16, 0.13-0.15 and 0.17-0.20, the sweep 0.3,
// 1.5-1.7 and 6.2-6.6 ms at 10,000, 50,000 and 200,000 (load 47 to 56, two runs of each
// build, alternating).

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/site_roots.h"
#include "content/evaluation/advice_list.h"
#include "content/evaluation/index_site_services.h"
#include "content/evaluation/message_cache.h"
#include "content/evaluation/notation_cache.h"
#include "foundation/files/storage_path.h"
#include "foundation/settings/registry_simulator.h"
#include "foundation/settings/system_root.h"
#include "trust/registry/message_file.h"
#include "trust/registry/notation_file.h"
#include "trust/registry/site.h"
#include "trust/registry/site_map_holder.h"
#include "testing/trust/fake_site_services.h"

using namespace orv::evaluation;
using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;

namespace {

constexpr int kFiles = 50;
constexpr uint32_t kMessages = 1000;

UStringRef<UTF8> View(const std::string& s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

// A temporary settings root and storage root with one saved site of 50,000 messages.
class SavedSite {
 public:
  SavedSite() {
    root_ = bench::MakeSiteRoots("orv-index-bench");
    SiteServices::Install(&services_);

    Site* site =
        Site::CreateSite(SiteType(true, 1, View("operator"), View(""), false),
                         URL(View("http://relay.example/gather/bench")), View("bench"), View(""));
    AdviceList& index = AdviceList::TheAdviceList();
    NotationCache* cache = NotationCache::TheNotationCache();
    for (int f = 0; f < kFiles; ++f) {
      std::string file = "m" + std::to_string(f) + ".zqf";
      std::ofstream(root_ + "/storage/__ORVData/bench/" + file) << std::string(10 * kMessages, 'm');
      MessageFile* m = site->AddMessageFile(site->SiteFolder().Child(View(file)));
      m->FileInSync();
      m->SetFileMissing(false);
      for (uint32_t i = 0; i < kMessages; ++i) {
        uint32_t at = index.AddEntry(*m, PersistentMessageLocationData{0x30, 10 * i, 10 * i + 9, 0},
                                     1000000ULL * f + i);
        cache->DeleteCacheReference(cache->AddNewReference(index.At(at), 1000000ULL * f + i));
      }
    }
    site->Save(4711);
    Stop();
  }
  ~SavedSite() {
    Stop();
    SiteMapHolder::ReleaseAll();
    SiteServices::Install(nullptr);
    bench::ReleaseSiteRoots(root_);
  }
  // Nothing of the index, its caches or the sites in memory.
  void Stop() {
    AdviceList::ReleaseAll();
    NotationCache::TheNotationCache()->ReleaseAll();
    Site::DestroyAll();
    Site::CloseSiteDataDb();
  }
  Site* ActionSite() {
    return Site::CreateSite(SiteType(true, 0, View(""), View(""), true),
                            URL(View("http://relay.example/gather/actionsite")), View("actionsite"),
                            View(""));
  }

 private:
  std::string root_;
  BasicFakeSiteServices<IndexSiteServices> services_;
};

void LoadIndexOf50000Messages(benchmark::State& state) {
  SavedSite saved;
  for (auto _ : state) {
    state.PauseTiming();
    saved.Stop();
    Site* action = saved.ActionSite();
    state.ResumeTiming();
    Site* site = Site::Load(View("bench"), action, 4711);
    benchmark::DoNotOptimize(site);
    if (site == nullptr || AdviceList::TheAdviceList().Count() != kFiles * kMessages)
      state.SkipWithError("the index did not come back whole");
  }
}
BENCHMARK(LoadIndexOf50000Messages)->Unit(benchmark::kMillisecond)->Iterations(5);

// The index alone: 50,000 entries added without the database.
void AddEntriesDirectly(benchmark::State& state) {
  SavedSite saved;
  Site* action = saved.ActionSite();
  Site* site = Site::Load(View("bench"), action, 4711);
  std::vector<MessageFile*> files;
  for (MessageFileLoop loop(site); loop; ++loop)
    files.push_back(loop.Get());
  for (auto _ : state) {
    state.PauseTiming();
    AdviceList::ReleaseAll();
    state.ResumeTiming();
    AdviceList& index = AdviceList::TheAdviceList();
    for (MessageFile* m : files)
      for (uint32_t i = 0; i < kMessages; ++i)
        index.AddEntry(*m, PersistentMessageLocationData{0x30, 10 * i, 10 * i + 9, 0}, i);
    benchmark::DoNotOptimize(index.Count());
  }
}
BENCHMARK(AddEntriesDirectly)->Unit(benchmark::kMillisecond)->Iterations(5);

// The thread's processor time: a loaded machine moves wall time, not this.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Each round: `leave` makes `files` files leave the index, then the one sweep after them;
// us_per_file and sweep_ms in the thread's processor time.
template <class Leave>
void TimeLeavingAndSweep(benchmark::State& state, int files, Leave leave) {
  AdviceList& index = AdviceList::TheAdviceList();
  double seconds = 0;
  double sweep = 0;
  for (auto _ : state) {
    const double start = ThreadSeconds();
    leave();
    const double swept = ThreadSeconds();
    index.TakeOutLeft();
    seconds += swept - start;
    sweep += ThreadSeconds() - swept;
  }
  state.counters["us_per_file"] = seconds * 1e6 / files;
  state.counters["sweep_ms"] = sweep * 1e3;
}

// A site "bench" of FILES one-item message files under ROOT, each file in sync and its one
// message in the index (ids from 1,000,000 in file order); its files in that order.
std::vector<MessageFile*> MakeOneItemSite(const std::string& root, int files, Site*& site) {
  site = Site::CreateSite(SiteType(true, 1, View("operator"), View(""), false),
                          URL(View("http://relay.example/gather/bench")), View("bench"), View(""));
  AdviceList& index = AdviceList::TheAdviceList();
  std::vector<MessageFile*> made;
  for (int f = 0; f < files; ++f) {
    const std::string name = "item-" + std::to_string(f) + ".zqf";
    const std::string text = "subject: Item " + std::to_string(f) + "\r\n\r\nItem.\r\n";
    std::ofstream(root + "/storage/__ORVData/bench/" + name) << text;
    MessageFile* m = site->AddMessageFile(site->SiteFolder().Child(View(name)));
    m->FileInSync();
    m->SetFileMissing(false);
    index.AddEntry(*m, PersistentMessageLocationData{0x30, 0, uint32_t(text.size()), 0},
                   1000000ULL + f);
    made.push_back(m);
  }
  return made;
}

// Ends what MakeOneItemSite began: the index, the caches, the site and its roots.
void ReleaseOneItemSite(const std::string& root) {
  AdviceList::ReleaseAll();
  NotationCache::TheNotationCache()->ReleaseAll();
  MessageCache::TheMessageCache()->ReleaseAll();
  Site::DestroyAll();
  Site::CloseSiteDataDb();
  SiteMapHolder::ReleaseAll();
  SiteServices::Install(nullptr);
  bench::ReleaseSiteRoots(root);
}

void BM_ReleaseOneItemFiles(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  constexpr int kReleased = 1000;
  const std::string root = bench::MakeSiteRoots("orv-release-bench");
  BasicFakeSiteServices<IndexSiteServices> services;
  SiteServices::Install(&services);
  {
    Site* site = nullptr;
    const std::vector<MessageFile*> made = MakeOneItemSite(root, files, site);
    AdviceList& index = AdviceList::TheAdviceList();
    // Every header read and released: the free list keeps the last 833, spread over the site.
    MessageCache* cache = MessageCache::TheMessageCache();
    for (uint32_t i = 0; i < index.Count(); ++i)
      cache->DeleteCacheReference(cache->AddReference(index.At(i)));
    const bool middle = state.range(1) != 0;
    const int released = std::min(kReleased, middle ? files / 2 : files);
    TimeLeavingAndSweep(state, released, [&] {
      for (int k = 0; k < released; ++k)
        index.Problematic(*made[middle ? made.size() / 2 + k : made.size() - 1 - k], false);
    });
  }
  ReleaseOneItemSite(root);
}
BENCHMARK(BM_ReleaseOneItemFiles)
    ->ArgsProduct({{1000, 10000, 50000, 200000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// BM_SideLineOneItemFiles/N: a site of N one-item message files of which every second one of
// the first quarter is side-lined (Leave), the last first, as a first pass side-lines the
// files it finds not relevant in an order that need not be the index's: us_per_file, the
// index's cost of each, and sweep_ms, the one sweep after them; the thread's processor time.
// Goal: us_per_file the same at every N from 1,000 to 200,000. When each left range was
// inserted in its sorted place: 0.23-0.28, 0.42-0.44, 0.73 and 2.04-2.06 us at 1,000, 10,000,
// 50,000 and 200,000; appended and sorted in at the next reading: 0.19, 0.25-0.42, 0.25-0.37
// and 0.18-0.18, the sweep 8.2-9.0 ms at 200,000 in both (two runs of each build, load 6).
void BM_SideLineOneItemFiles(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  const std::string root = bench::MakeSiteRoots("orv-sideline-bench");
  BasicFakeSiteServices<IndexSiteServices> services;
  SiteServices::Install(&services);
  {
    Site* site = nullptr;
    const std::vector<MessageFile*> made = MakeOneItemSite(root, files, site);
    AdviceList& index = AdviceList::TheAdviceList();
    const int sideLined = files / 8;
    TimeLeavingAndSweep(state, sideLined, [&] {
      for (int k = sideLined - 1; k >= 0; --k)
        index.Leave(*made[static_cast<std::size_t>(2 * k)], true);
    });
  }
  ReleaseOneItemSite(root);
}
BENCHMARK(BM_SideLineOneItemFiles)
    ->Apply(bench::SiteSizes)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// BM_FlushDirtyOfFewChanges/N: a site of N one-item message files of which 8, spread over
// the site, had their notations changed since the last save (unreferenced, waiting in the
// notation cache): us_per_flush, the thread's processor time of one FlushDirty of the site
// (as a save starts with), its writes included (to memory, where a small file's records
// wait for the save). Goal: the same at every N from 1,000 to 200,000. When the flush
// walked every entry of the site: 5.5, 55, 580-660 and 5,570-5,960 us at 1,000, 10,000,
// 50,000 and 200,000; walking the notation cache's entries: 0.60-0.63 at each (two runs of
// each build, alternating).
void BM_FlushDirtyOfFewChanges(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  constexpr int kChanged = 8;
  const std::string root = bench::MakeSiteRoots("orv-flush-bench");
  BasicFakeSiteServices<IndexSiteServices> services;
  SiteServices::Install(&services);
  {
    Site* site = nullptr;
    MakeOneItemSite(root, files, site);
    AdviceList& index = AdviceList::TheAdviceList();
    NotationCache* cache = NotationCache::TheNotationCache();
    std::vector<uint32_t> changed;
    for (int k = 0; k < kChanged; ++k) {
      changed.push_back(static_cast<uint32_t>(k * (files / kChanged)));
      cache->DeleteCacheReference(
          cache->AddNewReference(index.At(changed.back()), 1000000ULL + changed.back()));
    }
    index.FlushDirty(*site);
    NotationFile::FlushBufferedWrite();
    double seconds = 0;
    uint32_t sequence = 0;
    for (auto _ : state) {
      ++sequence;
      for (uint32_t i : changed)
        NotationReference(index.At(i)).Set()->SetReportSequence(sequence);
      const double start = ThreadSeconds();
      index.FlushDirty(*site);
      seconds += ThreadSeconds() - start;
      if (NotationReference(index.At(changed.front())).Cached()->Changed())
        state.SkipWithError("a changed notation was not flushed");
    }
    state.counters["us_per_flush"] = seconds * 1e6 / static_cast<double>(state.iterations());
  }
  ReleaseOneItemSite(root);
}
BENCHMARK(BM_FlushDirtyOfFewChanges)
    ->Apply(bench::SiteSizes)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

}  // namespace
