// The vocabulary of the registration server, the current relay, the download server, the
// root server and the computer id (servers.h), in registration order. The registration
// state changes as the agent runs, so nothing here is reused by fingerprint, except what
// reads the computer id: that depends on the global dependency "ComputerID".
#include "content/agent_state/result_form.h"
#include "content/agent_state/servers.h"
#include "relevance/engine/global_dependencies.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

using namespace orv::values;
using namespace orv::relevance_engine;

namespace orv::agent_state {

namespace {

using S = inspector_string;
using T = moment;
using B = boolean;
using I = integer;
using V = types::UnixPlatform::inspector_version;
using Reg = registration_server;
using Relay = current_relay;
using Down = download_server;
using Root = root_server;
// The null fingerprint function: a registration that passes it gives the engine nothing to
// compare, so its result is never reused by fingerprint. Every property below except computerId
// passes it.
constexpr FingerprintFunction unknown = nullptr;

// Objects at namespace scope in one source file are initialized from top to bottom, so the order
// of these declarations is the registration order, and moving one changes it.
Type<Reg, FingerprintingChoice::None> registrationServerType;
Type<Relay, FingerprintingChoice::None> currentRelayType;
Type<Down, FingerprintingChoice::None> downloadServerType;
GlobalProperty<Reg> registrationServer("registration server", "registration servers",
                                       &RegistrationServerOfWorld, unknown);
// Tested takes the reader as a template argument, so the wrapper is an ordinary function whose
// address can be registered. RegistrationServerOfWorld above is registered directly, without it.
GlobalProperty<T> apparentServerTime("apparent registration server time",
                                     "apparent registration server times",
                                     &Tested<T, &ApparentServerTime>, unknown);
GlobalProperty<T> lastRelaySelectTime("last relay select time", "last relay select times",
                                      &Tested<T, &LastRelaySelectTime>, unknown);
// TestedOf names the result type first and the subject second, the reverse of the order in
// Property<Reg, T>.
Property<Reg, T> now("now", "nows", &TestedOf<T, Reg, &RegistrationServerNow>, unknown);
Property<Reg, V> serverVersion("version", "versions", &TestedOf<V, Reg, &RegistrationServerVersion>,
                               unknown);
Property<Reg, S> serverName("name", "names", &TestedOf<S, Reg, &RegistrationServerName>, unknown);
GlobalProperty<Relay> currentRelay("current relay", "current relays", &CurrentRelayOfWorld,
                                   unknown);
// The same words as serverVersion; the subject type, Relay here and Reg there, tells the two
// apart.
Property<Relay, V> relayVersion("version", "versions", &TestedOf<V, Relay, &RelayVersion>, unknown);
Property<Relay, B> relayAuthenticating("authenticating", "authenticatings", &RelayAuthenticating,
                                       unknown);
GlobalProperty<Down> downloadServer("download server", "download servers", &DownloadServerOfWorld,
                                    unknown);
Property<Down, S> downloadName("name", "names", &TestedOf<S, Down, &DownloadServerName>, unknown);

Type<Root, FingerprintingChoice::None> rootServerType;
GlobalProperty<Root> rootServer("root server", "root servers", &RootServerOfWorld, unknown);
Property<Root, S> hostName("host name", "host names", &TestedOf<S, Root, &RootServerHostName>,
                           unknown);
Property<Root, I> id("id", "ids", &RootServerId, unknown);

// Declared before computerId because the node itself is a template argument of DependsOn: it needs
// static storage and a name already in scope.
DependencyNode computerIdDependency("ComputerID", &FingerprintComputerId);
// The one property here with a fingerprint function: its result can be reused while the
// fingerprint of the ComputerID node stays the same.
GlobalProperty<I> computerId("computer id", "computer ids", &ComputerId,
                             &DependsOn<computerIdDependency>);

}  // namespace

}  // namespace orv::agent_state
