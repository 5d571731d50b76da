// The vocabulary of administrators (administrator.h), in registration order. Both forms
// read the store, which changes as the agent runs (an action adds an administrator), so
// neither is reused by fingerprint.
#include "content/agent_state/administrator.h"
#include "content/agent_state/client.h"
#include "content/agent_state/setting.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

using namespace orv::file_inspectors;
using namespace orv::relevance_engine;
using namespace orv::types;

namespace orv::agent_state {

namespace {

using R = administrative_rights;
using It = administrator_iterator;
constexpr FingerprintFunction unknown = nullptr;

Type<R, FingerprintingChoice::None> rightsType;
NamedProperty<client, setting, inspector_string> administrator("administrator", "administrators",
                                                               &administrator_of_client, unknown);
IteratedPropertyOf<It, client, setting> administrators("administrator", "administrators",
                                                       &It::Start, &It::Next, unknown);
Property<client, R> rights("administrative rights", "administrative rightss",
                           &administrative_rights_of, unknown);
Property<R, boolean> enabled("enabled", "enableds", &enabled_of, unknown);

}  // namespace

}  // namespace orv::agent_state
