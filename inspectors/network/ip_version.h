#pragma once
// ip_version: the relevance "ip version", one Internet Protocol version (IPv4, IPv6 or the
// wildcard "any ip version") held as a 32-bit number.
//
// The number is the enumeration value, not the protocol number: "ip version 4" is no
// version of the three. Any 32-bit value can be stored (the numbered global property keeps
// the low 32 bits of its index); only 0, 1 and 2 have a text, the string cast of any other
// raises NoSuchObject. Equality compares the stored numbers: "any ip version" equals only
// itself. Values are not fingerprinted and there is no order.
//
// Example:
//   ip_version v = ip_version::GetIPVersionFromAddress(TextToIPAddress(ConstData("::1")));
//   IPVersionAsString(v);   // "ipv6"

#include <cstdint>

#include "net/http/ip_address.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/inspector_string.h"

namespace orv::network {

enum class enumIPVersion : std::uint32_t {
  IPVersion4 = 0,
  IPVersion6 = 1,
  IPVersionAny = 2,
};

class ip_version {
 public:
  constexpr ip_version() = default;
  constexpr explicit ip_version(enumIPVersion v) : value_(static_cast<std::uint32_t>(v)) {}
  constexpr explicit ip_version(std::uint32_t v) : value_(v) {}

  constexpr std::uint32_t Value() const { return value_; }

  static const char* TypeName() { return "ip version"; }

  // IPv6 when the address's IPv6 flag is set (IPv4-mapped ones included), else IPv4;
  // NoSuchObject for an address whose valid flag is clear.
  static ip_version GetIPVersionFromAddress(const http::IPAddressUnified& address);

 private:
  std::uint32_t value_ = 0;
};

static_assert(sizeof(ip_version) == 4);

inline relevance_engine::boolean operator==(const ip_version& a, const ip_version& b) {
  return a.Value() == b.Value();
}

// The low 32 bits of n, unchecked.
ip_version getIPVersionFromNumber(unsigned long long n);
// "ipv4", "ipv6" or "any ip version"; NoSuchObject for any other value.
relevance_engine::inspector_string IPVersionAsString(const ip_version& v);

}  // namespace orv::network
