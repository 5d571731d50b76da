#pragma once

// Retrieved properties: the properties of every analysis the agent reports, evaluated on
// their schedules into per-list results files, with only what changed going into a report.
//
//   PropertyManager        the lists and their evaluation (one per process: The())
//   AnalysisTemplate       one template analysis (site URL, content id) with its own list
//   PropertyResultsReport  what a report does with a list's results
//   ReportFileResults      the same into a report file (exchange/reports/report_file.h)
//   PropertyManagerServices  the agent's parts the evaluation asks (stop request, CPU budget,
//                          diagnostic detail, evaluation context); installed at start-up;
//                          ProcessPropertyManagerServices holds the answers of the parts below
//
// The lists. The action analysis list (result ids, in the agent's global data folder) holds
// the properties that activated analyses of the action site name, and the universal
// properties ("question*.zqf" message files of action sites that are neither operator nor
// mailbox sites). Each template analysis an activated analysis names gets a list of its
// own (property ids, in the template's site data folder). A list's report id is its
// property's result id, or its property id in a template list (AnalysisPropertyList::KeyOf).
//
// Rebuild (PrepareToEvaluateProperties). Skipped while the SHA-1 over the path and
// modification time of every relevant analysis message file is unchanged (phase 1); the
// template bodies are read again only when the SHA-1 over the template items' files changes
// (phase 2). After the first rebuild of the process the saved lists are merged
// (MergePropertyListFile); each rebuild sorts the lists; at diagnostic detail 200 they are
// dumped to the debug log. Reset empties everything and forces the next rebuild, as does a
// rebuild that a stop request cut short.
//
// Evaluation of a list (EvaluateList). For each property in ascending report id order:
//   id 0                    nothing
//   not defined             "<id>e: Property not found."
//   reported, with a period, not due, final results file readable, schedules not ignored,
//   and not a statistics property with a timed value
//                           its previous lines copied from the final results file (one
//                           forward scan: both files are in ascending report id order)
//   otherwise               evaluated (QidAsker, answers up to 1024 characters, types with
//                           the newer report format), then "<id>f: " for the first sample of
//                           a statistics property with the newer format
// Lines end in CR LF. Failures of one property become its error line (texts below in the
// source); a stop request or a waiting restart ends the walk with what was written so far.
//
// Hand-off to a report (EvaluateProperties). Per list: the new results are compared with
// the final results file (an empty result equals a missing or empty file); when they differ
// the temporary results file is written and the report updates the report sequences from
// both files. When the report covers more than one sequence, the list keeps statistics, or
// the results differ, the list's header and then the whole temporary file (range start 0)
// or its differences are added. UpdateReported, after a successful post, moves the
// temporary results over the final ones (when any results went into a report since
// start), advances each evaluated property's last report time to the start of its current
// period (or the report time itself without a period), and saves every list.
//
// Failures: NoSuchSite for a template list whose site went, and file errors while comparing
// or writing results, end EvaluateProperties and reach the caller; UpdateReported passes
// the errors of replacing and saving. Errors while rebuilding skip the item concerned.
//
// Threads: the main thread only; no locks.
//
// Example:
//   PropertyManager& properties = PropertyManager::The();
//   if (properties.PrepareToEvaluateProperties(now, activationsCompatible) || fullReport)
//   {
//     ReportFileResults results(report);
//     properties.EvaluateProperties(ignoreSchedules, results, rangeStart, sequence);
//   }
//   ... after the relay accepted the report:
//   properties.UpdateReported();

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "content/evaluation/analysis_property_list.h"
#include "foundation/files/file_location.h"
#include "inspectors/agent/pragle_context.h"

namespace orv::relevance_engine {
class InspectorContext;
}  // namespace orv::relevance_engine
namespace orv::base {
class LineReceiver;
}  // namespace orv::base
namespace orv::evaluation {
class MemoryFile;
}  // namespace orv::evaluation
namespace orv::evaluation {
class MessageLocation;
}  // namespace orv::evaluation
namespace orv::registry {
class Site;
}  // namespace orv::registry

namespace orv::reports {

// ReportFileResults (below) puts the results into a ReportFile; tests hand in their own.
class PropertyResultsReport {
 public:
  virtual ~PropertyResultsReport();
  // The header of the action analysis list's results ("question results", the action site).
  virtual void AddQuestionResultsHeader(const registry::Site& actionSite, bool flag) = 0;
  // The header of a template list's results (its site and the template's content id).
  virtual void AddActivatedAnalysisResultsHeader(const registry::Site& site,
                                                 std::uint64_t templateId) = 0;
  // The whole results file.
  virtual void AddResults(const files::FileLocation& results) = 0;
  // The results file's differences against what the list last reported.
  virtual void AddResultsDifferences(const files::FileLocation& results,
                                     evaluation::AnalysisPropertyList& list) = 0;
  // Sets the properties' report sequences from the new (temporary) and final results.
  virtual void UpdateReportSequences(evaluation::AnalysisPropertyList& list,
                                     const files::FileLocation& temporary,
                                     const files::FileLocation& final) = 0;
};

// What the evaluation asks of the rest of the agent; every answer comes from the program
// that composes it (tests: FakePropertyManagerServices,
// testing/exchange/fake_property_manager_services.h). Without them installed a call is a
// programming fault (the seam "PropertyManagerServices").
class PropertyManagerServices {
 public:
  virtual ~PropertyManagerServices();
  virtual bool StopRequested() = 0;
  // A restart the user accepted waits: the walk ends with what it has.
  virtual bool RestartWaiting() = 0;
  virtual void Balance() = 0;
  virtual std::uint32_t DiagnosticDetail() = 0;
  virtual void DebugMessage(const std::string& line) = 0;
  virtual relevance_engine::InspectorContext* EvaluationContext() = 0;
  // The report manager's force-column-update flag (the next report sends the question
  // columns again).
  virtual void SetForceColumnUpdate() = 0;
};

// The answers of the agent's parts below this library, for a program to take by deriving
// from it: the control manager's stop request, the CPU budget and debug lines of the analysis
// property services, the diagnostic log's detail level, the background evaluation context and
// the report manager's flag. A waiting restart (the user-interface channel) is the program's.
class ProcessPropertyManagerServices : public PropertyManagerServices {
 public:
  bool StopRequested() override;
  void Balance() override;
  std::uint32_t DiagnosticDetail() override;
  void DebugMessage(const std::string& line) override;
  relevance_engine::InspectorContext* EvaluationContext() override;
  void SetForceColumnUpdate() override;
};
// Borrowed; null removes them.
void SetPropertyManagerServices(PropertyManagerServices* services);
PropertyManagerServices& GetPropertyManagerServices();

struct AnalysisTemplate {
  files::URL siteURL;
  std::uint64_t contentId = 0;
  bool inUse = false;
  evaluation::AnalysisPropertyList list;
};

class PropertyManager {
 public:
  static constexpr std::size_t cMaxQidMemorySize = 32768;
  static constexpr std::size_t cMaxAnswerLen = 1024;
  static constexpr char cColumnHeaderSource[] = "columns_qid";

  // The process's manager; its period grid starts now.
  static PropertyManager& The();
  explicit PropertyManager(base::Instant firstReportTime);
  PropertyManager(const PropertyManager&) = delete;
  PropertyManager& operator=(const PropertyManager&) = delete;

  // Empties every list; the saved lists are not merged again; the next preparation rebuilds.
  void Reset();
  // Rebuilds when the content changed and tells whether any property is due.
  bool PrepareToEvaluateProperties(base::Instant reportTime, bool activationsCompatible);
  void EvaluateProperties(bool ignoreSchedules, PropertyResultsReport& report,
                          std::uint32_t rangeStart, std::uint32_t sequence);
  void UpdateReported();
  // Whether a preparation at now would find a property due, for the lists as the last
  // preparation or UpdateReported left them: the earliest due time is kept, so this walks
  // nothing. A clock set back past the last reckoning answers yes.
  bool DueBy(base::Instant now) const { return now >= nextDue || now < dueReckonedAt; }
  // After the action site was gathered: when its question definitions ("columns_qid") came
  // in changed, the results of the revised questions leave the final results file (both
  // results files go when that fails); then the columns are sent again.
  void PurgeRevisedQuestionResults();

  // The saved lists and results files.
  void SavePropertyList();
  void MergeSavedPropertyList();
  void MergeSavedPropertyList(evaluation::AnalysisPropertyList& list);
  static void ReplacePersistentQuestionResults(const evaluation::AnalysisPropertyList& list);
  void DumpProperties(const evaluation::AnalysisPropertyList& list);

  // Which analysis is being evaluated, for the inspectors: false when none is (or the item
  // was not read to its end); the content item's position, id, relevance and site URL.
  bool GetCurrentAnalysisProperties(agent_inspectors::InspectorPragleData* data);
  // The same of The(), as the content-item area's source of the current analysis: start-up
  // sets the agent's evaluation context's analysisProperties to it.
  static bool ContextGetCurrentAnalysisProperties(agent_inspectors::InspectorPragleData* data);

  // One list's evaluation into output (lines ended by its line break); true when a visited
  // property keeps statistics.
  bool EvaluateList(evaluation::AnalysisPropertyList& list, base::LineReceiver& output,
                    bool ignoreSchedules);
  // Whether the new results differ from the final results file.
  static bool DiffQuestionResults(evaluation::MemoryFile& results,
                                  const files::FileLocation& final);

  evaluation::AnalysisPropertyList& ActionAnalysisList() { return actionList; }
  std::vector<AnalysisTemplate>& Templates() { return templates; }
  base::Instant FirstReportTime() const { return firstReportTime; }
  void SetReportTime(base::Instant t) { reportTime = t; }
  void SetActivationsCompatible(bool on) { isActivationsCompatible = on; }
  bool ReplaceColumns() const { return replaceColumns; }
  // How many times the phase 1 fingerprint read an item's notation for its template bit.
  std::uint64_t TemplateBitReads() const { return templateBitReads; }
  // The items whose bit is kept: those the last fingerprint met.
  std::size_t TemplateBitsKept() const { return templateBits.size(); }

 private:
  // An item as the phase 1 fingerprint knows it: its message file with the file's recorded
  // time, its place in the file and its content id.
  struct TemplateBitKey {
    const void* file;
    std::int64_t fileTime;
    std::uint32_t ordinal;
    std::uint64_t contentId;
    friend bool operator==(const TemplateBitKey&, const TemplateBitKey&) = default;
  };
  struct TemplateBitHash {
    std::size_t operator()(const TemplateBitKey& k) const {
      std::size_t h = std::hash<const void*>()(k.file);
      for (std::uint64_t v : {std::uint64_t(k.fileTime), std::uint64_t(k.ordinal), k.contentId})
        h = h * 1099511628211u ^ std::hash<std::uint64_t>()(v);
      return h;
    }
  };
  // The bit, and the fingerprint that last met the item: the others are gone from the index.
  struct TemplateBit {
    bool bit;
    std::uint32_t fingerprint;
  };
  using TemplateBits = std::unordered_map<TemplateBitKey, TemplateBit, TemplateBitHash>;
  void LoadAnalysisPropertyList();
  bool FingerprintPhase1Data(std::string& digest);
  struct SitePragle {
    std::string url;
    std::uint64_t id;
    friend bool operator<(const SitePragle& a, const SitePragle& b) {
      return a.url != b.url ? a.url < b.url : a.id < b.id;
    }
  };
  bool FingerprintPhase2Data(std::vector<SitePragle>& set, std::string& digest);
  void AddToAnalysisTemplates(const files::URL& siteURL, std::uint64_t analysisId);
  bool StreamAnalysisBody(evaluation::AnalysisPropertyList& list, std::uint32_t index,
                          files::URL& siteURL, std::uint64_t& analysisId);
  void StreamUniversalProperty(evaluation::AnalysisPropertyList& list, std::uint32_t index);
  void StreamAnalysisTemplateBody(evaluation::AnalysisPropertyList& list, std::uint32_t index,
                                  bool add);
  void EvaluateListIntoReport(evaluation::AnalysisPropertyList& list, bool ignoreSchedules,
                              PropertyResultsReport& report, std::uint32_t rangeStart,
                              std::uint32_t sequence);
  void UpdateReported(evaluation::AnalysisPropertyList& list);
  void Evaluate(evaluation::AnalysisPropertyList& list, evaluation::AnalysisProperty& p,
                std::uint64_t id, base::LineReceiver& output);
  template <class Visit>
  void ForEachList(Visit visit);

  base::Instant firstReportTime;
  base::Instant reportTime;
  // DueBy's answer: from when a property is due, and when that was reckoned (ReckonNextDue).
  base::Instant nextDue = base::Instant::First();
  base::Instant dueReckonedAt = base::Instant::First();
  void ReckonNextDue(base::Instant now);
  std::vector<AnalysisTemplate> templates;
  evaluation::AnalysisPropertyList actionList;
  std::string phase1Fingerprint;
  // The template bit of each item the last phase 1 fingerprint read: the bit comes from the
  // item's text when its file is read into the index, so it holds while the file keeps its
  // recorded time, and a report over unchanged content reads no notation for it.
  TemplateBits templateBits;
  std::uint32_t templateFingerprints = 0;
  std::uint64_t templateBitReads = 0;
  std::string phase2Fingerprint;
  bool mergeNeeded = true;
  bool isActivationsCompatible = true;
  bool rebuildNeeded = true;
  std::uint32_t currentIndex = 0xFFFFFFFF;
  bool replaceColumns = false;
};

// "question" ... ".zqf", any letter case.
bool IsUniversalPropertyFileName(const base::UStringRef<base::UTF8>& name);

class ReportFile;

// The report file as the place property results go.
class ReportFileResults : public PropertyResultsReport {
 public:
  // report is borrowed.
  explicit ReportFileResults(ReportFile& report) : report(report) {}
  void AddQuestionResultsHeader(const registry::Site& actionSite, bool flag) override;
  void AddActivatedAnalysisResultsHeader(const registry::Site& site,
                                         std::uint64_t templateId) override;
  void AddResults(const files::FileLocation& results) override;
  void AddResultsDifferences(const files::FileLocation& results,
                             evaluation::AnalysisPropertyList& list) override;
  void UpdateReportSequences(evaluation::AnalysisPropertyList& list,
                             const files::FileLocation& temporary,
                             const files::FileLocation& final) override;

 private:
  ReportFile& report;
};

}  // namespace orv::reports
