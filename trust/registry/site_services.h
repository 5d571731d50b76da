#pragma once

// SiteServices: what the site registry asks of the subsystems above it (agent control,
// content messages and their index, the user interface). The registry is built below them,
// so it declares the calls here, each one pure, and the agent installs its implementation
// in its composition root.
//
//   Balance                 the main thread's CPU budget (long loops, the database's busy
//                           and progress handlers)
//   DebugMessage            one line of the diagnostic log
//   ClientLog               one line of the client log
//   FlushDirty              write the site's buffered notation changes to their stores
//   Problematic             take a message file's messages out of the content index
//   ReleaseCachedNotations  drop (writing changed ones) the cached notations of a file
//   DiscardCachedNotations  drop, without writing them, the unreferenced cached notations
//                           of a file that is being destroyed (its notation file goes too),
//                           so that no cache (nor the index) keeps a file that no longer
//                           exists
//   RestoreAdvice           rebuild one index entry of a restored message file
//   ReadAdviceFile          read a message file afresh into the index, keeping (or not)
//                           the notations of its previous version
//   MastheadGuard           the relevance guard a site's masthead is read with
//   SiteStatus, SiteDataChanged   user-interface hooks
//   MonotonicNow            the monotonic clock the registry's waits are measured on (a
//                           message file's uncertain window); tests answer one they move
//
// RegistrySiteServices holds the registry's own answers, for a process with no CPU budget,
// logs, message index or user interface: each call returns at once, log lines are dropped,
// masthead content is read with the plain guard, which counts all of it relevant, and the
// clock is the process's monotonic one (TimeMark::Now). The() is that until a program
// installs its own.
//
// Install replaces the services (null restores RegistrySiteServices); the object must
// outlive its use. Main thread only.
//
// Example:
//   class AgentSiteServices : public SiteServices { void Balance() override { ... } ... };
//   static AgentSiteServices services;
//   SiteServices::Install(&services);

#include <cstdint>

#include "foundation/base/text/ustring.h"
#include "relevance/engine/evaluation_interface.h"

namespace orv::base {
class TimeMark;
}  // namespace orv::base

namespace orv::mime {
class GuardReceiverBase;
}  // namespace orv::mime

namespace orv::registry {

class MessageFile;
class Site;
struct SiteStatistics;

class SiteServices {
 public:
  virtual ~SiteServices();

  virtual void Balance() = 0;
  virtual void DebugMessage(const base::UStringRef<base::UTF8>& line) = 0;
  virtual void ClientLog(const base::UStringRef<base::UTF8>& line) = 0;
  virtual void FlushDirty(const Site& site) = 0;
  virtual void Problematic(MessageFile& file, bool reevaluate) = 0;
  virtual void ReleaseCachedNotations(MessageFile& file) = 0;
  virtual void DiscardCachedNotations(MessageFile& file) = 0;
  virtual void RestoreAdvice(MessageFile& file, uint32_t sequence, uint32_t rangeBegin,
                             uint32_t rangeEnd, uint32_t parentDistance, uint32_t flags,
                             const relevance_engine::InspectionFingerprint& fingerprint,
                             uint64_t contentId, bool actionPending, bool offerPending) = 0;
  virtual void ReadAdviceFile(MessageFile& file, bool keepPreviousNotations) = 0;
  virtual mime::GuardReceiverBase& MastheadGuard() = 0;
  virtual void SiteStatus(const Site& site, const SiteStatistics& statistics) = 0;
  virtual void SiteDataChanged() = 0;
  virtual base::TimeMark MonotonicNow() = 0;

  static SiteServices& The();
  static void Install(SiteServices* services);
};

class RegistrySiteServices : public SiteServices {
 public:
  void Balance() override {}
  void DebugMessage(const base::UStringRef<base::UTF8>& /*line*/) override {}
  void ClientLog(const base::UStringRef<base::UTF8>& /*line*/) override {}
  void FlushDirty(const Site& /*site*/) override {}
  void Problematic(MessageFile& /*file*/, bool /*reevaluate*/) override {}
  void ReleaseCachedNotations(MessageFile& /*file*/) override {}
  // A process on the registry's own answers has no message index, so no notation of its
  // files is ever cached: there is nothing to drop.
  void DiscardCachedNotations(MessageFile& /*file*/) override {}
  void RestoreAdvice(MessageFile& file, uint32_t sequence, uint32_t rangeBegin, uint32_t rangeEnd,
                     uint32_t parentDistance, uint32_t flags,
                     const relevance_engine::InspectionFingerprint& fingerprint, uint64_t contentId,
                     bool actionPending, bool offerPending) override;
  void ReadAdviceFile(MessageFile& file, bool keepPreviousNotations) override;
  mime::GuardReceiverBase& MastheadGuard() override;
  void SiteStatus(const Site& site, const SiteStatistics& statistics) override;
  void SiteDataChanged() override {}
  base::TimeMark MonotonicNow() override;
};

}  // namespace orv::registry
