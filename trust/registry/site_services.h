#pragma once

// SiteServices: what the site registry asks of the subsystems above it (agent control,
// content messages and their index, the user interface). The registry is built below them,
// so it declares the calls here and the agent installs its implementation at start-up;
// until then, and in the query tools, the defaults below apply.
//
//   Balance                 the main thread's CPU budget (long loops, the database's busy
//                           and progress handlers); default: returns at once
//   DebugMessage            one line of the diagnostic log; default: dropped
//   ClientLog               one line of the client log; default: dropped
//   FlushDirty              write the site's buffered notation changes to their stores
//   Problematic             take a message file's messages out of the content index
//   ReleaseCachedNotations  drop (writing changed ones) the cached notations of a file
//   RestoreAdvice           rebuild one index entry of a restored message file
//   ReadAdviceFile          read a message file afresh into the index, keeping (or not)
//                           the notations of its previous version
//   MastheadGuard           the relevance guard a site's masthead is read with; default:
//                           the plain guard, which counts all content relevant
//   SiteStatus, SiteDataChanged   user-interface hooks; default: nothing
//
// Install replaces the services (null restores the defaults); the object must outlive its
// use. Main thread only.
//
// Example:
//   class AgentSiteServices : public SiteServices { void Balance() override { ... } };
//   static AgentSiteServices services;
//   SiteServices::Install(&services);

#include <cstdint>

#include "foundation/base/text/ustring.h"
#include "relevance/engine/evaluation_interface.h"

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

  virtual void Balance() {}
  virtual void DebugMessage(const base::UStringRef<base::UTF8>& /*line*/) {}
  virtual void ClientLog(const base::UStringRef<base::UTF8>& /*line*/) {}
  virtual void FlushDirty(const Site& /*site*/) {}
  virtual void Problematic(MessageFile& /*file*/, bool /*reevaluate*/) {}
  virtual void ReleaseCachedNotations(MessageFile& /*file*/) {}
  virtual void RestoreAdvice(MessageFile& file, uint32_t sequence, uint32_t rangeBegin,
                             uint32_t rangeEnd, uint32_t parentDistance, uint32_t flags,
                             const relevance_engine::InspectionFingerprint& fingerprint,
                             uint64_t contentId, bool actionPending, bool offerPending);
  virtual void ReadAdviceFile(MessageFile& file, bool keepPreviousNotations);
  virtual mime::GuardReceiverBase& MastheadGuard();
  virtual void SiteStatus(const Site& site, const SiteStatistics& statistics);
  virtual void SiteDataChanged() {}

  static SiteServices& The();
  static void Install(SiteServices* services);
};

}  // namespace orv::registry
