#include "net/http/ip_subnet.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "testing/foundation/test_support.h"

namespace orv::http {

using namespace orv::base;

namespace {

using F = enumIPAddressToTextFormat;

std::string Str(ConstData d) {
  return MakeString(d);
}
ConstData Bytes(const std::string& s) {
  return ConstData(s.data(), s.size());
}

std::string AddressText(const IPAddressUnified& a) {
  return Str(IPAddressToText(a, false, F::Compressed, 0, true));
}

// "address/prefix mask", or the class name of what the parse raised.
std::string Subnet(const std::string& text) {
  try {
    const IPSubnetUnified s = TextToIPSubnet(Bytes(text));
    EXPECT_EQ(Str(IPAddressToText(s.address, false, F::Compressed, 0, true)),
              AddressText(UTextToIPSubnet(TextRef(text)).address));
    return AddressText(s.address) + "/" + std::to_string(s.prefixLength) + " " +
           AddressText(s.mask);
  } catch (const DebuggableException& e) {
    return e.what();
  }
}

// The examples of the header.
TEST(IPSubnetUnified, Examples) {
  IPSubnetUnified s = TextToIPSubnet(ConstData("10.1.0.0/16"));
  EXPECT_EQ(AddressText(s.mask), "255.255.0.0");
  MACAddress m = TextToMACAddress(ConstData("00-1a-2B-3c-4d-5e"));
  EXPECT_EQ(m.value, 0x001a2b3c4d5eu);
}

struct SubnetCase {
  const char* text;
  const char* result;
  const char* pythonDiffers;  // why ip_network(strict=True) reads it otherwise, or nullptr
};

const char* const kHostBits = "an IPv6 subnet may have host bits set";
const char* const kNoSlash = "a subnet needs its prefix length";
const char* const kMaskForm = "the prefix is a length, never a mask";
const char* const kLeadingZeros = "leading zeros of an octet are read as decimal";

const SubnetCase subnetCases[] = {
    {"10.1.0.0/16", "10.1.0.0/16 255.255.0.0", nullptr},
    {"10.1.2.0/16", "NonCanonicalSubnetAddress", nullptr},
    {"10.0.0.0/33", "SubnetPrefixLengthTooLarge", nullptr},
    {"10.0.0.0/264", "SubnetPrefixLengthTooLarge", nullptr},
    {"10.0.0.0/4294967295", "SubnetPrefixLengthTooLarge", nullptr},
    {"10.0.0.0/4294967296", "NumeralTooLarge", nullptr},
    {"10.0.0.0", "NotAnIPSubnet", kNoSlash},
    {"10.0.0.0/", "NotANumeral", nullptr},
    {"10.0.0.0/x", "NotANumeral", nullptr},
    {"10.0.0.0/-1", "NotANumeral", nullptr},
    {"10.0.0.0/ 8", "NotANumeral", nullptr},
    {"10.0.0.0/8/8", "NotANumeral", nullptr},
    {"10.0.0.0/255.0.0.0", "NotANumeral", kMaskForm},
    {"/8", "NotAnIPAddress", nullptr},
    {"10.0.0/8", "NotAnIPAddress", nullptr},
    {"010.0.0.0/8", "10.0.0.0/8 255.0.0.0", kLeadingZeros},
    {"0.0.0.0/0", "0.0.0.0/0 0.0.0.0", nullptr},
    {"255.255.255.255/32", "255.255.255.255/32 255.255.255.255", nullptr},
    {"192.168.1.128/25", "192.168.1.128/25 255.255.255.128", nullptr},
    {"192.168.1.129/25", "NonCanonicalSubnetAddress", nullptr},
    {"10.0.0.0/008", "10.0.0.0/8 255.0.0.0", nullptr},
    {"fe80::/64", "fe80::/64 ffff:ffff:ffff:ffff::", nullptr},
    {"fe80::1/64", "fe80::1/64 ffff:ffff:ffff:ffff::", kHostBits},
    {"fe80::/129", "SubnetPrefixLengthTooLarge", nullptr},
    {"::/0", "::/0 ::", nullptr},
    {"::/128", "::/128 ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", nullptr},
    {"2001:db8::/32", "2001:db8::/32 ffff:ffff::", nullptr},
    {"2001:db8::/31", "2001:db8::/31 ffff:fffe::", nullptr},
    {"2001:db8:0:0:0:0:0:0/48", "2001:db8::/48 ffff:ffff:ffff::", nullptr},
    // 61 bytes, well formed otherwise.
    {"2001:0db8:0000:0000:0000:0000:0000:0000%abcdefghijklmnopqr/64", "NotAnIPSubnet",
     "a text longer than 60 bytes is no subnet"},
};

TEST(TextToIPSubnet, ReadsTheTable) {
  for (const SubnetCase& c : subnetCases)
    EXPECT_EQ(Subnet(c.text), c.result) << c.text;
  EXPECT_EQ(std::string(subnetCases[std::size(subnetCases) - 1].text).size(), 61u);
  // 60 bytes is still read.
  EXPECT_EQ(Subnet("2001:0db8:0000:0000:0000:0000:0000:0000%abcdefghijklmnopq/64"),
            "2001:db8::%abcdefghij/64 ffff:ffff:ffff:ffff::");
}

TEST(TextToIPSubnet, AgreesWithPythonStrictNetworksWhereNotListed) {
  ORV_REQUIRE_TOOL("python3");
  TempFolder dir;
  std::string input;
  for (const SubnetCase& c : subnetCases)
    input += std::string(c.text) + "\n";
  WriteFile(dir.File("texts"), input);
  WriteFile(dir.File("peer.py"), R"(
import ipaddress, sys
for line in open(sys.argv[1]):
    text = line.rstrip('\n')
    try:
        n = ipaddress.ip_network(text, strict=True)
        print(n.network_address.compressed, n.prefixlen, n.netmask.compressed)
    except ValueError:
        print('invalid')
)");
  std::istringstream answers(CheckedOutput("python3 " + ShellQuote(dir.File("peer.py")) + " " +
                                           ShellQuote(dir.File("texts"))));
  size_t compared = 0;
  for (std::string python; std::getline(answers, python); ++compared) {
    ASSERT_LT(compared, std::size(subnetCases));
    const SubnetCase& c = subnetCases[compared];
    std::string ours = "invalid";
    try {
      const IPSubnetUnified s = TextToIPSubnet(ConstData(c.text, std::strlen(c.text)));
      ours =
          AddressText(s.address) + " " + std::to_string(s.prefixLength) + " " + AddressText(s.mask);
    } catch (const DebuggableException&) {
    }
    if (c.pythonDiffers == nullptr)
      EXPECT_EQ(ours, python) << c.text;
    else
      EXPECT_NE(ours, python) << c.text << ": listed as differing: " << c.pythonDiffers;
  }
  EXPECT_EQ(compared, std::size(subnetCases));
}

TEST(IPSubnetUnified, ConstructorChecks) {
  const IPSubnetUnified zero;
  EXPECT_EQ(AddressText(zero.address) + "/" + std::to_string(zero.prefixLength) + " " +
                AddressText(zero.mask),
            "0.0.0.0/0 0.0.0.0");
  EXPECT_THROW(IPSubnetUnified(IPAddressUnified(10, 0, 0, 1), 31), NonCanonicalSubnetAddress);
  EXPECT_NO_THROW(IPSubnetUnified(IPAddressUnified(10, 0, 0, 1), 32));
  EXPECT_THROW(IPSubnetUnified(IPAddressUnified(0, 0, 0, 0), 256 + 8), SubnetPrefixLengthTooLarge);
  EXPECT_THROW(IPSubnetUnified(IPAddressUnified(0, 0, 0, 0, 0, 0, 0, 0), 129),
               SubnetPrefixLengthTooLarge);
}

// ---- MAC addresses -----------------------------------------------------------------------

std::string Mac(const std::string& text) {
  try {
    char hex[13];
    const MACAddress m = TextToMACAddress(Bytes(text));
    EXPECT_EQ(UTextToMACAddress(TextRef(text)), m);
    snprintf(hex, sizeof hex, "%012llx", static_cast<unsigned long long>(m.value));
    EXPECT_EQ(m.value >> 48, 0u);
    return hex;
  } catch (const DebuggableException& e) {
    return e.what();
  }
}

TEST(TextToMACAddress, ReadsTheTable) {
  const struct {
    const char* text;
    const char* result;
  } cases[] = {
      {"00-1a-2B-3c-4d-5e", "001a2b3c4d5e"},
      {"00-11-22-33-44-55", "001122334455"},
      {"ff-ff-ff-ff-ff-ff", "ffffffffffff"},
      {"0-1-2-3-4-5", "000102030405"},
      {"0-1-2-3-4-0ff", "0001020304ff"},
      {"0-1-2-3-4-00000ff", "0001020304ff"},
      {"00-11-22-33-44", "NotAMACAddress"},
      {"00:11:22:33:44:55", "NotAMACAddress"},
      {"00-11-22-33-4-1ff", "NotAMACAddress"},
      {"00-11-22-33-44-55-", "NotAMACAddress"},  // 18 bytes
      {"000000000000000000", "NotAMACAddress"},
      {"00--22-33-44-55", "NotANumeral"},
      {"00-11-22-33-44-", "NotANumeral"},
      {"00-11-22-33-44-5g", "NotANumeral"},
      {"00-11-22-33-44-55-66", "NotAMACAddress"},
      {"0-1-2-3-4-5-6", "NotANumeral"},  // the sixth octet is "5-6"
      {"0-1-2-3-4-fffffff", "NotAMACAddress"},
      {"0-1-2-3-4-fffffffff", "NotAMACAddress"},  // 19 bytes
      {"", "NotAMACAddress"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Mac(c.text), c.result) << c.text;
}

// ---- Wake-on-LAN adapter records ---------------------------------------------------------

std::string Adapter(const std::string& text) {
  try {
    const WakeOnLANAdapterInfo w = TextToWakeOnLANAdapterInfo(Bytes(text));
    char mac[13];
    snprintf(mac, sizeof mac, "%012llx", static_cast<unsigned long long>(w.macAddress.value));
    return std::string(mac) + " " + AddressText(w.subnet.address) + "/" +
           std::to_string(w.subnet.prefixLength) + (w.subnetValid ? "" : "(unreadable)") + " " +
           AddressText(w.address) + " " + (w.forwardingEnabled ? "on" : "off");
  } catch (const DebuggableException& e) {
    return e.what();
  }
}

TEST(TextToWakeOnLANAdapterInfo, ReadsTheTable) {
  // Leading zeros of the address make records of 54 and 55 bytes.
  const std::string longV4 = "00-11-22-33-44-55_10.1.0.0/16_" + std::string(14, '0') + "10.1.2.3_1";
  const std::string tooLongV4 =
      "00-11-22-33-44-55_10.1.0.0/16_" + std::string(15, '0') + "10.1.2.3_1";
  const struct {
    std::string text;
    const char* result;
  } cases[] = {
      {"00-11-22-33-44-55_10.1.0.0/16_10.1.2.3_1", "001122334455 10.1.0.0/16 10.1.2.3 on"},
      {"00-11-22-33-44-55^fe80::1:2/64_0", "001122334455 fe80::/64 fe80::1:2 off"},
      {"00-11-22-33-44-55^fe80::1:2%7/64_1", "001122334455 fe80::%7/64 fe80::1:2%7 on"},
      {"00-11-22-33-44-55_bad_10.1.2.3_1", "001122334455 0.0.0.0/0(unreadable) 10.1.2.3 on"},
      {"00-11-22-33-44-55_10.1.2.0/16_10.1.2.3_0",
       "001122334455 0.0.0.0/0(unreadable) 10.1.2.3 off"},
      {"00-11-22-33-44-55__10.1.2.3_0", "001122334455 0.0.0.0/0(unreadable) 10.1.2.3 off"},
      {"00-11-22-33-44-55^bad_1", "001122334455 0.0.0.0/0(unreadable) 0.0.0.0 on"},
      {"00-11-22-33-44-55_bad_10.1.2.3_2", "NotAWakeOnLANAdapterInfo"},
      {"00-11-22-33-44-55_10.1.0.0/16_10.1.2.3_", "NotAWakeOnLANAdapterInfo"},
      {"00-11-22-33-44-55_10.1.0.0/16_10.1.2.3_11", "NotAWakeOnLANAdapterInfo"},
      {"00-11-22-33-44-55_10.1.0.0/16_10.1.2.3", "NotAWakeOnLANAdapterInfo"},
      {"00-11-22-33-44-55_10.1.0.0/16", "NotAWakeOnLANAdapterInfo"},
      {"00-11-22-33-44-55^fe80::1/64", "NotAWakeOnLANAdapterInfo"},
      {"00-11-22-33-44-55_10.1.0.0/16_10.1.2_1", "NotAnIPAddress"},
      {"00-11-22-33-44-55-10.1.0.0/16_10.1.2.3_1", "NotAWakeOnLANAdapterInfo"},
      {"00:11:22:33:44:55_10.1.0.0/16_10.1.2.3_1", "NotAMACAddress"},
      {"00-11-22-33-44-5g_10.1.0.0/16_10.1.2.3_1", "NotANumeral"},
      {"00-11-22-33-44-55", "NotAWakeOnLANAdapterInfo"},
      {"00-11-22-33-44-55_", "NotAWakeOnLANAdapterInfo"},
      {longV4, "001122334455 10.1.0.0/16 10.1.2.3 on"},
      {tooLongV4, "NotAWakeOnLANAdapterInfo"},
      {"00-11-22-33-44-55^ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255%abcd/128_1",
       "001122334455 ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff%abcd/128 "
       "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff%abcd on"},
      {"00-11-22-33-44-55^ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255%abcde/128_1",
       "NotAWakeOnLANAdapterInfo"},  // 75 bytes
  };
  EXPECT_EQ(longV4.size(), 54u);
  EXPECT_EQ(tooLongV4.size(), 55u);
  for (const auto& c : cases) {
    EXPECT_EQ(Adapter(c.text), c.result) << c.text;
    const UStringRef<UTF8> u = TextRef(c.text);
    if (std::string(c.result).find(' ') != std::string::npos) {
      EXPECT_EQ(TextToWakeOnLANAdapterInfo(u).macAddress.value,
                TextToWakeOnLANAdapterInfo(Bytes(c.text)).macAddress.value);
    }
  }
}

}  // namespace

}  // namespace orv::http
