// The vocabulary of settings (setting.h), in registration order. A setting is a copy made
// when it was found; everything that finds one reads the store, which changes as the agent
// runs, and so is never reused by fingerprint.
#include "content/agent_state/client.h"
#include "content/agent_state/setting.h"
#include "content/agent_state/site.h"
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

using St = setting;
using It = setting_iterator;
using S = inspector_string;
using T = moment;
using B = boolean;
constexpr FingerprintFunction unknown = nullptr;

Type<St, FingerprintingChoice::None> settingType;
IteratedPropertyOf<It, client, St> clientSettings("setting", "settings", &It::StartClient,
                                                  &It::NextClient, unknown);
NamedProperty<client, St, S> clientSetting("setting", "settings", &setting_of_client, unknown);
IteratedPropertyOf<It, site, St> siteSettings("setting", "settings", &It::StartSite, &It::NextSite,
                                              unknown);
NamedProperty<site, St, S> siteSetting("setting", "settings", &setting_of_site, unknown);
Property<St, S> name("name", "names", &name_of, unknown);
Property<St, S> value("value", "values", &value_of, unknown);
Property<St, S> sha256("sha256", "sha256s", &sha256_of, unknown);
Property<St, T> effectiveDate("effective date", "effective dates", &effective_date_of, unknown);
Property<St, B> enabled("enabled", "enableds", &enabled_of, unknown);
NamedGlobalProperty<T, S> customDate("custom site subscription effective date",
                                     "custom site subscription effective dates",
                                     &customEffectiveDate, unknown);
Cast<St, S> asString("string", &AsString, unknown);

}  // namespace

}  // namespace orv::agent_state
