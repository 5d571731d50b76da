// Hop distances measured over a chain of three routers in network namespaces the test makes
// (veth pairs, forwarding on), against what ping -t finds on the same chain: the first TTL at
// which an echo comes back, the router that answers each lower TTL, and an address behind the
// first router that has no route.
//
//   agent 10.77.0.2 -- 10.77.0.1 R1 10.77.1.1 -- 10.77.1.2 R2 10.77.2.1 --
//         10.77.2.2 R3 10.77.3.1 -- 10.77.3.2 host
// and the same in IPv6 (2001:db8:77:N::1 and ::2 on link N); both families are measured in
// one pass, as the agent does with both sockets open.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "exchange/relay/host_selector.h"
#include "testing/foundation/test_support.h"
#include "testing/relay/host_selector_capture.h"

using namespace orv::http;
using namespace orv::base;
using namespace orv::files;

namespace orv::relay {

namespace {

// Each router and the host is a process in a namespace of its own; the script prints their
// process ids and sets the chain up from the agent's namespace (the caller's).
const char kChain[] = R"sh(set -e
ip link set lo up
pids=""
for n in r1 r2 r3 h; do
  unshare -n sleep 600 </dev/null >/dev/null 2>&1 &
  pids="$pids $!"
done
echo $pids
set -- $pids
mine=$(readlink /proc/self/ns/net)
for p in "$@"; do
  tries=0
  while [ "$(readlink /proc/$p/ns/net)" = "$mine" ]; do
    tries=$((tries + 1)); [ $tries -lt 3000 ] || exit 3
    sleep 0.01
  done
done
at() { p=$1; shift; nsenter -t "$p" -n "$@"; }
ip link add a0 type veth peer name r1a netns $1
at $1 ip link add r1b type veth peer name r2a netns $2
at $2 ip link add r2b type veth peer name r3a netns $3
at $3 ip link add r3b type veth peer name h0 netns $4
ip addr add 10.77.0.2/24 dev a0; ip link set a0 up
ip route add 10.77.0.0/16 via 10.77.0.1
for p in $1 $2 $3 $4; do at $p ip link set lo up; done
for p in $1 $2 $3; do
  at $p sysctl -q -w net.ipv4.ip_forward=1
  at $p sysctl -q -w net.ipv4.icmp_ratelimit=0
done
at $1 ip addr add 10.77.0.1/24 dev r1a; at $1 ip link set r1a up
at $1 ip addr add 10.77.1.1/24 dev r1b; at $1 ip link set r1b up
at $1 ip route add 10.77.2.0/24 via 10.77.1.2
at $1 ip route add 10.77.3.0/24 via 10.77.1.2
at $2 ip addr add 10.77.1.2/24 dev r2a; at $2 ip link set r2a up
at $2 ip addr add 10.77.2.1/24 dev r2b; at $2 ip link set r2b up
at $2 ip route add 10.77.0.0/24 via 10.77.1.1
at $2 ip route add 10.77.3.0/24 via 10.77.2.2
at $3 ip addr add 10.77.2.2/24 dev r3a; at $3 ip link set r3a up
at $3 ip addr add 10.77.3.1/24 dev r3b; at $3 ip link set r3b up
at $3 ip route add 10.77.0.0/16 via 10.77.2.1
at $4 ip addr add 10.77.3.2/24 dev h0; at $4 ip link set h0 up
at $4 ip route add default via 10.77.3.1
for p in $1 $2 $3; do
  at $p sysctl -q -w net.ipv6.conf.all.forwarding=1
  at $p sysctl -q -w net.ipv6.icmp.ratelimit=0
done
ip addr add 2001:db8:77::2/64 dev a0 nodad
ip route add 2001:db8:77::/48 via 2001:db8:77::1
at $1 ip addr add 2001:db8:77::1/64 dev r1a nodad
at $1 ip addr add 2001:db8:77:1::1/64 dev r1b nodad
at $1 ip route add 2001:db8:77:2::/63 via 2001:db8:77:1::2
at $2 ip addr add 2001:db8:77:1::2/64 dev r2a nodad
at $2 ip addr add 2001:db8:77:2::1/64 dev r2b nodad
at $2 ip route add 2001:db8:77::/64 via 2001:db8:77:1::1
at $2 ip route add 2001:db8:77:3::/64 via 2001:db8:77:2::2
at $3 ip addr add 2001:db8:77:2::2/64 dev r3a nodad
at $3 ip addr add 2001:db8:77:3::1/64 dev r3b nodad
at $3 ip route add 2001:db8:77::/48 via 2001:db8:77:2::1
at $4 ip addr add 2001:db8:77:3::2/64 dev h0 nodad
at $4 ip route add default via 2001:db8:77:3::1
# The first packet to a neighbour waits for its address to resolve, which on a busy machine
# can outlast a round of the selector: an echo from the far host in each family resolves
# every neighbour on the chain, both ways, before anything is measured.
for t in 10.77.3.2 2001:db8:77:3::2; do
  tries=0
  until ping -c 1 -W 1 "$t" >/dev/null 2>&1; do
    tries=$((tries + 1)); [ $tries -lt 30 ] || exit 4
  done
done
)sh";

// By distance: each IPv4 target, then the IPv6 one at the same distance.
const char* const kTargets[] = {"10.77.0.1", "2001:db8:77::1",   "10.77.1.2", "2001:db8:77:1::2",
                                "10.77.2.2", "2001:db8:77:2::2", "10.77.3.2", "2001:db8:77:3::2"};
const char kNoRoute[] = "10.77.9.9";
constexpr int kTopTTL = 6;

struct PingSeen {
  int firstEchoTTL = 0;                 // 0: none up to kTopTTL
  std::map<int, std::string> gateways;  // TTL -> router that said the TTL ran out
  bool unreachable = false;
};

// ping -t at growing TTLs; the first line that answers tells what happened.
PingSeen Ping(const std::string& target) {
  PingSeen seen;
  for (int ttl = 1; ttl <= kTopTTL && seen.firstEchoTTL == 0 && !seen.unreachable; ++ttl) {
    const std::string out =
        CommandOutput("ping -n -c 1 -W 5 -t " + std::to_string(ttl) + " " + target + " 2>&1");
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      if (line.find("bytes from") != std::string::npos) {
        seen.firstEchoTTL = ttl;
        break;
      }
      if (line.rfind("From ", 0) == 0) {
        std::istringstream words(line.substr(5));
        std::string from;
        words >> from;
        if (line.find("Time to live exceeded") != std::string::npos ||
            line.find("Time exceeded") != std::string::npos)
          seen.gateways[ttl] = from;
        else if (line.find("Unreachable") != std::string::npos)
          seen.unreachable = true;
        break;
      }
    }
  }
  return seen;
}

std::string Text(const IPAddressUnified& a) {
  return MakeString(ConstData(IPAddressToText(a, false, enumIPAddressToTextFormat::Compressed)));
}

struct ChainRun {
  int unshareError = 0;
  std::string setupFailure;  // the chain could not be made
  std::string failure;
  std::vector<HostSelectorEntry> selected;
  std::map<std::string, PingSeen> pings;
  SelectorLogCapture log;
};

ChainRun OnTheChain() {
  ChainRun run;
  // The agent's namespace belongs to this thread and the commands it starts.
  std::thread worker([&run] {
    if (::unshare(CLONE_NEWNET) != 0) {
      run.unshareError = errno;
      return;
    }
    std::vector<pid_t> pids;
    try {
      const std::string printed = CommandOutput(std::string("sh -c ") + ShellQuote(kChain) +
                                                " 2>/dev/null; echo status=$?");
      std::istringstream words(printed);
      for (std::string w; words >> w;) {
        if (w.rfind("status=", 0) == 0) {
          if (w != "status=0")
            run.setupFailure = printed;
        } else {
          pids.push_back(static_cast<pid_t>(std::stol(w)));
        }
      }
      if (!run.setupFailure.empty())
        throw std::runtime_error("no chain");
      std::vector<HostSelectorEntry> hosts;
      for (const char* target : kTargets) {
        HostSelectorEntry e;
        e.address = {TextToIPAddress(ConstData(target, std::strlen(target))), 52311};
        e.priority = 1;
        e.weight = 1;
        hosts.push_back(e);
      }
      HostSelectorEntry noRoute = hosts.front();
      noRoute.address.address = TextToIPAddress(ConstData(kNoRoute));
      hosts.push_back(noRoute);
      ClearDistanceInformation(hosts);
      CpuBudget budget;
      HostSelector selector(std::move(hosts), 30, TimeInterval(1000), HostSelectorEntry(), false,
                            TimeInterval::Millisecond() * 500, &budget, run.log.Consumer());
      selector.SetupListeningSockets(ResolveHostAddressesOrderingMode::Ipv4ThenIpv6);
      run.selected = SelectEveryHost(selector);
      for (const char* target : kTargets)
        run.pings[target] = Ping(target);
      run.pings[kNoRoute] = Ping(kNoRoute);
    } catch (const std::exception& e) {
      run.failure = e.what();
    }
    for (pid_t pid : pids)
      if (pid > 0 && ::kill(pid, SIGKILL) == 0)
        (void)::waitpid(pid, nullptr, 0);
  });
  worker.join();
  return run;
}

TEST(HostSelectorNamespace, HopCountsAgreeWithPing) {
  ORV_REQUIRE_TOOL("ip", "ping", "nsenter", "unshare", "sysctl");
  const ChainRun run = OnTheChain();
  ORV_REQUIRE_PEER(run.unshareError != EPERM, "a network namespace of its own (root)");
  ASSERT_EQ(run.unshareError, 0) << std::strerror(run.unshareError);
  ORV_REQUIRE_PEER(run.setupFailure.empty(),
                   "a chain of network namespaces with veth pairs (" + run.setupFailure + ")");
  const std::string log = run.log.All();
  ASSERT_EQ(run.failure, "") << log;

  // Nearest first; the address without a route is never offered.
  ASSERT_EQ(run.selected.size(), std::size(kTargets)) << log;
  EXPECT_TRUE(run.pings.at(kNoRoute).unreachable);
  for (std::size_t i = 0; i < run.selected.size(); ++i) {
    const HostSelectorEntry& e = run.selected[i];
    const std::string target = Text(e.address.address);
    // The two families of one distance come in either order.
    const std::size_t pair = i - i % 2;
    EXPECT_TRUE(target == kTargets[pair] || target == kTargets[pair + 1]) << target << "\n" << log;
    const PingSeen& ping = run.pings.at(target);
    ASSERT_GT(ping.firstEchoTTL, 0) << target;
    // Routers between agent and target: ping's first answering TTL less one.
    EXPECT_EQ(int(e.maximumDistance), ping.firstEchoTTL - 1) << target << "\n" << log;
    EXPECT_EQ(int(e.minimumDistance), int(e.maximumDistance)) << target;
    EXPECT_EQ(int(e.maximumDistance), int(i / 2)) << target;
    for (int ttl = 1; ttl < ping.firstEchoTTL; ++ttl)
      EXPECT_EQ(Text(e.gateways[ttl - 1]), ping.gateways.at(ttl)) << target << " TTL " << ttl;
  }
}

}  // namespace

}  // namespace orv::relay
