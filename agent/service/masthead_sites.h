#pragma once

// Turning a masthead file into a subscribed site.
//
//   AddSiteFromMasthead          ordinary sites and the action site (also a new masthead for
//                                the current action site): finds the site by the masthead's
//                                retired URLs, then its gather URL, and refreshes it, or
//                                creates it
//   AddOperatorSiteFromMasthead  an operator's site (sister URL "opsite<n>")
//   AddCustomSiteFromMasthead    a custom site under the action site
//   AddMailboxSiteFromMasthead   the agent's mailbox site (sister URL "mailboxsite<id>")
//
// Each returns the site (owned by the site registry; never freed by the caller) or null
// after a failure that has been reported already (diagnostic event log or client log). An
// operator, custom or mailbox site that exists is returned untouched.
//
// isClientInitialized is false until start-up's Initialize succeeded; while it is false a
// new operator or custom site whose content folder had to be made asks for a full report.
//
// Main thread only.

#include <cstdint>

#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"

namespace orv::registry {
class Site;
}  // namespace orv::registry

namespace orv::service {

extern bool isClientInitialized;

registry::Site* AddSiteFromMasthead(const files::FileLocation& mastheadFile, bool actionSite);
registry::Site* AddOperatorSiteFromMasthead(const files::FileLocation& mastheadFile,
                                            const base::UStringRef<base::UTF8>& operatorName,
                                            std::uint32_t operatorNumber);
registry::Site* AddCustomSiteFromMasthead(const files::FileLocation& mastheadFile,
                                          const base::UStringRef<base::UTF8>& customSiteName);
registry::Site* AddMailboxSiteFromMasthead(const files::FileLocation& mastheadFile,
                                           std::uint64_t computerId);

// The masthead file as the site's masthead and, when that is missing, its alternate masthead
// (the old masthead removed first; retrying file operations). Raises the file errors.
void InstallSiteMasthead(const registry::Site& site, const files::FileLocation& mastheadFile);

}  // namespace orv::service
