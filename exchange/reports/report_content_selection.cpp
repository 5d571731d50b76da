#include "exchange/reports/report_content_selection.h"

#include <map>
#include <string>
#include <unordered_map>

#include "runtime/control/control_manager.h"
#include "content/evaluation/advice_list.h"
#include "content/evaluation/advice_pool.h"
#include "content/evaluation/analysis_property_list.h"
#include "content/evaluation/background_evaluation_services.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/retry.h"
#include "foundation/files/storage_path.h"
#include "foundation/base_services/client_file_retry_log.h"
#include "exchange/reports/property_manager.h"
#include "exchange/reports/report_content.h"
#include "exchange/reports/report_measure_log.h"
#include "trust/registry/message_file.h"
#include "trust/registry/site.h"

using namespace orv::control;
using namespace orv::evaluation;
using namespace orv::http;

namespace orv::reports {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

bool AgentReportContent::AddDeletionRecords(ReportFile& report, const ReportScope&) {
  PlaceHeldUnsubscribeRecords();
  deletionStores.clear();
  for (Site* s = Site::First(); s != nullptr; s = s->Next()) {
    const FileLocation store = StoragePath::GetSiteDeletedStoreLocation(s->Name());
    if (!Exists(store))
      continue;
    report.AddSiteHeader(*s);
    report.AddFile(store);
    deletionStores.push_back(store);
  }
  return true;
}

bool AgentReportContent::RunActionAnalyses(const ReportScope& scope) {
  // The test build's check: the engine answers as its last step found the history.
  ResampleActionAnalysis(true, scope.asLastLook);
  return true;
}

bool AgentReportContent::AddItemStates(ReportFile& report, const ReportScope& scope) {
  carried.Forget();
  absoluteFiles.clear();
  AdviceList& index = AdviceList::TheAdviceList();
  // The entries of each site that the report may state, in index order, so that each site
  // gets one header: an entry neither marked nor of a file stated absolutely is never stated
  // (ReportThisPragle), and is left out here rather than walked again at every report.
  std::map<const Site*, std::vector<std::uint32_t>> bySite;
  for (std::uint32_t i = index.SkipLeft(0); i < index.Count(); i = index.SkipLeft(i + 1)) {
    const MessageLocation& m = index[i];
    if (m.Has(MessageFlag::userNotify) || scope.full || m.File().AbsoluteReport())
      bySite[&m.File().GetSite()].push_back(i);
  }
  const Site* lastHeader = nullptr;
  std::uint32_t visited = 0;
  // The test build's check answers as the step's look just did (ReportScope::asLastLook).
  looks.AnswerAsLastLook(scope.asLastLook);
  struct Back {
    DiskLooks& looks;
    ~Back() { looks.AnswerAsLastLook(false); }
  } back{looks};
  // A full report asks the disk about every file, whatever the watches say.
  looks.Refresh(scope.full);
  bool walked = true;
  for (Site* s = Site::First(); s != nullptr; s = s->Next()) {
    const Site& header =
        IsMasterActionSite(*s) && GetAnalysisPropertyServices().ActionSite() != nullptr
            ? *GetAnalysisPropertyServices().ActionSite()
            : *s;
    for (MessageFile* f = s->FirstMessageFile(); f != nullptr; f = f->Next())
      if (f->AbsoluteReport())
        absoluteFiles.push_back(
            {std::string(reinterpret_cast<const char*>(s->Name().begin()), s->Name().SizeInUnits()),
             f->Location()});
    for (std::uint32_t i : bySite[s]) {
      if (++visited % 16 == 0) {
        GetAnalysisPropertyServices().Balance();
        if (ControlManager::The().GetStopRequest()) {
          looks.WalkDone(false);
          return false;
        }
      }
      MessageLocation& m = index.At(i);
      const MessageFile& f = m.File();
      if (f.FileMissing() || !index.IsLeafOrGroupLeader(m, i))
        continue;
      const bool absolute = scope.full || f.AbsoluteReport();
      // A partial refresh restates what the resent range carried; a file flagged on its own
      // (it changed on disk) restates all its items.
      const std::uint32_t from = scope.partial || !f.AbsoluteReport() ? scope.rangeStart : 0;
      if (!ReportThisPragle(absolute, m, from))
        continue;
      if (lastHeader != &header) {
        report.AddSiteHeader(header);
        lastHeader = &header;
      }
      if (m.Has(MessageFlag::userNotify)) {
        report.AddPragleStateDiff(m);
        // An action's mark stays after the post (its state is reported by its analysis).
        if (!(DeterminePragleType(m) & ItemType::action))
          carried.Carry(index, i);
      } else {
        report.AddPragleStateAbsolute(m);
      }
    }
    walked = AddProblematicFiles(*s, lastHeader, report, &looks) && walked;
  }
  looks.WalkDone(walked);
  return true;
}

bool AgentReportContent::AddProperties(ReportFile& report, const ReportScope& scope, bool forced,
                                       bool ignoreSchedules) {
  PropertyManager& properties = PropertyManager::The();
  const bool due = properties.PrepareToEvaluateProperties(scope.now, scope.newerFormat);
  if (!due && !forced)
    return true;
  // The application-usage properties read the usage records of the range this report covers.
  ReportMeasureLog::The().RewindToMark(scope.rangeStart);
  ReportFileResults results(report);
  properties.EvaluateProperties(ignoreSchedules, results, scope.rangeStart, scope.sequence);
  return !ControlManager::The().GetStopRequest();
}

void AgentReportContent::ReportPosted(const ReportScope&) {
  carried.Succeeded(AdviceList::TheAdviceList());
  for (const FileLocation& store : deletionStores)
    ForceNonexistenceWithRetry(store, ClientFileRetryLog::The());
  deletionStores.clear();
  // Each site's files by the bytes of their paths, gathered once a site: a first report
  // names every file, and a walk over the site's files for each would cost their square.
  // Equal locations have equal bytes; the location itself decides, as FindMessageFile does.
  std::map<std::string, std::pair<Site*, std::unordered_map<std::string, MessageFile*>>> sites;
  for (const auto& [siteName, location] : absoluteFiles) {
    auto [at, made] = sites.try_emplace(siteName);
    auto& [s, files] = at->second;
    if (made) {
      const auto* p = reinterpret_cast<const unsigned char*>(siteName.data());
      s = Site::FindSiteWithName(UStringRef<UTF8>(p, p + siteName.size()));
      if (s != nullptr)
        for (MessageFileLoop loop(s); loop; ++loop)
          files.try_emplace(PathBytes(loop->Location()), loop.Get());
    }
    auto found = files.find(PathBytes(location));
    if (found == files.end())
      continue;  // not in the site (any more)
    MessageFile* f = found->second->Location().Compare(location) == 0
                         ? found->second
                         : s->FindMessageFile(location);
    if (f != nullptr)
      f->SetAbsoluteReport(false);
  }
  absoluteFiles.clear();
  // Every successful report saves the property lists, evaluated this time or not.
  PropertyManager::The().UpdateReported();
}

void AgentReportContent::MarkAllForAbsoluteReport() {
  for (Site* s = Site::First(); s != nullptr; s = s->Next())
    for (MessageFile* f = s->FirstMessageFile(); f != nullptr; f = f->Next())
      f->SetAbsoluteReport(true);
}

bool AgentReportContent::MergeInProgress() {
  return AdvicePool::The().MergeInProgress();
}

bool AgentReportContent::CompletedSitePass() {
  return AdvicePool::The().InSiteLoop();
}

bool AgentReportContent::ChangesWaiting(Instant now, bool lookAtDisk) {
  if (PropertyManager::The().DueBy(now))
    return true;
  if (lookAtDisk)
    looks.Refresh();
  for (Site* s = Site::First(); s != nullptr; s = s->Next())
    for (MessageFile* f = s->FirstMessageFile(); f != nullptr; f = f->Next()) {
      if (f->SideLined())
        continue;
      if (f->FileMissing())
        return true;
      try {
        if (lookAtDisk && looks.Changed(*f))
          return true;
      } catch (...) {
        // Gone from the disk: the report states it as missing.
        return true;
      }
    }
  if (lookAtDisk)
    looks.WalkDone(true);
  return false;
}

}  // namespace orv::reports
