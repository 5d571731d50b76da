// The vocabulary of sites (site.h) and of the site allow-list (allowed_sites.h), in
// registration order. What finds sites depends on the site list's generation (which also
// changes when a site's URL does); what reads the allow-list depends on the file's bytes,
// so a kept answer never outlives a change of the file. The URL, tag and kind of a site
// change only with the generation; the rest reads state that changes without it (gather
// state, dates, settings, folders) and is never reused.
#include "content/agent_state/allowed_sites.h"
#include "content/agent_state/result_form.h"
#include "content/agent_state/site.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

using namespace orv::file_inspectors;
using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::types;

namespace orv::agent_state {

namespace {

using St = site;
using R = restricted_site;
using S = inspector_string;
using B = boolean;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;
constexpr FingerprintFunction unknown = nullptr;
constexpr FingerprintFunction siteList = &DependsOnSiteList;
constexpr FingerprintFunction allowList = &DependsOnAllowList;

Type<St, FingerprintingChoice::None> siteType;
GlobalProperty<St> currentSite("current site", "current sites", &Tested<St, &CurrentSite>, unknown);
NamedGlobalProperty<St, S> namedSite("site", "sites", &TestedNamed<St, S, &NamedSite>, siteList);
IteratedPropertyOfWorld<site_iterator, St> sites("site", "sites", &site_iterator::First,
                                                 &site_iterator::Next, siteList);
Property<St, S> gatherScheduleAuthority("gather schedule authority", "gather schedule authoritys",
                                        &TestedOf<S, St, &GatherScheduleAuthority>, unknown);
// A custom site's display name is a setting, which can change.
Property<St, S> name("name", "names", &SiteName, unknown);
Property<St, S> url("url", "urls", &SiteURL, depends);
Property<St, S> siteTag("site tag", "site tags", &TestedOf<S, St, &SiteTag>, depends);
Property<St, S> kind("type", "types", &SiteTypeString, depends);
Property<St, folder> siteFolder("folder", "folders", &TestedOf<folder, St, &SiteFolder>, unknown);
Property<St, folder> clientFolder("client folder", "client folders",
                                  &TestedOf<folder, St, &ClientFolder>, unknown);
Property<St, file> masthead("masthead", "mastheads", &TestedOf<file, St, &Masthead>, unknown);
Property<St, moment> lastGatherTime("last gather time", "last gather times", &LastGatherTime,
                                    unknown);
// A subscription may be dated again without the list changing.
Property<St, moment> subscribeTime("subscribe time", "subscribe times", &SubscribeTime, unknown);
Property<St, time_interval> gatherInterval(
    "gather schedule time interval", "gather schedule time intervals",
    &TestedOf<time_interval, St, &GatherScheduleTimeInterval>, unknown);
Property<St, integer> version("version", "versions", &SiteVersion, unknown);
Property<St, SiteVersionList> versionList("site version list", "site version lists", &VersionList,
                                          unknown);
Property<St, B> evaluated("evaluated", "evaluateds", &Evaluated, unknown);
Property<St, B> allowed("allowed", "alloweds", &TestedOf<B, St, &Allowed>, allowList);

Type<R, FingerprintingChoice::None> restrictedType;
GlobalProperty<R> restricted("restricted site", "restricted sites",
                             &Tested<R, &Restricted_of_world>, allowList);
Property<R, B> enabled("enabled", "enableds", &Enabled_Of, depends);
IteratedPropertyOf<restricted_site_iterator, R, St> allowedSites("allowed site", "allowed sites",
                                                                 &restricted_site_iterator::First,
                                                                 &restricted_site_iterator::Next,
                                                                 &DependsOnFullList);

}  // namespace

}  // namespace orv::agent_state
