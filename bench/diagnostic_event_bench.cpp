// The diagnostic event log's cost to the code that reports events.
//
// An event below the detail level (the common case: the log is off by default, and even
// when it is on most events lie above the level) must cost only its level test and build no
// text. Measured with the log off, and with the log on at detail 3 for events of levels 10,
// 20 and 500 that carry arguments to format. Goal: under 5 ns an event.
//
// For scale, an event that is written: one line appended to a file in a fresh folder under
// $TMPDIR (or /tmp), opened and closed for the line, with a size limit that is never reached.
// Reported in µs per line.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "runtime/control/diagnostic_log.h"
#include "foundation/base/threads/main_thread.h"
#include "foundation/settings/option_cache.h"
#include "foundation/settings/registry_simulator.h"
#include "foundation/settings/system_root.h"

using namespace orv::control;
using namespace orv::base;
using namespace orv::settings;

namespace {

const std::string& Root() {
  static const std::string root = bench::FreshFolder("orv-emsg-bench");
  return root;
}

// A settings root of its own with the given detail level and a log file in it.
void Configure(const char* detail) {
  const std::string& root = Root();
  for (const char* sub : {"/var", "/var/opt", "/var/opt/ORVClient"})
    ::mkdir((root + sub).c_str(), 0755);
  const char* section = "[Software\\Velkor\\RazovazevuDedoro\\Settings\\Client\\";
  std::FILE* file = std::fopen((root + "/var/opt/ORVClient/orvclient.config").c_str(), "w");
  std::fprintf(file, "%s_ORVClient_EMsg_Detail]\nvalue = %s\n", section, detail);
  std::fprintf(file, "%s_ORVClient_EMsg_File]\nvalue = %s/events.txt\n", section, root.c_str());
  std::fprintf(file, "%s_ORVClient_EMsg_MaxSize]\nvalue = 104857600\n", section);
  std::fclose(file);
  ::unlink((root + "/events.txt").c_str());
  SettingsSystemRoot::Set(bench::At(root));
  ResetRegistrySimulator();  // the file was rewritten: parse it again
  OptionCache::The().MarkForReload();
  RequireMainThread();
  EMsg::SetLogDetail();
  if (EMsg::GetLogDetail() != std::strtoul(detail, nullptr, 10))
    std::abort();
}

void BM_EventWhileLogOff(benchmark::State& state) {
  emsg_internal::ResetState();
  for (auto _ : state)
    EMsg::DebugMessage(U8("checking "), U8("site"));
}
BENCHMARK(BM_EventWhileLogOff);

void BM_DebugEventBelowTheLevel(benchmark::State& state) {
  Configure("3");
  for (auto _ : state)
    EMsg::DebugMessage(U8("checking "), U8("site"));
}
BENCHMARK(BM_DebugEventBelowTheLevel);

void BM_EvaluationSuspendBelowTheLevel(benchmark::State& state) {
  Configure("3");
  unsigned offset = 0;
  for (auto _ : state)
    EMsg::EvaluationSuspend(U8("siteA"), U8(""), ++offset, true);
}
BENCHMARK(BM_EvaluationSuspendBelowTheLevel);

void BM_DownloadDebugBelowTheLevel(benchmark::State& state) {
  Configure("3");
  unsigned long long id = 0;
  for (auto _ : state)
    EMsg::DownloadDebug(U8("chunk"), ++id);
}
BENCHMARK(BM_DownloadDebugBelowTheLevel);

void BM_EventWritten(benchmark::State& state) {
  Configure("10");
  for (auto _ : state)
    EMsg::DebugMessage(U8("checking "), U8("site"));
  state.SetItemsProcessed(state.iterations());
  emsg_internal::ResetState();
  ::unlink((Root() + "/events.txt").c_str());
}
BENCHMARK(BM_EventWritten)->Unit(benchmark::kMicrosecond);

}  // namespace
