// Holding the files of a re-gather: BM_HoldOneItemFiles/N holds every one of N one-item message
// files of one site (N 1,000, 10,000, 100,000 and 200,000) with NotationHolder::Add, as an
// update holds the files it replaces, against the same over a site of 1,000 such files, in
// turns (which goes first alternates). Each file's store holds one record (the item) or two
// (a multipart container and its item), in memory as a gathered site's small files keep them;
// a hold reads them, writes them to the file's local notation file and moves it aside. Each
// row makes both sites in a fresh folder, and each round stores their records again (the
// committed hold before left the stores empty); only the holds are timed. Counters:
// us_per_file and small_us_per_file (the processor time per file, medians) and ratio_median
// (the median of the pairs' ratios, N's over 1,000's; goal: at most 1.3, the cost per file
// flat).
//
// Most of a hold is system time (the file's local notation file made and moved aside, some 45 us),
// so figures move with the disk's other work. When each Add walked every held item for the file and
// put the new item at the front of a vector: 50.0 and 43.8 us a file at 1,000, 52.7 and 53.5 at
// 10,000, 145.7 and 130.3 at 100,000, ratios 1.03 and 1.00, 1.02 and 1.10, 2.58 and 2.45 (200,000
// left out: its row takes five minutes); now that the held file is found by its address and the
// item goes to the front of a deque: 43.9 and 52.7, 48.1 and 47.6, 51.0 and 51.5, and 49.7 and 52.4
// at 200,000, ratios 1.00 and 0.96, 1.01 and 0.98, 1.12 and 1.13, and 1.05 and 1.15 (two runs of
// each build, alternating, load 8 to 13 on 15 processors, the second 200,000 at 45; that row took
// 65 s, and 138 s at 45). A round of 1,000 that follows the removal of 200,000 files can pay for
// the file system's catching up and cost several times as much: the ratio then reads low, and the
// row is run again.
//
// BM_PutBackOneItemFiles/N/H: what a stop before the merge reached any held file costs, in the
// same way: every file held, then PutBack of all (only that is timed). H 0: each notation file
// moved aside as the file is held, and moved back (four stats and a rename a file): 26.0, 28.6
// and 31.3 us a file at 1,000, 10,000 and 100,000 (ratios 0.97, 1.12, 0.93), 15 s at 500,000.
// H 1: held in place until the update reaches the file, as a gather holds them: 0.13, 0.16 and
// 0.36 us, and 0.35 at 200,000 (0.31 in a second run); the ratio at 100,000 reads 2.6 (0.12 at
// 1,000: a few look-ups a file in tables that no longer fit the processor's near caches), 0.97
// at 200,000, where the round of 1,000 after it paid for the same; 0.2 s at 500,000 (load 10 to
// 30 on 15 processors).

#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/interleaved.h"
#include "bench/site_roots.h"
#include "content/evaluation/index_site_services.h"
#include "content/evaluation/notation.h"
#include "content/evaluation/notation_cache.h"
#include "content/evaluation/notation_holder.h"
#include "foundation/files/storage_path.h"
#include "trust/registry/message_file.h"
#include "trust/registry/notation_file.h"
#include "trust/registry/site.h"
#include "testing/trust/fake_site_services.h"

using namespace orv::evaluation;
using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;

namespace {

using bench::SiteRootsView;

double ProcessorSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void Store(MessageFile& file, uint32_t ordinal, unsigned long long id, MessageFlags flags,
           uint32_t begin, uint32_t end) {
  Notation n(id, PersistentMessageLocationData{flags, begin, end, 0});
  n.SetDateTrue(Instant(900000000ll * 1000000));
  NotationBuffer record;
  n.Pack(record);
  file.GetNotationFile().Write(record, ordinal);
}

// A site of `count` message files of one item each, as a gather left them (their records
// are stored by StoreRecords).
std::vector<MessageFile*> MakeOneItemSite(const bench::SiteRoots& roots, const std::string& name,
                                          int count) {
  Site* site =
      Site::CreateSite(SiteType(true, 1, SiteRootsView("operator"), SiteRootsView(""), false),
                       URL(SiteRootsView("http://relay.example/gather/" + name)),
                       SiteRootsView(name), SiteRootsView(""));
  std::vector<MessageFile*> files;
  files.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const std::string file = "item-" + std::to_string(i) + ".zqf";
    std::ofstream(roots.Data() + "/" + name + "/" + file)
        << "subject: Item " << i << "\r\n\r\nItem.\r\n";
    MessageFile* f = site->AddMessageFile(site->SiteFolder().Child(SiteRootsView(file)));
    f->FileInSync();
    files.push_back(f);
  }
  return files;
}

// The records of each file of a one-item site, in stores left empty by the site's making or
// by a committed hold: every second file a multipart container around its item.
void StoreRecords(const std::vector<MessageFile*>& files) {
  const MessageFlags item = MessageFlag::leaf | MessageFlag::complete | MessageFlag::relevant;
  for (uint32_t i = 0; i < files.size(); ++i) {
    const unsigned long long id = 1000000ULL + i;
    if (i % 2 == 0) {
      Store(*files[i], 0, id, item, 0, 40);
    } else {
      Store(*files[i], 0, 2000000ULL + i, MessageFlag::complete, 0, 40);
      Store(*files[i], 1, id, item, 21, 40);
    }
  }
}

// The processor seconds of holding every file of `files`, their records stored first; the
// update is committed, so the files' stores are empty again afterwards. -1 when a file was not
// held or a hold logged a failure.
double HoldRound(const std::vector<MessageFile*>& files,
                 const BasicFakeSiteServices<IndexSiteServices>& services) {
  StoreRecords(files);
  NotationHolder holder;
  const double start = ProcessorSeconds();
  for (MessageFile* f : files)
    holder.Add(*f);
  const double spent = ProcessorSeconds() - start;
  holder.Commit();
  return holder.Items().size() == files.size() && services.debug.empty() ? spent : -1;
}

// The processor seconds of putting back every file of `files` once each was held (as the
// holding says), as a stop before the merge reached any of them does; the stores hold their
// records again afterwards and are emptied for the next round. -1 when a file stayed held or
// a step logged a failure.
template <Holding holding>
double PutBackRound(const std::vector<MessageFile*>& files,
                    const BasicFakeSiteServices<IndexSiteServices>& services) {
  StoreRecords(files);
  NotationHolder holder(holding);
  for (MessageFile* f : files)
    holder.Add(*f);
  const double start = ProcessorSeconds();
  holder.PutBack(files);
  const double spent = ProcessorSeconds() - start;
  const bool whole = holder.Items().empty() && services.debug.empty();
  // The next round stores into empty stores, as after a committed hold.
  NotationHolder emptied;
  for (MessageFile* f : files)
    emptied.Add(*f);
  emptied.Commit();
  return whole ? spent : -1;
}

// The processor seconds of writing the journal of every file of `files` held in place, as a
// gather writes it before its removals and merge; the journal goes again afterwards. -1 when
// it was not written or a step logged a failure.
double JournalRound(const std::vector<MessageFile*>& files,
                    const BasicFakeSiteServices<IndexSiteServices>& services) {
  StoreRecords(files);
  const FileLocation carry = StoragePath::SiteCarriedNotationsLocation(
      StoragePath::SiteDataLocation(files.front()->GetSite().SiteFolder()));
  double spent = 0;
  bool written = false;
  {
    NotationHolder holder(Holding::untilReached);
    for (MessageFile* f : files)
      holder.Add(*f);
    const double start = ProcessorSeconds();
    written = holder.Journal(carry);
    spent = ProcessorSeconds() - start;
    NotationHolder::RemoveCarry(carry);
    holder.Commit();
  }
  // The next round stores into empty stores, as after a committed hold.
  NotationHolder emptied;
  for (MessageFile* f : files)
    emptied.Add(*f);
  emptied.Commit();
  return written && services.debug.empty() ? spent : -1;
}

constexpr int kThousand = 1000;

using Round = double (*)(const std::vector<MessageFile*>&,
                         const BasicFakeSiteServices<IndexSiteServices>&);

// Both sites of a row in one fresh folder, made before its rounds.
void OneItemFilesRow(benchmark::State& state, Round round, const char* what) {
  const int files = static_cast<int>(state.range(0));
  BasicFakeSiteServices<IndexSiteServices> services;
  SiteServices::Install(&services);
  std::optional<bench::SiteRoots> roots(std::in_place);
  const std::vector<MessageFile*> large = MakeOneItemSite(*roots, "large", files);
  const std::vector<MessageFile*> thousand = MakeOneItemSite(*roots, "thousand", kThousand);
  std::vector<double> ratios;
  std::vector<double> largeSeconds, smallSeconds;
  int rounds = 0;
  bool failed = false;
  for (auto _ : state) {
    double l = 0, s = 0;
    if (rounds % 2 == 0) {
      l = round(large, services);
      s = l < 0 ? 0 : round(thousand, services);
    } else {
      s = round(thousand, services);
      l = s < 0 ? 0 : round(large, services);
    }
    if (l <= 0 || s <= 0) {
      state.SkipWithError("a file was not held or put back");
      failed = true;
      break;
    }
    state.SetIterationTime(l);
    largeSeconds.push_back(l);
    smallSeconds.push_back(s);
    ratios.push_back((l / files) / (s / kThousand));
    ++rounds;
  }
  NotationCache::TheNotationCache()->ReleaseAll();
  roots.reset();
  SiteServices::Install(nullptr);
  if (failed || rounds == 0)
    return;
  const double ratio = bench::Median(ratios);
  const double largeUs = bench::Median(largeSeconds) * 1e6 / files;
  const double smallUs = bench::Median(smallSeconds) * 1e6 / kThousand;
  state.counters["us_per_file"] = largeUs;
  state.counters["small_us_per_file"] = smallUs;
  state.counters["ratio_median"] = ratio;
  std::fprintf(stderr,
               "%s %d one-item files: %.2f us of processor time a file, %.2f at 1,000 "
               "(medians); ratio %.2f (median of %d rounds; goal: at most 1.30, %s)\n",
               what, files, largeUs, smallUs, ratio, rounds, ratio <= 1.3 ? "met" : "missed");
}

// The sites of the rows whose cost a file should stay flat, three rounds each.
void OneItemSiteSizes(benchmark::internal::Benchmark* b) {
  b->Arg(1000)
      ->Arg(10000)
      ->Arg(100000)
      ->Arg(200000)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(3);
}

void BM_HoldOneItemFiles(benchmark::State& state) {
  OneItemFilesRow(state, HoldRound, "holding");
}
BENCHMARK(BM_HoldOneItemFiles)->Apply(OneItemSiteSizes);

// Second argument 0: each notation file moved aside as the file is held (and moved back);
// 1: left in place until the update reaches the file, as a gather holds them.
void BM_PutBackOneItemFiles(benchmark::State& state) {
  if (state.range(1) == 0)
    OneItemFilesRow(state, PutBackRound<Holding::atOnce>, "putting back (moved at once)");
  else
    OneItemFilesRow(state, PutBackRound<Holding::untilReached>, "putting back (held in place)");
}
BENCHMARK(BM_PutBackOneItemFiles)
    ->ArgsProduct({{1000, 10000, 100000, 200000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// The journal a gather writes once it holds its files (its index of every held entry, flushed
// to the disk), per file against 1,000 files'.
void BM_JournalOneItemFiles(benchmark::State& state) {
  OneItemFilesRow(state, JournalRound, "writing the journal of");
}
BENCHMARK(BM_JournalOneItemFiles)->Apply(OneItemSiteSizes);

}  // namespace
