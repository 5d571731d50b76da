// The agent's whole jobs, each beside the bare work it consists of, timed in the same run and
// interleaved (job and bare work take turns, the first of each pair alternating):
//
//   BM_BackgroundCycle/N  a full background evaluation cycle over N content items (1,000
//                         and 50,000), against the same relevance clauses evaluated bare in a
//                         loop (goal: ratio <= 1.5)
//   BM_SiteSyncByFile     a file-by-file site sync of ORV_JOBS_SYNC_FILES files (10,000) from
//                         the test relay on loopback, against one `curl` fetching the same
//                         files and `sha1sum -c` checking them (goal: <= 1.5)
//   BM_VerifiedDownload   a verified download of ORV_JOBS_DOWNLOAD_MB MB (1,024) into the
//                         download cache on loopback, against `curl -o` + `sha256sum`
//                         (goal: <= 1.2)
//   BM_Report             a report of 10,000 property results, signed, compressed and
//                         encrypted, against `openssl cms -sign | gzip | openssl cms -encrypt`
//                         of the same text (goal: <= 1.5)
//   BM_Registration       one registration against the test relay, against one `curl`
//                         request of the same bytes over TLS to the same relay
//
// Counters of every row: job_ms and peer_ms (mean per round), ratio (job over peer) and
// job_cpu_ms (this process's CPU time in the job, every thread; the relay is a process of its
// own); each row also prints one line of the same figures. A row whose
// peer tool is missing skips and names it. Everything lives in fresh folders under $TMPDIR.

#include <benchmark/benchmark.h>
#include <openssl/obj_mac.h>
#include <signal.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "actions/downloads/client_download_manager.h"
#include "actions/downloads/download_configuration.h"
#include "bench/bench_support.h"
#include "bench/evaluation_site.h"
#include "content/evaluation/advice_list.h"
#include "content/evaluation/advice_pool.h"
#include "content/evaluation/analysis_property_list.h"
#include "content/evaluation/message_cache.h"
#include "content/evaluation/notation_cache.h"
#include "trust/crypto/bio.h"
#include "trust/crypto/certificate.h"
#include "trust/crypto/digest_table.h"
#include "trust/crypto/hash_file.h"
#include "trust/crypto/keys.h"
#include "trust/crypto/startup.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/retry.h"
#include "foundation/files/storage_path.h"
#include "net/http/authentication_handler.h"
#include "exchange/relay/registration_exchange.h"
#include "exchange/relay/registration_manager.h"
#include "relevance/engine/inspector_expression.h"
#include "exchange/reports/report_file.h"
#include "foundation/settings/option_cache.h"
#include "foundation/settings/system_root.h"
#include "testing/exchange/update_test_fixture.h"
#include "trust/registry/message_file.h"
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

// Job and peer in turns (the first of a pair alternating), their mean times and the ratio.
void Interleave(benchmark::State& state, const char* row, double goal, const Round& job,
                const Round& peer) {
  double jobSeconds = 0, peerSeconds = 0, jobCpu = 0;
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
    if (j < 0 || p < 0) {
      state.SkipWithError(j < 0 ? "the job failed" : "the bare work failed");
      return;
    }
    jobSeconds += j;
    peerSeconds += p;
    ++rounds;
  }
  if (rounds == 0)
    return;
  const double jobMs = jobSeconds * 1000 / rounds, peerMs = peerSeconds * 1000 / rounds;
  state.counters["job_ms"] = jobMs;
  state.counters["peer_ms"] = peerMs;
  state.counters["job_cpu_ms"] = jobCpu * 1000 / rounds;
  state.counters["ratio"] = peerMs > 0 ? jobMs / peerMs : 0;
  std::fprintf(stderr, "%s: job %.3f ms (its CPU %.3f ms), bare %.3f ms, ratio %.2f (goal %s)\n",
               row, jobMs, jobCpu * 1000 / rounds, peerMs, peerMs > 0 ? jobMs / peerMs : 0,
               goal > 0 ? std::to_string(goal).substr(0, 3).c_str() : "none");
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
      const std::string name = "m" + std::to_string(f) + ".zqf";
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
    return Since(start);
  };
  // Each clause parsed, coerced, evaluated and dropped, as the guard does, with nothing else.
  const Round bare = [&] {
    const auto start = Clock::now();
    for (const std::string& text : clauses) {
      InspectorExpression* e = Create_New_Inspector_Expression(content.Context());
      Add_Text_To_Inspector_Expression(e, Ref(text));
      End_Text_Of_Inspector_Expression(e);
      Coerce_Inspector_Expression(e, "boolean", "boolean");
      InspectionFingerprint f;
      benchmark::DoNotOptimize(First_Value_Of_Inspector_Expression_With_Fingerprint(e, &f));
      Delete_Inspector_Expression(e);
    }
    return Since(start);
  };
  Interleave(state, items == 1000 ? "background cycle 1000" : "background cycle 50000", 1.5, job,
             bare);
  state.SetItemsProcessed(state.iterations() * items);
}
BENCHMARK(BM_BackgroundCycle)
    ->Arg(1000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(6);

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
  void TestBody() override {}
  void Up(std::size_t files) {
    signal(SIGPIPE, SIG_IGN);
    SetUp();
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
  // The bare work: one curl fetching every file of the site from the relay over one kept
  // connection, then sha1sum checking them against the list's digests.
  const std::string folder = bench::FreshFolder("orv-jobs-sync");
  {
    std::ofstream config(folder + "/curl.config");
    std::ofstream sums(folder + "/sums");
    for (const auto& file : bench.content) {
      const std::string sha1 = Sha1Hex(file.second);
      config << "url = \"" << bench.served->Url() << "/files/" << sha1 << "/" << file.first
             << "\"\noutput = \"" << folder << "/out/" << file.first << "\"\n";
      sums << sha1 << "  " << folder << "/out/" << file.first << "\n";
    }
  }
  const std::string peerCommand = "mkdir -p " + Quote(folder + "/out") + " && curl -sf -K " +
                                  Quote(folder + "/curl.config") + " && sha1sum -c --quiet " +
                                  Quote(folder + "/sums");
  const Round job = [&] {
    bench.Empty();
    const auto start = Clock::now();
    const TransportStatus s = bench.ByFile(*list);
    const double seconds = Since(start);
    if (!s.GetSuccess())
      std::fprintf(stderr, "file-by-file sync failed: %s\n", StringOf(s.GetText()).c_str());
    return s.GetSuccess() ? seconds : -1;
  };
  const Round peer = [&] {
    Shell("rm -rf " + Quote(folder + "/out"));
    const auto start = Clock::now();
    const bool ok = Shell(peerCommand);
    return ok ? Since(start) : -1;
  };
  Interleave(state, "site sync by file", 1.5, job, peer);
  Shell("rm -rf " + Quote(folder));
  bench.Down();
}
BENCHMARK(BM_SiteSyncByFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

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
                                  Quote(relay->Url("http", "/mirror/42/1")) + " && sha256sum " +
                                  Quote(out) + " >/dev/null";
  // The job's whole path: fetched through the restartable transfer and its digest checked,
  // the status check verifying what the job left, moved into the action's folder and kept
  // in the download cache.
  const Round job = [&] {
    DownloadList list;
    list.AddOrdinal(U8("http://vendor.invalid/big.bin"), Ref("size:" + std::to_string(bytes)),
                    Ref("sha256:" + digest), U8(""), true, false);
    list.SetComplete(true);
    const auto start = Clock::now();
    DownloadList jobList;
    if (manager.ProcessJobRequest(42, U8("S"), list, jobList, configuration, JobOptions(),
                                  TemporaryCpuKick::NoAcceleration) !=
        DownloadManager::JobInProgress)
      return -1.0;
    std::uint64_t finished = 0;
    bool reaped = false;
    while (!reaped) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      manager.DoClientWork(finished, reaped);
    }
    std::uint32_t interval = 0, recovery = 0;
    DownloadHashMismatchErrorInfo mismatches;
    if (finished != 42 ||
        manager.ClientDownloadStatus(42, U8("S"), list, interval, mismatches, false,
                                     TemporaryCpuKick::NoAcceleration,
                                     recovery) != DownloadManager::JobReady ||
        !manager.MoveFiles(42, U8("S"), bench::At(actionFolder)))
      return -1.0;
    manager.AddOrTouchPostActionFile(bench::At(actionFolder + "/big.bin"), false, Ref(digest),
                                     U8("sha256"));
    const double seconds = Since(start);
    Shell("rm -rf " + Quote(actionFolder) + " " + Quote(cached));
    return seconds;
  };
  const Round peer = [&] {
    const auto start = Clock::now();
    const bool ok = Shell(peerCommand);
    const double seconds = Since(start);
    std::remove(out.c_str());
    return ok ? seconds : -1;
  };
  Interleave(state, "verified download", 1.2, job, peer);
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

void BM_Report(benchmark::State& state) {
  if (SkipWithoutTools(state, {"openssl", "gzip"}))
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
  static AnalysisPropertyServices noAgent;  // no action site, no CPU budget, no diagnostic log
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

  const auto build = [&](bool envelope, const std::string& copyTo) {
    ReportFile report(epoch, 4, 6, Instant::Now(), true,
                      {.encryptionCertificate = envelope ? server.Get() : nullptr,
                       .signingCertificate = envelope ? client.Get() : nullptr,
                       .signingKey = envelope ? clientKey.Get() : nullptr,
                       .digestName = U8("sha256")},
                      DataReceiver::Ignore());
    report.AddActivatedAnalysisResultsHeader(site, 0);
    report.AddQuestionResultsDifferences(bench::At(folder + "/results"), properties);
    report.ReportEnd();
    if (!copyTo.empty())
      Shell("cp " + Quote(reinterpret_cast<const char*>(report.Location().LibPath().begin())) +
            " " + Quote(copyTo));
  };
  const std::string text = folder + "/plain.txt";
  build(false, text);
  if (Slurp(text).size() < listing.size()) {
    state.SkipWithError("the report holds fewer results than the listing");
    return;
  }
  const std::string peerCommand =
      "openssl cms -sign -md sha256 -in " + text + " -signer " + folder + "/client.pem -inkey " +
      folder +
      "/client.key -outform SMIME -nocerts | gzip -c | openssl cms -encrypt -aes256 "
      "-binary -outform DER -out " +
      folder + "/openssl.out " + folder + "/server.pem";
  const Round job = [&] {
    const auto start = Clock::now();
    build(true, "");
    return Since(start);
  };
  const Round peer = [&] {
    const auto start = Clock::now();
    return Shell(peerCommand) ? Since(start) : -1;
  };
  Interleave(state, "report", 1.5, job, peer);
  Shell("rm -rf " + Quote(folder));
}
BENCHMARK(BM_Report)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// ---- registration ----------------------------------------------------------------------

void BM_Registration(benchmark::State& state) {
  if (SkipWithoutTools(state, {"python3", "openssl", "curl"}))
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
  RegistrationMeasureLog measures;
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
  std::ofstream(folder + "/body", std::ios::binary) << relay->Body(0);
  const std::string method = head.substr(0, space);
  const std::string peerCommand =
      "curl -sf -o /dev/null --cacert " + Quote(TestRelayTlsFixtures() + "/server.pem") + " -X " +
      method + (method == "GET" ? "" : " --data-binary @" + Quote(folder + "/body")) + " " +
      Quote(relay->Url("https", target));
  const Round peer = [&] {
    const auto start = Clock::now();
    return Shell(peerCommand) ? Since(start) : -1;
  };
  Interleave(state, "registration", 0, job, peer);
  SetRegistrationAuthenticationServices(nullptr);
  SetRegistrationExchangeServices(nullptr);
  relay.reset();
  Shell("rm -rf " + Quote(folder));
}
BENCHMARK(BM_Registration)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

}  // namespace
