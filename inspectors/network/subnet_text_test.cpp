// CIDR texts of an address and its netmask, and of a subnet record in the other formats.
#include "inspectors/network/subnet_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace orv::http;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace orv::network {

namespace {

IPAddressUnified A(const char* text) {
  return TextToIPAddress(ConstData(text, text + std::strlen(text)));
}
// An IPv6 netmask of n leading one bits.
IPAddressUnified Mask6(unsigned n) {
  return A("::1").createSubnetMask(n);
}

struct Case {
  const char* address;
  IPAddressUnified netmask;
  bool masked;
  const char* text;  // nullptr: SubnetPrefixLengthTooLarge
};

TEST(IPSubnetInspectorString, MasksAndCountsTheLeadingOneBits) {
  const Case cases[] = {
      {"192.168.1.10", A("255.255.255.0"), true, "192.168.1.0/24"},
      {"192.168.1.10", A("255.255.255.0"), false, "192.168.1.10/24"},
      {"2001:db8::1", Mask6(64), true, "2001:db8::/64"},
      {"2001:db8::1", Mask6(64), false, "2001:db8::1/64"},
      {"192.168.1.10", A("0.0.0.0"), true, "0.0.0.0/0"},
      {"192.168.1.10", A("255.255.255.255"), true, "192.168.1.10/32"},
      {"10.1.2.3", A("255.0.255.0"), true, "10.0.2.0/8"},
      {"192.0.2.1", Mask6(64), true, nullptr},
      {"192.0.2.1", Mask6(33), false, nullptr},
      {"192.0.2.1", Mask6(32), true, "192.0.2.1/32"},
      {"192.0.2.1", Mask6(24), true, "192.0.2.1/24"},
      {"2001:db8::1", A("255.255.255.0"), true, "2001:db8::1/24"},
      {"fe80::1%e1000g0", Mask6(64), false, "fe80::1/64"},
      {"fe80::1%e1000g0", Mask6(10), true, "fe80::/10"},
      {"2001:db8::1", Mask6(128), true, "2001:db8::1/128"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    if (c.text == nullptr) {
      EXPECT_THROW(IPSubnetInspectorString(A(c.address), c.netmask, c.masked),
                   SubnetPrefixLengthTooLarge);
      continue;
    }
    const inspector_string s = IPSubnetInspectorString(A(c.address), c.netmask, c.masked);
    EXPECT_EQ(std::string(s.Begin(), s.End()), c.text);
  }
}

TEST(IPSubnetToText, PassesTheFormatAndZoneThrough) {
  IPSubnetUnified s;
  s.address = A("fe80::1%e1000g0");
  s.prefixLength = 64;
  auto text = [&](enumIPAddressToTextFormat f, bool zone, bool ipv6Form = false) {
    const USAsciiStringOfCapacity<68> written = IPSubnetToText(s, ipv6Form, f, 0, zone, 0);
    const ConstData d(written);
    return std::string(d.begin(), d.end());
  };
  using F = enumIPAddressToTextFormat;
  EXPECT_EQ(text(F::WithLeadingZeros, true), "fe80:0000:0000:0000:0000:0000:0000:0001%e1000g0/64");
  EXPECT_EQ(text(F::Compressed, false), "fe80::1/64");
  // The longest text: every group written in full and a zone of ten bytes.
  s.address = A("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff%abcdefghij");
  s.prefixLength = 128;
  EXPECT_EQ(text(F::WithLeadingZeros, true),
            "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff%abcdefghij/128");
  s.address = A("10.0.0.0");
  s.prefixLength = 8;
  EXPECT_EQ(text(F::Compressed, true), "10.0.0.0/8");
  EXPECT_EQ(text(F::CompressedWithIPv4, false, true), "::10.0.0.0/8");
  s.prefixLength = 0;
  EXPECT_EQ(text(F::Plain, false), "10.0.0.0/0");
}

}  // namespace

}  // namespace orv::network
