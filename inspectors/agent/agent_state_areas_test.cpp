/*
 * Checks the four getters of the wake-on-LAN area against recorded texts. The text lives in the
 * global recorded, which Recorded copies into a new string on each call, so a test that uses it
 * sets it before calling a getter. A table runs readable and unreadable texts of both forms
 * through every getter; two more tests change the text under a living area and pass a null source.
 */
#include "inspectors/agent/agent_state_areas.h"

#include <gtest/gtest.h>

#include <string>

using namespace orv::http;
using namespace orv::base;

namespace orv::agent_inspectors {

namespace {

// The description the source hands out; each row sets it.
std::string recorded;
// Source is a plain function pointer, which a capturing lambda cannot convert to, so the row's
// text has to travel through the global.
AutoUString<UTF8> Recorded() {
  AutoUString<UTF8> text;
  text +=
      UStringRef<UTF8>(reinterpret_cast<const std::uint8_t*>(recorded.data()),
                       reinterpret_cast<const std::uint8_t*>(recorded.data()) + recorded.size());
  return text;
}

std::string AddressText(const IPAddressUnified& a) {
  const auto text = IPAddressToText(a, false, enumIPAddressToTextFormat::Compressed);
  const ConstData bytes(text);
  return std::string(reinterpret_cast<const char*>(bytes.begin()), bytes.Length());
}

struct WakeOnLanRow {
  const char* id;
  const char* description;
  // "" where the operation answers false.
  const char* address;
  const char* subnet;  // the subnet's address "/" its prefix length
  const char* cidr;
  const char* mac;
};

// The rows differ in how far a failure spreads: a prefix of 99, beyond the 32 bits of an IPv4
// address, costs just the subnet and CIDR answers, while a flag of 2, the MAC digit z or an octet
// of 300 makes all four getters answer false.
const WakeOnLanRow kRows[] = {
    {"ipv4", "00-1A-2b-03-4d-5e_10.1.0.0/16_10.1.2.3_1", "10.1.2.3", "10.1.0.0/16", "10.1.0.0/16",
     "00-1a-2b-03-4d-5e"},
    {"ipv4-forwarding-off", "00-01-02-03-04-FF_192.168.7.0/24_192.168.7.9_0", "192.168.7.9",
     "192.168.7.0/24", "192.168.7.0/24", "00-01-02-03-04-ff"},
    // The IPv6 record carries the adapter's own address: the subnet is its network.
    {"ipv6", "00-11-22-33-44-55^fe80::1:2/64_0", "fe80::1:2", "fe80::/64", "fe80::/64",
     "00-11-22-33-44-55"},
    // An unreadable subnet leaves the address and MAC readable, the subnet not.
    {"bad-subnet", "00-11-22-33-44-55_10.1.0.0/99_10.1.2.3_1", "10.1.2.3", "", "",
     "00-11-22-33-44-55"},
    {"empty", "", "", "", "", ""},
    {"bad-flag", "00-11-22-33-44-55_10.1.0.0/16_10.1.2.3_2", "", "", "", ""},
    {"bad-mac", "00-11-22-33-44-5z_10.1.0.0/16_10.1.2.3_1", "", "", "", ""},
    {"no-form", "00-11-22-33-44-55", "", "", "", ""},
    {"bad-address", "00-11-22-33-44-55_10.1.0.0/16_10.1.2.300_1", "", "", "", ""},
};

class ClientWakeOnLanContextTest : public ::testing::TestWithParam<WakeOnLanRow> {};

TEST_P(ClientWakeOnLanContextTest, ReadsTheRecordedDescriptionAfresh) {
  const WakeOnLanRow& row = GetParam();
  recorded = row.description;
  const ClientWakeOnLanContext area(&Recorded);

  IPAddressUnified address;
  // The first character decides: for "" it is the terminating zero, so the row expects false.
  EXPECT_EQ(area.GetAddress(address), *row.address != 0);
  if (*row.address != 0) {
    EXPECT_EQ(AddressText(address), row.address);
  }

  IPSubnetUnified subnet;
  EXPECT_EQ(area.GetSubnetAddress(subnet), *row.subnet != 0);
  if (*row.subnet != 0) {
    EXPECT_EQ(AddressText(subnet.address) + "/" + std::to_string(subnet.prefixLength), row.subnet);
  }

  // The marker must survive a getter that answers false, and must be replaced, not appended to, by
  // one that answers true.
  std::string cidr = "untouched";
  EXPECT_EQ(area.GetCidrString(cidr), *row.cidr != 0);
  EXPECT_EQ(cidr, *row.cidr != 0 ? row.cidr : "untouched");

  std::string mac = "untouched";
  EXPECT_EQ(area.GetMacAddress(mac), *row.mac != 0);
  EXPECT_EQ(mac, *row.mac != 0 ? row.mac : "untouched");
}

INSTANTIATE_TEST_SUITE_P(Table, ClientWakeOnLanContextTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<WakeOnLanRow>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so ipv4-forwarding-off runs as ipv4_forwarding_off.
                           std::string id = info.param.id;
                           for (char& c : id)
                             if (c == '-')
                               c = '_';
                           return id;
                         });

// One area outlives three texts, so a description kept from construction or from an earlier call
// would fail here.
TEST(ClientWakeOnLanContext, FollowsTheDescriptionAsItChanges) {
  recorded = "";
  const ClientWakeOnLanContext area(&Recorded);
  IPAddressUnified address;
  EXPECT_FALSE(area.GetAddress(address));
  recorded = "00-11-22-33-44-55_10.1.0.0/16_10.1.2.3_1";
  ASSERT_TRUE(area.GetAddress(address));
  EXPECT_EQ(AddressText(address), "10.1.2.3");
  recorded = "00-11-22-33-44-55_10.9.0.0/16_10.9.0.4_1";
  ASSERT_TRUE(area.GetAddress(address));
  EXPECT_EQ(AddressText(address), "10.9.0.4");
}

TEST(ClientWakeOnLanContext, WithoutASourceAnswersFalse) {
  const ClientWakeOnLanContext area(nullptr);
  std::string text;
  IPAddressUnified address;
  IPSubnetUnified subnet;
  EXPECT_FALSE(area.GetMacAddress(text));
  EXPECT_FALSE(area.GetCidrString(text));
  EXPECT_FALSE(area.GetAddress(address));
  EXPECT_FALSE(area.GetSubnetAddress(subnet));
}

}  // namespace

}  // namespace orv::agent_inspectors
