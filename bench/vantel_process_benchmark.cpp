// One question answered by `vantel` as a whole process (start, evaluate, exit), against
// `sh -c` computing the same answer. Goal: vantel within 3 times the shell's time.
//
// Both run over a temporary system root (no settings, no masthead) with their output
// thrown away; each iteration is one fork, exec and wait.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

// The temporary system root and its question file, made once.
struct Fixture {
  Fixture() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/vantel-bench-XXXXXX";
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back(0);
    if (mkdtemp(path.data()) == nullptr)
      throw std::runtime_error("mkdtemp");
    root = path.data();
    question = root + "/question";
    std::FILE* f = std::fopen(question.c_str(), "w");
    if (f == nullptr)
      throw std::runtime_error("question file");
    std::fputs("Q: 6 * 7\n", f);
    std::fclose(f);
    variable = "ORVClientSystemRoot=" + root;
  }
  ~Fixture() {
    std::remove(question.c_str());
    rmdir(root.c_str());
  }
  std::string root, question, variable;
};

Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

// Runs the program with its output and errors to /dev/null; true when it exited with 0.
bool RunOnce(const std::vector<std::string>& args, const std::string& extraVariable) {
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e)
    env.push_back(*e);
  env.push_back(const_cast<char*>(extraVariable.c_str()));
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0)
    return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_VantelAnswersOneQuestion(benchmark::State& state) {
  Fixture& f = TheFixture();
  for (auto _ : state)
    if (!RunOnce({VANTEL_PATH, f.question}, f.variable))
      state.SkipWithError("vantel failed");
}
BENCHMARK(BM_VantelAnswersOneQuestion)->Unit(benchmark::kMillisecond);

// The floor under the first: the program started and ended at once ("-help", status 1).
void BM_VantelStartsAndEnds(benchmark::State& state) {
  Fixture& f = TheFixture();
  for (auto _ : state)
    RunOnce({VANTEL_PATH, "-help"}, f.variable);
}
BENCHMARK(BM_VantelStartsAndEnds)->Unit(benchmark::kMillisecond);

void BM_ShellComputesTheSameAnswer(benchmark::State& state) {
  Fixture& f = TheFixture();
  for (auto _ : state)
    if (!RunOnce({"/bin/sh", "-c", "echo \"Q: 6 * 7\"; echo \"A: $((6 * 7))\""}, f.variable))
      state.SkipWithError("sh failed");
}
BENCHMARK(BM_ShellComputesTheSameAnswer)->Unit(benchmark::kMillisecond);

}  // namespace
