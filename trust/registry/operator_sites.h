#pragma once

// Operator sites: the content sites of the deployment's console operators. A computer
// subscribes to the operator sites of exactly the operators its settings name as its
// administrators (the live settings of the section "Administrators", each named by an
// operator's dbname, compared byte for byte).
//
// MastheadOperatorSetManager holds the operator list last loaded from the action-site
// masthead. UpdateSet loads the list afresh and says whether it changed; ResolveOperatorSites
// removes the operator sites whose operator vanished, is of the type "Administrator", is no
// longer named in the settings or was renumbered ("Removing operator site (operator no
// longer valid)"), and those whose URL is not the action site's sister URL for their number
// ("Removing operator site (url mismatch)"); then it adds a site for every named operator
// that has none and may have one ("Adding operator site (" name ")"). Removals and additions
// go through SiteAddingServices; their failures reach the caller.
//
// The agent calls UpdateSet and ResolveOperatorSites at start-up, and when a new action-site
// masthead is installed, ResolveOperatorSites only when UpdateSet returned true.
// Main thread only.
//
// Example:
//   if (mastheadOperatorSetManager.UpdateSet(actionMasthead, masthead))
//     mastheadOperatorSetManager.ResolveOperatorSites(actionMasthead, actionSite->SiteLocator());

#include "foundation/files/file_location.h"
#include "foundation/files/url.h"
#include "trust/masthead/operator_set.h"

namespace orv::masthead {
class Masthead;
}  // namespace orv::masthead

namespace orv::registry {

inline constexpr char cAdministratorsSection[] = "Administrators";

class MastheadOperatorSetManager {
 public:
  // Loads the masthead's operator list (an empty set when it has no valid one) and keeps it;
  // true when the held set changed.
  bool UpdateSet(const files::FileLocation& masthead, const masthead::Masthead& loaded);
  void ResolveOperatorSites(const files::FileLocation& masthead, const files::URL& actionSiteURL);
  const masthead::MastheadOperatorSet& GetMastheadOperatorSet() const { return m_operators; }

 private:
  masthead::MastheadOperatorSet m_operators;
};

extern MastheadOperatorSetManager mastheadOperatorSetManager;

}  // namespace orv::registry
