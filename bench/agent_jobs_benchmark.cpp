// The agent's whole jobs, each beside the bare work it consists of, timed in the same run and
// interleaved (job and bare work take turns, the first of each pair alternating). Both sides
// of a row work in this process unless both start processes; keys and certificates are read
// before the timing on both sides.
//
//   BM_BackgroundCycle/N  a full background evaluation cycle over N content items (1,000
//                         and 50,000), against the same relevance clauses evaluated bare in a
//                         loop (goal: ratio <= 1.2); each round checks that the cycle
//                         evaluated every item (each has a fingerprint and is relevant) and
//                         that every bare clause gave true. A missed goal prints what the
//                         cycle costs beyond the clauses and how much of it the relevance
//                         guard alone takes (the same clauses through it, with no file)
//   BM_FirstPass/N/S      the first pass over a fresh index of N items (10,000 and 50,000),
//                         every second one not relevant, each in a message file of its own
//                         (S 1; those of the items not relevant are side-lined) or all in one
//                         file (S 0), against the same pass over 1,000 items: the processor
//                         time per item, N's over 1,000's (goal: <= 1.3)
//   BM_FirstReportAfterGather/N  what the user waits for after a gather of N files of one
//                         item each (1,000, 10,000 and 50,000), every second one not relevant:
//                         the first pass and then the full report of every item, the
//                         processor time per item, N's over 1,000's (goal: <= 1.3)
//   BM_ReportOverUnchangedFiles/N  after a first report over N files of one item each (10,000
//                         and 50,000), reports with nothing changed: the check for waiting
//                         changes and the item states, the processor time per file of one
//                         report, N's over 1,000's (goal: <= 1.3)
//   BM_SiteSyncByFile     a file-by-file site sync of ORV_JOBS_SYNC_FILES files (10,000) from
//                         the test relay on loopback, against one `curl` process given every
//                         file's address and `sha1sum -c` checking them (goal: <= 1.3); the
//                         relay answers HTTP/1.0 and closes, so curl makes one connection per
//                         file, as the agent does. Both sides start processes: curl and
//                         sha1sum on one, the test relay's answers on both (its time to answer
//                         is part of either side's). Each round checks that every file is in
//                         place with its digest
//   BM_VerifiedDownload   a verified download of ORV_JOBS_DOWNLOAD_MB MB (1,024) into the
//                         download cache on loopback, against `curl -o` + `sha256sum -c`
//                         (goal: <= 1.0); each round checks the digest of what each side left
//   BM_Report             a report of 10,000 property results, signed, compressed and
//                         encrypted, against the crypto library's PKCS7_sign (S/MIME,
//                         detached, SHA-256), zlib's gzip stream and a PKCS#7 envelope
//                         (AES-256) of the same text, read from and written to files as the
//                         job does (goal: <= 1.5); each round checks the report holds every
//                         result
//   BM_Registration       one registration against the test relay over TLS, against one
//                         libcurl request of the same bytes to the same relay (a fresh handle,
//                         so a fresh connection, each round); skipped, saying so, when the
//                         benchmark was built without libcurl. The job also stores its
//                         clock shift and registration count before the request and what the
//                         answer gives after it in the settings file (three whole-file
//                         rewrites, each with its fsyncs), which the bare request does not do
//                         (no goal)
//
// Counters of every row: job_ms and peer_ms (mean per round), ratio_median (the median of
// the per-round ratios, job over peer; the goals are of it) and job_cpu_ms (this process's
// CPU time in the job, every thread; the relay is a process of its own); each row also
// prints one line of the same figures, with its goal and whether it is met. A row whose peer
// tool is missing skips and names it. Everything lives in fresh folders under $TMPDIR.

#include <benchmark/benchmark.h>
#include <openssl/obj_mac.h>
#include <openssl/pkcs7.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <signal.h>
#include <zlib.h>
#if ORV_BENCH_LIBCURL
#include <curl/curl.h>
#endif

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "actions/downloads/client_download_manager.h"
#include "actions/downloads/download_configuration.h"
#include "actions/engine/agent_action_engine.h"
#include "bench/bench_support.h"
#include "bench/download_job.h"
#include "bench/evaluation_site.h"
#include "content/evaluation/advice_list.h"
#include "content/evaluation/advice_list_services.h"
#include "content/evaluation/advice_pool.h"
#include "content/evaluation/analysis_property_list.h"
#include "content/evaluation/message_cache.h"
#include "content/evaluation/notation_cache.h"
#include "trust/mime/relevance_guard.h"
#include "trust/crypto/bio.h"
#include "trust/crypto/certificate.h"
#include "trust/crypto/digest_table.h"
#include "trust/crypto/hash_file.h"
#include "trust/crypto/keys.h"
#include "trust/crypto/startup.h"
#include "foundation/files/file_loop.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/retry.h"
#include "foundation/files/storage_path.h"
#include "net/http/authentication_handler.h"
#include "exchange/relay/registration_exchange.h"
#include "exchange/relay/registration_manager.h"
#include "relevance/engine/inspector_expression.h"
#include "exchange/reports/report_content_selection.h"
#include "exchange/reports/report_file.h"
#include "exchange/reports/report_manager.h"
#include "foundation/settings/option_cache.h"
#include "foundation/settings/system_root.h"
#include "testing/exchange/fake_property_manager_services.h"
#include "testing/exchange/update_test_fixture.h"
#include "testing/content/fake_analysis_property_services.h"
#include "trust/registry/message_file.h"
#include "trust/registry/site_services.h"
#include "testing/relay/relay_selection_support.h"
#include "testing/relay/test_relay_peer.h"
#include "testing/foundation/settings_test_support.h"
#include "testing/trust/masthead_fixtures.h"

using namespace orv::downloads;
using namespace orv::commands;
using namespace orv::reports;
using namespace orv::gather;
using namespace orv::relay;
using namespace orv::agent_state;
using namespace orv::evaluation;
using namespace orv::values;
using namespace orv::http;
using namespace orv::crypto;
using namespace orv::registry;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

using Clock = std::chrono::steady_clock;

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::size_t EnvSize(const char* name, std::size_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0')
    return fallback;
  const long long value = std::atoll(text);
  return value > 0 ? static_cast<std::size_t>(value) : fallback;
}

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool Shell(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

// The first of the tools not on PATH, or "".
std::string MissingTool(const std::vector<std::string>& tools) {
  for (const std::string& tool : tools)
    if (!Shell("command -v " + tool + " >/dev/null 2>&1"))
      return tool;
  return "";
}

bool SkipWithoutTools(benchmark::State& state, const std::vector<std::string>& tools) {
  const std::string missing = MissingTool(tools);
  if (missing.empty())
    return false;
  state.SkipWithError((missing + " is missing").c_str());
  for (auto _ : state) {
  }
  return true;
}

UStringRef<UTF8> Ref(const std::string& text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  return UStringRef<UTF8>(p, p + text.size());
}

// One round of a job or of its bare work: its seconds, or a negative number when it failed.
using Round = std::function<double()>;

// Job and peer in turns (the first of a pair alternating), their mean times and the ratio:
// the median of the per-round ratios, which a burst of load on the shared machine moves
// less than the ratio of the means. A round that fails, or leaves its work incomplete,
// returns a negative time and ends the row. costs, when given, names what the job must do
// that its peer does not (given the mean times of both, in ms), printed when the goal is
// missed.
using Costs = std::function<std::string(double jobMs, double peerMs)>;
void Interleave(benchmark::State& state, const char* row, double goal, const Round& job,
                const Round& peer, const Costs& costs = {}) {
  double jobSeconds = 0, peerSeconds = 0, jobCpu = 0;
  std::vector<double> ratios;
  int rounds = 0;
  const auto timedJob = [&] {
    const double cpu = ProcessCpuSeconds();
    const double seconds = job();
    jobCpu += ProcessCpuSeconds() - cpu;
    return seconds;
  };
  for (auto _ : state) {
    double j = 0, p = 0;
    if (rounds % 2 == 0) {
      j = timedJob();
      p = j < 0 ? 0 : peer();
    } else {
      p = peer();
      j = p < 0 ? 0 : timedJob();
    }
    if (j < 0 || p <= 0) {
      state.SkipWithError(j < 0 ? "the job failed or left its work incomplete"
                                : "the bare work failed or left its work incomplete");
      return;
    }
    jobSeconds += j;
    peerSeconds += p;
    ratios.push_back(j / p);
    ++rounds;
  }
  if (rounds == 0)
    return;
  const double jobMs = jobSeconds * 1000 / rounds, peerMs = peerSeconds * 1000 / rounds;
  std::sort(ratios.begin(), ratios.end());
  const std::size_t middle = ratios.size() / 2;
  const double ratio =
      ratios.size() % 2 != 0 ? ratios[middle] : (ratios[middle - 1] + ratios[middle]) / 2;
  state.counters["job_ms"] = jobMs;
  state.counters["peer_ms"] = peerMs;
  state.counters["job_cpu_ms"] = jobCpu * 1000 / rounds;
  state.counters["ratio_median"] = ratio;
  std::string verdict = "no goal";
  if (goal > 0) {
    char text[64];
    std::snprintf(text, sizeof text, "goal: at most %.2f, %s", goal,
                  ratio <= goal ? "met" : "missed");
    verdict = text;
    if (ratio > goal && costs)
      verdict += std::string(" by ") + std::to_string(ratio - goal).substr(0, 4) + "; " +
                 costs(jobMs, peerMs);
  }
  std::fprintf(stderr,
               "%s: job %.3f ms (its CPU %.3f ms), bare %.3f ms (means), ratio %.2f (median of "
               "%d rounds; %s)\n",
               row, jobMs, jobCpu * 1000 / rounds, peerMs, ratio, rounds, verdict.c_str());
}

// ---- background evaluation -------------------------------------------------------------

const char* const kClauses[] = {
    "true",
    "version \"10.0.14.63\" >= version \"9.5\"",
    "length of \"ORVClient\" = 9",
};

std::string MessageFileText(int file, int messages) {
  std::string s = "content-type: multipart/digest; boundary=\"p\"\r\n\r\n";
  for (int k = 0; k < messages; ++k) {
    const int n = file * messages + k;
    s += "--p\r\ncontent-type: text/plain\r\nx-pragle-id: " + std::to_string(n + 1) +
         "\r\nx-relevant-when: " + kClauses[n % 3] + "\r\nsubject: message " + std::to_string(n) +
         "\r\n\r\nbody\r\n";
  }
  return s + "--p--\r\n";
}

// A site of items / 1,000 message files of 1,000 messages, read into the index by a first
// cycle; the index and its caches are released before the site goes.
class Content {
 public:
  explicit Content(int items) : files_(items / 1000) {
    for (int f = 0; f < files_; ++f) {
      // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) of the inlined sum.
      std::string name = "m";
      name += std::to_string(f);
      name += ".zqf";
      std::ofstream(site_.Folder() + name) << MessageFileText(f, 1000);
      site_.AddFile(name);
    }
    Cycle();
  }
  ~Content() {
    AdvicePool::DestroyAll();
    AdviceList::ReleaseAll();
    NotationCache::TheNotationCache()->ReleaseAll();
    MessageCache::TheMessageCache()->ReleaseAll();
  }
  // Every file due and every fingerprint gone: the next cycle evaluates every item.
  void MakeAllDue() {
    for (MessageFileLoop loop(site_.GetSite()); loop; ++loop)
      loop->ResetEvaluationPeriod();
    AdviceList::TheAdviceList().InvalidateFingerprints();
  }
  void Cycle() {
    AdvicePool& pool = AdvicePool::The();
    pool.DoBackgroundAdviceEvaluation(TimeInterval::Second());
    while (!pool.InSiteLoop())
      pool.DoBackgroundAdviceEvaluation(TimeInterval::Second());
  }
  VelkorContext* Context() const { return site_.Context(); }
  // Whether the last cycle evaluated every item: each leaf has a fingerprint again and,
  // every clause being true, is relevant.
  bool AllEvaluated(int items) const {
    const AdviceList& list = AdviceList::TheAdviceList();
    int evaluated = 0;
    for (std::uint32_t i = 0; i < list.Count(); ++i) {
      if (!list[i].Has(MessageFlag::leaf))
        continue;
      if (list[i].Fingerprint() == kNoFingerprint || !list[i].Has(MessageFlag::relevant))
        return false;
      ++evaluated;
    }
    return evaluated == items;
  }

 private:
  bench::EvaluationSite site_;
  int files_;
};

void BM_BackgroundCycle(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  Content content(items);
  std::vector<std::string> clauses;
  for (int n = 0; n < items; ++n)
    clauses.push_back(std::string("(") + kClauses[n % 3] + ")");
  const Round job = [&] {
    content.MakeAllDue();
    const auto start = Clock::now();
    content.Cycle();
    const double seconds = Since(start);
    return content.AllEvaluated(items) ? seconds : -1;
  };
  // Each clause parsed, coerced, evaluated and dropped, as the guard does, with nothing else:
  // every value is taken (a clause is true when all its values are), as the guard takes them.
  const Round bare = [&] {
    std::size_t trueClauses = 0;
    const auto start = Clock::now();
    for (const std::string& text : clauses) {
      InspectorExpression* e = Create_New_Inspector_Expression(content.Context());
      Add_Text_To_Inspector_Expression(e, Ref(text));
      End_Text_Of_Inspector_Expression(e);
      Coerce_Inspector_Expression(e, "boolean", "boolean");
      InspectionFingerprint f;
      bool allTrue = true;
      for (const void* value = First_Value_Of_Inspector_Expression_With_Fingerprint(e, &f);
           value != nullptr; value = Next_Value_Of_Inspector_Expression_With_Fingerprint(e, &f))
        allTrue = allTrue && *static_cast<const unsigned char*>(value) != 0;
      trueClauses += allTrue;
      Delete_Inspector_Expression(e);
    }
    const double seconds = Since(start);
    return trueClauses == clauses.size() ? seconds : -1;
  };
  // The clauses as the cycle's guard takes them, with no file: reset, the clause joined into
  // its conjunction, tested against the entry's earlier fingerprint (none, here), as the
  // cycle's receiver does for each message.
  orv::mime::GuardReceiver guard(content.Context());
  const Round guarded = [&] {
    std::size_t trueClauses = 0;
    const auto start = Clock::now();
    for (const std::string& text : clauses) {
      guard.Reset();
      guard.Start();
      guard.Receive(ConstData(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
      guard.ReceiveEnd();
      guard.Test(orv::mime::GuardResult{true, false, kNoFingerprint});
      trueClauses += guard.Result().relevant;
    }
    const double seconds = Since(start);
    return trueClauses == clauses.size() ? seconds : -1;
  };
  // What the cycle does beyond the clauses, per message, and how much of it the guard alone
  // takes: five more rounds each of the cycle, the guard alone and the bare clauses, in
  // turns, after the row's rounds; their medians.
  const Costs costs = [&](double, double) {
    std::vector<double> jobRounds, guardRounds, bareRounds;
    for (int round = 0; round < 5; ++round) {
      jobRounds.push_back(job());
      guardRounds.push_back(guarded());
      bareRounds.push_back(bare());
    }
    for (std::vector<double>* v : {&jobRounds, &guardRounds, &bareRounds})
      std::sort(v->begin(), v->end());
    if (jobRounds[0] < 0 || guardRounds[0] < 0 || bareRounds[0] < 0)
      return std::string("a round of the split left its work incomplete");
    const double perItem = 1e6 / items;
    const double jobUs = jobRounds[2] * perItem, guardUs = guardRounds[2] * perItem,
                 bareUs = bareRounds[2] * perItem;
    char text[900];
    std::snprintf(text, sizeof text,
                  "besides the clauses, %.2f us a message (medians of 5 more rounds of each: "
                  "cycle %.2f, bare %.2f). The guard alone (the clause joined into its "
                  "conjunction, the fingerprint check, the interruption timer) takes %.2f; the "
                  "other %.2f is the stream: every message file read 16 KiB at a time and fed "
                  "in 1,024-byte chunks (a slice ends at a chunk's end) through the line maker "
                  "and the multipart splitter into a message parser, each header line's name "
                  "lowered and looked up, the values kept, the index entry checked against the "
                  "file and its state, fingerprint and evaluation period kept",
                  jobUs - bareUs, jobUs, bareUs, guardUs, jobUs - guardUs);
    return std::string(text);
  };
  Interleave(state, items == 1000 ? "background cycle 1000" : "background cycle 50000", 1.2, job,
             bare, costs);
  state.SetItemsProcessed(state.iterations() * items);
}
BENCHMARK(BM_BackgroundCycle)
    ->Arg(1000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(11);

// ---- the first pass after a gather ----------------------------------------------------

// A fresh index over `items` items with every second one not relevant, either each in a
// message file of its own (the files of the items that are not relevant are side-lined) or
// all in one file, read into the index as a gather reads them; the agent's action engine
// hears of every relevant item, as in the agent.
class FirstPassSite {
 public:
  FirstPassSite(int items, bool separate) : items_(items), separate_(separate) {
    const int files = separate ? items : 1;
    for (int f = 0; f < files; ++f) {
      std::string s = "content-type: multipart/digest; boundary=\"p\"\r\n\r\n";
      for (int k = 0; k < (separate ? 1 : items); ++k) {
        const int n = f + k;
        s += "--p\r\ncontent-type: text/plain\r\nx-pragle-id: " + std::to_string(n + 1) +
             "\r\nx-relevant-when: " + (n % 2 == 0 ? "true" : "false") + "\r\nsubject: item " +
             std::to_string(n) + "\r\n\r\nbody\r\n";
      }
      s += "--p--\r\n";
      std::string name = "f";
      name += std::to_string(f);
      name += ".zqf";
      std::ofstream(site_.Folder() + name) << s;
      site_.AddFile(name);
    }
    AdviceListServices::Install(&engine_.host);
    // As a gather leaves them: every file read into the index, in order, and due.
    for (MessageFileLoop loop(site_.GetSite()); loop; ++loop) {
      SiteServices::The().ReadAdviceFile(*loop, false);
      loop->ResetEvaluationPeriod();
    }
  }
  ~FirstPassSite() {
    AdvicePool::DestroyAll();
    AdviceList::ReleaseAll();
    NotationCache::TheNotationCache()->ReleaseAll();
    MessageCache::TheMessageCache()->ReleaseAll();
    AdviceListServices::Install(nullptr);
  }
  FirstPassSite(const FirstPassSite&) = delete;
  FirstPassSite& operator=(const FirstPassSite&) = delete;

  // The pool's cycles from the gathered index until every item was evaluated: the process's
  // processor time in seconds, or -1 when 20 cycles did not get there.
  double Pass() {
    AdvicePool& pool = AdvicePool::The();
    const double start = ProcessCpuSeconds();
    for (int cycle = 0; cycle < 20; ++cycle) {
      pool.DoBackgroundAdviceEvaluation(TimeInterval::Second());
      while (!pool.InSiteLoop())
        pool.DoBackgroundAdviceEvaluation(TimeInterval::Second());
      if (AllEvaluated())
        return ProcessCpuSeconds() - start;
    }
    return -1;
  }

 private:
  // Every relevant item is in the index with a fingerprint; the items that are not relevant
  // are too (in one file) or their files side-lined (each in its own).
  bool AllEvaluated() const {
    const AdviceList& list = AdviceList::TheAdviceList();
    int relevant = 0, other = 0;
    for (std::uint32_t i = 0; i < list.Count(); ++i) {
      if (!list[i].Has(MessageFlag::leaf))
        continue;
      if (list[i].Fingerprint() == kNoFingerprint)
        return false;
      ++(list[i].Has(MessageFlag::relevant) ? relevant : other);
    }
    int sideLined = 0;
    for (MessageFileLoop loop(site_.GetSite()); loop; ++loop)
      sideLined += loop->SideLined();
    const int half = items_ / 2;
    return relevant == items_ - half &&
           (separate_ ? other == 0 && sideLined == half : other == half && sideLined == 0);
  }

  int items_;
  bool separate_;
  bench::EvaluationSite site_;
  orv::action_engine::AgentActionEngine engine_;
};

// Rounds over `items` against rounds over 1,000, in turns (which goes first alternates):
// round(n) gives the processor seconds of a round over n, or -1 when it did not finish (the
// row then skips with `failure`). Gives the mean seconds of each and the median of the
// pairs' ratios of the cost per item, N's over 1,000's; rounds 0 when skipped.
struct AgainstThousand {
  double large = 0, small = 0, ratio = 0;
  int rounds = 0;
};
constexpr int kThousand = 1000;
AgainstThousand RoundsAgainstThousand(benchmark::State& state, int items,
                                      const std::function<double(int)>& round,
                                      const char* failure) {
  AgainstThousand out;
  std::vector<double> ratios;
  for (auto _ : state) {
    double l = 0, s = 0;
    if (out.rounds % 2 == 0) {
      l = round(items);
      s = l < 0 ? 0 : round(kThousand);
    } else {
      s = round(kThousand);
      l = s < 0 ? 0 : round(items);
    }
    if (l <= 0 || s <= 0) {
      state.SkipWithError(failure);
      return AgainstThousand{};
    }
    out.large += l;
    out.small += s;
    ratios.push_back((l / items) / (s / kThousand));
    ++out.rounds;
  }
  std::sort(ratios.begin(), ratios.end());
  const std::size_t middle = ratios.size() / 2;
  out.ratio = ratios.size() % 2 != 0 ? ratios[middle] : (ratios[middle - 1] + ratios[middle]) / 2;
  out.large /= out.rounds;
  out.small /= out.rounds;
  return out;
}

// BM_FirstPass/N/separate: the first pass over a fresh index of N items (half of them not
// relevant), each item in a file of its own (separate 1) or all in one file, against the same
// pass over 1,000 items, in turns; each round makes its sites anew (untimed). The ratio is of
// the processor time per item, N's over 1,000's (goal: at most 1.3, the cost per item flat).
void BM_FirstPass(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  const bool separate = state.range(1) != 0;
  const AgainstThousand r = RoundsAgainstThousand(
      state, items,
      [separate](int n) {
        FirstPassSite site(n, separate);
        return site.Pass();
      },
      "a first pass did not evaluate every item in 20 cycles");
  if (r.rounds == 0)
    return;
  state.counters["us_per_item"] = r.large * 1e6 / items;
  state.counters["small_us_per_item"] = r.small * 1e6 / kThousand;
  state.counters["ratio_median"] = r.ratio;
  std::fprintf(stderr,
               "first pass, %d items %s, half not relevant: %.2f us of processor time an item, "
               "%.2f at 1,000 (means), ratio %.2f (median of %d rounds; goal: at most 1.30, "
               "%s)\n",
               items, separate ? "each in its own file" : "in one file", r.large * 1e6 / items,
               r.small * 1e6 / kThousand, r.ratio, r.rounds, r.ratio <= 1.3 ? "met" : "missed");
}
BENCHMARK(BM_FirstPass)
    ->Args({10000, 1})
    ->Args({50000, 1})
    ->Args({10000, 0})
    ->Args({50000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// The first report of a gathered site, full and of sequence 1 (SCOPE made so): the item
// states by CONTENT in a report file at the epoch, closed; null where they could not be
// written. The file is removed with the object.
std::unique_ptr<ReportFile> FirstFullReport(AgentReportContent& content, ReportScope& scope,
                                            const FileLocation& epoch) {
  scope.full = true;
  scope.sequence = 1;
  scope.now = Instant::Now();
  auto report = std::make_unique<ReportFile>(nullptr, epoch, 0, 1, scope.now);
  if (!content.AddItemStates(*report, scope))
    return nullptr;
  report->ReportClose();
  return report;
}

// BM_FirstReportAfterGather/N: from a gathered index of N files of one item each (half of them
// not relevant) through the first pass to the full report of every item written, against the
// same over 1,000 files, in turns: the processor time per item, N's over 1,000's (goal: at
// most 1.3), and the seconds of each (means).
void BM_FirstReportAfterGather(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  static FakeAnalysisPropertyServices noAgent;  // no action site, no CPU budget, no log
  SetAnalysisPropertyServices(&noAgent);
  InitializeOpenSSL(false);
  StoragePath::StoragePathMemManager::Release();
  const std::string folder = bench::AgentRoot("orv-jobs-first-report");
  const FileLocation epoch = bench::At(folder + "/epoch");
  const auto round = [&](int n) {
    FirstPassSite site(n, true);
    const double start = ProcessCpuSeconds();
    if (site.Pass() < 0)
      return -1.0;
    AgentReportContent content;
    ReportScope scope;
    const std::unique_ptr<ReportFile> report = FirstFullReport(content, scope, epoch);
    if (!report)
      return -1.0;
    const double seconds = ProcessCpuSeconds() - start;
    std::ifstream written(reinterpret_cast<const char*>(report->Location().LibPath().begin()),
                          std::ios::binary | std::ios::ate);
    return written && written.tellg() > 0 ? seconds : -1.0;
  };
  const AgainstThousand r =
      RoundsAgainstThousand(state, items, round, "a first pass or its report did not finish");
  if (r.rounds != 0) {
    state.counters["seconds"] = r.large;
    state.counters["small_seconds"] = r.small;
    state.counters["ratio_median"] = r.ratio;
    std::fprintf(stderr,
                 "first report after a gather of %d files, half not relevant: %.3f s of "
                 "processor time, %.3f s at 1,000 (means); per item, ratio %.2f (median of %d "
                 "rounds; goal: at most 1.30, %s)\n",
                 items, r.large, r.small, r.ratio, r.rounds, r.ratio <= 1.3 ? "met" : "missed");
  }
  SetAnalysisPropertyServices(nullptr);
  Shell("rm -rf " + Quote(folder));
}
BENCHMARK(BM_FirstReportAfterGather)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// BM_ReportOverUnchangedFiles/N: over a gathered and evaluated index of N files of one item
// each (half of them not relevant), after a first report: 20 reports in a row with nothing
// changed, each the check for waiting changes that looks at the disk and the item states of a
// report that is not full (its walk of changed files included), by the content that made the
// reports before; against the same over 1,000 files, in turns. The processor time per file
// of one report (µs), and N's over 1,000's (goal: at most 1.3, the cost per file flat).
void BM_ReportOverUnchangedFiles(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  constexpr int kReports = 20;
  static FakeAnalysisPropertyServices noAgent;  // no action site, no CPU budget, no log
  SetAnalysisPropertyServices(&noAgent);
  InitializeOpenSSL(false);
  StoragePath::StoragePathMemManager::Release();
  const std::string folder = bench::AgentRoot("orv-jobs-unchanged-report");
  const FileLocation epoch = bench::At(folder + "/epoch");
  static FakePropertyManagerServices properties;
  SetPropertyManagerServices(&properties);
  bool allStated = true;
  const auto round = [&](int n) {
    FirstPassSite site(n, true);
    if (site.Pass() < 0)
      return -1.0;
    AgentReportContent content;
    ReportScope scope;
    if (!FirstFullReport(content, scope, epoch))  // the report file goes with it
      return -1.0;
    // The post saves the property lists (none here) in the global folder.
    ForceDirectoryExistenceWithRetry(StoragePath::GetGlobalLocation());
    content.ReportPosted(scope);
    scope.full = false;
    scope.rangeStart = scope.sequence = 2;
    const double start = ProcessCpuSeconds();
    for (int k = 0; k < kReports; ++k) {
      scope.now = Instant::Now();
      // Nothing changed: the check finds nothing waiting, and the report states nothing.
      allStated = !content.ChangesWaiting(scope.now, true) && allStated;
      ReportFile report(nullptr, epoch, 2, 2, scope.now);
      if (!content.AddItemStates(report, scope))
        return -1.0;
      report.ReportClose();
    }
    return (ProcessCpuSeconds() - start) / kReports;
  };
  const AgainstThousand r =
      RoundsAgainstThousand(state, items, round, "a first pass or a report did not finish");
  if (r.rounds != 0 && !allStated)
    state.SkipWithError("the check found changes waiting where nothing changed");
  else if (r.rounds != 0) {
    state.counters["us_per_file"] = r.large * 1e6 / items;
    state.counters["small_us_per_file"] = r.small * 1e6 / kThousand;
    state.counters["ratio_median"] = r.ratio;
    std::fprintf(stderr,
                 "a report over %d unchanged files (the check for waiting changes and the item "
                 "states): %.3f us of processor time a file, %.3f at 1,000 (means); ratio %.2f "
                 "(median of %d rounds; goal: at most 1.30, %s)\n",
                 items, r.large * 1e6 / items, r.small * 1e6 / kThousand, r.ratio, r.rounds,
                 r.ratio <= 1.3 ? "met" : "missed");
  }
  SetPropertyManagerServices(nullptr);
  SetAnalysisPropertyServices(nullptr);
  Shell("rm -rf " + Quote(folder));
}
BENCHMARK(BM_ReportOverUnchangedFiles)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// ---- file-by-file site sync ------------------------------------------------------------

std::string Sha1Hex(const std::string& bytes) {
  return HashData(ConstData(bytes.data(), bytes.size()), EVP_sha1()).AsHexString();
}

// The update fixture outside a test: one site over a temporary storage root and a test relay
// serving a made site of `files` files.
class SyncBench : public GatherUpdateFixture {
 public:
  using GatherUpdateFixture::ByFile;
  using GatherUpdateFixture::ServedList;
  using GatherUpdateFixture::SiteFiles;
  void TestBody() override {}
  void Up(std::size_t files) {
    signal(SIGPIPE, SIG_IGN);
    SetUp();
    // The agent knows where it runs from and makes its log folder at start; it logs each
    // file it fetches there.
    StoragePath::SetExecutableLocation(StoragePath::GetStorageLocation().Child(U8("ORVClient")));
    StoragePath::Create(true);
    relay = std::make_unique<TestRelay>("{}", "", "", "127.0.0.1",
                                        std::vector<std::string>{"--lifetime", "6000"});
    for (std::size_t i = 0; i < files; ++i)
      content["f" + std::to_string(i) + ".txt"] = std::string(200 + i % 300, char('a' + i % 26));
    served = std::make_unique<TestSite>(*relay, "bench", content);
    relay->SetPlan(SitesPlan({served->PlanEntry()}));
  }
  void Down() {
    served.reset();
    relay.reset();
    TearDown();
  }
  // Nothing of the site held: an empty site folder, nothing staged, version 0.
  void Empty() {
    for (const auto& file : content)
      ForceNonexistence(site->SiteFolder().Child(TextRef(file.first)));
    ForceDeleteContents(gather->gatherFolder, FileRetryLog());
    ForceNonexistence(gather->fileListLocation);
    site->SetVersionInfo(0, ManyVersionOfSize<128>());
    gather = std::make_unique<Gather>(AdviceList::TheAdviceList(), *site, hashes);
  }

  TestSite::Files content;
  std::unique_ptr<TestRelay> relay;
  std::unique_ptr<TestSite> served;
};

void BM_SiteSyncByFile(benchmark::State& state) {
  if (SkipWithoutTools(state, {"python3", "openssl", "curl", "sha1sum"}))
    return;
  const std::size_t files = EnvSize("ORV_JOBS_SYNC_FILES", 10000);
  SyncBench bench;
  bench.Up(files);
  auto list = bench.ServedList(*bench.served);
  // The bare work: one curl process given every file's address (the relay closes each
  // connection after its answer, so one connection per file), then sha1sum checking them
  // against the list's digests.
  const std::string folder = bench::FreshFolder("orv-jobs-sync");
  std::map<std::string, std::string> digests;
  {
    std::ofstream config(folder + "/curl.config");
    std::ofstream sums(folder + "/sums");
    for (const auto& file : bench.content) {
      const std::string sha1 = Sha1Hex(file.second);
      digests[file.first] = sha1;
      config << "url = \"" << bench.served->Url() << "/files/" << sha1 << "/" << file.first
             << "\"\noutput = \"" << folder << "/out/" << file.first << "\"\n";
      sums << sha1 << "  " << folder << "/out/" << file.first << "\n";
    }
  }
  const std::string peerCommand = "mkdir -p " + Quote(folder + "/out") + " && curl -sf -K " +
                                  Quote(folder + "/curl.config") + " && sha1sum -c --quiet " +
                                  Quote(folder + "/sums");
  // Every file of the site in its folder with the digest the list gives, and nothing else.
  const auto allInPlace = [&] {
    const std::map<std::string, std::string> held = bench.SiteFiles();
    if (held.size() != digests.size())
      return false;
    for (const auto& [name, bytes] : held) {
      const auto found = digests.find(name);
      if (found == digests.end() || Sha1Hex(bytes) != found->second)
        return false;
    }
    return true;
  };
  const Round job = [&] {
    bench.Empty();
    const auto start = Clock::now();
    const TransportStatus s = bench.ByFile(*list);
    const double seconds = Since(start);
    if (!s.GetSuccess()) {
      std::fprintf(stderr, "file-by-file sync failed: %s\n", StringOf(s.GetText()).c_str());
      return -1.0;
    }
    if (!allInPlace()) {
      std::fprintf(stderr, "file-by-file sync left files missing or wrong\n");
      return -1.0;
    }
    return seconds;
  };
  // sha1sum -c has checked every digest; the count shows no file was left out.
  const Round peer = [&] {
    Shell("rm -rf " + Quote(folder + "/out"));
    const auto start = Clock::now();
    const bool ok = Shell(peerCommand);
    const double seconds = Since(start);
    std::size_t count = 0;
    for (FileLoop loop(bench::At(folder + "/out"), U8(""), false); loop.Unfinished(); ++loop)
      count += loop->IsFile();
    return ok && count == digests.size() ? seconds : -1;
  };
  const Costs costs = [files](double jobMs, double peerMs) {
    char text[400];
    std::snprintf(text, sizeof text,
                  "%.3f ms a file beyond curl's: each file's exchange is handed to a worker "
                  "thread and waited for, the file staged, its digest checked, given its time, "
                  "logged and moved into the site folder; the site's list is priced and the "
                  "staging area cleaned first",
                  (jobMs - peerMs) / double(files));
    return std::string(text);
  };
  Interleave(state, "site sync by file", 1.3, job, peer, costs);
  Shell("rm -rf " + Quote(folder));
  bench.Down();
}
// Five pairs at least: a median of two is only their mean.
BENCHMARK(BM_SiteSyncByFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// ---- verified download -----------------------------------------------------------------

void BM_VerifiedDownload(benchmark::State& state) {
  if (SkipWithoutTools(state, {"python3", "curl", "sha256sum"}))
    return;
  const std::size_t bytes = EnvSize("ORV_JOBS_DOWNLOAD_MB", 1024) << 20;
  InitializeOpenSSL(false);
  StoragePath::StoragePathMemManager::Release();
  const std::string dir = bench::AgentRoot("orv-jobs-download");
  const std::string served = dir + "/served.bin";
  bench::WriteFile(served, bytes);
  const std::string digest = HashFile(bench::At(served), EVP_sha256(), 0).AsHexString();
  auto relay = std::make_unique<TestRelay>(
      R"({"download_files": [{"path": "/mirror/42/1", "file": ")" + served + R"("}]})");
  ClientDownloadManager& manager = ClientDownloadManager::The();
  const FileLocation global = StoragePath::GetGlobalLocation();
  manager.SetStoragePath(global.Child(U8("__Download")));
  manager.SetCacheLoc(global.Child(U8("__Cache")));
  DownloadConfiguration configuration;
  configuration.SetMirrorUrl(URL(Ref(relay->Url("http", "/mirror"))), 42);
  const std::string actionFolder = dir + "/action";
  const std::string cached = dir + "/storage/__ORVData/__Global/__Cache/Downloads/sha256_" + digest;
  const std::string out = dir + "/curl.out";
  const std::string peerCommand = "curl -sf -o " + Quote(out) + " " +
                                  Quote(relay->Url("http", "/mirror/42/1")) + " && echo " + digest +
                                  "' '" + Quote(out) + " | sha256sum -c --quiet";
  // The job's whole path: fetched through the restartable transfer and its digest checked,
  // the status check verifying what the job left, moved into the action's folder and kept
  // in the download cache.
  const Round job = [&] {
    DownloadList list;
    list.AddOrdinal(U8("http://vendor.invalid/big.bin"), Ref("size:" + std::to_string(bytes)),
                    Ref("sha256:" + digest), U8(""), true, false);
    list.SetComplete(true);
    const auto start = Clock::now();
    if (!bench::RunDownloadJob(manager, list, configuration, actionFolder, "big.bin", digest))
      return -1.0;
    const double seconds = Since(start);
    // The file in the action's folder and the one the cache keeps, both whole.
    const bool whole =
        HashFile(bench::At(actionFolder + "/big.bin"), EVP_sha256(), 0).AsHexString() == digest &&
        HashFile(bench::At(cached), EVP_sha256(), 0).AsHexString() == digest;
    Shell("rm -rf " + Quote(actionFolder) + " " + Quote(cached));
    return whole ? seconds : -1;
  };
  const Round peer = [&] {
    const auto start = Clock::now();
    const bool ok = Shell(peerCommand);
    const double seconds = Since(start);
    std::remove(out.c_str());
    return ok ? seconds : -1;
  };
  Interleave(state, "verified download", 1.0, job, peer);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  relay.reset();
  Shell("rm -rf " + Quote(dir));
}
BENCHMARK(BM_VerifiedDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

// ---- report ----------------------------------------------------------------------------

constexpr uint64_t kProperties = 10000;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

AutoX509 Certificate(const std::string& path) {
  const std::string pem = Slurp(path);
  AutoBIO in = NewBIO(ConstData(pem.data(), pem.size()));
  return PEMReadX509(in);
}

// `gzip -c` of the bytes in memory (zlib at gzip's default level); empty when zlib fails.
std::string Gzip(const std::string& bytes) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return "";
  std::string out(deflateBound(&z, bytes.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return status == Z_STREAM_END ? out : "";
}

// What `openssl smime -sign -signer C -inkey K -nocerts | gzip -c | openssl smime -encrypt
// -aes256 -binary -outform DER -out O R` does, through the crypto library's calls, with the
// certificates and key read before: the text file signed (SHA-256, detached, as S/MIME),
// compressed, enveloped for the recipient and written to the output file.
bool SignCompressEncrypt(const std::string& textFile, X509* signer, EVP_PKEY* key, X509* recipient,
                         const std::string& outFile) {
  const std::string text = Slurp(textFile);
  AutoBIO in = NewBIO(ConstData(text.data(), text.size()));
  const int signFlags = PKCS7_DETACHED | PKCS7_NOCERTS | PKCS7_STREAM;
  PKCS7* signedData = PKCS7_sign(signer, key, nullptr, in.Get(), signFlags);
  BIO* smime = BIO_new(BIO_s_mem());
  bool ok = signedData != nullptr && smime != nullptr &&
            SMIME_write_PKCS7(smime, signedData, in.Get(), signFlags) == 1;
  PKCS7_free(signedData);
  char* bytes = nullptr;
  const long size = smime != nullptr ? BIO_get_mem_data(smime, &bytes) : 0;
  const std::string compressed = ok ? Gzip(std::string(bytes, std::size_t(size))) : "";
  BIO_free(smime);
  ok = ok && !compressed.empty();
  PKCS7* enveloped = PKCS7_new();
  BIO* plain = BIO_new_mem_buf(compressed.data(), static_cast<int>(compressed.size()));
  BIO* der = BIO_new(BIO_s_mem());
  ok = ok && enveloped != nullptr && plain != nullptr && der != nullptr &&
       PKCS7_set_type(enveloped, NID_pkcs7_enveloped) == 1 &&
       PKCS7_set_cipher(enveloped, EVP_aes_256_cbc()) == 1 &&
       PKCS7_add_recipient(enveloped, recipient) != nullptr &&
       PKCS7_final(enveloped, plain, PKCS7_BINARY) == 1 && i2d_PKCS7_bio(der, enveloped) == 1;
  PKCS7_free(enveloped);
  BIO_free(plain);
  const long derSize = der != nullptr ? BIO_get_mem_data(der, &bytes) : 0;
  if (ok) {
    std::ofstream out(outFile, std::ios::binary | std::ios::trunc);
    ok = static_cast<bool>(out.write(bytes, derSize).flush());
  }
  BIO_free(der);
  return ok;
}

// Counts the bytes of the report's text as the report writes them, before its envelope.
class CountingReceiver : public DataReceiver {
 public:
  using DataReceiver::Receive;
  void Start() override { bytes = 0, ended = false; }
  void Receive(ConstData d) override { bytes += d.Length(); }
  void ReceiveEnd() override { ended = true; }
  std::size_t bytes = 0;
  bool ended = false;
};

std::uintmax_t FileSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? static_cast<std::uintmax_t>(in.tellg()) : 0;
}

void BM_Report(benchmark::State& state) {
  if (SkipWithoutTools(state, {"openssl"}))
    return;
  InitializeOpenSSL(false);
  StoragePath::StoragePathMemManager::Release();
  const std::string folder = bench::AgentRoot("orv-jobs-report");
  for (const char* name : {"client", "server"})
    if (!Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj /CN=" + std::string(name) +
               " -keyout " + folder + "/" + name + ".key -out " + folder + "/" + name +
               ".pem 2>/dev/null")) {
      state.SkipWithError("openssl req failed");
      return;
    }
  AutoX509 client = Certificate(folder + "/client.pem");
  AutoX509 server = Certificate(folder + "/server.pem");
  const std::string key = Slurp(folder + "/client.key");
  AutoBIO keyIn = NewBIO(ConstData(key.data(), key.size()));
  AutoEVP_PKEY clientKey = ReadPrivateKey(keyIn, ConstData());
  const FileLocation epoch = bench::At(folder + "/epoch");

  // 10,000 retrieved-property results of varied length, every one changed since the last
  // report (its report sequence inside the report's range).
  static FakeAnalysisPropertyServices noAgent;  // no action site, no CPU budget, no diagnostic log
  SetAnalysisPropertyServices(&noAgent);
  AnalysisPropertyList properties;
  const URL siteUrl(U8("http://relay.example:52311/cgi-bin/actionsite"));
  std::string listing;
  for (uint64_t id = 1; id <= kProperties; ++id) {
    properties.AddAnalysisProperty(id, siteUrl, 70, id, false, true);
    properties.SetReportSequence(id, 5);
    listing += std::to_string(id) + ": property value " + std::to_string(id * 7919) +
               std::string(id % 40, 'x') + "\r\n";
  }
  std::ofstream(folder + "/results", std::ios::binary) << listing;
  ReportSiteHeading site;
  site.name = CopiedUString<UTF8>(U8("actionsite"));
  site.version = 12;
  site.url = CopiedUString<UTF8>(U8("http://relay.example:52311/cgi-bin/actionsite"));

  // A report with or without its envelope; whether it holds every result (its text at least
  // as long as the listing) and its file was written. copyTo, when given, gets a copy.
  CountingReceiver written;
  const auto build = [&](bool envelope, const std::string& copyTo) {
    ReportFile report(epoch, 4, 6, Instant::Now(), true,
                      {.encryptionCertificate = envelope ? server.Get() : nullptr,
                       .signingCertificate = envelope ? client.Get() : nullptr,
                       .signingKey = envelope ? clientKey.Get() : nullptr,
                       .digestName = U8("sha256")},
                      written);
    report.AddActivatedAnalysisResultsHeader(site, 0);
    report.AddQuestionResultsDifferences(bench::At(folder + "/results"), properties);
    report.ReportEnd();
    const std::string path = reinterpret_cast<const char*>(report.Location().LibPath().begin());
    if (!copyTo.empty())
      Shell("cp " + Quote(path) + " " + Quote(copyTo));
    return written.ended && written.bytes >= listing.size() && FileSize(path) > 0;
  };
  const std::string text = folder + "/plain.txt";
  if (!build(false, text) || Slurp(text).size() < listing.size()) {
    state.SkipWithError("the report holds fewer results than the listing");
    return;
  }
  const std::string peerOut = folder + "/openssl.out";
  const Round job = [&] {
    const auto start = Clock::now();
    const bool whole = build(true, "");
    const double seconds = Since(start);
    return whole ? seconds : -1;
  };
  const Round peer = [&] {
    const auto start = Clock::now();
    const bool ok = SignCompressEncrypt(text, client.Get(), clientKey.Get(), server.Get(), peerOut);
    const double seconds = Since(start);
    return ok && FileSize(peerOut) > 0 ? seconds : -1;
  };
  Interleave(state, "report", 1.5, job, peer);
  Shell("rm -rf " + Quote(folder));
}
BENCHMARK(BM_Report)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// ---- registration ----------------------------------------------------------------------

#if ORV_BENCH_LIBCURL
size_t KeepBody(char* bytes, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(bytes, size * count);
  return size * count;
}

// Trusts, on the connection, the certificate read before the timing.
CURLcode TrustCertificate(CURL*, void* ctx, void* certificate) {
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ctx));
  return store != nullptr && X509_STORE_add_cert(store, static_cast<X509*>(certificate)) == 1
             ? CURLE_OK
             : CURLE_SSL_CERTPROBLEM;
}

// One request through libcurl on a fresh handle (a fresh connection and TLS session), its
// answer read whole; its status must be 200.
bool CurlRequest(const std::string& url, const std::string& method, const std::string& body,
                 X509* trusted) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr)
    return false;
  std::string answer;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &TrustCertificate);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, trusted);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &KeepBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  if (method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  long status = 0;
  char err[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, err);
  const CURLcode rc = curl_easy_perform(curl);
  if (rc != CURLE_OK)
    std::fprintf(stderr, "libcurl: %s\n", err);
  const bool ok = rc == CURLE_OK &&
                  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
                  status == 200;
  curl_easy_cleanup(curl);
  return ok;
}
#endif

void BM_Registration(benchmark::State& state) {
#if !ORV_BENCH_LIBCURL
  state.SkipWithError("built without libcurl: no peer");
  for (auto _ : state) {
  }
  return;
#else
  if (SkipWithoutTools(state, {"python3", "openssl"}))
    return;
  InitializeOpenSSL(false);
  const std::string folder = bench::FreshFolder("orv-jobs-registration");
  TemporarySettingsRoot settings;
  StoragePath::StoragePathMemManager::Release();
  StoragePath::SetStorageLocation(LocationAt<FileLocation>(folder));
  StoragePath::CreateDataLocation();
  StoragePath::CreateGlobalLocation();
  OptionCache::The().MarkForReload();
  auto relay =
      std::make_unique<TestRelay>(R"({"relay_chain": ""})", TestRelayTlsFixtures() + "/server.pem",
                                  TestRelayTlsFixtures() + "/server.key");
  const std::string url = relay->RegistrationUrl("https");
  FakeRegistrationExchange services{false};
  SetRegistrationExchangeServices(&services);
  FakeRegistrationAuthentication unanswered;
  SetRegistrationAuthenticationServices(&unanswered);
  NullMeasures measures;
  AuthenticationHandler authentication;
  const Round job = [&] {
    const auto start = Clock::now();
    const bool registered =
        RegistrationManager::The()
            .RegisterOnce(true, URLPath(TextRef(url)), 0, 255, measures, authentication)
            .registered;
    return registered ? Since(start) : -1;
  };
  // A first registration shows the request: the peer sends the same target and body.
  if (job() < 0) {
    state.SkipWithError("registration failed");
    return;
  }
  const std::string head = relay->Head(0);
  const std::size_t space = head.find(' '), end = head.find(' ', space + 1);
  const std::string target = head.substr(space + 1, end - space - 1);
  const std::string body = relay->Body(0);
  const std::string method = head.substr(0, space);
  const std::string peerUrl = relay->Url("https", target);
  // The relay's certificate read before the timing, as the agent's is. libcurl starts after
  // the agent's side has opened the crypto library, whose calls the two share.
  AutoX509 relayCertificate = Certificate(TestRelayTlsFixtures() + "/server.pem");
  if (relayCertificate.Get() == nullptr) {
    state.SkipWithError("the relay's certificate cannot be read");
    return;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const Round peer = [&] {
    const auto start = Clock::now();
    const bool ok = CurlRequest(peerUrl, method, body, relayCertificate.Get());
    const double seconds = Since(start);
    return ok ? seconds : -1;
  };
  Interleave(state, "registration", 0, job, peer);
  SetRegistrationAuthenticationServices(nullptr);
  SetRegistrationExchangeServices(nullptr);
  relay.reset();
  Shell("rm -rf " + Quote(folder));
  curl_global_cleanup();
#endif
}
BENCHMARK(BM_Registration)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

}  // namespace
