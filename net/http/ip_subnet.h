#pragma once
// Three small text forms that travel between the agent, its settings and its relay:
//
//   IPSubnetUnified        an address and a prefix length: "10.1.0.0/16", "fe80::/64"
//   MACAddress             six hexadecimal octets joined by "-": "00-1a-2B-3c-4d-5e"
//   WakeOnLANAdapterInfo   one adapter's MAC, subnet, address and forwarding flag:
//                          "00-11-22-33-44-55_10.1.0.0/16_10.1.2.3_1" (IPv4 form) or
//                          "00-11-22-33-44-55^fe80::1:2/64_0" (IPv6 form: the adapter's
//                          own address and prefix, masked here into the subnet)
//
// An IPv4 subnet must be canonical (host bits zero); an IPv6 subnet may have host bits set
// (the IPv6 adapter record carries the adapter's own address in it). Every malformed text
// raises; the one tolerated fault is an unreadable subnet field of an adapter record,
// recorded in `subnetValid`.
//
// Example:
//   IPSubnetUnified s = TextToIPSubnet(ConstData("10.1.0.0/16"));  // mask 255.255.0.0
//   MACAddress m = TextToMACAddress(ConstData("00-1a-2B-3c-4d-5e")); // m.value 0x001a2b3c4d5e
//
// Values only; any thread.

#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "net/http/ip_address.h"

namespace orv::http {

class NotAnIPSubnet : public base::DebuggableException {};
class SubnetPrefixLengthTooLarge : public base::DebuggableException {};
class NonCanonicalSubnetAddress : public base::DebuggableException {};
class NotAMACAddress : public base::DebuggableException {};
class NotAWakeOnLANAdapterInfo : public base::DebuggableException {};

struct IPSubnetUnified {
  // 0.0.0.0/0.
  IPSubnetUnified();
  // Raises SubnetPrefixLengthTooLarge above 32 (IPv4) or 128 (IPv6), and for IPv4
  // NonCanonicalSubnetAddress when a host bit of the address is set.
  IPSubnetUnified(const IPAddressUnified& address, unsigned prefixLength);

  IPAddressUnified address;
  std::uint8_t prefixLength = 0;
  IPAddressUnified mask;  // createSubnetMask(prefixLength) in the address's family
};

// Address, "/", decimal prefix length; at most 60 bytes. NotAnIPSubnet for a longer text or
// one without "/"; NotAnIPAddress, NotANumeral and NumeralTooLarge of the two halves pass
// through, then the checks of the constructor.
IPSubnetUnified TextToIPSubnet(base::ConstData text);
IPSubnetUnified UTextToIPSubnet(const base::UStringRef<base::UTF8>& text);

// 48 bits, the first octet of the text in the most significant of them; the upper 16 bits
// of `value` are zero.
struct MACAddress {
  std::uint64_t value = 0;
  bool operator==(const MACAddress& other) const { return value == other.value; }
};

// At most 17 bytes: six hexadecimal octets (any number of digits, value below 256) joined
// by "-". NotAMACAddress for a longer text, a missing "-" or an octet of 256 or more;
// NotANumeral (an empty or non-hex octet) and NumeralTooLarge pass through.
MACAddress TextToMACAddress(base::ConstData text);
MACAddress UTextToMACAddress(const base::UStringRef<base::UTF8>& text);

struct WakeOnLANAdapterInfo {
  MACAddress macAddress;
  IPSubnetUnified subnet;    // 0.0.0.0/0 when the subnet field was unreadable
  IPAddressUnified address;  // the adapter's own address
  bool forwardingEnabled = false;
  bool subnetValid = false;
};

// The MAC is the first 17 bytes; "_" after it (at most 54 bytes in all) or "^" (at most
// 74) chooses the form. NotAWakeOnLANAdapterInfo for a text of another shape or a flag that
// is neither "0" nor "1"; the MAC's errors and NotAnIPAddress of the IPv4 form's address
// pass through.
WakeOnLANAdapterInfo TextToWakeOnLANAdapterInfo(base::ConstData text);
WakeOnLANAdapterInfo TextToWakeOnLANAdapterInfo(const base::UStringRef<base::UTF8>& text);

}  // namespace orv::http
