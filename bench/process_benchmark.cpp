// The process inspectors with 1,000 more processes running (children of this benchmark,
// each a sleep): "number of processes" and "names of processes whose (...)" evaluated from
// text each time (milliseconds per evaluation, every value taken), against the same
// count by `ps -e | wc -l` run through the shell in the same run.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "relevance/engine/evaluation_interface.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/inspector_expression.h"

using namespace orv::relevance_engine;
using namespace orv::base;

extern char** environ;

namespace {

constexpr int kChildren = 1000;

// The children, started once for the whole run and ended at its exit.
class Children {
 public:
  Children() {
    char program[] = "/bin/sleep", seconds[] = "3600";
    char* argv[] = {program, seconds, nullptr};
    for (int i = 0; i < kChildren; ++i) {
      pid_t pid = -1;
      if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) == 0)
        pids_.push_back(pid);
    }
  }
  ~Children() {
    for (pid_t pid : pids_)
      kill(pid, SIGKILL);
    for (pid_t pid : pids_)
      waitpid(pid, nullptr, 0);
  }
  std::size_t Count() const { return pids_.size(); }

 private:
  std::vector<pid_t> pids_;
};

const Children& TheChildren() {
  static Children children;
  return children;
}

struct Context : InspectorContext {};

// Every value of the expression; their number.
std::size_t EvaluateAll(const std::string& text) {
  static Context context;
  InspectorExpression* e = Create_New_Inspector_Expression(&context);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  Add_Text_To_Inspector_Expression(e, UStringRef<UTF8>(bytes, bytes + text.size()));
  End_Text_Of_Inspector_Expression(e);
  std::size_t values = 0;
  for (const void* v = First_Value_Of_Inspector_Expression(e); v != nullptr;
       v = Next_Value_Of_Inspector_Expression(e))
    ++values;
  Delete_Inspector_Expression(e);
  return values;
}

void Expression(benchmark::State& state, const std::string& text) {
  InstallGuardExpressionEngine();
  state.counters["children"] = double(TheChildren().Count());
  std::size_t values = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(values = EvaluateAll(text));
  state.counters["values"] = double(values);
}

void BM_NumberOfProcesses(benchmark::State& state) {
  Expression(state, "number of processes");
}
BENCHMARK(BM_NumberOfProcesses)->Unit(benchmark::kMillisecond);

void BM_NamesOfProcessesWhose(benchmark::State& state) {
  Expression(state, "names of processes whose (name of it starts with \"sl\" and ppid of it = " +
                        std::to_string(getpid()) + ")");
}
BENCHMARK(BM_NamesOfProcessesWhose)->Unit(benchmark::kMillisecond);

void BM_PsCount(benchmark::State& state) {
  state.counters["children"] = double(TheChildren().Count());
  long count = 0;
  for (auto _ : state) {
    FILE* pipe = popen("ps -e | wc -l", "r");
    if (pipe == nullptr || std::fscanf(pipe, "%ld", &count) != 1)
      state.SkipWithError("ps did not run");
    if (pipe != nullptr)
      pclose(pipe);
  }
  state.counters["lines"] = double(count);
}
BENCHMARK(BM_PsCount)->Unit(benchmark::kMillisecond);

}  // namespace
