// The report file's side of property results.
#include "exchange/reports/property_manager.h"
#include "exchange/reports/report_file.h"

#include "content/evaluation/analysis_property_list.h"
#include "foundation/base_services/client_file_retry_log.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/filesystem_info.h"
#include "foundation/files/retry.h"
#include "trust/registry/site.h"

using namespace orv::evaluation;

namespace orv::reports {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

void ReportFileResults::AddQuestionResultsHeader(const Site& actionSite, bool flag) {
  report.AddQuestionResultsHeader(actionSite, flag);
}

void ReportFileResults::AddActivatedAnalysisResultsHeader(const Site& site,
                                                          std::uint64_t templateId) {
  report.AddActivatedAnalysisResultsHeader(site, templateId);
}

void ReportFileResults::AddResults(const FileLocation& results) {
  report.AddFile(results);
}

void ReportFileResults::AddResultsDifferences(const FileLocation& results,
                                              AnalysisPropertyList& list) {
  report.AddQuestionResultsDifferences(results, list);
}

void ReportFileResults::UpdateReportSequences(AnalysisPropertyList& list,
                                              const FileLocation& temporary,
                                              const FileLocation& final) {
  // Without final results every result is new: all of them go with this report.
  if (!Exists(final)) {
    list.SetReportSequence(report.RangeEnd());
    return;
  }
  report.UpdatePropertyReportSequenceNumbers(list, temporary, final);
}

void PropertyManager::PurgeRevisedQuestionResults() {
  Site* action = GetAnalysisPropertyServices().ActionSite();
  if (action == nullptr)
    return;
  const UStringRef<UTF8> name = U8(cColumnHeaderSource);
  const FileLocation incoming = action->GatherFolder().Child(name);
  const FileLocation current = action->SiteFolder().Child(name);
  AnalysisPropertyList& list = ActionAnalysisList();
  if (Exists(incoming) && !(Exists(current) && SameFileContent(incoming, current))) {
    const FileLocation final = list.GetFinalResultsFileLocation();
    const FileLocation temporary = list.GetTemporaryResultsFileLocation();
    try {
      ReportFile::PurgeRevisedQuestionResults(incoming, current, final, temporary);
    } catch (...) {
      try {
        ForceNonexistenceWithRetry(final, ClientFileRetryLog::The());
        ForceNonexistenceWithRetry(temporary, ClientFileRetryLog::The());
      } catch (...) {
        // Best-effort removal on the failure path.
      }
    }
    GetPropertyManagerServices().SetForceColumnUpdate();
  }
}

}  // namespace orv::reports
