// The vocabulary of the routing table (route_inspectors.h): one line per registration, in
// registration order. Everything here reads the machine, so nothing has a fingerprint.
#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/text/transcode.h"
#include "inspectors/network/route_inspectors.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

namespace orv::network {

using namespace orv::relevance_engine;
using namespace orv::types;
using namespace orv::base;

namespace {

using T = solaris_ipv4_routing_table;
using R = solaris_ipv4_route;
using A4 = ipv4_inspector_address;
using S = inspector_string;
using Routes = solaris_ipv4_route_iterator;
using AllRoutes = solaris_ipv4_all_route_iterator;
// The null fingerprint function that the property registrations below pass. A new property that
// depends on the live table needs it too.
constexpr FingerprintFunction UnknownDependency = nullptr;

A4 Destination(const R& r) {
  // The record holds the address as four bytes in memory, so it has to go through the byte-wise
  // conversion and not be treated as a number.
  return makeIPV4InspectorAddress(r.route.destination);
}
A4 Gateway(const R& r) {
  return makeIPV4InspectorAddress(r.route.gateway);
}
A4 Mask(const R& r) {
  return makeIPV4InspectorAddress(r.route.mask);
}
// Linux takes any bytes in a name but '/', ':' and blanks: one that is not UTF-8 has no
// string, and only that route's interface is missing.
S Interface(const R& r) {
  // The name is empty for a route without a device. It is converted like any other, so the answer
  // is an empty string and not a missing object.
  const std::string& name = r.route.interface;
  try {
    return AsInspectorString(ConstData(name.data(), name.data() + name.size()));
  } catch (const InvalidTextEncoding&) {
    throw NoSuchObject();
  }
}
integer References(const R& r) {
  // The parser refuses counts above 4294967295, so the signed 64-bit cast cannot give a negative
  // number.
  return integer(static_cast<long long>(r.route.referenceCount));
}
integer Uses(const R& r) {
  return integer(static_cast<long long>(r.route.useCount));
}
// One accessor serves the flag registrations: the flag is a template argument, so each use is a
// separate plain function whose address can be registered. A bit that is not set answers false,
// not a missing object.
template <RouteFlag f>
boolean Flag(const R& r) {
  return boolean(r.route.Has(f));
}

// Objects at namespace scope in one file are constructed from top to bottom, so both types are
// made before the properties that use them. Keep new types above their properties.
Type<T, FingerprintingChoice::None> tableType;
Type<R, FingerprintingChoice::None> routeType;
// The function raises an inspector error when the read fails, so a failed read is an error and
// does not look like a machine without a table.
GlobalProperty<T> table(T::TypeName(), T::PluralTypeName(), &solaris_ipv4_routing_table_of_world,
                        UnknownDependency);
IteratedPropertyOf<Routes, T, R> routes("route", "routes", &Routes::First, &Routes::Next,
                                        UnknownDependency);
// First and Next are inherited, so these are pointers to members of the base iterator. The walks
// differ through the state class alone, whose constructor turns the skipping off.
IteratedPropertyOf<AllRoutes, T, R> allRoutes("all route", "all routes", &AllRoutes::First,
                                              &AllRoutes::Next, UnknownDependency);
Property<R, A4> destination("destination", "destinations", &Destination, UnknownDependency);
Property<R, A4> gateway("gateway", "gateways", &Gateway, UnknownDependency);
Property<R, A4> mask("mask", "masks", &Mask, UnknownDependency);
Property<R, S> interface("interface", "interfaces", &Interface, UnknownDependency);
Property<R, integer> references("reference count", "reference counts", &References,
                                UnknownDependency);
Property<R, integer> uses("use count", "use counts", &Uses, UnknownDependency);
Property<R, boolean> up("up flag", "up flags", &Flag<kRouteUp>, UnknownDependency);
// The C++ name differs from the flag's word because gateway already names the address property
// above. The isDefault, isStatic and isPrivate objects have their prefix since the bare words are
// C++ keywords.
Property<R, boolean> isGateway("gateway flag", "gateway flags", &Flag<kRouteGateway>,
                               UnknownDependency);
Property<R, boolean> host("host flag", "host flags", &Flag<kRouteHost>, UnknownDependency);
Property<R, boolean> dynamic("dynamic flag", "dynamic flags", &Flag<kRouteDynamic>,
                             UnknownDependency);
Property<R, boolean> modified("modified flag", "modified flags", &Flag<kRouteModified>,
                              UnknownDependency);
// This is one of the three bits the plain walk skips, with local and cache, so a route reached
// through "route" answers false here.
Property<R, boolean> broadcast("broadcast flag", "broadcast flags", &Flag<kRouteBroadcast>,
                               UnknownDependency);
Property<R, boolean> local("local flag", "local flags", &Flag<kRouteLocal>, UnknownDependency);
Property<R, boolean> multiroute("multiroute flag", "multiroute flags", &Flag<kRouteMultiroute>,
                                UnknownDependency);
Property<R, boolean> setsrc("setsrc flag", "setsrc flags", &Flag<kRouteSetsrc>, UnknownDependency);
Property<R, boolean> reject("reject flag", "reject flags", &Flag<kRouteReject>, UnknownDependency);
Property<R, boolean> blackhole("blackhole flag", "blackhole flags", &Flag<kRouteBlackhole>,
                               UnknownDependency);
// Worked out by the reader from a zero destination and a zero mask; no kernel bit is read for it.
Property<R, boolean> isDefault("default flag", "default flags", &Flag<kRouteDefault>,
                               UnknownDependency);
Property<R, boolean> loopback("loopback flag", "loopback flags", &Flag<kRouteLoopback>,
                              UnknownDependency);
Property<R, boolean> prefix("prefix flag", "prefix flags", &Flag<kRoutePrefix>, UnknownDependency);
Property<R, boolean> cache("cache flag", "cache flags", &Flag<kRouteCache>, UnknownDependency);
Property<R, boolean> isStatic("static flag", "static flags", &Flag<kRouteStatic>,
                              UnknownDependency);
Property<R, boolean> isPrivate("private flag", "private flags", &Flag<kRoutePrivate>,
                               UnknownDependency);

}  // namespace

}  // namespace orv::network
