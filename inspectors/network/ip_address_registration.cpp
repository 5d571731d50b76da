// The vocabulary of the address values (ip_address_values.h): the three types, their text
// casts, the readers of text, the casts between the types and the parts of an address;
// one line per registration, in registration order.
#include "inspectors/network/ip_address_values.h"
#include "inspectors/network/ip_version.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"

using namespace orv::http;
using namespace orv::relevance_engine;

namespace orv::network {

namespace {

using A = ipv4or6_inspector_address;
using A4 = ipv4_inspector_address;
using A6 = ipv6_inspector_address;
using S = inspector_string;
using F = enumIPAddressToTextFormat;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

template <class T, F format, bool zone>
S AsText(const T& a) {
  return AddressAsText(a, format, zone);
}
template <class T>
bool FromText(InspectorResult<T> result, const S& text) {
  T value;
  if (!TryAddressFromText(text, value))
    return false;
  result.Set(value);
  return true;
}
template <class T>
T FromTextCast(const S& text) {
  return AddressFromText<T>(text);
}
A6 IPv4AsIPv6(const A4& a) {
  return MappedIPv6(a);
}
// An IPv4 address cast to either family takes its IPv4-mapped IPv6 form, as the cast to
// "ipv6 address" does: its version is then IPv6, and it equals its IPv4 text only in the
// mapped order of the comparisons with a string.
A IPv4AsEither(const A4& a) {
  return A(MappedIPv6(a).address);
}
A IPv6AsEither(const A6& a) {
  return A(a.address);
}
template <class T>
A4 Part(const T& a) {
  return IPv4Part(a);
}
template <class T>
integer Hexadecet(unsigned long long i, const T& a) {
  return IPv6Hexadecet(i, a);
}
ip_version Version(const A& a) {
  return ip_version::GetIPVersionFromAddress(a.address);
}

Type<A, FingerprintingChoice::None> eitherType;
DerivedType<A4, A, FingerprintingChoice::None> ipv4Type;
DerivedType<A6, A, FingerprintingChoice::None> ipv6Type;

Cast<A4, S> ipv4String("string", &AsText<A4, F::Plain, false>, depends);
Cast<A6, S> ipv6String("string", &AsText<A6, F::Plain, false>, depends);
Cast<A, S> eitherString("string", &AsText<A, F::Plain, false>, depends);
Cast<A6, S> ipv6Zeros("string with leading zeros", &AsText<A6, F::WithLeadingZeros, false>,
                      depends);
Cast<A, S> eitherZeros("string with leading zeros", &AsText<A, F::WithLeadingZeros, false>,
                       depends);
Cast<A6, S> ipv6WithIPv4("string with ipv4", &AsText<A6, F::WithIPv4, false>, depends);
Cast<A, S> eitherWithIPv4("string with ipv4", &AsText<A, F::WithIPv4, false>, depends);
Cast<A6, S> ipv6Compressed("compressed string", &AsText<A6, F::Compressed, false>, depends);
Cast<A, S> eitherCompressed("compressed string", &AsText<A, F::Compressed, false>, depends);
Cast<A6, S> ipv6CompressedWithIPv4("compressed string with ipv4",
                                   &AsText<A6, F::CompressedWithIPv4, false>, depends);
Cast<A, S> eitherCompressedWithIPv4("compressed string with ipv4",
                                    &AsText<A, F::CompressedWithIPv4, false>, depends);
Cast<A6, S> ipv6Zone("string with zone index", &AsText<A6, F::Plain, true>, depends);
Cast<A, S> eitherZone("string with zone index", &AsText<A, F::Plain, true>, depends);
Cast<A6, S> ipv6ZerosZone("string with leading zeros with zone index",
                          &AsText<A6, F::WithLeadingZeros, true>, depends);
Cast<A, S> eitherZerosZone("string with leading zeros with zone index",
                           &AsText<A, F::WithLeadingZeros, true>, depends);
Cast<A6, S> ipv6WithIPv4Zone("string with ipv4 with zone index", &AsText<A6, F::WithIPv4, true>,
                             depends);
Cast<A, S> eitherWithIPv4Zone("string with ipv4 with zone index", &AsText<A, F::WithIPv4, true>,
                              depends);
Cast<A6, S> ipv6CompressedZone("compressed string with zone index",
                               &AsText<A6, F::Compressed, true>, depends);
Cast<A, S> eitherCompressedZone("compressed string with zone index",
                                &AsText<A, F::Compressed, true>, depends);
Cast<A6, S> ipv6CompressedWithIPv4Zone("compressed string with ipv4 with zone index",
                                       &AsText<A6, F::CompressedWithIPv4, true>, depends);
Cast<A, S> eitherCompressedWithIPv4Zone("compressed string with ipv4 with zone index",
                                        &AsText<A, F::CompressedWithIPv4, true>, depends);

NamedGlobalProperty<A4, S> ipv4Text("ipv4 address", "ipv4 addresses", &FromText<A4>, depends);
NamedGlobalProperty<A6, S> ipv6Text("ipv6 address", "ipv6 addresses", &FromText<A6>, depends);
NamedGlobalProperty<A, S> eitherText("ipv4or6 address", "ipv4or6 addresses", &FromText<A>, depends);
Cast<S, A6> stringAsIPv6("ipv6 address", &FromTextCast<A6>, depends);
Cast<S, A> stringAsEither("ipv4or6 address", &FromTextCast<A>, depends);

Cast<A4, A6> ipv4AsIPv6("ipv6 address", &IPv4AsIPv6, depends);
Cast<A4, A> ipv4AsEither("ipv4or6 address", &IPv4AsEither, depends);
Cast<A6, A> ipv6AsEither("ipv4or6 address", &IPv6AsEither, depends);

Property<A6, A4> ipv6Part("ipv4 part", "ipv4 parts", &Part<A6>, depends);
Property<A, A4> eitherPart("ipv4 part", "ipv4 parts", &Part<A>, depends);
NumberedProperty<A6, integer> ipv6Hexadecet("hexadecet", "hexadecets", &Hexadecet<A6>, depends);
NumberedProperty<A, integer> eitherHexadecet("hexadecet", "hexadecets", &Hexadecet<A>, depends);
Property<A, ip_version> version("ip version", "ip versions", &Version, depends);

}  // namespace

}  // namespace orv::network
