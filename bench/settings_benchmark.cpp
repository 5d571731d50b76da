// The settings store.
//
// Reading: one setting by name from a store of 300 dated settings spread over the role
// files, after the first load; through the registry simulator, and through the client
// subsection store (which reads the value and the date of the dated setting). Goal: under
// 1 µs a read.
//
// Writing: one dated setting, which rewrites the whole agent file (300 settings there) and
// flushes it and its folder to disk; against the sqlite3 library committing one row to a
// WAL database (synchronous=full, so each commit is flushed too) in the same folder.
//
// The files live in a fresh folder under $TMPDIR (or /tmp), on the disk of that folder.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/base/text/encoding_cast.h"
#include "foundation/settings/dated_setting.h"
#include "foundation/settings/registry_simulator.h"
#include "foundation/settings/subsection_store.h"
#include "foundation/settings/system_root.h"

using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

constexpr int kSettings = 300;
const char* const kRoleFiles[] = {
    "var/opt/ORVClient/orvclient.config",         "var/opt/ORVRelay/orvrelay.config",
    "var/opt/ORVHexport/orvhexport.config",       "var/opt/ORVServer/orvserver.config",
    "var/opt/ORVQuorbelServer/orvquorbel.config", "var/opt/ORVStelvane/orvstelvaneservice.config",
};
const char kClientKey[] = "Software\\Velkor\\RazovazevuDedoro\\Settings\\Client";

std::string Name(int i) {
  return "_ORVClient_Bench_Setting" + std::to_string(i);
}

UStringRef<UTF8> View(const std::string& s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

// A system root with the six role files; the settings are dealt out over them.
class Fixture {
 public:
  Fixture() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/orv-settings-bench-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))
      std::abort();
    root_ = name.data();
    for (const char* folder :
         {"/var", "/var/opt", "/var/opt/ORVClient", "/var/opt/ORVRelay", "/var/opt/ORVHexport",
          "/var/opt/ORVServer", "/var/opt/ORVQuorbelServer", "/var/opt/ORVStelvane"})
      ::mkdir((root_ + folder).c_str(), 0755);
    // The relay's file and the server's never count together (a machine is one or the
    // other), so the server's file holds the relay's settings again and is not read.
    std::vector<std::string> files(6);
    const int kReadFiles[] = {0, 1, 2, 4, 5};
    for (int i = 0; i < kSettings; ++i) {
      std::string section = std::string(kClientKey) + "\\" + Name(i);
      std::string& file = files[kReadFiles[i % 5]];
      file += "\n[" + section + "]\nvalue                          = " + std::to_string(i) +
              "\neffective date                 = Tue,%2015%20Dec%202026%2014:20:23%20+0000\n";
    }
    files[3] = files[1];
    for (int f = 0; f < 6; ++f)
      std::ofstream(root_ + "/" + kRoleFiles[f]) << files[f] << "\n";
    SettingsSystemRoot::Set(FileLocation(View(root_)));
    ResetRegistrySimulator();
  }
  ~Fixture() {
    ResetRegistrySimulator();
    SettingsSystemRoot::Reset();
    std::string command = "rm -rf '" + root_ + "'";
    if (std::system(command.c_str()) != 0)
      std::fprintf(stderr, "could not remove %s\n", root_.c_str());
  }
  const std::string& Root() const { return root_; }

 private:
  std::string root_;
};

void ReadThroughTheRegistry(benchmark::State& state) {
  Fixture fixture;
  std::vector<std::string> keys;
  for (int i = 0; i < kSettings; ++i)
    keys.push_back(std::string(kClientKey) + "\\" + Name(i));
  AutoUString<UTF8> text;
  GetRegString(0, View(keys[0]), U8("value"), text);  // the first load
  int i = 0;
  for (auto _ : state) {
    bool found = GetRegString(0, View(keys[i]), U8("value"), text);
    benchmark::DoNotOptimize(found);
    i = (i + 37) % kSettings;
  }
  state.SetItemsProcessed(state.iterations());
}

void ReadThroughTheClientStore(benchmark::State& state) {
  Fixture fixture;
  std::vector<std::string> names;
  for (int i = 0; i < kSettings; ++i)
    names.push_back(Name(i));
  SubsectionStore& client = ORVClientSettingStore();
  bool found = false;
  client.GetString(View(names[0]), found, nullptr);  // the first load
  int i = 0;
  for (auto _ : state) {
    AutoUString<UTF8> value = client.GetString(View(names[i]), found, nullptr);
    benchmark::DoNotOptimize(value.begin());
    i = (i + 37) % kSettings;
  }
  if (!found)
    state.SkipWithError("a setting was not found");
  state.SetItemsProcessed(state.iterations());
}

// All 300 settings in the agent file, so that each write rewrites all of them.
void WriteOneSetting(benchmark::State& state) {
  Fixture fixture;
  for (int i = 0; i < kSettings; ++i) {
    std::string name = Name(i);
    if (!UnixSetting(0, View(std::string(kClientKey)), View(name))
             .SetValue(View(std::to_string(i)), Instant(int64_t(1800000000) * 1000000), nullptr))
      std::abort();
  }
  int64_t second = 1800000001;
  for (auto _ : state) {
    UnixSetting setting(0, View(std::string(kClientKey)), View(Name(7)));
    if (!setting.SetValue(View(std::to_string(second)), Instant(second * 1000000), nullptr))
      state.SkipWithError("the write failed");
    ++second;
  }
  state.SetItemsProcessed(state.iterations());
}

void Check(int rc) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    std::abort();
}

void SqliteWalCommitOneRow(benchmark::State& state) {
  Fixture fixture;
  std::string path = fixture.Root() + "/bench.db";
  sqlite3* db = nullptr;
  Check(sqlite3_open(path.c_str(), &db));
  Check(sqlite3_exec(db, "pragma journal_mode=wal", nullptr, nullptr, nullptr));
  Check(sqlite3_exec(db, "pragma synchronous=full", nullptr, nullptr, nullptr));
  Check(sqlite3_exec(db, "create table settings(name text primary key, value text)", nullptr,
                     nullptr, nullptr));
  sqlite3_stmt* upsert = nullptr;
  Check(sqlite3_prepare_v2(db, "insert or replace into settings values(?1, ?2)", -1, &upsert,
                           nullptr));
  int64_t n = 0;
  for (auto _ : state) {
    std::string value = std::to_string(n++);
    Check(sqlite3_bind_text(upsert, 1, "_ORVClient_Bench_Setting7", -1, SQLITE_STATIC));
    Check(sqlite3_bind_text(upsert, 2, value.c_str(), -1, SQLITE_TRANSIENT));
    Check(sqlite3_step(upsert));
    Check(sqlite3_reset(upsert));
  }
  sqlite3_finalize(upsert);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(ReadThroughTheRegistry)->Unit(benchmark::kNanosecond);
BENCHMARK(ReadThroughTheClientStore)->Unit(benchmark::kNanosecond);
BENCHMARK(WriteOneSetting)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteWalCommitOneRow)->Unit(benchmark::kMillisecond);
