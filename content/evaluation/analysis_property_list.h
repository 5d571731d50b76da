#pragma once

// The analysis properties the agent evaluates and reports, and the "__PropertyList" file
// that keeps their report times across restarts.
//
//   AnalysisProperty       one property: where it comes from (site, analysis, property
//                          number), its evaluation interval and body range, and its report
//                          state (last report time, report sequence, marks)
//   AnalysisPropertyList   one list of properties with the table of the sites they refer
//                          to. Two kinds: the action-site list (entries keyed by their
//                          result id) and a template list, one per analysis template of a
//                          site (keyed by property id)
//   SavePropertyListFile   writes a list's report state to its "__PropertyList" file
//   MergePropertyListFile  merges a saved file into a list just rebuilt from content
//   AnalysisPropertyServices  what the list asks of the layers above it (the action site,
//                          the CPU budget, the diagnostic log), installed by the agent
//
// The reporting side owns the lists, fills them through the analysis readers, evaluates
// them (NeedToEvaluate, CalculateAndSetlastReportTime) and saves and merges their files.
// A property's key is its result id in the action-site list and its property id in a
// template list; look-ups by key take the first property in list order with that key.
//
// Due test. A property without an interval is due while it was never reported. One with
// interval I is due once per period of length I counted from the origin (the time of the
// agent's first report): due when now and its last report lie in different periods
// (truncating division, as for times before the origin). Reporting it records the start of
// the period that holds now. The arithmetic is exact for every time and interval: nothing
// overflows, and a negative interval counts periods backwards.
//
// File. Integers are unsigned 32-bit little-endian; texts are bracketed records
// (WriteUTF8File, foundation/base/numbers/stringy.h):
//   "PropertyListStart-2", first report time (seconds since 1970),
//   per property in list order: key (decimal text), last report time (seconds),
//   analysis time (seconds), report sequence;
//   "PropertyListEnd".
// Times are whole seconds since 1970 (microseconds truncated); one before 1970 is stored as
// 0 and one after 2106-02-07 as 4294967295, and either is logged. An empty list is 52
// bytes. The file is written and flushed beside its place under a new name, then renamed
// over the old one in one step, so that an interrupted save leaves the old file or the new
// one. Merging reads version 2 and the older version 1 (no report sequence: 0); an entry
// with key 0 or with a key no property has is skipped; any damage stops the merge with the
// debug message "Saved property list merge error", keeping what was merged before it.
//
// Failures: NoSuchSite (no text) from FindSiteIndexFromURL without add, GetSite and the
// file locations of a template list whose site is not subscribed. The file writer's and
// the file system's errors pass from SavePropertyListFile; MergePropertyListFile raises
// nothing.
//
// Threads: main thread only; no locks.
//
// Example:
//   AnalysisPropertyList list;                         // the action-site list
//   list.AddAnalysisProperty(7001, URL(U8("http://sites.example/a")), 70, 1, false, true);
//   if (list.NeedToEvaluate(now, origin)) ...          // never reported: due
//   list.Properties()[0].CalculateAndSetlastReportTime(now, origin);
//   SavePropertyListFile(list, origin, list.GetPropertyListFileLocation());

#include <cstdint>
#include <vector>

#include "foundation/base/bytes/range.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/file_location.h"
#include "foundation/files/url.h"

namespace orv::registry {
class Site;
}  // namespace orv::registry

namespace orv::evaluation {

class NoSuchSite : public base::DebuggableException {};

// Installed once at start-up by the agent (borrowed; null puts back the stand-in). Until
// then a stand-in answers: each call of it is a programming fault (a seam of
// foundation/base/seams/seams.h), after which it answers no action site, never sleeps and
// drops the message. Tests install testing/content/fake_analysis_property_services.h.
class AnalysisPropertyServices {
 public:
  virtual ~AnalysisPropertyServices();
  // The action engine's action site; null when there is none.
  virtual registry::Site* ActionSite() = 0;
  // The agent's CPU budget: may sleep to keep the agent within its share.
  virtual void Balance() = 0;
  // One debug line of the diagnostic event log.
  virtual void DebugMessage(const base::UStringRef<base::UTF8>& line) = 0;
};
void SetAnalysisPropertyServices(AnalysisPropertyServices* services);
AnalysisPropertyServices& GetAnalysisPropertyServices();

struct AnalysisProperty {
  AnalysisProperty(std::uint64_t resultId, std::uint32_t siteIndex, std::uint64_t analysisId,
                   std::uint64_t propertyId, bool keepStatistics, bool universal);

  std::uint64_t resultId;
  std::uint32_t siteIndex;
  std::uint64_t analysisId;
  std::uint64_t propertyId;
  bool keepStatistics;
  bool universal;
  bool valid = true;
  base::TimeInterval evaluationInterval;
  base::Range<unsigned> bodyRange;
  base::Instant analysisTime;
  bool active = false;
  base::Instant lastReportTime;
  bool evaluated = false;
  bool sawTimedValue = false;
  std::uint32_t reportSequence = 0;

  bool NeverReported() const { return lastReportTime == base::Instant(); }
  bool HasInterval() const { return evaluationInterval != base::TimeInterval(); }
  base::TimeInterval EvaluationInterval() const { return evaluationInterval; }
  bool TimeToEvaluate(base::Instant now, base::Instant origin) const;
  // The first time from which NeverReported or (HasInterval and TimeToEvaluate) holds, once
  // it no longer holds: Instant::First() when it always holds, the largest instant when it
  // never will.
  base::Instant NextDue(base::Instant origin) const;
  void CalculateAndSetlastReportTime(base::Instant now, base::Instant origin);

  // Both result ids set: by result id; otherwise by (analysis id, property id).
  friend bool operator<(const AnalysisProperty& a, const AnalysisProperty& b);
};

class AnalysisPropertyList {
 public:
  static constexpr char cPropertyListFilename[] = "__PropertyList";
  static constexpr char cColumnHeaderResult[] = "__results";
  static constexpr char cColumnHeaderResultTemp[] = "__resultmp";

  // An empty action-site list.
  AnalysisPropertyList() = default;

  void Reset();

  // The template lists' creator sets these three.
  bool actionSiteList = true;
  files::URL siteURL;
  std::uint64_t templateId = 0;

  const std::vector<base::CopiedUString<base::UTF8>>& SiteTable() const { return sites_; }
  // The reporting side sorts and erases entries here.
  std::vector<AnalysisProperty>& Properties() { return properties_; }
  const std::vector<AnalysisProperty>& Properties() const { return properties_; }

  std::uint64_t KeyOf(const AnalysisProperty& p) const {
    return actionSiteList ? p.resultId : p.propertyId;
  }

  std::uint32_t FindSiteIndexFromURL(const files::URL& url, bool add);
  bool ExistsProperty(std::uint64_t resultId, bool markValid);
  bool IsStatisticalProperty(std::uint64_t id) const;
  bool IsTimedValue(std::uint64_t id) const;
  void AddAnalysisProperty(std::uint64_t resultId, const files::URL& siteURL,
                           std::uint64_t analysisId, std::uint64_t propertyId, bool keepStatistics,
                           bool universal);
  void SetMatchingPropertyItems(bool add, const files::URL& siteURL, std::uint64_t analysisId,
                                std::uint64_t propertyId, bool keepStatistics,
                                base::TimeInterval interval, base::Range<unsigned> range,
                                base::Instant time);
  void SetLastReported(std::uint64_t key, base::Instant lastReportTime, base::Instant analysisTime,
                       std::uint32_t reportSequence);
  std::uint32_t GetReportSequence(std::uint64_t key) const;
  void SetReportSequence(std::uint64_t key, std::uint32_t sequence);
  void SetReportSequence(std::uint32_t sequence);
  void SetSawTimedValue(std::uint64_t key);
  void Invalidate();
  bool NeedToEvaluate(base::Instant now, base::Instant origin) const;
  // The first time from which NeedToEvaluate holds (AnalysisProperty::NextDue of the properties
  // it asks), for a test that need not walk the list.
  base::Instant NextDue(base::Instant origin) const;

  registry::Site* GetSite() const;
  files::FileLocation BuildFileLocation(const base::UStringRef<base::UTF8>& name) const;
  files::FileLocation GetPropertyListFileLocation() const;
  files::FileLocation GetFinalResultsFileLocation() const;
  files::FileLocation GetTemporaryResultsFileLocation() const;

 private:
  AnalysisProperty* FindByKey(std::uint64_t key);
  const AnalysisProperty* FindByKey(std::uint64_t key) const;
  const AnalysisProperty* FindById(std::uint64_t id) const;

  std::vector<base::CopiedUString<base::UTF8>> sites_;
  std::vector<AnalysisProperty> properties_;
};

// The text records the list file is made of.
inline constexpr char cPropertyListStart2[] = "PropertyListStart-2";
inline constexpr char cPropertyListStart1[] = "PropertyListStart-1";
inline constexpr char cPropertyListEnd[] = "PropertyListEnd";

void SavePropertyListFile(const AnalysisPropertyList& list, base::Instant firstReportTime,
                          const files::FileLocation& location);
// firstReportTime is set from the file's header when the header was read.
void MergePropertyListFile(AnalysisPropertyList& list, const files::FileLocation& location,
                           base::Instant& firstReportTime);

// The 32-bit seconds a time is stored as, clamped (and logged) outside the range.
std::uint32_t StoredSeconds(base::Instant time);

}  // namespace orv::evaluation
