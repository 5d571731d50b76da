// The vocabulary of the selected server and of the wake-on-LAN subnet (selected_server.h),
// in registration order. Both read agent state that can change between any two
// evaluations, so nothing has a fingerprint.
#include "inspectors/network/selected_server.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

namespace orv::network {

using namespace orv::relevance_engine;
using namespace orv::types;

namespace {

using S = selected_server;
using A = ipv4or6_inspector_address;
constexpr FingerprintFunction UnknownDependency = nullptr;

Type<S, FingerprintingChoice::None> serverType;
GlobalProperty<S> server("selected server", "selected servers", &SelectedServer, UnknownDependency);
Property<S, inspector_string> name("name", "names", &NameOf, UnknownDependency);
Property<S, A> address("ip address", "ip addresses", &IPAddressOf, UnknownDependency);
Property<S, integer> port("port number", "port numbers", &PortNumberOf, UnknownDependency);
Property<S, integer> priority("priority", "priorities", &PriorityOf, UnknownDependency);
Property<S, integer> weight("weight", "weights", &WeightOf, UnknownDependency);
Property<S, integer_range> distance("distance", "distances", &DistanceOf, UnknownDependency);
Property<S, integer> competitionSize("competition size", "competition sizes", &CompetitionSizeOf,
                                     UnknownDependency);
Property<S, integer> competitionWeight("competition weight", "competition weights",
                                       &CompetitionWeightOf, UnknownDependency);
NumberedProperty<S, A> gateway("gateway address", "gateway addresses", &GatewayOf,
                               UnknownDependency);
IteratedPropertyOf<gateway_iterator, S, A> gateways("gateway address", "gateway addresses",
                                                    &gateway_iterator::First,
                                                    &gateway_iterator::Next, UnknownDependency);
IteratedPropertyOf<full_gateway_iterator, S, A> fullGateways("full gateway address",
                                                             "full gateway addresses",
                                                             &full_gateway_iterator::First,
                                                             &full_gateway_iterator::Next,
                                                             UnknownDependency);

GlobalProperty<inspector_string> wakeOnLanSubnet("wake on lan subnet cidr string",
                                                 "wake on lan subnet cidr strings",
                                                 &SubnetCidrString, UnknownDependency);

}  // namespace

}  // namespace orv::network
