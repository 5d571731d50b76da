// The vocabulary of manual and server-based groups (group.h), in registration order, one
// block per kind. Everything that reads the store changes with it and is never reused by
// fingerprint; the name cast depends on the group alone.
#include "content/agent_state/client.h"
#include "content/agent_state/group.h"
#include "content/agent_state/setting.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

using namespace orv::network;
using namespace orv::file_inspectors;
using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::types;

namespace orv::agent_state {

namespace {

constexpr FingerprintFunction depends = &DependsOnlyOnParameters;
constexpr FingerprintFunction unknown = nullptr;

template <GroupKind K>
struct GroupVocabulary {
  using G = settings_group<K>;
  using It = group_iterator<K>;
  GroupVocabulary(const char* singular, const char* plural)
      : named(singular, plural, &NamedGroup<K>, unknown),
        listed(singular, plural, &It::Start, &It::Next, unknown) {}

  Cast<G, inspector_string> makeString{"string", &AsString<K>, depends};
  Type<G, FingerprintingChoice::None> type;
  Property<G, setting> getSetting{"setting", "settings", &GetSetting<K>, unknown};
  Property<G, boolean> askMember{"member", "members", &IsMember<K>, unknown};
  NamedProperty<client, G, inspector_string> named;
  IteratedPropertyOf<It, client, G> listed;
};

GroupVocabulary<GroupKind::Manual> manualGroups("manual group", "manual groups");
GroupVocabulary<GroupKind::ServerBased> serverBasedGroups("server based group",
                                                          "server based groups");

}  // namespace

}  // namespace orv::agent_state
