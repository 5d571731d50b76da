#include "net/http/network_interfaces.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <netpacket/packet.h>

#include <string>
#include <vector>

#include "testing/net/interface_fixtures.h"

namespace orv::http {

using namespace orv::base;

namespace {

std::string Text(const IPAddressUnified& a) {
  return MakeString(
      ConstData(IPAddressToText(a, a.isIPv6, enumIPAddressToTextFormat::Compressed, 0, true)));
}

const std::vector<unsigned char> kMac = {0x00, 0x11, 0x22, 0xaa, 0xbb, 0xcc};

// The names and families of the entries in list order: "link e1000g0", "4 e1000g0", ...
std::vector<std::string> Outline(const IFAddrList& list) {
  std::vector<std::string> out;
  for (const ifaddrs_local* e = list.Head(); e != nullptr; e = e->ifa_next) {
    const int family = e->ifa_addr->ss_family;
    out.push_back(std::string(family == kLinkFamily ? "link "
                              : family == AF_INET   ? "4 "
                                                    : "6 ") +
                  e->ifa_name);
  }
  return out;
}

TEST(InterfaceList, LogicalInterfacesShareOneLinkEntryAndMarkAliases) {
  FixtureInterfaces fixture;
  fixture.records = {
      LinkRecord("e1000g0", 2, kMac, IFF_UP | IFF_BROADCAST),
      IPRecord("e1000g0", IFF_UP | IFF_BROADCAST, "192.0.2.5", "255.255.255.0", "192.0.2.255"),
      IPRecord("e1000g0:1", IFF_UP | IFF_BROADCAST | IFF_MULTICAST, "192.0.2.6", "255.255.255.0",
               "192.0.2.255"),
  };
  IFAddrList list(fixture);
  EXPECT_EQ(Outline(list), (std::vector<std::string>{"link e1000g0", "4 e1000g0", "4 e1000g0"}));
  EXPECT_EQ(list.Count(), 3u);
  EXPECT_EQ(list.LinkCount(), 1u);
  EXPECT_EQ(list.IPv4Count(), 2u);
  EXPECT_EQ(list.IPCount(), 2u);

  const LinkAddr link = list.GetFirstLinkAddr();
  ASSERT_TRUE(link);
  EXPECT_EQ(link.Flags(), std::uint64_t{IFF_UP | IFF_BROADCAST | IFF_MULTICAST});
  EXPECT_EQ(link.LinkData()->position, 2);
  EXPECT_FALSE(link.NextLinkAddr());

  const IPAddr first = list.GetFirstIPAddr();
  const IPAddr second = first.NextIPAddr();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first.LinkData()->aliasOfPrevious, 0);
  EXPECT_EQ(second.LinkData()->aliasOfPrevious, 1);
  EXPECT_EQ(Text(second.Address()), "192.0.2.6");
  for (const IPAddr& a : {first, second}) {
    EXPECT_EQ(a.LinkData()->macLength, 6);
    EXPECT_EQ(a.LinkData()->addressFamily, AF_INET);
    EXPECT_EQ(a.LinkData()->mtu, 1500);
    EXPECT_EQ(a.LinkData()->position, 0);
  }
  EXPECT_FALSE(second.NextIPAddr());
}

TEST(InterfaceList, EntriesGoLinksThenIPv4ThenIPv6WhateverTheRecordOrder) {
  FixtureInterfaces fixture;
  fixture.records = {
      IPRecord("lo", kUpLoopback, "::1", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"),
      IPRecord("eth1", kUpBroadcast, "2001:db8::7", "ffff:ffff:ffff:ffff::"),
      IPRecord("lo", kUpLoopback, "127.0.0.1", "255.0.0.0"),
      LinkRecord("eth1", 3, kMac),
      IPRecord("eth1", kUpBroadcast, "198.51.100.4", "255.255.255.0"),
      IPRecord("lo", kUpLoopback, "127.0.0.2", "255.0.0.0"),
      LinkRecord("lo", 1, {0, 0, 0, 0, 0, 0}, kUpLoopback),
  };
  IFAddrList list(fixture);
  EXPECT_EQ(Outline(list), (std::vector<std::string>{"link lo", "link eth1", "4 lo", "4 eth1",
                                                     "4 lo", "6 lo", "6 eth1"}));
  // Base names are compared across the two families: the first IPv6 entry follows "lo".
  std::vector<int> aliases;
  for (IPAddr a = list.GetFirstIPAddr(); a; a = a.NextIPAddr())
    aliases.push_back(a.LinkData()->aliasOfPrevious);
  EXPECT_EQ(aliases, (std::vector<int>{0, 0, 0, 1, 0}));
  EXPECT_EQ(list.IPv4Count(), 3u);
  EXPECT_EQ(list.IPv6Count(), 2u);

  // With one family the IPv6 records are left out.
  std::uint32_t count = 0;
  ifaddrs_local* head = get_ifi_info4(count, 1, 0, fixture);
  EXPECT_EQ(count, 5u);
  std::uint32_t seen = 0;
  for (const ifaddrs_local* e = head; e != nullptr; e = e->ifa_next, ++seen)
    EXPECT_NE(e->ifa_addr->ss_family, AF_INET6);
  EXPECT_EQ(seen, count);
  FreeIFAddrs(head);
}

TEST(InterfaceList, NamesAreCutToFifteenCharactersAndAtTheirFirstColon) {
  const std::string twenty = "abcdefghijklmnopqrst";
  FixtureInterfaces fixture;
  fixture.records = {
      LinkRecord(twenty, 4, kMac),
      IPRecord(twenty, kUpBroadcast, "192.0.2.5", "255.255.255.0"),
      // Cut to 15 characters first, so this alias label never reaches its colon.
      IPRecord("abcdefghijklmnopq:1", kUpBroadcast, "192.0.2.6", "255.255.255.0"),
      IPRecord("v0:backup:2", kUpBroadcast, "192.0.2.7", "255.255.255.0"),
  };
  IFAddrList list(fixture);
  EXPECT_EQ(Outline(list),
            (std::vector<std::string>{"link abcdefghijklmno", "link v0", "4 abcdefghijklmno",
                                      "4 abcdefghijklmno", "4 v0"}));
  EXPECT_EQ(list.GetNamedLinkAddr("abcdefghijklmno").LinkData()->macLength, 6);
  EXPECT_FALSE(list.GetNamedLinkAddr(twenty.c_str()));
  // Known only from an IP record: no hardware address, and its position is its rank.
  const LinkAddr v0 = list.GetNamedLinkAddr("v0");
  ASSERT_TRUE(v0);
  EXPECT_EQ(v0.LinkData()->macLength, 0);
  EXPECT_EQ(v0.LinkData()->position, 1);
  EXPECT_EQ(v0.MACAddressFormattedString(':'), "");
}

TEST(InterfaceList, HardwareAddressText) {
  struct Case {
    std::vector<unsigned char> hardware;
    char separator;
    std::int32_t length;
    std::string text;
  } cases[] = {
      {kMac, ':', 6, "00:11:22:aa:bb:cc"},
      {kMac, '-', 6, "00-11-22-aa-bb-cc"},
      {{0, 0, 0, 0, 0, 0}, ':', 6, ""},  // loopback's
      {{}, ':', 0, ""},
      {{0xc0, 0xa8, 0x01, 0x02}, ':', 4, "c0:a8:01:02"},
      // Longer addresses are cut to 8 bytes.
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20},
       '.',
       8,
       "01.02.03.04.05.06.07.08"},
  };
  for (const Case& c : cases) {
    FixtureInterfaces fixture;
    fixture.records = {LinkRecord("x0", 5, c.hardware),
                       IPRecord("x0", kUpBroadcast, "192.0.2.9", "255.255.255.0")};
    IFAddrList list(fixture);
    const LinkAddr link = list.GetFirstLinkAddr();
    SCOPED_TRACE(c.text);
    EXPECT_EQ(link.LinkData()->macLength, c.length);
    EXPECT_EQ(link.MACAddressFormattedString(c.separator), c.text);
    const auto* record = reinterpret_cast<const sockaddr_ll*>(link.Entry()->ifa_addr.get());
    EXPECT_EQ(record->sll_halen, c.length);
    EXPECT_EQ(record->sll_ifindex, 5);
    const unsigned char* bytes = nullptr;
    EXPECT_EQ(findMacAddress(list.GetFirstIPAddr().Entry(), bytes), c.length);
    ASSERT_NE(bytes, nullptr);
    EXPECT_TRUE(std::equal(bytes, bytes + c.length, c.hardware.begin()));
  }
  const unsigned char* bytes = nullptr;
  EXPECT_EQ(findMacAddress(nullptr, bytes), 0);
}

TEST(InterfaceList, AddressesMasksBroadcastsAndPeers) {
  FixtureInterfaces fixture;
  fixture.records = {
      IPRecord("lo", kUpLoopback, "127.0.0.1", "255.0.0.0"),
      IPRecord("eth0", kUpBroadcast, "192.0.2.77", "255.255.255.0", "192.0.2.255"),
      // A broadcast record without the flag does not count.
      IPRecord("eth1", IFF_UP, "198.51.100.5", "255.255.255.0", "198.51.100.255"),
      // The peer of a point-to-point link sits in the broadcast field, but is no broadcast.
      IPRecord("tun0", IFF_UP | IFF_POINTOPOINT, "10.9.8.7", "255.255.255.255", "10.9.8.1"),
      IPRecord("eth2", kUpBroadcast, "203.0.113.8"),
      IPRecord("eth0", kUpBroadcast, "fe80::211:22ff:feaa:bbcc", "ffff:ffff:ffff:ffff::", "", 1500,
               7),
  };
  IFAddrList list(fixture);
  struct Expected {
    std::string address, mask, broadcast, subnet, raw;
  } expected[] = {
      {"127.0.0.1", "255.0.0.0", "", "127.0.0.0", ""},
      {"192.0.2.77", "255.255.255.0", "192.0.2.255", "192.0.2.0", "192.0.2.255"},
      {"198.51.100.5", "255.255.255.0", "", "198.51.100.0", ""},
      {"10.9.8.7", "255.255.255.255", "", "10.9.8.7", "10.9.8.1"},
      {"203.0.113.8", "", "", "", ""},
      {"fe80::211:22ff:feaa:bbcc%7", "ffff:ffff:ffff:ffff::", "", "fe80::%7", ""},
  };
  IPAddr a = list.GetFirstIPAddr();
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.address);
    ASSERT_TRUE(a);
    EXPECT_EQ(Text(a.Address()), e.address);
    IPAddressUnified v;
    EXPECT_EQ(a.TryGetNetMask(v), !e.mask.empty());
    if (e.mask.empty())
      EXPECT_THROW(a.NetMask(), NoIFNetMask);
    else
      EXPECT_EQ(Text(a.NetMask()), e.mask);
    EXPECT_EQ(a.TryGetBroadcast(v), !e.broadcast.empty());
    if (e.broadcast.empty())
      EXPECT_THROW(a.Broadcast(), NoIFBroadcast);
    else
      EXPECT_EQ(Text(a.Broadcast()), e.broadcast);
    EXPECT_EQ(a.TryGetSubnetAddress(v), !e.subnet.empty());
    if (e.subnet.empty())
      EXPECT_THROW(a.SubnetAddress(), NoIFNetMask);
    else
      EXPECT_EQ(Text(a.SubnetAddress()), e.subnet);
    const auto& raw = a.Entry()->ifa_broadcast;
    EXPECT_EQ(raw ? Text(InterfaceAddressOf(*raw)) : "", e.raw);
    a = a.NextIPAddr();
  }
  EXPECT_FALSE(a);
}

TEST(InterfaceList, FiltersVisitOnlyTheirFamily) {
  FixtureInterfaces fixture;
  fixture.records = {
      LinkRecord("eth0", 2, kMac),
      IPRecord("eth0", kUpBroadcast, "2001:db8::1", "ffff:ffff:ffff:ffff::"),
      IPRecord("eth0", kUpBroadcast, "192.0.2.1", "255.255.255.0"),
      IPRecord("eth0", kUpBroadcast, "2001:db8::2", "ffff:ffff:ffff:ffff::"),
      IPRecord("eth0", kUpBroadcast, "192.0.2.2", "255.255.255.0"),
  };
  IFAddrList list(fixture);
  auto walk = [&list](enumWhichIteratedInterfaces filter) {
    std::vector<std::string> out;
    for (IPAddr a = list.GetFirstIPAddrWithParam(filter); a; a = a.NextIPAddrWithParam(filter)) {
      EXPECT_EQ(a.Filter(), filter);
      out.push_back(Text(a.Address()));
    }
    return out;
  };
  EXPECT_EQ(walk(IPv4Interfaces), (std::vector<std::string>{"192.0.2.1", "192.0.2.2"}));
  EXPECT_EQ(walk(IPv6Interfaces), (std::vector<std::string>{"2001:db8::1", "2001:db8::2"}));
  EXPECT_EQ(walk(AllIPInterfaces),
            (std::vector<std::string>{"192.0.2.1", "192.0.2.2", "2001:db8::1", "2001:db8::2"}));
  const IFAddr first = list.GetFirstIFAddrWithParam(IPv6Interfaces);
  EXPECT_EQ(first.Family(), AF_INET6);
  EXPECT_EQ(first.NextIFAddrWithParam(IPv6Interfaces).NextIFAddrWithParam(IPv6Interfaces).Entry(),
            nullptr);

  // A handle of the wrong kind refuses its entry; a null handle is no error.
  const ifaddrs_local* link = list.Head();
  const ifaddrs_local* ipv4 = list.GetFirstIPAddrWithParam(IPv4Interfaces).Entry();
  EXPECT_THROW(IPAddr{link}, NotIPInterface);
  EXPECT_THROW(IPAddr(ipv4, IPv6Interfaces), NotIPInterface);
  EXPECT_THROW(LinkAddr{ipv4}, NotIP_FAMILY_LINK);
  EXPECT_NO_THROW(IPAddr(nullptr, IPv6Interfaces));
  EXPECT_FALSE(PassesFilter(link, AllIPInterfaces));
}

TEST(InterfaceList, SameIPAddressesComparesInOrderWithZones) {
  const auto records = [](std::vector<std::pair<std::string, std::uint32_t>> addresses) {
    FixtureInterfaces f;
    f.records.push_back(LinkRecord("eth0", 2, kMac));
    for (const auto& [text, scope] : addresses)
      f.records.push_back(IPRecord("eth0", kUpBroadcast, text, "", "", 1500, scope));
    return f;
  };
  const FixtureInterfaces base = records({{"192.0.2.1", 0}, {"fe80::1", 2}});
  struct Case {
    FixtureInterfaces other;
    bool same;
  } cases[] = {
      {records({{"192.0.2.1", 0}, {"fe80::1", 2}}), true},
      {records({{"fe80::1", 2}, {"192.0.2.1", 0}}), true},  // the list orders by family
      {records({{"192.0.2.1", 0}, {"fe80::1", 3}}), false},
      {records({{"192.0.2.1", 0}}), false},
      {records({{"192.0.2.1", 0}, {"fe80::1", 2}, {"192.0.2.2", 0}}), false},
      {records({{"192.0.2.2", 0}, {"fe80::1", 2}}), false},
  };
  const IFAddrList a(base);
  for (const Case& c : cases) {
    const IFAddrList b(c.other);
    EXPECT_EQ(a.SameIPAddresses(b), c.same);
    EXPECT_EQ(b.SameIPAddresses(a), c.same);
  }
}

TEST(InterfaceList, EnumerationFailuresRaise) {
  FixtureInterfaces failing;
  failing.fail = true;
  EXPECT_THROW(IFAddrList{failing}, InterfaceInfoError);
  FixtureInterfaces empty;
  EXPECT_THROW(IFAddrList{empty}, InterfaceInfoError);
  // Records of other families make no entries.
  FixtureInterfaces other;
  InterfaceRecord r;
  r.name = "can0";
  r.family = AF_UNIX;
  other.records = {r};
  EXPECT_THROW(IFAddrList{other}, InterfaceInfoError);

  FixtureInterfaces one;
  one.records = {LinkRecord("eth0", 2, kMac)};
  IFAddrList list(one);
  EXPECT_EQ(list.Count(), 1u);
  list.FreeList();
  EXPECT_EQ(list.Head(), nullptr);
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_FALSE(list.GetFirstLinkAddr());
}

TEST(InterfaceList, TheCurrentSourceCanBeReplaced) {
  FixtureInterfaces fixture;
  fixture.records = {LinkRecord("fixture0", 9, kMac)};
  const InterfaceRecordSource* before = SetInterfaceRecordSource(&fixture);
  EXPECT_EQ(before, nullptr);
  {
    IFAddrList list;
    EXPECT_TRUE(list.GetNamedLinkAddr("fixture0"));
  }
  EXPECT_EQ(SetInterfaceRecordSource(nullptr), &fixture);
  EXPECT_EQ(&CurrentInterfaceRecordSource(), &SystemInterfaceRecords());
}

}  // namespace

}  // namespace orv::http
