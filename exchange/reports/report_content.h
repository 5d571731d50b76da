#pragma once

// Which content items a report states and in which form, what deleted items and
// unsubscribed sites leave for the next report, and the results of action analyses.
//
//   ReportThisPragle        whether an item of the message index is stated in the report
//                           being built (difference or absolute mode)
//   DeterminePragleType     the item type bits of a message, read once from its content and
//                           kept in its notation (first word of the action state)
//   AddProblematicFiles     items of a site's files that are missing or changed on disk,
//                           stated from their stored notations
//   NotifyDeletionAction, NotifyDeletionSite, UnsubscribeSite, PlaceHeldUnsubscribeRecords
//                           the analysis result files of a deleted item, and the final record
//                           of an unsubscribed site
//   GetLastActionStateString, ActionIndexFromAnalysis, RemoveOldAnalyses,
//   AnalysisHasValidPragle  what the action engine and the main loop ask of result files
//   ResampleActionAnalysis, ResampleOneActionAnalysis
//                           the action analyses: the state of actions as analysis results
//   ReportContentServices   the agent's parts these ask (installed at start-up);
//                           ProcessReportContentServices holds the answers of the parts below
//   ReportActionEngine      the action engine's side of the action analyses
//
// Type bits (in the notation's action state): 0x08 old-kind analysis (own content type
// application/x-velkor-devuvazi-analysis), 0x10 action (multipart/related with one action
// part), 0x20 unreadable content, 0x40 new-style analysis (the entry is also marked an
// analysis), 0x80 analysis template. On the master action site: "question*" message files,
// old-kind analyses, actions and members of multi-action groups are never stated; a
// new-style analysis only to a relay without the newer report format, a template only to
// one with it. AddProblematicFiles states a new-style analysis whatever the relay.
//
// Files in the action site's data folder: "__<id>.qtp" (changed analysis results waiting
// for a report), "__<id>.qid" (reported results), "__<d>.usd" (the final record of an
// unsubscribed site, d one digit 0 to 9: a plain report file the next report carries).
// When all ten records are waiting, a further one is not dropped: it is written as
// "__held<n>.usd" (n counting from 0), logged in the client log, and moved to the lowest
// free digit by PlaceHeldUnsubscribeRecords, which the report manager calls after a
// successful post has deleted the records it carried (and before it builds a report).
//
// An old-kind analysis whose results changed has the item it names ("site-context", or its
// own site when empty, and "pragle-context") evaluated again on demand.
//
// Failures: AddProblematicFiles logs "Non fatal issue while building report: <text>" and goes
// on; ResampleActionAnalysis logs "Error running analysis: <text>" and raises
// ActionAnalysisFailed (the report attempt ends as a file error); UnsubscribeSite raises
// the report writer's and the file system's errors; the query operations never raise.
//
// Threads: the main thread only.
//
// Example:
//   for (std::uint32_t i = 0; i < index.Count(); ++i)
//     if (ReportThisPragle(false, index.At(i), rangeStart)) report.AddPragleStateDiff(index[i]);

#include <cstdint>
#include <string>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/file_location.h"
#include "foundation/files/storage_path.h"

namespace orv::evaluation {
class MessageLocation;
}  // namespace orv::evaluation
namespace orv::evaluation {
class Notation;
}  // namespace orv::evaluation
namespace orv::registry {
class Site;
}  // namespace orv::registry

namespace orv::reports {

class DiskLooks;

class ReportFile;

class ActionAnalysisFailed : public base::DebuggableException {};

// The action engine's side of the action analyses; the agent answers it with its engine and
// its user-interface channel (tests: FakeReportActionEngine,
// testing/exchange/fake_report_action_engine.h). Without one installed a changed action
// analysis is a programming fault (the seam "ReportActionEngine").
class ReportActionEngine {
 public:
  virtual ~ReportActionEngine();
  // The new analysis result text of an action (trailing line breaks removed) and its
  // counters.
  virtual void UpdatePerActionInstantiationState(std::uint64_t actionId, std::uint16_t runCounter,
                                                 std::uint16_t tryCounter, base::Instant now,
                                                 std::uint16_t currentLine,
                                                 const std::string& resultText) = 0;
  // The progress record of an action for the user interface: run is the run counter, plus
  // one while the try counter is 0; offer the action's offer flag.
  virtual void SendActionProgress(std::uint64_t actionId, std::uint32_t run,
                                  const std::string& resultText, bool offer) = 0;
  // Whether a state the evaluation asked of the engine since the last call was held back (its
  // runs known only to a history that cannot be read now); the call clears the mark. An
  // action analysis that asked one keeps no result and stays due, so that no report states
  // a run count the engine has not read: the next report after the history reads states it.
  virtual bool StateHeldBack() = 0;
  // While on (the test build's report check, ReportScope::asLastLook), a state held back is
  // answered as the engine's last step found the history, not read afresh: the step that
  // finds the history readable again marks the report for it.
  virtual void AnswerAsLastLook(bool on) = 0;
};
void SetReportActionEngine(ReportActionEngine* engine);  // borrowed; null: none

// What these ask of the rest of the agent; every answer comes from the program that composes
// it (tests: FakeReportContentServices, testing/exchange/fake_report_content_services.h).
// Without them installed a call is a programming fault (the seam "ReportContentServices").
class ReportContentServices {
 public:
  virtual ~ReportContentServices();
  // The action site, or null without one.
  virtual registry::Site* ActionSite() = 0;
  // The relay takes the newer report format (activated analyses).
  virtual bool IsActivationsCompatible() = 0;
  virtual void ClientLog(const std::string& line) = 0;
  // The action analyses end early (a stop request).
  virtual bool AbortReport() = 0;
  // The epoch file of an unsubscribe record: the report manager's.
  virtual files::FileLocation EpochLocation() = 0;
  // The report sequence number an unsubscribe record is written under.
  virtual std::uint32_t StoredReportSequence() = 0;
  virtual void DebugMessage(const std::string& line) = 0;
};

// The answers of the agent's parts below this library, for a program to take by deriving
// from it: the registration's newer-format state, the client log, the control manager's stop
// request, the options manager's report sequence number and the diagnostic log of the
// analysis property services. The action site and the epoch file are the program's.
class ProcessReportContentServices : public ReportContentServices {
 public:
  bool IsActivationsCompatible() override;
  void ClientLog(const std::string& line) override;
  bool AbortReport() override;
  std::uint32_t StoredReportSequence() override;
  void DebugMessage(const std::string& line) override;
};
void SetReportContentServices(ReportContentServices* services);  // borrowed; null: none

namespace ItemType {
inline constexpr std::uint16_t oldAnalysis = 0x08;
inline constexpr std::uint16_t action = 0x10;
inline constexpr std::uint16_t unreadable = 0x20;
inline constexpr std::uint16_t newStyleAnalysis = 0x40;
inline constexpr std::uint16_t analysisTemplate = 0x80;
inline constexpr std::uint16_t all = 0xF8;
}  // namespace ItemType

inline constexpr char cUnsubscribeExtension[] = ".usd";

bool ReportThisPragle(bool absolute, evaluation::MessageLocation& message,
                      std::uint32_t rangeStart);
// The type bits after determining them (0 when still undetermined).
std::uint16_t DeterminePragleType(evaluation::MessageLocation& message);

// lastHeaderSite: the site whose header the report wrote last (updated). With looks, the
// disk is asked only about files that may have changed (DiskLooks); false when the walk
// ended early at an error.
bool AddProblematicFiles(registry::Site& site, const registry::Site*& lastHeaderSite,
                         ReportFile& report, DiskLooks* looks = nullptr);
bool ReportThisProblematicPragle(const registry::Site& site, const evaluation::Notation& notation);

void NotifyDeletionAction(std::uint64_t contentId, const registry::Site* site);
void NotifyDeletionSite(registry::Site& site);
// Writes the site's final record; true when it went under a digit, false when it was held
// (or there was nothing to write for: no site, no action site).
bool UnsubscribeSite(registry::Site* site);
// Moves held records to free digits, oldest first.
void PlaceHeldUnsubscribeRecords();

std::string GetLastActionStateString(std::uint64_t actionId);
bool ActionIndexFromAnalysis(std::uint64_t analysisId, std::uint32_t hint, std::uint32_t& index);
void RemoveOldAnalyses();
bool AnalysisHasValidPragle(const files::FileLocation& resultFile);

// asLastLook: the engine answers as its last step found the history (ReportActionEngine).
void ResampleActionAnalysis(bool force, bool asLastLook = false);
// Whether the report's pass analyses the group leader at index i again.
bool NeedToRunGroupAnalysis(evaluation::MessageLocation& m, std::uint32_t i);
void ResampleOneActionAnalysis(bool force, std::uint32_t index, bool groupPass,
                               std::uint32_t& lastActionIndex);

}  // namespace orv::reports
