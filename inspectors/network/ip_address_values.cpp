#include "inspectors/network/ip_address_values.h"

#include "foundation/base/errors/no_such_object.h"
#include "relevance/engine/as_inspector_string.h"

using namespace orv::http;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace orv::network {

namespace {

// The zone keeps at most its first 10 bytes; a cut inside a character would leave text that
// is not UTF-8, which no relevance string can hold: the cut character goes too.
void KeepWholeCharacters(IPAddressUnified& a) {
  const ConstData zone = a.ZoneIndex();
  std::uint64_t kept = 0;
  while (kept < zone.Length()) {
    const unsigned char lead = zone[kept];
    const std::uint64_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (kept + n > zone.Length())
      break;
    kept += n;
  }
  if (kept < zone.Length()) {
    char whole[IPAddressUnified::kZoneCapacity];
    for (std::uint64_t i = 0; i < kept; ++i)
      whole[i] = static_cast<char>(zone[i]);
    a.SetZoneIndex(ConstData(whole, whole + kept));
  }
}

}  // namespace

template <class T>
bool TryAddressFromText(const inspector_string& text, T& out) {
  const std::uint64_t n = text.Bytes().Length();
  if (T::kIPv6Capable ? (n < 2 || n > 50) : (n < 7 || n > 31))
    return false;
  IPAddressUnified a = TryUTextToIPAddress(text.Ref());
  if (!a.valid || (a.isIPv6 && !T::kIPv6Capable))
    return false;
  KeepWholeCharacters(a);
  out = T(a);
  return true;
}

template <class T>
T AddressFromText(const inspector_string& text) {
  T value;
  if (!TryAddressFromText(text, value))
    throw NoSuchObject();
  return value;
}

template bool TryAddressFromText(const inspector_string&, ipv4or6_inspector_address&);
template bool TryAddressFromText(const inspector_string&, ipv4_inspector_address&);
template bool TryAddressFromText(const inspector_string&, ipv6_inspector_address&);
template ipv4or6_inspector_address AddressFromText(const inspector_string&);
template ipv4_inspector_address AddressFromText(const inspector_string&);
template ipv6_inspector_address AddressFromText(const inspector_string&);

inspector_string AddressAsText(const ipv4or6_inspector_address& a, enumIPAddressToTextFormat format,
                               bool withZone) {
  return AsInspectorString(ConstData(IPAddressToText(a.address, false, format, 0, withZone, 0)));
}

ipv6_inspector_address MappedIPv6(const ipv4_inspector_address& a) {
  ipv6_inspector_address mapped(a.address);
  mapped.address.mapIPV4IntoIPV6();
  return mapped;
}

ipv4_inspector_address IPv4Part(const ipv4or6_inspector_address& a) {
  const unsigned char* b = a.address.bytes;
  return ipv4_inspector_address(IPAddressUnified(b[12], b[13], b[14], b[15]));
}

integer IPv6Hexadecet(unsigned long long i, const ipv4or6_inspector_address& a) {
  if (i > 7 || !a.address.isIPv6)
    throw NoSuchObject();
  const unsigned char* b = a.address.bytes;
  return integer(b[2 * i] * 256 + b[2 * i + 1]);
}

}  // namespace orv::network
