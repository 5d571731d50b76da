// The option cache and the action history.
//
// Reading an option by id after the first load: one numeric, one boolean and one string
// option, each already loaded, so a read is the array access it is meant to be (the store
// is not touched). Goal: under 20 ns a read.
//
// Recording one action state in the action history and reading it back: the state row is
// replaced ("replace into"), then the action's details are read; one round per iteration,
// on a database file in a fresh folder under $TMPDIR (or /tmp). Reported in µs per round.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/settings/action_history.h"
#include "foundation/settings/option_cache.h"
#include "foundation/settings/system_root.h"

using namespace orv::base;
using namespace orv::settings;

namespace {

// The settings live below an empty system root of their own, so nothing real is read.
void UseEmptyRoot() {
  static const std::string root = [] {
    std::string folder = bench::FreshFolder("orv-options-bench");
    for (const char* sub : {"/var", "/var/opt", "/var/opt/ORVClient"})
      ::mkdir((folder + sub).c_str(), 0755);
    std::FILE* file = std::fopen((folder + "/var/opt/ORVClient/orvclient.config").c_str(), "w");
    std::fclose(file);
    return folder;
  }();
  SettingsSystemRoot::Set(bench::At(root));
}

void BM_OptionReadNumeric(benchmark::State& state) {
  UseEmptyRoot();
  GetOptionValueNumeric(NumericOptionId::ORVClient_Log_Days);  // the first load
  for (auto _ : state)
    benchmark::DoNotOptimize(GetOptionValueNumeric(NumericOptionId::ORVClient_Log_Days));
}
BENCHMARK(BM_OptionReadNumeric);

void BM_OptionReadBoolean(benchmark::State& state) {
  UseEmptyRoot();
  GetOptionValueBoolean(BooleanOptionId::ORVClient_Comm_ListenEnable);
  for (auto _ : state)
    benchmark::DoNotOptimize(GetOptionValueBoolean(BooleanOptionId::ORVClient_Comm_ListenEnable));
}
BENCHMARK(BM_OptionReadBoolean);

void BM_OptionReadString(benchmark::State& state) {
  UseEmptyRoot();
  bool found = false;
  GetOptionValueString(StringOptionId::ORVClient_ActionManager_TrayMode, found);
  for (auto _ : state) {
    UStringRef<UTF8> value =
        GetOptionValueString(StringOptionId::ORVClient_ActionManager_TrayMode, found);
    benchmark::DoNotOptimize(value.begin());
  }
}
BENCHMARK(BM_OptionReadString);

class SilentLog : public ActionHistoryLogger {
 public:
  void Log(const UStringRef<UTF8>&) override {}
};

void BM_ActionStateRoundTrip(benchmark::State& state) {
  const std::string folder = bench::FreshFolder("orv-options-bench");
  SilentLog log;
  {
    ActionHistoryIO history(bench::At(folder + "/ActionHistory.db"), log);
    history.CreatePerActionData(42, U8("operator"), Instant(1700000000000000LL), U8("Patch"),
                                U8("run something"), U8("application/x-script"), U8(""), false,
                                false, false, false, U8(""));
    uint16_t line = 0;
    ActionHistoryDetails details;
    for (auto _ : state) {
      history.UpdatePerActionInstantiationState(42, 1, 1, Instant(1700000001000000LL), ++line,
                                                U8("Running"));
      history.ReadActionHistoryDetails(42, 1, details);
      benchmark::DoNotOptimize(details.line);
    }
  }
  for (const char* name : {"/ActionHistory.db", "/ActionHistory.db-journal"})
    std::remove((folder + name).c_str());
  ::rmdir(folder.c_str());
}
BENCHMARK(BM_ActionStateRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace
