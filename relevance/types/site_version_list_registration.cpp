// The vocabulary of the site version list type: one line per registration, in
// registration order.
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/comparable_registration.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"
#include "relevance/types/site_version_list.h"

namespace orv::types {

using namespace orv::relevance_engine;

namespace {

using L = SiteVersionList;
using S = inspector_string;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

// Gives the relation one function with a single signature to point to; the call inside picks
// Contains by its argument types.
boolean ContainsList(const L& a, const L& b) {
  return Contains(a, b);
}

// The objects from here on are constructed in order of definition, so reordering the lines
// reorders the registrations.
Type<SiteVersionList, FingerprintingChoice::None> typeRegistration;
ComparableInspectorRegistration<L> comparable(depends);  // = < <= and the aggregates
RelationContains<L, L, boolean> containsRelation(&ContainsList, depends);
Cast<L, S> siteVersionListToString("string", &SiteVersionListToString, depends);
Cast<S, L> stringToSiteVersionList("site version list", &StringToSiteVersionList, depends);
// Shares its function with the cast above, so both spellings give the same list for the same text.
NamedGlobalProperty<L, S> listByName("site version list", "site version lists",
                                     &StringToSiteVersionList, depends);
// The index is the first argument and the list the second: component 1 of the list "5,6" is 6.
NamedProperty<L, integer, integer> listComponent("component", "components",
                                                 &SiteVersionListComponent, depends);

}  // namespace

}  // namespace orv::types
