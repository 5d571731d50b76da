#pragma once

// SiteAddingServices: what adding sites from a masthead and bringing the custom and operator
// sites in line ask of the subsystems above the site registry (agent control and its
// diagnostic log, the action engine, reporting, the content pool). The agent installs its
// implementation at start-up; until then, in the query tools and in tests, the defaults
// below apply, built from the registry alone.
//
//   ActionSite                  the action site, or null; default: the first registered
//                               master action site
//   NotifyDeletionSite          the report manager hears of a site before it is deleted;
//                               default: nothing
//   DeleteSite                  the site and its content go (content pool); default:
//                               Site::DeleteSite
//   SiteLog                     one client-log line, about a site when one is given (also a
//                               debug message); default: SiteServices::ClientLog and
//                               DebugMessage of the text
//   MastheadEvent               a diagnostic event ("MastheadInvalidSignature",
//                               "MastheadLoadFailure", "MastheadIncompatible") with its text;
//                               default: SiteServices::DebugMessage of name and text
//   SetFullReportNeeded         the next report must be a full report; default: nothing
//   SiteSetChanged              the evaluation pass in progress does not count as complete;
//                               default: nothing
//   AddCustomSiteFromMasthead   loads the action-site masthead and adds the custom site of
//                               the tag unless a site has its URL (logging "Adding custom
//                               site (" tag ")"); default: ParseMasthead and AddSite
//   AddOperatorSiteFromMasthead the same for an operator site under its number
//
// Install replaces the services (null restores the defaults); the object must outlive its
// use. Main thread only.

#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"

namespace orv::registry {

class Site;

class SiteAddingServices {
 public:
  virtual ~SiteAddingServices();

  virtual Site* ActionSite();
  virtual void NotifyDeletionSite(Site& /*site*/) {}
  virtual void DeleteSite(Site& site);
  virtual void SiteLog(const Site* site, const base::UStringRef<base::UTF8>& text);
  virtual void MastheadEvent(const base::UStringRef<base::UTF8>& name,
                             const base::UStringRef<base::UTF8>& text);
  virtual void SetFullReportNeeded() {}
  virtual void SiteSetChanged() {}
  virtual Site* AddCustomSiteFromMasthead(const files::FileLocation& masthead,
                                          const base::UStringRef<base::UTF8>& tag);
  virtual Site* AddOperatorSiteFromMasthead(const files::FileLocation& masthead,
                                            const base::UStringRef<base::UTF8>& operatorName,
                                            unsigned operatorNumber);

  static SiteAddingServices& The();
  static void Install(SiteAddingServices* services);
};

}  // namespace orv::registry
