// The vocabulary of the client (client.h), in registration order. What reads the agent's
// changing state is never reused by fingerprint; the character sets and the banned plug-ins
// are fixed once the program runs. Getters whose value may be missing are registered in the
// result-slot form (result_form.h), so that "exists" asks them.
#include "content/agent_state/client.h"
#include "content/agent_state/result_form.h"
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

using C = client;
using S = inspector_string;
using A = ipv4or6_inspector_address;
using T = moment;
using B = boolean;
using V = types::UnixPlatform::inspector_version;
using X = x509_certificate;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;
constexpr FingerprintFunction unknown = nullptr;

DerivedType<C, application, FingerprintingChoice::None> clientType;
GlobalProperty<C> clientOfWorld("client", "clients", &Tested<C, &ClientOfWorld>, unknown);
Property<C, S> info("info", "infos", &TestedOf<S, C, &ClientInfo>, unknown);
Property<C, A> registrationAddress("registration address", "registration addresses",
                                   &TestedOf<A, C, &RegistrationAddress>, unknown);
Property<C, A> registrationSubnetAddress("registration subnet address",
                                         "registration subnet addresses",
                                         &TestedOf<A, C, &RegistrationSubnetAddress>, unknown);
Property<C, S> registrationCidrAddress("registration cidr address", "registration cidr addresses",
                                       &TestedOf<S, C, &RegistrationCidrAddress>, unknown);
Property<C, S> registrationMacAddress("registration mac address", "registration mac addresses",
                                      &TestedOf<S, C, &RegistrationMacAddress>, unknown);
Property<C, S> brand("brand", "brands", &Brand, unknown);
Property<C, S> buildTarget("build target", "build targets", &BuildTarget, unknown);
Property<C, T> lastCommandTime("last command time", "last command times", &LastCommandTime,
                               unknown);
Property<C, T> lastReportTime("last report time", "last report times", &LastReportTime, unknown);
Property<C, folder> dataFolder("data folder", "data folders", &TestedOf<folder, C, &DataFolder>,
                               unknown);
Property<C, folder> storageFolder("storage folder", "storage folders",
                                  &TestedOf<folder, C, &StorageFolder>, unknown);
Property<C, B> authenticating("authenticating", "authenticatings", &Authenticating, unknown);
Property<C, X> certificate("certificate", "certificates", &TestedOf<X, C, &Certificate>, unknown);
IteratedPropertyOf<character_set_iterator, C, S> characterSets("character set", "character sets",
                                                               &character_set_iterator::First,
                                                               &character_set_iterator::Next,
                                                               depends);
Property<C, S> deploymentCharacterSet("deployment character set", "deployment character sets",
                                      &TestedOf<S, C, &DeploymentCharacterSet>, depends);
Property<C, S> reportCharacterSet("report character set", "report character sets",
                                  &TestedOf<S, C, &ReportCharacterSet>, depends);
Property<C, S> zqfCharacterSet("zqf character set", "zqf character sets",
                               &TestedOf<S, C, &ZqfCharacterSet>, depends);
Property<C, S> localCharacterSet("local character set", "local character sets",
                                 &TestedOf<S, C, &LocalCharacterSet>, depends);
IteratedPropertyOf<plugin_iterator, C, S> bannedPlugins("banned prefetch plugin",
                                                        "banned prefetch plugins",
                                                        &plugin_iterator::First,
                                                        &plugin_iterator::Next, depends);
Property<C, V> version("version", "versions", &TestedOf<V, C, &ClientVersion>, depends);

}  // namespace

}  // namespace orv::agent_state
