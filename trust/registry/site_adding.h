#pragma once

// Adding a site from its masthead.
//
//   AddSite           a short-lived object on the caller's stack that registers the site a
//                     loaded masthead describes: the masthead's own site, the agent's mailbox
//                     site, a custom site under the action site, or an operator site
//   ParseMasthead     loads a masthead file and says whether it is usable for adding
//   BuildOperatorGatherURL, BuildMailboxSiteGatherURL
//                     the gather URLs of the action site's sister sites: the action site's
//                     URL with its last path segment replaced by the sister's tag ("opsite"
//                     and the operator number, "mailboxsite" and the computer id, decimal)
//
// GetSite adds nothing for a masthead that is not authorized or names no gather URL (a
// refused masthead keeps none of its values). Otherwise it works out the gather URL (mailbox,
// custom, operator, else the masthead's own), adds nothing when a site with that URL is registered,
// else creates the Site (its folders 0755, the mailbox site's 0700), sets its organization name and
// masthead type from the masthead and saves it. Site names: "opsite<n>", "mailboxsite", the
// custom-site name made one path component (StoragePath::ConditionNameComponent; a name with a NUL
// is refused), otherwise StoragePath::CreateSiteNameFromMasthead. A taken or refused name, and any
// failure while creating, gives null and leaves nothing registered. The first site found is
// remembered and saved once; while there is none, each call tries again.
//
// The masthead and the texts given to a constructor are views: they must outlive the object.
// Main thread only (the site registry and the site database).
//
// Example:
//   Masthead masthead;
//   if (ParseMasthead(file, masthead, true))
//     if (Site* site = AddSite(masthead).GetSite(false)) Use(*site);

#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"
#include "foundation/files/url.h"

namespace orv::masthead {
class Masthead;
}  // namespace orv::masthead

namespace orv::registry {

class Site;

// "opsite" and the number in decimal without leading zeros.
base::AutoUString<base::UTF8> OperatorSiteTag(unsigned operatorNumber);
// "mailboxsite" and the computer id in decimal.
base::AutoUString<base::UTF8> MailboxSiteTag(unsigned long long computerId);
// The URL with the text after the last "/" of its path replaced by the tag (a URL without a
// path gets "/" and the tag); what follows the path (query, fragment) is kept.
files::URL BuildSisterURL(const files::URL& url, const base::UStringRef<base::UTF8>& tag);
files::URL BuildOperatorGatherURL(const files::URL& url, unsigned operatorNumber);
files::URL BuildMailboxSiteGatherURL(const files::URL& url, unsigned long long computerId);

class AddSite {
 public:
  explicit AddSite(const masthead::Masthead& masthead);
  AddSite(const masthead::Masthead& masthead, unsigned long long computerId);
  AddSite(const masthead::Masthead& masthead, const base::UStringRef<base::UTF8>& customSiteName);
  AddSite(const masthead::Masthead& masthead, const base::UStringRef<base::UTF8>& operatorName,
          unsigned operatorNumber);
  AddSite(const AddSite&) = delete;
  AddSite& operator=(const AddSite&) = delete;

  // fullReportIfCreated: ask for a full report when the site's folder had to be made.
  Site* GetSite(bool fullReportIfCreated);

 private:
  Site* AddTypeOfSite(bool fullReportIfCreated);
  void AddingSite(const files::URL& url, bool fullReportIfCreated);

  const masthead::Masthead& m_masthead;
  Site* m_site = nullptr;
  base::UStringRef<base::UTF8> m_operatorName;
  unsigned m_operatorNumber = 0;
  base::UStringRef<base::UTF8> m_customSiteName;
  bool m_mailbox = false;
  unsigned long long m_computerId = 0;
};

// Loads the masthead from the file (its own location as base), with the agent's masthead
// guard (SiteServices::MastheadGuard) when useGuard, else with a plain guard. True when it
// loaded, states the reader's masthead version, is authorized and names a gather URL.
// Never raises: a refused signature is reported as the event "MastheadInvalidSignature"
// with its text, any other load failure as "MastheadLoadFailure", an unusable masthead as
// "MastheadIncompatible" (SiteAddingServices::MastheadEvent).
bool ParseMasthead(const files::FileLocation& file, masthead::Masthead& masthead, bool useGuard);

}  // namespace orv::registry
