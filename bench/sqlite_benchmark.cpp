// One transaction of 10,000 inserts through the SQLite wrapper, and the same through the
// sqlite3 C calls directly. The goal: the wrapper within 10% of the direct calls.
//
// Both write a fresh table in a temporary file with synchronous=off, so that the time is
// the statements' and not the disk's.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "foundation/base_services/sqlite.h"

using namespace orv::base;
using namespace orv::base_services;

namespace {

constexpr int kRows = 10000;

// Holds a private folder for one database file. It must outlive the connection using it, so both
// benchmarks declare it before they open the database.
struct TempDatabase {
  TempDatabase() {
    // mkdtemp overwrites the six X's in place, so this has to be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/orv-sqlite-bench-XXXXXX";
    if (!mkdtemp(folder))
      std::abort();
    dir = folder;
    path = dir + "/bench.db";
  }
  ~TempDatabase() {
    unlink(path.c_str());
    // A rollback journal may remain beside the database, and rmdir removes only an empty folder.
    // If there is none, the failed unlink is ignored.
    unlink((path + "-journal").c_str());
    rmdir(dir.c_str());
  }
  std::string dir, path;
};

// Dropping first gives each iteration an empty table, so rows don't pile up across iterations.
const char kCreate[] = "drop table if exists t; create table t(id integer, name text, n integer)";
const char kInsert[] = "insert into t values(?1, ?2, ?3)";
const char kName[] = "actionsite-mirror";

void WrapperInserts(benchmark::State& state) {
  TempDatabase temp;
  SQLite::AutoDatabase db = SQLite::open_db(temp.path.c_str());
  SQLite::exec(db, "pragma synchronous=off");
  for (auto _ : state) {
    state.PauseTiming();
    SQLite::exec(db, kCreate);
    state.ResumeTiming();
    SQLite::Transaction t(db);
    SQLite::AutoStmt insert = SQLite::prepare(db, kInsert);
    for (int i = 0; i < kRows; ++i) {
      SQLite::bind(insert, 1, int64_t(i));
      SQLite::bind(insert, 2, U8(kName));
      SQLite::bind(insert, 3, uint32_t(i * 7));
      SQLite::Stepper step(insert);
    }
    insert.Dispose();
    t.CommitWithRetry();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// A finished insert steps to SQLITE_DONE, not SQLITE_OK, so both pass; any other code ends the
// process.
void Check(int rc) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE)
    std::abort();
}

void DirectInserts(benchmark::State& state) {
  TempDatabase temp;
  sqlite3* db = nullptr;
  Check(sqlite3_open(temp.path.c_str(), &db));
  sqlite3_extended_result_codes(db, 1);
  Check(sqlite3_exec(db, "pragma synchronous=off", nullptr, nullptr, nullptr));
  for (auto _ : state) {
    state.PauseTiming();
    Check(sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr));
    state.ResumeTiming();
    Check(sqlite3_exec(db, "begin deferred transaction", nullptr, nullptr, nullptr));
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(db, kInsert, -1, &insert, nullptr));
    for (int i = 0; i < kRows; ++i) {
      Check(sqlite3_bind_int64(insert, 1, i));
      // The length leaves out the closing zero: 18 - 1 = 17 bytes. SQLITE_TRANSIENT has SQLite
      // copy the text at each bind, a cost counted in the timing.
      Check(sqlite3_bind_text(insert, 2, kName, sizeof kName - 1, SQLITE_TRANSIENT));
      Check(sqlite3_bind_int64(insert, 3, int64_t(i * 7)));
      Check(sqlite3_step(insert));
      // Without the reset, the next pass's binds would fail with SQLITE_MISUSE.
      Check(sqlite3_reset(insert));
    }
    // An unfinalized statement would make the sqlite3_close below return SQLITE_BUSY and leave the
    // connection open.
    sqlite3_finalize(insert);
    Check(sqlite3_exec(db, "commit transaction", nullptr, nullptr, nullptr));
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  sqlite3_close(db);
}

}  // namespace

BENCHMARK(WrapperInserts)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectInserts)->Unit(benchmark::kMillisecond);
