#pragma once

// BackgroundEvaluationServices: what the background evaluation of content
// (easy_background_receiver.h, advice_pool.h) asks of the subsystems above this library: the
// client log of a site, the diagnostic log and its detail level, the agent's settings and
// state that decide an evaluation (side-lining allowed, a relevance reset that failed, the
// action engine's action of interest, the server's date for expiry, the self-service offer
// mode), and the per-content timing of evaluations. Every member is pure: the program that
// evaluates content answers each (the agent at start-up); tests install
// testing/content/recording_evaluation_services.h.
//
//   SiteLog                     one client-log line about a site (SiteClientLog below writes
//                               it to the registry's client log)
//   Diagnostic                  one diagnostic-log event with its detail text
//   LogDetail                   the diagnostic detail level
//   EnableSideLineOptimization  whether side-lining is allowed
//   RelevanceResetFailed        a guard failed to reset after a test of this content
//   ActionOfInterestIndex       the index of the action engine's action of interest, or
//                               0xFFFFFFFF for none
//   IsExpired                   whether the server's date is at or past an end time
//   OffersVersion3              whether the self-service offers run in version-3 mode
//   ComputerId                  the agent's computer id (0 until registered)
//   BeginContentTimer / EndContentTimer   time one evaluation of one entry under a label
//   BeginNumberedContentTimer   the same with a number (a property or analysis id)
//
// Install replaces the services; the object must outlive its use. Until a program installs
// its own (and after Install(nullptr)) the evaluation runs as with no agent around it: site
// lines go to the registry's client log, no diagnostic log, side-lining allowed, no action
// of interest, nothing expired (no server date is known), offers not in version-3 mode,
// computer id 0, nothing timed. Main thread only.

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

  virtual void SiteLog(const registry::Site* site, const std::string& line) = 0;
  // The events' detail texts: the site's name (finishedSite, resumeSkipSite, resumeAtSite,
  // resumeSiteNotMarked), the file's name (sideLinedFile, unSideLinedFile, resumeSkipFile),
  // the file's name, a blank and the offset (resumeAtFile), the offset (resumeAtOffset),
  // the site's name, the file's path or "(none)", the offset and 1 or 0 for the action
  // site, blank-separated (suspend), the line itself (fileTime), nothing (resumeNoSite,
  // resumeNoFile, resetResumeState).
  virtual void Diagnostic(EvaluationEvent event, const std::string& detail) = 0;
  virtual unsigned LogDetail() const = 0;
  virtual bool EnableSideLineOptimization() const = 0;
  virtual void RelevanceResetFailed(const std::string& content) = 0;
  virtual std::uint32_t ActionOfInterestIndex() const = 0;
  // The end time as the content gives it; gmt: read a time without a zone as universal
  // time (else local time). A text that is no time has expired.
  virtual bool IsExpired(const base::UStringRef<base::UTF8>& endTime, bool gmt) const = 0;
  virtual bool OffersVersion3() const = 0;
  virtual unsigned long long ComputerId() const = 0;
  virtual void BeginContentTimer(const char* label, const MessageLocation& entry) = 0;
  // The same with a number that tells this evaluation of the entry apart (a property id, an
  // analysis id).
  virtual void BeginNumberedContentTimer(const char* label, const MessageLocation& entry,
                                         std::uint64_t number) = 0;
  virtual void EndContentTimer() = 0;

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

// The line in the registry's client log (trust/registry/site_services.h).
void SiteClientLog(const std::string& line);

// Whether the site is the master action site (not an operator, custom or mailbox site).
bool IsMasterActionSite(const registry::Site& site);

// The UTF-8 text as a std::string (for log lines).
std::string LogText(const base::UStringRef<base::UTF8>& text);

}  // namespace orv::evaluation
