#pragma once

// Bringing the agent's sites up at start-up and letting them go at shutdown.
//
//   Initialize            from "storage, settings and crypto are there" to "every subscribed
//                         site is loaded and the deployment's masthead is in force": system
//                         requirements, settings upgrade, the optional start-up sleep, the
//                         revocation list, the action-site masthead and its settings, the
//                         action site and every other site of the site map, a changed
//                         action-site masthead, a stale mailbox site, the download folders,
//                         operator and custom sites, the inspector blacklist and the site
//                         allow-list beside the executable. True when start-up may go on;
//                         false after a stop reason was set (or a stop was requested).
//   InitializeOnce        work done once per agent version (file ownership of the key
//                         folder and of the mailbox site's content folder)
//   Uninitialize          the counterpart in the shutdown sequence: stops the active action,
//                         saves changed sites, releases pool, index and sites, then the
//                         single-instance lock
//   StoreClientRevocations  writes the revocation store back; errors are counted and
//                         swallowed
//   RevocationLogIncrementCounter  one more in the named counter of the global options and
//                         a client-log line "counter:message"
//   UpdateClientProcessTable, UpdateClientProcessTableFlag  the process-table hooks, kept
//                         with the process table (inspectors/system/process_table.h)
//   AgentSiteServices     the agent's answers to what the site registry, the masthead-made
//                         sites and the content pool ask for (SiteServices, the message
//                         index's own IndexSiteServices, SiteAddingServices); the agent's
//                         composition root installs one before Initialize
//
// Main thread only.

#include <memory>

#include "content/evaluation/index_site_services.h"
#include "inspectors/system/process_table.h"
#include "trust/mime/relevance_guard.h"
#include "trust/registry/site_adding_services.h"
#include "trust/transcoding/client_transcode.h"

namespace orv::evaluation {
class VelkorContext;
}  // namespace orv::evaluation

namespace orv::service {

bool Initialize();
void InitializeOnce();
void Uninitialize();
void StoreClientRevocations();
void RevocationLogIncrementCounter(const char* counterName, const char* message);

class AgentSiteServices final : public evaluation::IndexSiteServices,
                                public registry::SiteAddingServices {
 public:
  AgentSiteServices();
  ~AgentSiteServices() override;

  void Balance() override;
  void DebugMessage(const base::UStringRef<base::UTF8>& line) override;
  void ClientLog(const base::UStringRef<base::UTF8>& line) override;
  mime::GuardReceiverBase& MastheadGuard() override;
  void SiteStatus(const registry::Site& site, const registry::SiteStatistics& statistics) override;
  void SiteDataChanged() override;
  base::TimeMark MonotonicNow() override;

  registry::Site* ActionSite() override;
  void NotifyDeletionSite(registry::Site& site) override;
  void DeleteSite(registry::Site& site) override;
  void SiteLog(const registry::Site* site, const base::UStringRef<base::UTF8>& text) override;
  void MastheadEvent(const base::UStringRef<base::UTF8>& name,
                     const base::UStringRef<base::UTF8>& text) override;
  void SetFullReportNeeded() override;
  void SiteSetChanged() override;
  registry::Site* AddCustomSiteFromMasthead(const files::FileLocation& masthead,
                                            const base::UStringRef<base::UTF8>& tag) override;
  registry::Site* AddOperatorSiteFromMasthead(const files::FileLocation& masthead,
                                              const base::UStringRef<base::UTF8>& operatorName,
                                              unsigned operatorNumber) override;

 private:
  mime::GuardReceiverBase plainGuard_;
  std::unique_ptr<mime::GuardReceiver> guard_;
  evaluation::VelkorContext* guardContext_ = nullptr;
};

}  // namespace orv::service
