// The relations of the address values with strings (mapped order, the string read as the
// address's type reads text) and with each other, and their aggregates (plain order); one
// line per registration, in registration order.
#include "inspectors/network/ip_address_values.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/comparable_registration.h"

namespace orv::network {

using namespace orv::relevance_engine;
using namespace orv::types;

namespace {

using A = ipv4or6_inspector_address;
using A4 = ipv4_inspector_address;
using A6 = ipv6_inspector_address;
using S = inspector_string;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

// T is the type the string is read as; a text it refuses leaves the relation without value.
template <class T>
boolean EqualText(const T& a, const S& s) {
  return a.address.mappedEQ(AddressFromText<T>(s).address);
}
template <class T>
boolean TextEqual(const S& s, const T& a) {
  return AddressFromText<T>(s).address.mappedEQ(a.address);
}
template <class T>
boolean LessText(const T& a, const S& s) {
  return a.address.mappedLT(AddressFromText<T>(s).address);
}
template <class T>
boolean TextLess(const S& s, const T& a) {
  return AddressFromText<T>(s).address.mappedLT(a.address);
}
template <class T>
boolean LessOrEqualText(const T& a, const S& s) {
  return !AddressFromText<T>(s).address.mappedLT(a.address);
}
template <class T>
boolean TextLessOrEqual(const S& s, const T& a) {
  return !a.address.mappedLT(AddressFromText<T>(s).address);
}

RelationEqual<A4, S, boolean> ipv4EqualText(&EqualText<A4>, depends);
RelationEqual<S, A4, boolean> textEqualIPv4(&TextEqual<A4>, depends);
RelationEqual<A, S, boolean> eitherEqualText(&EqualText<A>, depends);
RelationEqual<S, A, boolean> textEqualEither(&TextEqual<A>, depends);
RelationLess<A4, S, boolean> ipv4LessText(&LessText<A4>, depends);
RelationLess<S, A4, boolean> textLessIPv4(&TextLess<A4>, depends);
RelationLess<A, S, boolean> eitherLessText(&LessText<A>, depends);
RelationLess<S, A, boolean> textLessEither(&TextLess<A>, depends);
RelationLessOrEqual<A4, S, boolean> ipv4LessOrEqualText(&LessOrEqualText<A4>, depends);
RelationLessOrEqual<S, A4, boolean> textLessOrEqualIPv4(&TextLessOrEqual<A4>, depends);
RelationLessOrEqual<A, S, boolean> eitherLessOrEqualText(&LessOrEqualText<A>, depends);
RelationLessOrEqual<S, A, boolean> textLessOrEqualEither(&TextLessOrEqual<A>, depends);

ComparableInspectorRegistration<A4> ipv4Comparable(depends);  // = < <= and the aggregates
ComparableInspectorRegistration<A6> ipv6Comparable(depends);
ComparableInspectorRegistration<A> eitherComparable(depends);

}  // namespace

}  // namespace orv::network
