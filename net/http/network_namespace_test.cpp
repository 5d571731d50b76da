// The interface list of this machine, read in a network namespace the test makes for itself
// and fills with interfaces of its own (veth pairs, a tun device, aliases, a down
// interface), against what ip(8) lists there.
#include "testing/net/network_namespace.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net/http/ip_address_list.h"
#include "net/http/network_interfaces.h"
#include "testing/foundation/test_support.h"
#include "testing/net/ip_listing.h"

namespace orv::http {

using namespace orv::base;

namespace {

// Interfaces: lo; v0 (hardware address and MTU set, three IPv4 addresses, one an alias with
// a label, one without a broadcast address, a global and a link-local IPv6 address) with its
// peer named with the longest name the system allows (addresses with peers of both families,
// on a link that is not point-to-point); a point-to-point tun device; a veth pair left down,
// one end with an address.
const char kSetUp[] = R"(set -e
ip link set lo up
ip link add v0 type veth peer name abcdefghijklmno
ip link add d0 type veth peer name d1
ip tuntap add t0 mode tun
for i in v0 abcdefghijklmno d0 d1 t0; do ip link set $i addrgenmode none; done
ip link set v0 address 00:11:22:aa:bb:cc
ip link set v0 mtu 1400
ip link set v0 up
ip link set abcdefghijklmno up
ip link set t0 up
ip addr add 192.0.2.5/24 brd + dev v0
ip addr add 192.0.2.6/24 brd + dev v0 label v0:1
ip addr add 198.51.100.9/25 dev v0
ip addr add 2001:db8::5/64 dev v0 nodad
ip addr add fe80::5/64 dev v0 nodad
ip addr add 203.0.113.7/24 brd + dev abcdefghijklmno
ip addr add 10.9.8.7 peer 10.9.8.1 dev t0
ip addr add 10.1.1.1/24 dev d0
ip addr add 172.16.5.1 peer 172.16.5.2 dev abcdefghijklmno
ip addr add 2001:db8:1::1 peer 2001:db8:1::2 dev abcdefghijklmno nodad
)";

struct Seen {
  int unshareError = 0;
  std::string failure;
  std::string ipLinks, ipAddresses;
  std::vector<std::string> links, addresses;  // ours, rendered
  std::uint32_t linkCount = 0;
  std::vector<std::string> kept;  // IPAddressListSpecialized, all included
  int differingConcurrently = 0;  // enumerations on other threads that saw otherwise
};

std::string Text(const IPAddressUnified& a) {
  return MakeString(
      ConstData(IPAddressToText(a, a.isIPv6, enumIPAddressToTextFormat::Compressed, 0, true)));
}

const std::pair<const char*, std::uint64_t> kFlags[] = {
    {"UP", IFF_UP},
    {"LOOPBACK", IFF_LOOPBACK},
    {"BROADCAST", IFF_BROADCAST},
    {"POINTOPOINT", IFF_POINTOPOINT},
    {"MULTICAST", IFF_MULTICAST},
    {"NOARP", IFF_NOARP},
};

std::string FlagText(std::uint64_t flags) {
  std::string out;
  for (const auto& [name, bit] : kFlags)
    if ((flags & bit) != 0)
      out += std::string(out.empty() ? "" : ",") + name;
  return out;
}

std::string MacText(const ifaddrs_local* entry) {
  const unsigned char* bytes = nullptr;
  const std::int32_t n = findMacAddress(entry, bytes);
  std::string out;
  bool zero = true;
  for (std::int32_t i = 0; i < n; ++i) {
    char two[4];
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    out += std::string(i > 0 ? ":" : "") + two;
    zero = zero && bytes[i] == 0;
  }
  return zero ? "" : out;
}

// "name index flags mac" per link entry; "family name alias address/prefix brd B peer P
// mtu M mac" per IP entry.
void Render(const IFAddrList& list, Seen& seen) {
  seen.linkCount = list.LinkCount();
  for (LinkAddr l = list.GetFirstLinkAddr(); l; l = l.NextLinkAddr())
    seen.links.push_back(std::string(l.Name()) + " " + std::to_string(l.LinkData()->position) +
                         " <" + FlagText(l.Flags()) + "> " + l.MACAddressFormattedString(':'));
  for (IPAddr a = list.GetFirstIPAddr(); a; a = a.NextIPAddr()) {
    const InterfaceLinkData& data = *a.LinkData();
    std::string line = std::string(a.Family() == AF_INET ? "inet " : "inet6 ") + a.Name() + " " +
                       std::to_string(data.aliasOfPrevious) + " " + Text(a.Address()) + "/" +
                       std::to_string(a.NetMask().prefixLengthOfMask());
    IPAddressUnified broadcast;
    if (a.TryGetBroadcast(broadcast))
      line += " brd " + Text(broadcast);
    if ((a.Flags() & IFF_POINTOPOINT) != 0 && a.Entry()->ifa_broadcast)
      line += " peer " + Text(InterfaceAddressOf(*a.Entry()->ifa_broadcast));
    line += " mtu " + std::to_string(data.mtu) + " " + MacText(a.Entry());
    seen.addresses.push_back(line);
  }
}

Seen InOwnNamespace() {
  Seen seen;
  const NamespaceRun run = InOwnNetworkNamespace(kSetUp, [&seen] {
    const IFAddrList list;
    Render(list, seen);
    // Enumerations on several threads at once (which inherit the namespace) see the same.
    std::vector<std::thread> others;
    std::vector<int> differing(4, 0);
    for (int& count : differing)
      others.emplace_back([&seen, &count] {
        for (int i = 0; i < 25; ++i) {
          Seen again;
          Render(IFAddrList(), again);
          count += again.links != seen.links || again.addresses != seen.addresses;
        }
      });
    for (std::thread& t : others)
      t.join();
    for (int count : differing)
      seen.differingConcurrently += count;
    IPAddressListSpecialized kept(true, true, true, true);
    for (const IPAddressUnified& a : kept.Addresses())
      seen.kept.push_back(Text(a));
  });
  seen.unshareError = run.unshareError;
  seen.failure = run.failure;
  seen.ipLinks = run.ipLinks;
  seen.ipAddresses = run.ipAddresses;
  return seen;
}

struct IpLink {
  std::string name, flags, mac, mtu;
};

// "3: v0@abcdefghijklmno: <BROADCAST,...> mtu 1400 ... link/ether 00:11:... brd ..."
std::map<int, IpLink> ParseLinks(const std::string& text, std::vector<std::string>& rendered) {
  std::map<int, IpLink> links;
  for (const std::string& line : IpListingLines(text)) {
    std::istringstream in(line);
    int index = 0;
    char colon = 0;
    std::string name, flags;
    in >> index >> colon >> name >> flags;
    name = name.substr(0, name.find_first_of("@:"));
    std::set<std::string> ipFlags;
    std::istringstream flagList(flags.substr(1, flags.size() - 2));
    for (std::string f; std::getline(flagList, f, ',');)
      ipFlags.insert(f);
    std::uint64_t bits = 0;
    for (const auto& [flagName, bit] : kFlags)
      if (ipFlags.count(flagName) != 0)
        bits |= bit;
    IpLink link{name, FlagText(bits), "", ""};
    const std::vector<std::string> words = IpListingWords(line, false);
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
      if (words[i] == "mtu")
        link.mtu = words[i + 1];
      if (words[i].rfind("link/", 0) == 0 && words[i] != "link/none" &&
          words[i + 1] != "00:00:00:00:00:00")
        link.mac = words[i + 1];
    }
    rendered.push_back(name + " " + std::to_string(index) + " <" + link.flags + "> " + link.mac);
    links[index] = link;
  }
  return links;
}

std::string BaseOf(const std::string& label) {
  return label.substr(0, label.find(':'));
}

// "3: v0    inet 192.0.2.6/24 brd 192.0.2.255 scope global secondary v0:1\ ..." in the
// rendering of Render: IPv4 lines first, then IPv6, each in ip's order.
std::vector<std::string> ParseAddresses(const std::string& text,
                                        const std::map<int, IpLink>& links) {
  std::vector<std::string> families[2];
  std::string previous;
  std::vector<std::pair<std::string, std::string>> rest[2];  // name, line after the alias
  for (const std::string& line : IpListingLines(text)) {
    const std::vector<std::string> w = IpListingWords(line, true);
    const int index = std::stoi(w.at(0));
    const bool v6 = w.at(2) == "inet6";
    std::string address = w.at(3), prefix, brd, peer;
    std::string name = v6 ? w.at(1) : BaseOf(w.back());
    for (std::size_t i = 4; i + 1 < w.size(); ++i) {
      if (w[i] == "brd")
        brd = w[i + 1];
      if (w[i] == "peer")
        peer = w[i + 1];
    }
    std::string& withPrefix = peer.empty() ? address : peer;
    prefix = withPrefix.substr(withPrefix.find('/') + 1);
    withPrefix = withPrefix.substr(0, withPrefix.find('/'));
    const IpLink& link = links.at(index);
    // The list keeps a peer only for a point-to-point link; elsewhere its field is the
    // broadcast address.
    if (link.flags.find("POINTOPOINT") == std::string::npos)
      peer.clear();
    if (v6 && address.rfind("fe80:", 0) == 0)
      address += "%" + std::to_string(index);
    std::string after = address + "/" + prefix + (brd.empty() ? "" : " brd " + brd) +
                        (peer.empty() ? "" : " peer " + peer) + " mtu " + link.mtu + " " + link.mac;
    rest[v6 ? 1 : 0].push_back({name, after});
  }
  std::vector<std::string> out;
  for (int f = 0; f < 2; ++f)
    for (const auto& [name, after] : rest[f]) {
      out.push_back(std::string(f == 0 ? "inet " : "inet6 ") + name + " " +
                    (name == previous ? "1" : "0") + " " + after);
      previous = name;
    }
  return out;
}

TEST(InterfacesInANamespace, AreListedAsIpListsThem) {
  ORV_REQUIRE_TOOL("ip");
  ORV_REQUIRE_PEER(::access("/dev/net/tun", R_OK | W_OK) == 0, "the tun device /dev/net/tun");
  const Seen seen = InOwnNamespace();
  ORV_REQUIRE_PEER(seen.unshareError != EPERM, "a network namespace of its own (root)");
  ASSERT_EQ(seen.unshareError, 0) << std::strerror(seen.unshareError);
  ASSERT_EQ(seen.failure, "");

  std::vector<std::string> ipLinks;
  const std::map<int, IpLink> links = ParseLinks(seen.ipLinks, ipLinks);
  EXPECT_EQ(seen.links, ipLinks) << seen.ipLinks;
  EXPECT_EQ(seen.linkCount, links.size());
  EXPECT_EQ(seen.addresses, ParseAddresses(seen.ipAddresses, links)) << seen.ipAddresses;
  EXPECT_EQ(seen.differingConcurrently, 0);

  // The address list keeps what is up and not all-zero, with broadcast addresses.
  EXPECT_EQ(seen.kept, (std::vector<std::string>{
                           "127.0.0.1", "203.0.113.7", "203.0.113.255", "172.16.5.1", "192.0.2.5",
                           "192.0.2.255", "198.51.100.9", "192.0.2.6", "192.0.2.255", "10.9.8.7",
                           "::1", "2001:db8:1::1", "2001:db8::5", "fe80::5%3"}))
      << seen.ipAddresses;
}

}  // namespace

}  // namespace orv::http
