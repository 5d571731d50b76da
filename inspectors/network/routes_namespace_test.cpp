// The routing table of a network namespace of the test's own (a veth pair with an address,
// routes of each kind added there) through the engine, against `ip route` and the kernel's
// listing read by `cat`. The machine's own routes are never touched: the namespace goes
// with the test process.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "inspectors/network/route_table.h"
#include "testing/foundation/test_support.h"
#include "testing/relevance/expression_table.h"

namespace orv::network {

namespace {

using expression_table::Evaluate;

// The values of a plural answer "plural <type>: a | b | c".
std::vector<std::string> Values(const std::string& answer) {
  std::size_t colon = answer.find(':');
  EXPECT_EQ(answer.rfind("plural ", 0), 0u) << answer;
  std::vector<std::string> values;
  if (colon == std::string::npos || colon + 1 >= answer.size())
    return values;
  std::string rest = answer.substr(colon + 2);
  for (std::size_t at = 0;;) {
    std::size_t bar = rest.find(" | ", at);
    values.push_back(rest.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
    if (bar == std::string::npos)
      break;
    at = bar + 3;
  }
  return values;
}

std::vector<std::string> OfAllRoutes(const std::string& property) {
  return Values(Evaluate(property + " of all routes of ipv4 routing table", {}));
}

int PrefixLength(const std::string& mask) {
  in_addr a{};
  EXPECT_EQ(inet_pton(AF_INET, mask.c_str(), &a), 1) << mask;
  return std::popcount(a.s_addr);
}

// One route as "[reject ]<destination>/<length>[ via <gateway>][ dev <interface>]".
std::vector<std::string> EngineRoutes() {
  std::vector<std::string> dst = OfAllRoutes("destinations"), mask = OfAllRoutes("masks"),
                           gw = OfAllRoutes("gateways"), dev = OfAllRoutes("interfaces"),
                           viaGateway = OfAllRoutes("gateway flags"),
                           reject = OfAllRoutes("reject flags");
  std::vector<std::string> routes;
  EXPECT_EQ(mask.size(), dst.size());
  EXPECT_EQ(gw.size(), dst.size());
  EXPECT_EQ(dev.size(), dst.size());
  if (mask.size() != dst.size() || gw.size() != dst.size() || dev.size() != dst.size() ||
      viaGateway.size() != dst.size() || reject.size() != dst.size())
    return routes;
  for (std::size_t i = 0; i < dst.size(); ++i) {
    std::string r = (reject[i] == "True" ? "reject " : "") + dst[i] + "/" +
                    std::to_string(PrefixLength(mask[i]));
    if (viaGateway[i] == "True")
      r += " via " + gw[i];
    if (!dev[i].empty())
      r += " dev " + dev[i];
    routes.push_back(r);
  }
  return routes;
}

// The same form from `ip -4 route show table main`.
std::vector<std::string> IpRoutes() {
  std::istringstream lines(CheckedOutput("ip -4 route show table main"));
  std::vector<std::string> routes;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string word, r, via, dev;
    words >> word;
    if (word == "unreachable" || word == "prohibit") {
      r = "reject ";
      words >> word;
    } else if (word == "blackhole" || word == "throw") {
      words >> word;
    }
    if (word == "default")
      word = "0.0.0.0/0";
    else if (word.find('/') == std::string::npos)
      word += "/32";
    r += word;
    for (std::string key, value; words >> key;) {
      if (key == "via" && words >> value)
        r += " via " + value;
      else if (key == "dev" && words >> value)
        dev = value;
    }
    if (!dev.empty())
      r += " dev " + dev;
    routes.push_back(r);
  }
  return routes;
}

TEST(RoutesOfANamespace, MatchIpRouteAndTheKernelListing) {
  ORV_REQUIRE_TOOL("ip", "cat");
  bool ownNamespace = ::unshare(CLONE_NEWNET) == 0;
  const std::string why = std::strerror(errno);
  ORV_REQUIRE_PEER(ownNamespace, "a network namespace of the test's own (" + why + ")");
  SetRouteTablePath("/proc/net/route");

  for (const char* command : {
           "ip link add rt0 type veth peer name rt1",
           "ip link set rt0 up",
           "ip link set rt1 up",
           "ip addr add 10.77.0.1/24 dev rt0",
           "ip route add default via 10.77.0.254 dev rt0 onlink",
           "ip route add 10.78.0.0/16 via 10.77.0.2 dev rt0 onlink metric 50",
           "ip route add 10.79.1.1 dev rt0",
           "ip route add unreachable 10.80.0.0/16",
           "ip route add blackhole 10.81.0.0/16",
           "ip route add prohibit 10.82.0.0/16",
       })
    CheckedOutput(command);

  std::vector<std::string> engine = EngineRoutes();
  EXPECT_EQ(engine, IpRoutes());
  EXPECT_EQ(engine.size(), 7u);
  EXPECT_EQ(Evaluate("number of routes of ipv4 routing table", {}),
            "integer: " + std::to_string(engine.size()));
  EXPECT_EQ(Evaluate("interfaces of routes whose (host flag of it) of ipv4 routing table", {}),
            "plural string: rt0");
  EXPECT_EQ(Evaluate("gateway of route whose (default flag of it) of ipv4 routing table", {}),
            "ipv4 address: 10.77.0.254");

  // The kernel's flag word of each line, bit by bit.
  std::istringstream listing(CheckedOutput("cat /proc/net/route"));
  std::string line;
  std::getline(listing, line);
  std::vector<std::string> up, viaGateway, host, reject;
  for (std::string name, dst, gw, flags; std::getline(listing, line);) {
    std::istringstream fields(line);
    if (!(fields >> name >> dst >> gw >> flags))
      continue;
    unsigned long bits = std::stoul(flags, nullptr, 16);
    auto b = [](bool v) { return std::string(v ? "True" : "False"); };
    up.push_back(b(bits & 0x1));
    viaGateway.push_back(b(bits & 0x2));
    host.push_back(b(bits & 0x4));
    reject.push_back(b(bits & 0x200));
  }
  EXPECT_EQ(OfAllRoutes("up flags"), up);
  EXPECT_EQ(OfAllRoutes("gateway flags"), viaGateway);
  EXPECT_EQ(OfAllRoutes("host flags"), host);
  EXPECT_EQ(OfAllRoutes("reject flags"), reject);

  // A route taken away is gone from the next evaluation.
  CheckedOutput("ip route del 10.79.1.1 dev rt0");
  EXPECT_EQ(EngineRoutes(), IpRoutes());
  EXPECT_EQ(Evaluate("number of routes of ipv4 routing table", {}), "integer: 6");
}

}  // namespace

namespace {

// Linux takes any bytes but '/', ':' and blanks in an interface name; one that is not
// UTF-8 has no string, and only its own route's interface goes missing.
TEST(RoutesOfANamespace, AnInterfaceNameThatIsNotText) {
  ORV_REQUIRE_TOOL("ip");
  bool ownNamespace = ::unshare(CLONE_NEWNET) == 0;
  const std::string why = std::strerror(errno);
  ORV_REQUIRE_PEER(ownNamespace, "a network namespace of the test's own (" + why + ")");
  SetRouteTablePath("/proc/net/route");
  for (const char* command : {
           "ip link add rt0 type veth peer name \"$(printf 'rt\\377')\"",
           "ip link set rt0 up",
           "ip link set \"$(printf 'rt\\377')\" up",
           "ip route add 10.84.0.0/16 dev \"$(printf 'rt\\377')\"",
           "ip route add 10.85.0.0/16 dev rt0",
       })
    CheckedOutput(command);
  EXPECT_EQ(Evaluate("number of all routes of ipv4 routing table", {}), "integer: 2");
  EXPECT_EQ(Evaluate("interfaces of all routes of ipv4 routing table", {}), "plural string: rt0");
  EXPECT_EQ(Evaluate("interface of route whose (destination of it = ipv4 address \"10.84.0.0\") "
                     "of ipv4 routing table",
                     {}),
            expression_table::kNone);
  EXPECT_EQ(Evaluate("destinations of all routes of ipv4 routing table", {}),
            "plural ipv4 address: 10.84.0.0 | 10.85.0.0");
}

}  // namespace

}  // namespace orv::network
