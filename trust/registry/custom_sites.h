#pragma once

// Custom sites: content sites that operators publish next to the action site, subscribed
// through the settings section "CustomSites" (one setting per site, named by its tag; the
// values are not read).
//
//   BuildCustomSiteGatherURL   the action site's gather URL, which must end with
//                              "/actionsite", with that last component replaced by the tag
//                              percent-encoded (unreserved bytes stay), so that a "/", "?",
//                              "#" or "%" of a tag can never add a URL part of its own
//   ResolveCustomSites         brings the registered custom sites in line with the section
//
// A tag begins with "CustomSite_" (ASCII case ignored). A registered custom site's tag is the
// last component of its URL, percent-decoded; list entries are compared with it byte for
// byte.
//
// ResolveCustomSites checks every registered custom site's tag first and raises
// BadCustomSiteTag before anything changes; without an action site it raises
// BadActionsiteURL. Then it removes the custom sites no longer subscribed ("Removing custom
// site.  Site no longer subscribed."), those whose URL no longer matches the action site's
// ("Removing custom site (url mismatch)") and those whose URL cannot be built ("Removing
// custom site for unknown reason."), each after telling the report manager; and adds, from
// the action-site masthead, every subscribed site that has none (entries whose URL cannot
// be built are skipped). Removals and additions go through SiteAddingServices.
//
// Main thread only.
//
// Example:
//   URL u = BuildCustomSiteGatherURL(URL(U8("http://relay:52311/cgi/actionsite")),
//                                    U8("CustomSite_Web Team"));
//   // http://relay:52311/cgi/CustomSite_Web%20Team

#include "foundation/base/text/ustring.h"
#include "foundation/files/url.h"

namespace orv::registry {

// Empty failure classes.
class BadActionsiteURL {};
class BadSiteTag {};
class BadCustomSiteTag {};

inline constexpr char cCustomSitePrefix[] = "CustomSite_";
inline constexpr char cCustomSitesSection[] = "CustomSites";

bool IsCustomSiteTag(const base::UStringRef<base::UTF8>& tag);
files::URL BuildCustomSiteGatherURL(const files::URL& actionSiteURL,
                                    const base::UStringRef<base::UTF8>& tag);
void ResolveCustomSites();

}  // namespace orv::registry
