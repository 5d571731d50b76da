#pragma once

// SiteAddingServices: what adding sites from a masthead and bringing the custom and operator
// sites in line ask of the subsystems above the site registry (agent control and its
// diagnostic log, the action engine, reporting, the content pool), each call pure; the agent
// installs its implementation in its composition root.
//
//   ActionSite                  the action site, or null
//   NotifyDeletionSite          the report manager hears of a site before it is deleted
//   DeleteSite                  the site and its content go (content pool)
//   SiteLog                     one client-log line, about a site when one is given (also a
//                               debug message)
//   MastheadEvent               a diagnostic event ("MastheadInvalidSignature",
//                               "MastheadLoadFailure", "MastheadIncompatible") with its text
//   SetFullReportNeeded         the next report must be a full report
//   SiteSetChanged              the evaluation pass in progress does not count as complete
//   AddCustomSiteFromMasthead   loads the action-site masthead and adds the custom site of
//                               the tag unless a site has its URL (logging "Adding custom
//                               site (" tag ")")
//   AddOperatorSiteFromMasthead the same for an operator site under its number
//
// RegistrySiteAddingServices holds the answers the registry gives alone, for a process with
// no report manager, content pool or evaluation pass: the action site is the first
// registered master action site, a site is deleted with Site::DeleteSite, log lines and
// events go to SiteServices (ClientLog and DebugMessage), sites are added with ParseMasthead
// and AddSite, and there is nobody to notify or mark. The() is that until a program installs
// its own.
//
// Install replaces the services (null restores RegistrySiteAddingServices); the object must
// outlive its use. Main thread only.

#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"

namespace orv::registry {

class Site;

class SiteAddingServices {
 public:
  virtual ~SiteAddingServices();

  virtual Site* ActionSite() = 0;
  virtual void NotifyDeletionSite(Site& site) = 0;
  virtual void DeleteSite(Site& site) = 0;
  virtual void SiteLog(const Site* site, const base::UStringRef<base::UTF8>& text) = 0;
  virtual void MastheadEvent(const base::UStringRef<base::UTF8>& name,
                             const base::UStringRef<base::UTF8>& text) = 0;
  virtual void SetFullReportNeeded() = 0;
  virtual void SiteSetChanged() = 0;
  virtual Site* AddCustomSiteFromMasthead(const files::FileLocation& masthead,
                                          const base::UStringRef<base::UTF8>& tag) = 0;
  virtual Site* AddOperatorSiteFromMasthead(const files::FileLocation& masthead,
                                            const base::UStringRef<base::UTF8>& operatorName,
                                            unsigned operatorNumber) = 0;

  static SiteAddingServices& The();
  static void Install(SiteAddingServices* services);
};

class RegistrySiteAddingServices : public SiteAddingServices {
 public:
  Site* ActionSite() override;
  void NotifyDeletionSite(Site& /*site*/) override {}
  void DeleteSite(Site& site) override;
  void SiteLog(const Site* site, const base::UStringRef<base::UTF8>& text) override;
  void MastheadEvent(const base::UStringRef<base::UTF8>& name,
                     const base::UStringRef<base::UTF8>& text) override;
  void SetFullReportNeeded() override {}
  void SiteSetChanged() override {}
  Site* AddCustomSiteFromMasthead(const files::FileLocation& masthead,
                                  const base::UStringRef<base::UTF8>& tag) override;
  Site* AddOperatorSiteFromMasthead(const files::FileLocation& masthead,
                                    const base::UStringRef<base::UTF8>& operatorName,
                                    unsigned operatorNumber) override;
};

}  // namespace orv::registry
