// A small agent that reports for the crash test of report posting (report_kill_test.cpp).
//
//   report_kill_program SETTINGS-ROOT STORAGE-ROOT REPORT-URL run|finish
//
// Its content is a file of items ("items" in the storage root: one line "id changed" each)
// and the analysis results of the action site's data folder. "run" adds one changed analysis
// result and then one changed item with the same id per round, durably, then reports, and prints
// "round N" after each round, forever (the test kills it). "finish" reports until nothing is
// left to send and exits 0 (1 when it cannot). Everything else lives where the agent keeps
// it: the report sequence number and full-report flag in the options store, the report
// sequence data in the global folder.
#include <stdio.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "runtime/control/options_manager.h"
#include "foundation/base/threads/main_thread.h"
#include "content/evaluation/analysis_property_list.h"
#include "testing/content/fake_analysis_property_services.h"
#include "foundation/files/file_location.h"
#include "foundation/files/storage_path.h"
#include "exchange/reports/report_manager.h"
#include "foundation/settings/secret_protection.h"
#include "foundation/settings/system_root.h"
#include "trust/transcoding/client_transcode.h"
#include "trust/crypto/startup.h"
#include "testing/exchange/fake_report_environment.h"
#include "testing/trust/transcode_services.h"

using namespace orv::reports;
using namespace orv::control;
using namespace orv::evaluation;
using namespace orv::http;
using namespace orv::crypto;
using namespace orv::transcoding;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

std::string Root;

UStringRef<UTF8> Text(const std::string& s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

// Written whole and renamed into place, so a kill leaves the old or the new file.
void WriteDurably(const std::string& path, const std::string& bytes) {
  const std::string temporary = path + ".new";
  FILE* f = std::fopen(temporary.c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
      std::fflush(f) != 0 || ::fsync(::fileno(f)) != 0 || std::fclose(f) != 0)
    std::exit(4);
  if (std::rename(temporary.c_str(), path.c_str()) != 0)
    std::exit(4);
}

class Items : public ReportContent {
 public:
  Items() {
    std::ifstream in(Root + "/items");
    uint64_t id = 0;
    int changed = 0;
    while (in >> id >> changed)
      items_[id] = changed != 0;
  }
  void Save() {
    std::ostringstream out;
    for (const auto& [id, changed] : items_)
      out << id << " " << (changed ? 1 : 0) << "\n";
    WriteDurably(Root + "/items", out.str());
  }
  uint64_t Next() const { return items_.empty() ? 1 : items_.rbegin()->first + 1; }
  uint64_t Add() {
    uint64_t id = Next();
    items_[id] = true;
    Save();
    return id;
  }
  bool AnyChanged() const {
    for (const auto& [id, changed] : items_)
      if (changed)
        return true;
    return false;
  }

  bool AddDeletionRecords(ReportFile&, const ReportScope&) override { return true; }
  bool RunActionAnalyses(const ReportScope&) override { return true; }  // no actions here
  bool AddItemStates(ReportFile& report, const ReportScope& scope) override {
    carried_.clear();
    bool header = false;
    for (const auto& [id, changed] : items_) {
      if (!changed && !scope.full)
        continue;
      if (!header) {
        ReportSiteHeading site;
        site.name = CopiedUString<UTF8>(U8("actionsite"));
        site.url = CopiedUString<UTF8>(U8("http://r/actionsite"));
        report.AddSiteHeader(site);
        header = true;
      }
      if (changed)
        report.AddPragleStateDiff(id, true);
      else
        report.AddPragleStateAbsolute(id, true);
      carried_.insert(id);
    }
    return true;
  }
  bool AddProperties(ReportFile&, const ReportScope&, bool, bool) override { return true; }
  void ReportPosted(const ReportScope&) override {
    for (uint64_t id : carried_)
      items_[id] = false;
    Save();
  }
  void MarkAllForAbsoluteReport() override {}
  bool MergeInProgress() override { return false; }
  bool CompletedSitePass() override { return true; }
  bool ChangesWaiting(Instant, bool) override { return false; }

 private:
  std::map<uint64_t, bool> items_;
  std::set<uint64_t> carried_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5)
    return 2;
  Root = argv[2];
  const std::string mode = argv[4];
  RequireMainThread();
  InitializeOpenSSL(false);
  SettingsSystemRoot::Set(FileLocation(Text(argv[1])));
  StoragePath::SetStorageLocation(FileLocation(Text(Root)));
  StoragePath::CreateDataLocation();
  StoragePath::CreateGlobalLocation();
  // No client log here: the transcoder's lines are dropped.
  static TestTranscodeServices dropped(false);
  SetClientTranscodeServices(&dropped);
  ClientTranscode::Configure();
  OptionsManager::The().SetComputerId(4711);
  OptionsManager::The().SetReportUrl(URLPath(Text(argv[3])));

  // The relay takes no encryption nor signatures; the clock is the system's.
  FakeReportEnvironment environment;
  environment.dataFolder = FileLocation(Text(Root + "/actiondata"));
  Items items;
  ReportManager::The().SetEnvironment(&environment);
  ReportManager::The().SetContent(&items);
  // No agent here: no action site, no CPU budget to keep, no diagnostic log.
  static FakeAnalysisPropertyServices noAgent;
  SetAnalysisPropertyServices(&noAgent);
  if (mode == "finish") {
    // A post that fails on a busy machine is tried again at once: the retry delay is the
    // agent's business, not this test's.
    for (int attempt = 0; attempt < 50; ++attempt) {
      ReportManager::The().ResetLastReportFailureTime();
      ReportManager::The().ForceReport();
      environment.now = Instant::Now();
      ReportManager::The().SendChanges();
      if (!items.AnyChanged() && !OptionsManager::The().GetFullReportNeeded())
        return 0;
    }
    std::fprintf(stderr, "finish: items still waiting after 50 reports\n");
    return 1;
  }
  for (unsigned round = 1;; ++round) {
    // The result first: an item never exists without its result.
    const uint64_t id = items.Next();
    WriteDurably(Root + "/actiondata/__" + std::to_string(id) + ".qtp",
                 std::to_string(id) + ": result\r\n");
    items.Add();
    ReportManager::The().ForceReport();
    environment.now = Instant::Now();
    ReportManager::The().SendChanges();
    std::printf("round %u\n", round);
    std::fflush(stdout);
  }
}
