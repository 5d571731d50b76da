// The network, its adapters and IP interfaces of this machine, read through the engine in a
// network namespace the test makes for itself (a veth pair, one end with a hardware address
// of its own, two IPv4 addresses, one of them under a label, and an IPv6 address; the other
// end down; a point-to-point tun device), against what ip(8) lists there.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "testing/foundation/test_support.h"
#include "testing/net/ip_listing.h"
#include "testing/net/network_namespace.h"
#include "testing/relevance/expression_table.h"

namespace orv::network {

using namespace orv::evaluation;

namespace {

const char kSetUp[] = R"(set -e
ip link set lo up
ip link add a0 type veth peer name a1
for i in a0 a1; do ip link set $i addrgenmode none; done
ip link set a0 address 00:11:22:33:44:5f
ip link set a0 up
ip addr add 192.0.2.5/24 brd + dev a0
ip addr add 192.0.2.6/24 brd + dev a0 label a0:1
ip addr add 198.51.100.9/25 brd + dev a0
ip addr add 2001:db8::5/64 dev a0 nodad
ip addr add 10.1.1.1/24 dev a1
ip tuntap add t0 mode tun
ip link set t0 addrgenmode none
ip link set t0 up
ip addr add 10.9.8.7 peer 10.9.8.1 dev t0
)";

// The position of an expression here is its only link to its expected answer: Expected() returns
// its texts in this same order, so an entry added, removed or moved here needs the same change
// there.
const char* const kExpressions[] = {
    "names of adapters of network",
    "mac addresses of adapters of network",
    "ups of adapters of network",
    "number of interfaces of network",
    "names of ip interfaces of network",
    "cidr addresses of ipv4or6 interfaces of network",
    "broadcast addresses of ip interfaces of network",
    "aliases of ip interfaces of network",
    "mac addresses of ipv6 interfaces of network",
    "point to points of ip interfaces of network",
};

// What one run leaves behind: the outcome with the two listings of ip(8), and the engine's answers
// in the order of kExpressions.
struct Seen {
  NamespaceRun run;
  std::vector<std::string> answers;
};

Seen InOwnNamespace() {
  Seen seen;
  // The callback evaluates inside the new namespace, since the engine must read the same
  // interfaces that the listings in the result describe. It fills seen.answers by reference, while
  // the returned outcome goes to the separate member seen.run.
  seen.run = InOwnNetworkNamespace(kSetUp, [&seen] {
    for (const char* expression : kExpressions)
      seen.answers.push_back(expression_table::Evaluate(expression, {}));
  });
  return seen;
}

// The words of each line of a listing of ip(8).
std::vector<std::vector<std::string>> Lines(const std::string& text, bool firstLineOnly) {
  std::vector<std::vector<std::string>> lines;
  for (const std::string& line : IpListingLines(text))
    lines.push_back(IpListingWords(line, firstLineOnly));
  return lines;
}

// Gives the word after the first occurrence of key, or an empty string when key is absent or is
// the last word. Callers rely on the empty result: a link without "link/ether" has no hardware
// address, an address line without "brd" no broadcast address.
std::string After(const std::vector<std::string>& words, const std::string& key) {
  auto at = std::find(words.begin(), words.end(), key);
  return at == words.end() || at + 1 == words.end() ? "" : *(at + 1);
}

// Writes a plural answer the way the engine does: {"True", "False"} as "boolean" becomes "plural
// boolean: True | False". With no values the text ends at the colon, without a trailing space.
std::string Answer(const std::string& type, const std::vector<std::string>& values) {
  std::string out = "plural " + type + ":";
  for (std::size_t i = 0; i < values.size(); ++i)
    out += (i == 0 ? " " : " | ") + values[i];
  return out;
}

// Derives the expected answers from the listings alone. Links are read first, because the address
// pass looks up each interface's hardware address and flags by name.
std::vector<std::string> Expected(const Seen& seen) {
  // Links by name (byte-wise, as the adapters come): hardware address and whether up.
  struct Link {
    std::string mac;
    bool up = false;
    bool pointToPoint = false;
  };
  std::map<std::string, Link> links;
  std::size_t linkCount = 0;
  for (const auto& words : Lines(seen.run.ipLinks, false)) {
    ++linkCount;
    std::string name = words.at(1);
    // The listing writes "a0@a1:" for one end of a veth pair and "lo:" for a plain link; cutting
    // at the first "@" or ":" leaves "a0" and "lo".
    name = name.substr(0, name.find_first_of("@:"));
    Link& link = links[name];
    // The separator before UP matters: LOWER_UP contains "UP" too, but tells of the carrier and
    // not of the interface being set up.
    link.up = words.at(2).find(",UP") != std::string::npos ||
              words.at(2).find("<UP") != std::string::npos;
    link.pointToPoint = words.at(2).find("POINTOPOINT") != std::string::npos;
    std::string mac = After(words, "link/ether");
    std::replace(mac.begin(), mac.end(), ':', '-');
    // An all-zero address counts as none, so such a link adds nothing to the list of MAC texts.
    link.mac = mac == "00-00-00-00-00-00" ? "" : mac;
  }
  std::vector<std::string> names, macs, ups;
  for (const auto& [name, link] : links) {
    names.push_back(name);
    if (!link.mac.empty())
      macs.push_back(link.mac);
    ups.push_back(link.up ? "True" : "False");
  }
  // Addresses: every IPv4 address in the system's order, then every IPv6 address.
  std::vector<std::string> v4Names, v4Cidr, v6Cidr, broadcasts, aliases, v6Macs, pointToPoint;
  std::size_t addressCount = 0;
  // Interface of the last IPv4 line. IPv6 lines leave it alone, so it still compares one IPv4
  // entry with the IPv4 entry before it.
  std::string previous;
  for (const auto& words : Lines(seen.run.ipAddresses, true)) {
    ++addressCount;
    std::string name = words.at(1);
    name = name.substr(0, name.find('@'));
    if (words.at(2) == "inet") {
      v4Names.push_back(name);
      // "10.9.8.7 peer 10.9.8.1/32": the prefix length stands after the peer.
      std::string cidr = words.at(3);
      if (cidr.find('/') == std::string::npos) {
        const std::string peer = After(words, "peer");
        cidr += peer.substr(peer.find('/'));
      }
      v4Cidr.push_back(cidr);
      // An alias is told by a repeated interface name, not by its label: of the three IPv4
      // addresses on a0 the first gives False and the other two True, though just one has a label.
      const bool alias = name == previous;
      aliases.push_back(alias ? "True" : "False");
      pointToPoint.push_back(links[name].pointToPoint ? "True" : "False");
      // Aliases and loopback report no broadcast address, even where the listing shows one.
      if (!alias && name != "lo" && !After(words, "brd").empty())
        broadcasts.push_back(After(words, "brd"));
      previous = name;
    } else {
      v6Cidr.push_back(words.at(3));
      if (!links[name].mac.empty() && name != "lo")
        v6Macs.push_back(links[name].mac);
    }
  }
  // The listing goes interface by interface, with both families mixed, while the engine gives IPv4
  // before IPv6; hence two lists joined here.
  std::vector<std::string> all = v4Cidr;
  all.insert(all.end(), v6Cidr.begin(), v6Cidr.end());
  // Same order as kExpressions. The number of interfaces counts links and addresses together, as
  // each is an entry of its own.
  return {
      Answer("string", names),
      Answer("string", macs),
      Answer("boolean", ups),
      "integer: " + std::to_string(linkCount + addressCount),
      Answer("string", v4Names),
      Answer("string", all),
      Answer("ipv4 address", broadcasts),
      Answer("boolean", aliases),
      Answer("string", v6Macs),
      Answer("boolean", pointToPoint),
  };
}

TEST(NetworkInANamespace, AnswersAsIpListsIt) {
  ORV_REQUIRE_TOOL("ip");
  // Checked before the namespace is made, since the set-up script creates a tun device.
  ORV_REQUIRE_PEER(::access("/dev/net/tun", R_OK | W_OK) == 0, "the tun device /dev/net/tun");
  const Seen seen = InOwnNamespace();
  // A refusal for lack of privilege is told apart from other errors: EPERM goes to this
  // requirement, any other error number to the assertion below.
  ORV_REQUIRE_PEER(seen.run.unshareError != EPERM, "a network namespace of its own (root)");
  ASSERT_EQ(seen.run.unshareError, 0) << std::strerror(seen.run.unshareError);
  ASSERT_EQ(seen.run.failure, "");
  const std::vector<std::string> expected = Expected(seen);
  // The loop indexes both lists by i, so their sizes must agree first.
  ASSERT_EQ(seen.answers.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(seen.answers[i], expected[i]) << kExpressions[i] << "\n"
                                            << seen.run.ipLinks << seen.run.ipAddresses;
}

}  // namespace

}  // namespace orv::network
