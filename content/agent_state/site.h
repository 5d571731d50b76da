#pragma once
// The relevance type "site": one content site of the agent's site list, read through the
// site and storage areas of the evaluation context (content/evaluation/eval_context.h).
//
//   site                 a non-owning pointer to an entry of the site list, which lives as
//                        long as the list holds it (an evaluation never outlives a change
//                        of the list: both happen on the evaluating thread)
//   CurrentSite          the site whose content is being evaluated; NoSuchObject when none
//   NamedSite            "site <string>": "mailboxsite" in any letter case is the mailbox
//                        site; any other name is the first site, in list order, whose
//                        decoded URL or, failing that, whose tag equals it ignoring ASCII
//                        case (a site without a tag is passed over)
//   site_iterator        "sites": every entry in list order
//   properties           name (a custom site's display name, possibly empty), url (as
//                        stored), site tag (the last segment of the URL's path), type,
//                        client folder (its folder in the data folder), masthead ("Masthead"
//                        in its "__Local" folder), gather times, schedule, version(s),
//                        evaluated (no message file waits to be processed), allowed (the
//                        allow-list, allowed_sites.h)
//   DependsOnSiteList    fingerprints the list's generation, which changes whenever an entry
//                        comes or goes
//
// Failures: a context without the site (or storage) area raises NoInspectorContext; an area
// without the member needed raises its error class; a missing value is NoSuchObject.
//
// Threads: the evaluating thread; nothing is cached.
//
// Example:
//   site s = NamedSite(AsInspectorString(U8("actionsite")));
//   SiteTypeString(s);                  // "Master Action Site"

#include "foundation/files/url.h"
#include "inspectors/files/filesystem_object.h"
#include "inspectors/values/moment.h"
#include "inspectors/values/time_interval.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/integer.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/types/site_version_list.h"

namespace orv::relevance_engine {
class Fingerprinter;
}  // namespace orv::relevance_engine
namespace orv::files {
class SiteMap;
}  // namespace orv::files

namespace orv::agent_state {

class site {
 public:
  explicit site(const files::SiteMap* entry) : entry_(entry) {}
  const files::SiteMap& Entry() const { return *entry_; }
  base::UStringRef<base::UTF8> SiteName() const;
  files::URL SiteUrl() const;
  bool IsCustom() const;
  static const char* TypeName() { return "site"; }

 private:
  const files::SiteMap* entry_;
};

site CurrentSite();
site NamedSite(const relevance_engine::inspector_string& name);

relevance_engine::inspector_string GatherScheduleAuthority(const site& s);
relevance_engine::inspector_string SiteName(const site& s);
relevance_engine::inspector_string SiteURL(const site& s);
relevance_engine::inspector_string SiteTag(const site& s);
relevance_engine::inspector_string SiteTypeString(const site& s);
file_inspectors::folder SiteFolder(const site& s);
file_inspectors::folder ClientFolder(const site& s);
file_inspectors::file Masthead(const site& s);
values::moment LastGatherTime(const site& s);
values::moment SubscribeTime(const site& s);
values::time_interval GatherScheduleTimeInterval(const site& s);
relevance_engine::integer SiteVersion(const site& s);
types::SiteVersionList VersionList(const site& s);
relevance_engine::boolean Evaluated(const site& s);
relevance_engine::boolean Allowed(const site& s);

void DependsOnSiteList(relevance_engine::Fingerprinter& fingerprinter);

// The head of the site list (area member List); the site area's errors otherwise.
const files::SiteMap* SiteListHead();

class site_iterator {
 public:
  site First();
  site Next();

 private:
  const files::SiteMap* next_ = nullptr;
};

}  // namespace orv::agent_state
