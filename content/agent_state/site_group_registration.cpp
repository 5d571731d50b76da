// The vocabulary of site groups (site_group.h), in registration order. A group's membership
// is an item's relevance, so the look-up depends on the index's counts and the site list
// as the items do; what reads a group reads the value it is given.
#include "content/agent_state/pragle.h"
#include "content/agent_state/site_group.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"

using namespace orv::file_inspectors;
using namespace orv::relevance_engine;

namespace orv::agent_state {

namespace {

using G = computer_group;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

Type<G, FingerprintingChoice::None> groupType;
NumberedProperty<site, G> group("group", "groups", &GroupOfSite, &DependsOnPragles);
Property<G, boolean> member("member", "members", &Member, depends);
Property<G, integer> id("id", "ids", &GroupId, depends);

}  // namespace

}  // namespace orv::agent_state
