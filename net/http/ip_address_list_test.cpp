/*
 * Drives the address list with a fixture source whose records and failure switch are altered
 * between updates, so what the enumeration finds is known in advance. After an update the tests
 * compare the list, written as texts in order, with the expected texts, and check the result and
 * the flags beside it. A list keeps a pointer to its fixture, which is why the fixture is declared
 * first and rewritten in place.
 */
#include "net/http/ip_address_list.h"

#include <gtest/gtest.h>
#include <net/if.h>

#include <string>
#include <vector>

#include "testing/net/interface_fixtures.h"

namespace orv::http {

using namespace orv::base;

namespace {

// The IPv6 form is asked for by family, so an IPv4 address comes out as its dotted quad and can be
// compared with the text that made its record. A zone would show as well.
std::vector<std::string> Texts(const IPAddressListSpecialized& list) {
  std::vector<std::string> out;
  for (const IPAddressUnified& a : list.Addresses())
    out.push_back(MakeString(
        ConstData(IPAddressToText(a, a.isIPv6, enumIPAddressToTextFormat::Compressed, 0, true))));
  return out;
}

// Records of one interface holding these addresses, in order.
std::vector<InterfaceRecord> Holding(const std::vector<std::string>& addresses) {
  // The link record keeps the enumeration from being empty when no address is given. Without it
  // the cases with an empty list would be failed enumerations and not lists that became empty.
  std::vector<InterfaceRecord> records = {LinkRecord("eth0", 2, {0, 1, 2, 3, 4, 5})};
  for (const std::string& a : addresses)
    records.push_back(
        IPRecord("eth0", kUpBroadcast, a,
                 a.find(':') == std::string::npos ? "255.255.255.0" : "ffff:ffff:ffff:ffff::"));
  return records;
}

TEST(AddressList, UpdateTellsWhetherTheAddressesChanged) {
  struct Case {
    std::vector<std::string> before, after;
    bool changed;
  } cases[] = {
      {{"192.0.2.1", "192.0.2.2", "192.0.2.3"}, {"192.0.2.1", "192.0.2.2"}, true},
      {{"192.0.2.1", "192.0.2.2"}, {"192.0.2.1", "192.0.2.2"}, false},
      {{"192.0.2.1", "192.0.2.9", "192.0.2.3"}, {"192.0.2.1", "192.0.2.2", "192.0.2.3"}, true},
      {{"192.0.2.1"}, {"192.0.2.1", "192.0.2.2"}, true},
      {{"192.0.2.1", "192.0.2.2"}, {"192.0.2.2", "192.0.2.1"}, true},
      {{}, {}, false},
      {{"192.0.2.1"}, {}, true},
      {{"2001:db8::1"}, {"2001:db8::2"}, true},
  };
  for (const Case& c : cases) {
    FixtureInterfaces fixture;
    fixture.records = Holding(c.before);
    // Updates at once, so the later UpdateIPList() compares `after` with `before` and not with an
    // empty list.
    IPAddressListSpecialized list(true, true, false, true, &fixture);
    EXPECT_EQ(Texts(list), c.before);
    fixture.records = Holding(c.after);
    EXPECT_EQ(list.UpdateIPList(), c.changed);
    EXPECT_EQ(Texts(list), c.after);
    EXPECT_EQ(list.Changed(), c.changed);
    EXPECT_FALSE(list.UpdateIPList());  // the same again is no change
  }
}

// One set of records is read under five flag settings. With all three on, eight records give six
// texts: eth1 is down, the two all-zero addresses are dropped, and eth0 adds its broadcast
// address, while eth3 has one in its record but lacks the broadcast flag.
TEST(AddressList, KeepsTheAddressesItsFlagsAskFor) {
  FixtureInterfaces fixture;
  fixture.records = {
      IPRecord("lo", kUpLoopback, "127.0.0.1", "255.0.0.0"),
      IPRecord("eth0", kUpBroadcast, "192.0.2.5", "255.255.255.0", "192.0.2.255"),
      IPRecord("eth1", IFF_BROADCAST, "198.51.100.5", "255.255.255.0", "198.51.100.255"),  // down
      IPRecord("eth2", kUpBroadcast, "0.0.0.0", "255.255.255.0"),
      IPRecord("eth3", IFF_UP, "203.0.113.5", "255.255.255.0", "203.0.113.255"),  // no flag
      IPRecord("lo", kUpLoopback, "::1", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"),
      IPRecord("eth0", kUpBroadcast, "2001:db8::5", "ffff:ffff:ffff:ffff::"),
      IPRecord("eth0", kUpBroadcast, "::", "ffff:ffff:ffff:ffff::"),
  };
  struct Case {
    bool loopback, broadcast, ipv6;
    std::vector<std::string> kept;
  } cases[] = {
      {true,
       true,
       true,
       {"127.0.0.1", "192.0.2.5", "192.0.2.255", "203.0.113.5", "::1", "2001:db8::5"}},
      {false, true, true, {"192.0.2.5", "192.0.2.255", "203.0.113.5", "2001:db8::5"}},
      {true, false, true, {"127.0.0.1", "192.0.2.5", "203.0.113.5", "::1", "2001:db8::5"}},
      {true, true, false, {"127.0.0.1", "192.0.2.5", "192.0.2.255", "203.0.113.5"}},
      {false, false, false, {"192.0.2.5", "203.0.113.5"}},
  };
  for (const Case& c : cases) {
    IPAddressListSpecialized list(false, c.loopback, c.broadcast, c.ipv6, &fixture);
    EXPECT_TRUE(list.Addresses().empty());  // no update asked at construction
    EXPECT_EQ(fixture.reads, 0);
    // A change, because the list was empty and each setting keeps at least two addresses.
    EXPECT_TRUE(list.UpdateIPList());
    EXPECT_EQ(Texts(list), c.kept);
    // Set back for the next case, which shares this fixture and expects no read before its update.
    fixture.reads = 0;
  }
}

TEST(AddressList, AFailedEnumerationKeepsTheLastGoodListAndSaysSo) {
  FixtureInterfaces fixture;
  fixture.records = Holding({"192.0.2.1", "192.0.2.2"});
  IPAddressListSpecialized list(true, true, true, true, &fixture);
  ASSERT_EQ(Texts(list), (std::vector<std::string>{"192.0.2.1", "192.0.2.2"}));
  EXPECT_FALSE(list.LastUpdateFailed());

  fixture.fail = true;
  EXPECT_EQ(list.Update(), IPListUpdate::failed);
  EXPECT_TRUE(list.LastUpdateFailed());
  EXPECT_FALSE(list.Changed());
  EXPECT_FALSE(list.UpdateIPList());
  EXPECT_EQ(Texts(list), (std::vector<std::string>{"192.0.2.1", "192.0.2.2"}));

  // Recovery compares with the list kept: the same addresses are no change...
  fixture.fail = false;
  EXPECT_EQ(list.Update(), IPListUpdate::unchanged);
  EXPECT_FALSE(list.LastUpdateFailed());
  // ...and a change made while enumeration failed is seen once it works again.
  fixture.fail = true;
  EXPECT_EQ(list.Update(), IPListUpdate::failed);
  fixture.fail = false;
  fixture.records = Holding({"192.0.2.1"});
  // Compared with the two addresses from before the failures, since a failed update stores
  // nothing.
  EXPECT_EQ(list.Update(), IPListUpdate::changed);
  EXPECT_EQ(Texts(list), (std::vector<std::string>{"192.0.2.1"}));

  // An enumeration that finds no entry at all is a failure too, not an emptied list.
  fixture.records.clear();
  EXPECT_EQ(list.Update(), IPListUpdate::failed);
  EXPECT_EQ(Texts(list), (std::vector<std::string>{"192.0.2.1"}));
}

// The constructor runs the failing update itself and must still leave a usable object: empty, with
// the failure flagged. The next good enumeration is then compared with that empty list, so one
// address counts as a change.
TEST(AddressList, AFirstFailureLeavesItEmptyUntilAnEnumerationWorks) {
  FixtureInterfaces fixture;
  fixture.fail = true;
  IPAddressListSpecialized list(true, true, true, true, &fixture);
  EXPECT_TRUE(list.LastUpdateFailed());
  EXPECT_TRUE(list.Addresses().empty());
  fixture.fail = false;
  fixture.records = Holding({"192.0.2.1"});
  EXPECT_TRUE(list.UpdateIPList());
  EXPECT_EQ(Texts(list), (std::vector<std::string>{"192.0.2.1"}));
}

}  // namespace

}  // namespace orv::http
