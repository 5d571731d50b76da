// Saving and loading a site of 10,000 content files, against the same rows written and read
// with SQLite's C calls directly; and the start-up scan and check of 100 sites.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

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

}  // namespace
