// Saving and loading a site of 10,000 content files, against the same rows written and read
// with SQLite's C calls directly; the start-up scan and check of 100 sites; and the save that
// follows a few changed files in a site of 1,000 to 200,000 files, beside the C calls that
// write just those rows, interleaved: "ours_us_per_changed_file" should stay flat from the
// smallest site to the largest; and a first pass's notation write of every file of such a site
// under the default memory budget, against the same writes with every store held in memory.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/interleaved.h"
#include "bench/site_roots.h"
#include "foundation/base_services/sqlite.h"
#include "trust/registry/message_file.h"
#include "trust/registry/notation_file.h"
#include "foundation/files/storage_path.h"
#include "foundation/settings/registry_simulator.h"
#include "foundation/settings/system_root.h"
#include "trust/registry/site.h"
#include "trust/registry/site_map_holder.h"

using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;

namespace {

constexpr int kFiles = 10000;
constexpr unsigned long long kComputerId = 4711;

UStringRef<UTF8> View(const std::string& s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

using Roots = bench::SiteRoots;

NotationBuffer Record(uint32_t i) {
  NotationBuffer b;
  b.Set<uint32_t>(0, 0x18);
  b.Set<uint32_t>(4, 0);
  b.Set<uint32_t>(8, 100);
  b.Set<uint64_t>(16, 1000 + i);
  b.Set<uint16_t>(48, 1);
  return b;
}

Site* MakeSite(const Roots& roots, const std::string& name, int files) {
  Site* action = Site::FindSiteWithName(View("actionsite"));
  (void)action;
  Site* s =
      Site::CreateSite(SiteType(true, 1, View("operator"), View(""), false),
                       URL(View("http://relay.example/gather/" + name)), View(name), View(""));
  for (int i = 0; i < files; ++i) {
    std::string file = "f" + std::to_string(i) + ".msg";
    std::ofstream(roots.Data() + "/" + name + "/" + file) << "content " << i;
    MessageFile* f = s->AddMessageFile(s->SiteFolder().Child(View(file)));
    f->FileInSync();
    f->GetNotationFile().Write(Record(i), 0);
  }
  s->Save(kComputerId);
  return s;
}

Site* ActionSite() {
  if (Site* s = Site::FindSiteWithName(View("mailboxsite0")))
    return s;
  return Site::CreateSite(SiteType(true, 0, View(""), View(""), true),
                          URL(View("http://relay.example/gather/mailboxsite0")),
                          View("mailboxsite0"), View(""));
}

void SiteSave(benchmark::State& state) {
  Roots roots;
  ActionSite();
  Site* s = MakeSite(roots, "big", kFiles);
  for (auto _ : state) {
    // Every file's rows, as after a gather that changed them all.
    state.PauseTiming();
    for (MessageFileLoop loop(s); loop; ++loop)
      loop->MarkUnsaved();
    state.ResumeTiming();
    s->SetChanged();
    s->Save(0u, kComputerId);
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(SiteSave)->Unit(benchmark::kMillisecond);

void SiteLoad(benchmark::State& state) {
  Roots roots;
  Site* action = ActionSite();
  Site* s = MakeSite(roots, "big", kFiles);
  delete s;
  for (auto _ : state) {
    Site* back = Site::Load(View("big"), action, kComputerId);
    state.PauseTiming();
    if (!back || back->MessageFileCount() != kFiles)
      state.SkipWithError("load failed");
    delete back;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(SiteLoad)->Unit(benchmark::kMillisecond);

// The same rows with the C calls: one transaction that replaces the site's file rows and its
// site row.
void RawSave(benchmark::State& state) {
  Roots roots;
  ActionSite();
  MakeSite(roots, "big", kFiles);
  Site::DestroyAll();
  Site::CloseSiteDataDb();
  sqlite3* db = nullptr;
  sqlite3_open((roots.Data() + "/SiteData.db").c_str(), &db);
  sqlite3_exec(db, "pragma journal_mode=WAL; pragma synchronous=NORMAL;", nullptr, nullptr,
               nullptr);
  sqlite3_stmt* remove = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* replace = nullptr;
  sqlite3_prepare_v2(db, "DELETE FROM MESSAGEFILE_INFO WHERE Site_Name = ?", -1, &remove, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO MESSAGEFILE_INFO (Site_Name, File_Name, File_Id, File_Size, "
                     "File_Date, File_Bits) values (?, ?, ?, ?, ?, ?)",
                     -1, &insert, nullptr);
  sqlite3_prepare_v2(db,
                     "REPLACE INTO SITEDATA_INFO (SiteName, SiteVersion, CheckValue) values (?, "
                     "?, ?)",
                     -1, &replace, nullptr);
  std::vector<std::string> names;
  for (int i = 0; i < kFiles; ++i)
    names.push_back("f" + std::to_string(i) + ".msg");
  for (auto _ : state) {
    sqlite3_exec(db, "begin deferred transaction", nullptr, nullptr, nullptr);
    sqlite3_bind_text(remove, 1, "big", 3, SQLITE_STATIC);
    sqlite3_step(remove);
    sqlite3_reset(remove);
    for (int i = 0; i < kFiles; ++i) {
      sqlite3_bind_text(insert, 1, "big", 3, SQLITE_STATIC);
      sqlite3_bind_text(insert, 2, names[i].data(), static_cast<int>(names[i].size()),
                        SQLITE_TRANSIENT);
      sqlite3_bind_int64(insert, 3, i + 1);
      sqlite3_bind_int64(insert, 4, 12);
      sqlite3_bind_int64(insert, 5, 1700000000);
      sqlite3_bind_int64(insert, 6, 1);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_bind_text(replace, 1, "big", 3, SQLITE_STATIC);
    sqlite3_bind_text(replace, 2, ">Version 1.1.8", -1, SQLITE_STATIC);
    sqlite3_bind_int64(replace, 3, 1);
    sqlite3_step(replace);
    sqlite3_reset(replace);
    sqlite3_exec(db, "commit transaction", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(remove);
  sqlite3_finalize(insert);
  sqlite3_finalize(replace);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(RawSave)->Unit(benchmark::kMillisecond);

// The same rows read with the C calls: the site row, the file rows and every file's notation
// rows, each file looked for on disk.
void RawLoad(benchmark::State& state) {
  Roots roots;
  ActionSite();
  MakeSite(roots, "big", kFiles);
  Site::DestroyAll();
  Site::CloseSiteDataDb();
  sqlite3* db = nullptr;
  sqlite3_open((roots.Data() + "/SiteData.db").c_str(), &db);
  sqlite3_stmt* site = nullptr;
  sqlite3_stmt* files = nullptr;
  sqlite3_stmt* notations = nullptr;
  sqlite3_prepare_v2(db, "SELECT * FROM SITEDATA_INFO WHERE SiteName = ?", -1, &site, nullptr);
  sqlite3_prepare_v2(db,
                     "SELECT File_Name, File_Id, File_Size, File_Date, File_Bits FROM "
                     "MESSAGEFILE_INFO WHERE Site_Name = ? ORDER BY File_Id",
                     -1, &files, nullptr);
  sqlite3_prepare_v2(db,
                     "SELECT NotationBuffer, Sequence_Number FROM NOTATION_FILE WHERE "
                     "Site_Name = ? AND File_Id = ? ORDER BY Sequence_Number",
                     -1, &notations, nullptr);
  std::string folder = roots.Data() + "/big/";
  for (auto _ : state) {
    sqlite3_exec(db, "begin deferred transaction", nullptr, nullptr, nullptr);
    sqlite3_bind_text(site, 1, "big", 3, SQLITE_STATIC);
    sqlite3_step(site);
    sqlite3_reset(site);
    sqlite3_bind_text(files, 1, "big", 3, SQLITE_STATIC);
    int64_t sum = 0;
    while (sqlite3_step(files) == SQLITE_ROW) {
      std::string path = folder + reinterpret_cast<const char*>(sqlite3_column_text(files, 0));
      struct stat st;
      sum += ::stat(path.c_str(), &st);
      sqlite3_bind_text(notations, 1, "big", 3, SQLITE_STATIC);
      sqlite3_bind_int64(notations, 2, sqlite3_column_int64(files, 1));
      while (sqlite3_step(notations) == SQLITE_ROW)
        sum += sqlite3_column_bytes(notations, 0);
      sqlite3_reset(notations);
    }
    sqlite3_reset(files);
    sqlite3_exec(db, "commit transaction", nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(sum);
  }
  sqlite3_finalize(site);
  sqlite3_finalize(files);
  sqlite3_finalize(notations);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(RawLoad)->Unit(benchmark::kMillisecond);

// The start-up scan with cleanup (integrity check included) over 100 saved sites of 10 files.
void StartupScan100(benchmark::State& state) {
  Roots roots;
  ActionSite();
  for (int i = 0; i < 100; ++i)
    MakeSite(roots, "site" + std::to_string(i), 10);
  Site::DestroyAll();
  Site::CloseSiteDataDb();
  for (auto _ : state) {
    SiteMapHolder::sitedataDbChecked = false;
    SiteMapHolder::FindAll(true);
    if (!SiteMapHolder::List())
      state.SkipWithError("no site found");
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(StartupScan100)->Unit(benchmark::kMillisecond);

// A site of `files` one-item files, saved once; the files are made and read for the first time
// here, as a first gather leaves them.
Site* MakeLargeSite(const Roots& roots, const std::string& name, int files) {
  // Every record stays in memory until the first save, as a first pass of small files keeps them.
  const size_t budget =
      NotationFile::SetMemoryBudget(static_cast<size_t>(files) * kNotationBufferSize * 2);
  Site* s = MakeSite(roots, name, files);
  NotationFile::SetMemoryBudget(budget);
  return s;
}

double ProcessorSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

constexpr int kChanged = 10;  // files an evaluation pass changed between two saves

void SaveAfterAFewChanges(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  Roots roots;
  ActionSite();
  Site* s = MakeLargeSite(roots, "big", files);
  std::vector<MessageFile*> all;
  for (MessageFileLoop loop(s); loop; ++loop)
    all.push_back(loop.Get());
  // The peer: a second connection that writes the rows of the same files and the site's row
  // (their values unchanged), the bare work of such a save.
  sqlite3* db = nullptr;
  sqlite3_open((roots.Data() + "/SiteData.db").c_str(), &db);
  sqlite3_exec(db, "pragma journal_mode=WAL; pragma synchronous=NORMAL;", nullptr, nullptr,
               nullptr);
  sqlite3_stmt* fileRow = nullptr;
  sqlite3_stmt* notations = nullptr;
  sqlite3_stmt* siteRow = nullptr;
  sqlite3_prepare_v2(db,
                     "UPDATE MESSAGEFILE_INFO SET File_Bits = File_Bits WHERE Site_Name = ? AND "
                     "File_Name = ?",
                     -1, &fileRow, nullptr);
  sqlite3_prepare_v2(db,
                     "UPDATE NOTATION_FILE SET NotationBuffer = NotationBuffer WHERE Site_Name = ? "
                     "AND File_Id = ?",
                     -1, &notations, nullptr);
  sqlite3_prepare_v2(db, "UPDATE SITEDATA_INFO SET CheckValue = CheckValue WHERE SiteName = ?", -1,
                     &siteRow, nullptr);
  std::vector<std::string> names;
  for (MessageFile* f : all) {
    UStringRef<UTF8> n = f->Location().Name().NameURef();
    names.emplace_back(reinterpret_cast<const char*>(n.begin()), n.SizeInUnits());
  }
  unsigned round = 0;
  auto chosen = [&](int i) {
    return static_cast<std::size_t>((uint64_t{round} * 7919 + uint64_t(i) * 104729) % all.size());
  };
  auto ours = [&]() -> double {
    ++round;
    for (int i = 0; i < kChanged; ++i) {
      MessageFile* f = all[chosen(i)];
      f->GetNotationFile().Write(Record(round + i), 0);
      f->SetUnprocessed(!f->Unprocessed());
    }
    const double start = ProcessorSeconds();
    try {
      s->Save(0u, kComputerId);
    } catch (...) {
      return -1;
    }
    return ProcessorSeconds() - start;
  };
  auto peer = [&]() -> double {
    const double start = ProcessorSeconds();
    sqlite3_exec(db, "begin deferred transaction", nullptr, nullptr, nullptr);
    for (int i = 0; i < kChanged; ++i) {
      const std::size_t at = chosen(i);
      sqlite3_bind_text(fileRow, 1, "big", 3, SQLITE_STATIC);
      sqlite3_bind_text(fileRow, 2, names[at].data(), static_cast<int>(names[at].size()),
                        SQLITE_STATIC);
      sqlite3_step(fileRow);
      sqlite3_reset(fileRow);
      sqlite3_bind_text(notations, 1, "big", 3, SQLITE_STATIC);
      sqlite3_bind_int64(notations, 2, all[at]->FileId());
      sqlite3_step(notations);
      sqlite3_reset(notations);
    }
    sqlite3_bind_text(siteRow, 1, "big", 3, SQLITE_STATIC);
    sqlite3_step(siteRow);
    sqlite3_reset(siteRow);
    const bool committed =
        sqlite3_exec(db, "commit transaction", nullptr, nullptr, nullptr) == SQLITE_OK;
    return committed ? ProcessorSeconds() - start : -1;
  };
  const bench::Pair pair = bench::Interleave(state, "c_calls", ours, peer);
  sqlite3_finalize(fileRow);
  sqlite3_finalize(notations);
  sqlite3_finalize(siteRow);
  sqlite3_close(db);
  if (pair.failed)
    return;
  state.counters["ours_us_per_changed_file"] = pair.ours * 1e6 / kChanged;
  state.counters["c_calls_us_per_changed_file"] = pair.peer * 1e6 / kChanged;
}
BENCHMARK(SaveAfterAFewChanges)
    ->Apply(bench::SiteSizes)
    ->Iterations(12)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A first pass's notation writes: every file of a saved site of one-item files writes its
// record once, as the pass after a first gather does, under the default memory budget; the
// peer writes the same records with a budget set to hold every store, so none of them makes a
// local file. Each round's save (untimed) frees the memory again. "ours_us_per_file" and the
// ratio should stay flat from the smallest site to the largest. With the budget fixed at
// 16 MiB: 2.37, 2.62, 2.78 and 4.81 us a file at 1,000, 10,000, 50,000 and 200,000, ratios
// 1.01, 0.98, 0.97 and 1.67 (39,000 stores past the budget made a file each); with two
// records a live store: 3.21, 2.66, 2.80 and 2.89, ratios 1.00, 1.02, 0.94 and 1.00 (six
// rounds each, load 6 to 11).
void FirstPassNotationWrites(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  Roots roots;
  ActionSite();
  Site* s = MakeLargeSite(roots, "big", files);
  std::vector<MessageFile*> all;
  for (MessageFileLoop loop(s); loop; ++loop)
    all.push_back(loop.Get());
  unsigned round = 0;
  auto writeAll = [&](size_t budget) -> double {
    ++round;
    const size_t kept = NotationFile::SetMemoryBudget(budget);
    const double start = ProcessorSeconds();
    try {
      for (MessageFile* f : all)
        f->GetNotationFile().Write(Record(round), 0);
    } catch (...) {
      NotationFile::SetMemoryBudget(kept);
      return -1;
    }
    const double spent = ProcessorSeconds() - start;
    try {
      s->Save(0u, kComputerId);
    } catch (...) {
      NotationFile::SetMemoryBudget(kept);
      return -1;
    }
    NotationFile::SetMemoryBudget(kept);
    return spent;
  };
  const size_t defaultBudget = NotationFile::SetMemoryBudget(0);
  NotationFile::SetMemoryBudget(defaultBudget);
  const bench::Pair pair = bench::Interleave(
      state, "all_in_memory", [&] { return writeAll(defaultBudget); },
      [&] { return writeAll(all.size() * kNotationBufferSize * 4); });
  if (pair.failed)
    return;
  state.counters["ours_us_per_file"] = pair.ours * 1e6 / files;
  state.counters["all_in_memory_us_per_file"] = pair.peer * 1e6 / files;
}
BENCHMARK(FirstPassNotationWrites)
    ->Apply(bench::SiteSizes)
    ->Iterations(6)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
