// The network, its interfaces and adapters end to end, through the plain-function interface
// (testing/relevance/expression_table.h), over interface records the test sets: the order
// of entries and adapters, lookups by name, an adapter's first IPv4 address and its subnet
// texts, MAC texts and flags, and a new snapshot for every evaluation.
#include <gtest/gtest.h>

#include "net/http/internal/ifaces_records.h"
#include "testing/net/interface_fixtures.h"
#include "testing/relevance/expression_table.h"

using namespace orv::http;

namespace orv::network {

using namespace orv::evaluation;

namespace {

using namespace expression_table;  // Evaluate, Row, kNone

// Listed by the system in this order: lo, e1000g1, e1000g0, then v6 (IPv6 only), p0 (one
// point-to-point IPv4 address). e1000g0 has two IPv4 addresses, the second under its alias name;
// its first IPv4 address is down. e1000g1's hardware address is all zero.
FixtureInterfaces& Machine() {
  static FixtureInterfaces fixture = [] {
    FixtureInterfaces f;
    const std::uint64_t downBroadcast = IFF_BROADCAST | IFF_MULTICAST;
    f.records = {
        LinkRecord("lo", 1, {}, kUpLoopback),
        LinkRecord("e1000g1", 3, {0, 0, 0, 0, 0, 0}),
        LinkRecord("e1000g0", 2, {0x00, 0x03, 0xba, 0x0f, 0x1c, 0x2d}),
        LinkRecord("v6", 4, {0x02, 0, 0, 0, 0, 0x01}, IFF_UP | IFF_BROADCAST),
        LinkRecord("p0", 5, {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}, IFF_UP),
        IPRecord("lo", kUpLoopback, "127.0.0.1", "255.0.0.0"),
        IPRecord("e1000g1", kUpBroadcast, "192.0.2.7", "255.255.255.128", "192.0.2.127"),
        IPRecord("e1000g0", downBroadcast, "192.168.10.5", "255.255.255.0", "192.168.10.255"),
        IPRecord("e1000g0:1", kUpBroadcast, "10.0.0.5", "255.0.0.0", "10.255.255.255"),
        IPRecord("p0", IFF_UP | IFF_POINTOPOINT, "10.9.8.7", "255.255.255.255", "10.9.8.1"),
        IPRecord("lo", kUpLoopback, "::1", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"),
        IPRecord("e1000g0", kUpBroadcast, "2001:db8::5", "ffff:ffff:ffff:ffff::"),
        IPRecord("v6", IFF_UP, "2001:db8:1::9", "ffff:ffff:ffff:ffff::"),
    };
    return f;
  }();
  return fixture;
}

class InstallMachine : public ::testing::Environment {
 public:
  void SetUp() override { SetInterfaceRecordSource(&Machine()); }
  void TearDown() override { SetInterfaceRecordSource(nullptr); }
};
const ::testing::Environment* const kInstalled =
    ::testing::AddGlobalTestEnvironment(new InstallMachine);

const Row kNetworkRows[] = {
    // Entries in snapshot order: link entries, IPv4, IPv6.
    {"if-1", "families of interfaces of network",
     "plural integer: 25 | 25 | 25 | 25 | 25 | 2 | 2 | 2 | 2 | 2 | 26 | 26 | 26"},
    {"if-2", "number of interfaces of network", "integer: 13"},
    {"if-3", "family of interface 1 of network", "integer: 25"},
    {"if-4", "family of interface 13 of network", "integer: 26"},
    {"if-5", "exists interface 0 of network", "boolean: False"},
    {"if-6", "exists interface 14 of network", "boolean: False"},
    {"if-7", "exists interface (0 - 1) of network", "boolean: False"},
    {"if-8", "family of interface 9 of network", "integer: 2"},
    // Adapters in byte-wise name order, one per physical interface, aliases folded in.
    {"ad-1", "names of adapters of network", "plural string: e1000g0 | e1000g1 | lo | p0 | v6"},
    {"ad-2", "names of any adapters of network", "plural string: e1000g0 | e1000g1 | lo | p0 | v6"},
    {"ad-3", "number of adapters of network", "integer: 5"},
    {"ad-4", "names of find adapters \"E1000\" of network", "plural string: e1000g0 | e1000g1"},
    {"ad-5", "names of find adapters \"e1000g0x\" of network", "plural string:"},
    {"ad-6", "number of find adapters \"\" of network", "integer: 5"},
    {"ad-7", "names of find adapters \"LO\" of network", "plural string: lo"},
    {"ad-8", "names of find adapters \"e1000g0\" of network", "plural string: e1000g0"},
    // The first IPv4 address only, even when it is down.
    {"ad-9", "address of find adapter \"e1000g0\" of network", "ipv4 address: 192.168.10.5"},
    {"ad-10", "subnet mask of find adapter \"e1000g0\" of network", "ipv4 address: 255.255.255.0"},
    {"ad-11", "subnet address of find adapter \"e1000g0\" of network",
     "ipv4 address: 192.168.10.0"},
    {"ad-12", "cidr address of find adapter \"e1000g0\" of network", "string: 192.168.10.5/24"},
    {"ad-13", "cidr string of find adapter \"e1000g0\" of network", "string: 192.168.10.0/24"},
    {"ad-14", "cidr strings of adapters of network",
     "plural string: 192.168.10.0/24 | 192.0.2.0/25 | 127.0.0.0/8 | 10.9.8.7/32"},
    // IPv6 only and link only: listed, without an IPv4 address.
    {"ad-15", "address of find adapter \"v6\" of network", kNone},
    {"ad-16", "cidr address of find adapter \"v6\" of network", kNone},
    {"ad-17", "subnet mask of find adapter \"v6\" of network", kNone},
    // MAC texts: "-" between lower-case pairs; none for loopback and all-zero addresses.
    {"mac-1", "mac address of find adapter \"e1000g0\" of network", "string: 00-03-ba-0f-1c-2d"},
    {"mac-2", "mac address of find adapter \"lo\" of network", kNone},
    {"mac-3", "mac address of find adapter \"e1000g1\" of network", kNone},
    {"mac-4", "mac addresses of adapters of network",
     "plural string: 00-03-ba-0f-1c-2d | aa-bb-cc-dd-ee-ff | 02-00-00-00-00-01"},
    // Flags: the union over the adapter's entries.
    {"fl-1", "names of adapters whose (loopback of it) of network", "plural string: lo"},
    {"fl-2", "up of find adapter \"e1000g0\" of network", "boolean: True"},
    {"fl-3", "names of adapters whose (multicast support of it) of network",
     "plural string: e1000g0 | e1000g1"},
    {"fl-4", "names of adapters whose (not up of it) of network", "plural string:"},
    {"fl-5", "(name of it = friendly name of it) of adapters of network",
     "plural boolean: True | True | True | True | True"},
};
ORV_EXPRESSION_TABLE(Network, kNetworkRows);

const Row kIpInterfaceRows[] = {
    // IPv4 entries of the network: an alias follows an entry of its own interface.
    {"ip-1", "addresses of ip interfaces of network",
     "plural ipv4 address: 127.0.0.1 | 192.0.2.7 | 192.168.10.5 | 10.0.0.5 | 10.9.8.7"},
    {"ip-2", "names of ip interfaces of network",
     "plural string: lo | e1000g1 | e1000g0 | e1000g0 | p0"},
    {"ip-3", "aliases of ip interfaces of network",
     "plural boolean: False | False | False | True | False"},
    {"ip-4", "broadcast supports of ip interfaces of network",
     "plural boolean: False | True | True | False | False"},
    {"ip-5", "broadcast addresses of ip interfaces of network",
     "plural ipv4 address: 192.0.2.127 | 192.168.10.255"},
    {"ip-6", "ups of ip interfaces of network",
     "plural boolean: True | True | False | True | True"},
    {"ip-7", "point to points of ip interfaces of network",
     "plural boolean: False | False | False | False | True"},
    {"ip-8", "families of ip interfaces of network", "plural integer: 2 | 2 | 2 | 2 | 2"},
    {"ip-9", "loopbacks of ip interfaces of network",
     "plural boolean: True | False | False | False | False"},
    {"ip-10", "cidr addresses of ip interfaces of network",
     "plural string: 127.0.0.1/8 | 192.0.2.7/25 | 192.168.10.5/24 | 10.0.0.5/8 | 10.9.8.7/32"},
    {"ip-11", "subnet addresses of ip interfaces whose (name of it = \"e1000g0\") of network",
     "plural ipv4 address: 192.168.10.0 | 10.0.0.0"},
    // Numbered: IPv4 entries only, counted from 1.
    {"ip-12", "address of ip interface 1 of network = address of ip interface 1 of network",
     "boolean: True"},
    {"ip-13", "address of ip interface 4 of network", "ipv4 address: 10.0.0.5"},
    {"ip-14", "alias of ip interface 4 of network", "boolean: True"},
    {"ip-15", "exists ip interface 6 of network", "boolean: False"},
    {"ip-16", "exists ip interface 9 of network", "boolean: False"},
    {"ip-17", "exists ip interface 0 of network", "boolean: False"},
    {"ip-18", "exists ip interface (0 - 1) of network", "boolean: False"},
    // MAC texts of the physical interface; none for loopback and all-zero addresses.
    {"ip-19", "mac addresses of ipv4or6 interfaces of network",
     "plural string: 00-03-ba-0f-1c-2d | 00-03-ba-0f-1c-2d | aa-bb-cc-dd-ee-ff | "
     "00-03-ba-0f-1c-2d | 02-00-00-00-00-01"},
    {"ip-20", "mac address of ip interface 1 of network", kNone},
    // IPv4 before IPv6; IPv6 never has a broadcast address.
    {"ip-21", "cidr addresses of ipv4or6 interfaces of network",
     "plural string: 127.0.0.1/8 | 192.0.2.7/25 | 192.168.10.5/24 | 10.0.0.5/8 | 10.9.8.7/32 | "
     "::1/128 | 2001:db8::5/64 | 2001:db8:1::9/64"},
    {"ip-22", "cidr strings of ipv6 interfaces of network",
     "plural string: ::1/128 | 2001:db8::/64 | 2001:db8:1::/64"},
    {"ip-23", "broadcast supports of ipv6 interfaces of network",
     "plural boolean: False | False | False"},
    {"ip-24", "names of adapters of ipv6 interfaces of network",
     "plural string: lo | e1000g0 | v6"},
    {"ip-25",
     "(name of adapter of it = \"e1000g0\") of ipv4 interfaces whose (address of it = "
     "ipv4or6 address \"10.0.0.5\") of network",
     "plural boolean: True"},
    // Through an adapter nothing is an alias, so both addresses broadcast.
    {"ip-26", "broadcast addresses of ipv4 interfaces of find adapter \"e1000g0\" of network",
     "plural ipv4or6 address: 192.168.10.255 | 10.255.255.255"},
    {"ip-27", "cidr strings of ipv4or6 interfaces of find adapter \"e1000g0\" of network",
     "plural string: 192.168.10.0/24 | 10.0.0.0/8 | 2001:db8::/64"},
    {"ip-28", "number of ipv6 interfaces of find adapter \"p0\" of network", "integer: 0"},
    {"ip-29", "ups of ipv4 interfaces of find adapter \"e1000g0\" of network",
     "plural boolean: False | True"},
    {"ip-30", "number of ipv4or6 interfaces of adapters of network", "integer: 8"},
    // Adapters outlive the expression that took the network.
    {"life-1", "name of item 0 of (find adapter \"lo\" of network, 1)", "string: lo"},
    {"life-2", "names of adapters of (ipv6 interfaces of network; ipv4 interfaces of network)",
     "plural string: lo | e1000g0 | v6 | lo | e1000g1 | e1000g0 | e1000g0 | p0"},
    {"life-3", "name of (if true then find adapter \"v6\" of network else nothing)", "string: v6"},
};
ORV_EXPRESSION_TABLE(IpInterfaces, kIpInterfaceRows);

TEST(NetworkSnapshot, EachEvaluationTakesANewOne) {
  const int before = Machine().reads;
  EXPECT_EQ(Evaluate("number of adapters of network", {}), "integer: 5");
  Machine().records.push_back(IPRecord("v6", IFF_UP, "198.51.100.1", "255.255.255.0"));
  EXPECT_EQ(Evaluate("address of find adapter \"v6\" of network", {}),
            "ipv4 address: 198.51.100.1");
  Machine().records.pop_back();
  EXPECT_EQ(Evaluate("exists address of find adapter \"v6\" of network", {}), "boolean: False");
  EXPECT_EQ(Machine().reads - before, 3);
}

TEST(NetworkSnapshot, AFailedEnumerationIsAnErrorNotANonexistentValue) {
  Machine().fail = true;
  const std::string answer = Evaluate("exists network", {});
  Machine().fail = false;
  EXPECT_EQ(answer.rfind("error: ", 0), 0u) << answer;
}

}  // namespace

}  // namespace orv::network
