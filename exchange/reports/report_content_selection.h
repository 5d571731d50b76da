#pragma once

// The content selection's side of the regular report (ReportContent of the report manager):
// what the report carries of the content index, the sites and the retrieved properties.
//
//   AddDeletionRecords  held unsubscribe records placed first; then each site's deleted-item
//                       store under the site's header
//   RunActionAnalyses   the action analyses of the content index (ResampleActionAnalysis,
//                       forced): each action's state as results for the analysis section
//                       (the test build's check: the engine answering as its last step
//                       found the history)
//   AddItemStates       site by site (in the order of the site list), its message files'
//                       entries that ReportThisPragle states: a difference line for a changed
//                       entry, else (a full report, or a file flagged for an absolute
//                       report: all its items, or in a partial refresh those of the resent
//                       range) an absolute line; then the site's missing or changed files
//                       from their notations (AddProblematicFiles; the disk is asked only
//                       about files that may have changed since the last look, DiskLooks;
//                       the test build's check answers as the last look did)
//   AddProperties       the property manager's lists, evaluated when due or when the report
//                       asks for them
//   ChangesWaiting      a property due (PropertyManager::DueBy), or a message file missing
//                       or (looking at the disk) changed, whose items every report states
//   ReportPosted        the change marks the report carried cleared (a mark renewed since
//                       stays), the deletion stores it carried deleted, the absolute flags
//                       cleared, the properties' report state advanced and saved
//
// A stop request ends AddItemStates with false (the attempt ends). Errors pass to the report
// manager, which ends the attempt as a build error.
//
// Threads: the main thread only.
//
// Example (start-up):
//   static AgentReportContent content;
//   ReportManager::The().SetContent(&content);

#include <string>
#include <vector>

#include "content/evaluation/report_marks.h"
#include "foundation/files/file_location.h"
#include "exchange/reports/disk_looks.h"
#include "exchange/reports/report_manager.h"

namespace orv::reports {

class AgentReportContent : public ReportContent {
 public:
  bool AddDeletionRecords(ReportFile& report, const ReportScope& scope) override;
  bool RunActionAnalyses(const ReportScope& scope) override;
  bool AddItemStates(ReportFile& report, const ReportScope& scope) override;
  bool AddProperties(ReportFile& report, const ReportScope& scope, bool forced,
                     bool ignoreSchedules) override;
  void ReportPosted(const ReportScope& scope) override;
  void MarkAllForAbsoluteReport() override;
  bool MergeInProgress() override;
  bool CompletedSitePass() override;
  bool ChangesWaiting(base::Instant now, bool lookAtDisk) override;

 private:
  evaluation::CarriedReportMarks carried;
  // Which message files the disk is asked about (the report's and ChangesWaiting's looks).
  DiskLooks looks;
  std::vector<files::FileLocation> deletionStores;
  // Site name and file location of each file flagged absolute that the report carried.
  std::vector<std::pair<std::string, files::FileLocation>> absoluteFiles;
};

}  // namespace orv::reports
