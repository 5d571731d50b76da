#pragma once
// The relevance address values: "ipv4or6 address" and its two derived types "ipv4 address"
// and "ipv6 address", each one IPAddressUnified (net/http/ip_address.h) and nothing else.
//
// The type says where a value came from, not its family (the IPv6 flag of the record):
//   - "ipv4 address" always holds an IPv4 address;
//   - "ipv6 address" and "ipv4or6 address" read from IPv4 text hold that IPv4 address;
//   - an "ipv4 address" cast to "ipv6 address" becomes its IPv4-mapped form, but cast to
//     "ipv4or6 address" it stays the IPv4 address, so it equals the same text read as an
//     "ipv4or6 address".
//
// Texts (AddressFromText): an IPv4-only type takes 7 to 31 bytes, the others 2 to 50 (eight
// four-digit groups, "%" and a 10-byte zone; only the dotted-tail forms with a long zone
// write more, up to 56, and those texts are not read back); within
// that window the text is read by TryUTextToIPAddress, and anything it refuses, or IPv6
// text for an "ipv4 address", is NoSuchObject. A zone keeps its first 10 bytes, less a
// character cut there. 255.255.255.255 is an address like any
// other.
//
// Orders: the plain order of IPAddressUnified (every IPv4 first, then bytes, then zone
// text) between two values; the mapped order (an IPv4-mapped value against an IPv4 one
// compares as its IPv4 address) against a string, which is read as the value's type reads
// text (an "ipv6 address" reads it as an "ipv4or6 address").
//
// Values only, no shared state; any thread.
//
// Example:
//   auto a = AddressFromText<ipv6_inspector_address>(AsInspectorString(ConstData("::1")));
//   AddressAsText(a, enumIPAddressToTextFormat::Compressed, false);   // "::1"

#include <cstdint>

#include "net/http/ip_address.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"

namespace orv::network {

class ipv4or6_inspector_address {
 public:
  ipv4or6_inspector_address() = default;
  explicit ipv4or6_inspector_address(const http::IPAddressUnified& a) : address(a) {}

  static const char* TypeName() { return "ipv4or6 address"; }
  // Whether the type reads IPv6 text (true for this type and "ipv6 address").
  static constexpr bool kIPv6Capable = true;

  http::IPAddressUnified address;
};

class ipv4_inspector_address : public ipv4or6_inspector_address {
 public:
  using ipv4or6_inspector_address::ipv4or6_inspector_address;
  static const char* TypeName() { return "ipv4 address"; }
  static constexpr bool kIPv6Capable = false;
};

class ipv6_inspector_address : public ipv4or6_inspector_address {
 public:
  using ipv4or6_inspector_address::ipv4or6_inspector_address;
  static const char* TypeName() { return "ipv6 address"; }
  static constexpr bool kIPv6Capable = true;
};

static_assert(sizeof(ipv4_inspector_address) == sizeof(ipv4or6_inspector_address));
static_assert(sizeof(ipv6_inspector_address) == sizeof(ipv4or6_inspector_address));

// The text read as a value of T; NoSuchObject when T does not take it.
template <class T>
T AddressFromText(const relevance_engine::inspector_string& text);
// Never raises: the same rules, false instead of NoSuchObject.
template <class T>
bool TryAddressFromText(const relevance_engine::inspector_string& text, T& out);

// The value written in the format, with its zone index when asked and there is one; an
// IPv4 value is always its dotted quad.
relevance_engine::inspector_string AddressAsText(const ipv4or6_inspector_address& a,
                                                 http::enumIPAddressToTextFormat format,
                                                 bool withZone);

// The IPv4-mapped IPv6 form of an IPv4 address (zone cleared).
ipv6_inspector_address MappedIPv6(const ipv4_inspector_address& a);
// The IPv4 address of the last four address bytes, whatever the family; no zone.
ipv4_inspector_address IPv4Part(const ipv4or6_inspector_address& a);
// Group i (0..7, from the left) of an IPv6 value; NoSuchObject above 7 or for IPv4.
relevance_engine::integer IPv6Hexadecet(unsigned long long i, const ipv4or6_inspector_address& a);

// The plain order.
inline relevance_engine::boolean operator==(const ipv4or6_inspector_address& a,
                                            const ipv4or6_inspector_address& b) {
  return a.address == b.address;
}
inline relevance_engine::boolean operator<(const ipv4or6_inspector_address& a,
                                           const ipv4or6_inspector_address& b) {
  return a.address < b.address;
}
inline relevance_engine::boolean operator<=(const ipv4or6_inspector_address& a,
                                            const ipv4or6_inspector_address& b) {
  return !(b.address < a.address);
}

}  // namespace orv::network
