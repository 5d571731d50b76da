// ORVClient as a whole process evaluating a second site: an action site of N one-item files
// (every second item relevant), evaluated and reported, and beside it a custom site of N
// one-item files that the agent subscribes while it runs at its idle pace.
//
//   BM_SecondSitePass/N  the agent's processor time from the custom site's synchronization to
//                        the first report the relay received after every relevant custom
//                        item was logged relevant, per custom item, against the same with 1,000 and
//                        1,000, in turns (which goes first alternates); each round makes its
//                        data folder anew (untimed). Goal: the median of the pairs' ratios of
//                        the time per item, N's over 1,000's, at most 1.3. wait_s (and
//                        small_wait_s): the median wall seconds from the synchronization
//                        to that report, what the user waits for.
//
// The agent reports at most once a second (_ORVClient_Report_MinimumInterval=1), so that the
// report after the last item follows it at once (the agent's default is 60 s: many more
// reports than a user meets).
// ORV_SECOND_SITE_SLEEP_IDLE (ms) sets the agent's sleep between its idle work slices for a
// shorter run (its slices stay the default's); unset, the agent runs at its default pace.
// A round waits at most ORV_SECOND_SITE_LIMIT seconds (default 1800) for the report;
// ORV_SECOND_SITE_PAIRS sets the number of pairs (default 3).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/orvclient_world.h"

namespace {

using orvbench::ProcessCpuMs;
using orvbench::ReadyFolder;

constexpr int kThousand = 1000;
constexpr double kGoal = 1.3;
const std::string kSynchronized = "Successful Synchronization with site 'CustomSite_Bench'";
const std::string kRelevant = "Relevant - Custom item ";
const std::string kPosted = "Report posted successfully";

int Seconds(const char* variable, int otherwise) {
  const char* text = std::getenv(variable);
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : otherwise;
}

// The relevant custom items the log named so far, added to `seen`: the client log keeps
// two files of half a megabyte, so the lines of 10,000 items do not all stay; a poll every
// 200 ms sees each line before it goes.
void AddRelevantItems(const std::string& log, std::set<int>& seen) {
  for (std::size_t at = log.find(kRelevant); at != std::string::npos;
       at = log.find(kRelevant, at + 1))
    seen.insert(std::atoi(log.c_str() + at + kRelevant.size()));
}

// The report posts the relay recorded so far (its request records, each read once).
class Posts {
 public:
  explicit Posts(const ReadyFolder& f) : folder_(f.DataFile("../../../../relay-records")) {}
  int Count() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.size() < 5 || name.compare(name.size() - 5, 5, ".json") != 0 ||
          !read_.insert(name).second)
        continue;
      std::ifstream in(entry.path());
      const std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
      if (text.find("PostResults.exe") == std::string::npos) {
        if (text.find('}') == std::string::npos)
          read_.erase(name);  // still being written: read again at the next poll
        continue;
      }
      ++posts_;
    }
    return posts_;
  }

 private:
  std::string folder_;
  std::set<std::string> read_;
  int posts_ = 0;
};

// Polls every 200 ms until done says so, at most until the deadline.
template <class Done>
bool Poll(std::chrono::steady_clock::time_point deadline, Done done) {
  while (std::chrono::steady_clock::now() < deadline) {
    if (done())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

// One round over a custom site of n files beside an action site of n: the agent's processor
// seconds per custom item, or -1 when a step did not come; `wall` the seconds the user waited
// from the synchronization to that report.
double Round(int n, double& wall) {
  std::string words =
      "separate custom:" + std::to_string(n) + " _ORVClient_Report_MinimumInterval=1";
  if (const char* sleep = std::getenv("ORV_SECOND_SITE_SLEEP_IDLE"))
    words += std::string(" _ORVClient_Resource_SleepIdle=") + sleep;
  ReadyFolder f(n, false, words);
  const pid_t pid = f.StartSettled(std::chrono::seconds(5));
  if (pid < 0)
    return -1;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::seconds(Seconds("ORV_SECOND_SITE_LIMIT", 1800));
  std::ofstream(f.DataFile("../../../subscribe-custom-site")) << "now\n";
  std::set<int> relevant;
  Posts posts(f);
  double start = -1, end = -1;
  std::chrono::steady_clock::time_point synchronized;
  if (Poll(deadline, [&] {
        const std::string log = f.LogText();
        AddRelevantItems(log, relevant);
        return ReadyFolder::Occurrences(log, kSynchronized) > 0;
      })) {
    start = ProcessCpuMs(pid);
    synchronized = std::chrono::steady_clock::now();
    const std::size_t wanted = static_cast<std::size_t>(n + 1) / 2;
    // The posts counted while an item was still missing: the next one holds them all (a
    // report that came within the poll before the last line counts, 200 ms at most early).
    int postedBefore = posts.Count();
    if (Poll(deadline,
             [&] {
               const int posted = posts.Count();
               AddRelevantItems(f.LogText(), relevant);
               if (relevant.size() >= wanted)
                 return true;
               postedBefore = posted;
               return false;
             }) &&
        Poll(deadline, [&] { return posts.Count() > postedBefore; })) {
      end = ProcessCpuMs(pid);
      wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - synchronized).count();
    }
  }
  ReadyFolder::Stop(pid);
  return start < 0 || end < 0 ? -1 : (end - start) / 1000.0 / n;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 != 0 ? v[m] : (v[m - 1] + v[m]) / 2;
}

void BM_SecondSitePass(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  // The relay serves as long as the longest round.
  setenv("ORV_WORLD_RELAY_LIFETIME",
         std::to_string(Seconds("ORV_SECOND_SITE_LIMIT", 1800) + 1800).c_str(), 1);
  std::vector<double> ratios, large, small, largeWall, smallWall;
  for (auto _ : state) {
    double l = 0, s = 0, lw = 0, sw = 0;
    if (ratios.size() % 2 == 0) {
      l = Round(items, lw);
      s = l < 0 ? -1 : Round(kThousand, sw);
    } else {
      s = Round(kThousand, sw);
      l = s < 0 ? -1 : Round(items, lw);
    }
    if (l <= 0 || s <= 0) {
      state.SkipWithError("the custom site's items were not all reported relevant in time");
      return;
    }
    large.push_back(l);
    small.push_back(s);
    largeWall.push_back(lw);
    smallWall.push_back(sw);
    ratios.push_back(l / s);
  }
  const double ratio = Median(ratios);
  state.counters["us_per_item"] = Median(large) * 1e6;
  state.counters["small_us_per_item"] = Median(small) * 1e6;
  state.counters["ratio_median"] = ratio;
  state.counters["wait_s"] = Median(largeWall);
  state.counters["small_wait_s"] = Median(smallWall);
  std::fprintf(stderr,
               "second site's first pass, %d one-item files beside an action site of as many: "
               "%.0f us of processor time an item, %.0f at 1,000 (medians), ratio %.2f (median "
               "of %zu pairs; goal: at most %.2f, %s); the report holding every relevant item "
               "%.0f s after the synchronization (%.0f s at 1,000)\n",
               items, Median(large) * 1e6, Median(small) * 1e6, ratio, ratios.size(), kGoal,
               ratio <= kGoal ? "met" : "missed", Median(largeWall), Median(smallWall));
}
BENCHMARK(BM_SecondSitePass)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(Seconds("ORV_SECOND_SITE_PAIRS", 3));

}  // namespace
