#pragma once

// BackgroundEvaluationServices: what the background evaluation of content
// (easy_background_receiver.h, advice_pool.h) asks of the subsystems above this library: the
// client log of a site, the diagnostic log and its detail level, the agent's settings and
// state that decide an evaluation (side-lining allowed, a relevance reset that failed, the
// action engine's action of interest, the server's date for expiry, the self-service offer
// mode), and the per-content timing of evaluations. The agent installs its implementation at
// start-up; until then, and in tests, every call but IsExpired does its default:
//
//   SiteLog                     one client-log line about a site: the registry's ClientLog
//   Diagnostic                  one diagnostic-log event with its detail text: nothing
//   LogDetail                   the diagnostic detail level: 0
//   EnableSideLineOptimization  whether side-lining is allowed: true (the setting's default)
//   RelevanceResetFailed        a guard failed to reset after a test of this content: nothing
//   ActionOfInterestIndex       the index of the action engine's action of interest: none
//   OffersVersion3              whether the self-service offers run in version-3 mode: false
//   ComputerId                  the agent's computer id: 0
//   BeginContentTimer / EndContentTimer   time one evaluation of one entry under a label
//   BeginNumberedContentTimer   the same with a number (a property or analysis id)
//
// IsExpired, whether the server's date is at or past an end time, has no default: only the
// program knows the server's date (the agent: the registration manager's apparent date).
// Before anything is installed nothing has expired, as nothing knows that date yet.
//
// Install replaces the services (null restores the defaults); the object must outlive its
// use. Main thread only.

#include <cstdint>
#include <string>

#include "foundation/base/text/ustring.h"

namespace orv::registry {
class Site;
}  // namespace orv::registry

namespace orv::evaluation {

class MessageLocation;

// The events of the diagnostic log.
enum class EvaluationEvent : unsigned {
  finishedSite,
  sideLinedFile,
  unSideLinedFile,
  resumeSkipSite,
  resumeNoSite,
  resumeSiteNotMarked,
  resumeAtSite,
  resumeSkipFile,
  resumeAtFile,
  resumeNoFile,
  resumeAtOffset,
  fileTime,
  suspend,
  resetResumeState,
};

class BackgroundEvaluationServices {
 public:
  virtual ~BackgroundEvaluationServices();

  virtual void SiteLog(const registry::Site* site, const std::string& line);
  virtual void Diagnostic(EvaluationEvent /*event*/, const std::string& /*detail*/) {}
  virtual unsigned LogDetail() const { return 0; }
  virtual bool EnableSideLineOptimization() const { return true; }
  virtual void RelevanceResetFailed(const std::string& /*content*/) {}
  virtual std::uint32_t ActionOfInterestIndex() const { return 0xFFFFFFFF; }
  // The end time as the content gives it; gmt: read a time without a zone as universal
  // time (else local time). A text that is no time has expired.
  virtual bool IsExpired(const base::UStringRef<base::UTF8>& endTime, bool gmt) const = 0;
  virtual bool OffersVersion3() const { return false; }
  // The agent's computer id (0 until registered).
  virtual unsigned long long ComputerId() const { return 0; }
  virtual void BeginContentTimer(const char* /*label*/, const MessageLocation& /*entry*/) {}
  // The same with a number that tells this evaluation of the entry apart (a property id, an
  // analysis id); the default times it as the entry alone.
  virtual void BeginNumberedContentTimer(const char* label, const MessageLocation& entry,
                                         std::uint64_t /*number*/) {
    BeginContentTimer(label, entry);
  }
  virtual void EndContentTimer() {}

  static BackgroundEvaluationServices& The();
  static void Install(BackgroundEvaluationServices* services);
};

// Times one evaluation through the services for the length of a scope.
class ContentEvaluationTimer {
 public:
  ContentEvaluationTimer(const char* label, const MessageLocation& entry) {
    BackgroundEvaluationServices::The().BeginContentTimer(label, entry);
  }
  ContentEvaluationTimer(const char* label, const MessageLocation& entry, std::uint64_t number) {
    BackgroundEvaluationServices::The().BeginNumberedContentTimer(label, entry, number);
  }
  ~ContentEvaluationTimer() { BackgroundEvaluationServices::The().EndContentTimer(); }
  ContentEvaluationTimer(const ContentEvaluationTimer&) = delete;
  ContentEvaluationTimer& operator=(const ContentEvaluationTimer&) = delete;
};

// Whether the site is the master action site (not an operator, custom or mailbox site).
bool IsMasterActionSite(const registry::Site& site);

// The UTF-8 text as a std::string (for log lines).
std::string LogText(const base::UStringRef<base::UTF8>& text);

}  // namespace orv::evaluation
