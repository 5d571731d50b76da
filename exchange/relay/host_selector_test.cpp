// The host selector's arithmetic (distances from reply TTLs, the TTL schedule, sweeps per TTL),
// its ordering when no echo is sent (priorities, weights, the reference entry, skipped
// unreachable candidates, a thread without the raw-socket privilege), and its ordering by hop
// distance over a simulated network of chosen distances.
#include "exchange/relay/host_selector.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <deque>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "exchange/relay/icmp_packets.h"
#include "testing/relay/host_selector_capture.h"

using namespace orv::http;
using namespace orv::base;
using namespace orv::files;

namespace orv::relay {

namespace {

TEST(HostSelector, DistanceFromReplyTTLs) {
  struct Case {
    int ping, reply, distance;
  };
  const Case cases[] = {
      {5, 250, 4},   // the reply's TTL tells nothing: p - 1
      {5, 1, 1},     // 6 < 30, 1 < 5, 4 even: (5 - 1) / 2 - 1
      {5, 2, 4},     // odd difference
      {5, 5, 4},     // r not below p
      {20, 10, 19},  // 30: not below 30
      {19, 9, 4},    // 28 < 30, even 10: 10 / 2 - 1
      {1, 64, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DistanceFromTTLs(std::uint8_t(c.ping), std::uint8_t(c.reply)), c.distance)
        << c.ping << "/" << c.reply;
}

std::vector<int> Schedule(std::uint8_t referenceMaximum, std::uint8_t maximumTTL) {
  std::vector<int> ttls;
  for (std::uint8_t t = 1; t < maximumTTL; t = NextPingTTL(t, referenceMaximum, maximumTTL))
    ttls.push_back(t);
  return ttls;
}

TEST(HostSelector, TTLScheduleAndSweeps) {
  EXPECT_EQ(Schedule(255, 30),
            (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 16, 18, 20, 23, 26, 29}));
  EXPECT_EQ(Schedule(13, 30),
            (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 16, 18, 20, 23, 26, 29}));
  // The largest reference distance: m + 1 is 256 and must not wrap to 0.
  EXPECT_EQ(Schedule(255, 255).back(), 254);
  EXPECT_EQ(Schedule(0, 1), std::vector<int>{});

  HostSelectorEntry reference;
  reference.maximumDistance = 13;
  struct Case {
    int ttl;
    unsigned conservative, liberal;
  };
  const Case cases[] = {{14, 2, 4}, {1, 1, 3}, {3, 1, 3}, {4, 1, 2},
                        {7, 1, 2},  {8, 1, 1}, {13, 1, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(PingTryCount(std::uint8_t(c.ttl), reference, true), c.conservative) << c.ttl;
    EXPECT_EQ(PingTryCount(std::uint8_t(c.ttl), reference, false), c.liberal) << c.ttl;
  }
  reference.maximumDistance = 255;
  EXPECT_EQ(LiberalPingTryCount(255, reference), 1u);
}

HostSelectorEntry Candidate(unsigned char last, std::uint16_t priority, std::uint16_t weight) {
  HostSelectorEntry e;
  e.address = {IPAddressUnified(192, 0, 2, last), 52311};
  e.priority = priority;
  e.weight = weight;
  e.minimumDistance = 0;
  e.maximumDistance = 255;
  return e;
}

struct Selected {
  std::vector<int> order;  // last address bytes, in the order selected
  std::vector<std::string> lines;
};

// Every candidate the selector returns; without echoes (maximum TTL 1) unless on a thread
// that may not open raw sockets.
Selected SelectAll(std::vector<HostSelectorEntry> hosts, const HostSelectorEntry& reference = {},
                   std::uint8_t maximumTTL = 1) {
  SelectorLogCapture captured;
  CpuBudget budget;
  HostSelector selector(std::move(hosts), maximumTTL, TimeInterval(1000), reference, false,
                        TimeInterval::Millisecond() * 30, &budget, captured.Consumer());
  selector.SetupListeningSockets(maximumTTL == 1 ? ResolveHostAddressesOrderingMode::OnlyIpv4
                                                 : ResolveHostAddressesOrderingMode::Ipv4ThenIpv6);
  Selected run;
  for (const HostSelectorEntry& e : SelectEveryHost(selector))
    run.order.push_back(e.address.address.bytes[15]);
  run.lines = captured.lines;
  return run;
}

TEST(HostSelector, OrderWithoutEchoes) {
  EXPECT_TRUE(SelectAll({}).order.empty());

  // Priority first, whatever the weights; an unreachable candidate is never returned.
  std::vector<HostSelectorEntry> mixed = {Candidate(1, 2, 100), Candidate(2, 1, 0),
                                          Candidate(3, 1, 5), Candidate(4, 3, 1)};
  mixed[3].minimumDistance = 255;
  for (int i = 0; i < 20; ++i) {
    const Selected run = SelectAll(mixed);
    ASSERT_EQ(run.order.size(), 3u);
    EXPECT_EQ(run.order[0], 3);  // weight before weight 0
    EXPECT_EQ(run.order[1], 2);
    EXPECT_EQ(run.order[2], 1);
  }
  const Selected logged = SelectAll({Candidate(7, 1, 1)});
  EXPECT_EQ(logged.lines.back(), "RelaySelectLog: Selecting 192.0.2.7:52311 at 0-255");

  // Weights 0, 0 and 10: the weighted one first, the others in both orders over many runs.
  std::map<std::vector<int>, int> seen;
  for (int i = 0; i < 200; ++i) {
    const Selected run = SelectAll({Candidate(1, 1, 0), Candidate(2, 1, 0), Candidate(3, 1, 10)});
    ASSERT_EQ(run.order.front(), 3);
    ++seen[run.order];
  }
  EXPECT_EQ(seen.size(), 2u);

  // Weights 1 and 3: drawn in proportion (the heavier first about three times in four).
  int heavyFirst = 0;
  for (int i = 0; i < 400; ++i)
    heavyFirst += SelectAll({Candidate(1, 1, 1), Candidate(2, 1, 3)}).order.front() == 2;
  EXPECT_GT(heavyFirst, 240);
  EXPECT_LT(heavyFirst, 360);
}

TEST(HostSelector, ReferenceKeepsItsPlaceWhileItsGroupIsUnchanged) {
  const std::vector<HostSelectorEntry> group = {Candidate(1, 1, 10), Candidate(2, 1, 10),
                                                Candidate(3, 1, 10)};
  HostSelectorEntry reference = Candidate(2, 1, 10);
  reference.groupSize = 3;
  reference.groupWeight = 30;
  for (int i = 0; i < 30; ++i)
    EXPECT_EQ(SelectAll(group, reference).order.front(), 2);
  // A fourth candidate: the group no longer matches, the order is drawn afresh.
  std::vector<HostSelectorEntry> grown = group;
  grown.push_back(Candidate(4, 1, 10));
  std::map<int, int> firsts;
  for (int i = 0; i < 200; ++i)
    ++firsts[SelectAll(grown, reference).order.front()];
  EXPECT_EQ(firsts.size(), 4u);
}

// Drops CAP_NET_RAW from the calling thread's effective set (credentials are per thread).
bool DropRawSocketPrivilege() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (::syscall(SYS_capget, &header, data) != 0)
    return false;
  data[CAP_NET_RAW / 32].effective &= ~(1u << (CAP_NET_RAW % 32));
  return ::syscall(SYS_capset, &header, data) == 0;
}

TEST(HostSelector, WithoutRawSocketPrivilegeOrdersByPriorityAndWeight) {
  Selected run;
  bool dropped = false;
  std::thread worker([&] {
    dropped = DropRawSocketPrivilege();
    if (dropped)
      run = SelectAll({Candidate(1, 2, 1), Candidate(2, 1, 1)}, {}, 30);
  });
  worker.join();
  ASSERT_TRUE(dropped);
  EXPECT_EQ(run.order, (std::vector<int>{2, 1}));
  bool said = false;
  for (const std::string& line : run.lines) {
    said = said || line.find("need the privilege CAP_NET_RAW") != std::string::npos;
    EXPECT_EQ(line.find("Pinging"), std::string::npos) << line;
  }
  EXPECT_TRUE(said);
}

// --- ordering by hop distance --------------------------------------------------------------
using Bytes = std::vector<unsigned char>;

const IPAddressUnified kAgent(10, 77, 0, 2);

IPAddressUnified Router(int hop) {
  return IPAddressUnified(10, 88, 0, std::uint8_t(hop));
}

Bytes Message(std::uint8_t type, std::uint8_t code, const Bytes& body) {
  return IcmpMessage(type, code, body);
}

Bytes IPv4(const IPAddressUnified& from, const IPAddressUnified& to, const Bytes& payload,
           std::uint8_t ttl) {
  return IPv4Packet(from, to, payload, ttl);
}

// IPv4 targets at chosen numbers of routers (by the last byte of their address; -1: no
// route). An echo whose TTL carries it past the routers is answered by the target; one that
// runs out on the way, by the router where it did (a time-exceeded message quoting it); one
// to a target without a route, by the first router (host unreachable).
class HopNetwork : public EchoNetwork {
 public:
  explicit HopNetwork(std::map<int, int> routers) : routers_(std::move(routers)) {}

  SharingPtr<FamiliedSocket> Open(int family) override {
    // Any descriptor stands in for the raw socket: nothing is sent on it.
    return SharingPtr<FamiliedSocket>(
        new FamiliedSocket(family, ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)));
  }
  void SetTimeToLive(const FamiliedSocket&, std::uint8_t ttl) override { ttl_ = ttl; }
  void Send(const FamiliedSocket&, const IPAddressUnified& target, ConstData message) override {
    const Bytes request(message.Start(), message.Start() + message.Length());
    const int routers = routers_.at(target.bytes[15]);
    const Bytes quoted = IPv4(kAgent, target, request, 1);
    const Bytes error = [&] {
      Bytes body(4, 0);
      body.insert(body.end(), quoted.begin(), quoted.end());
      return body;
    }();
    if (routers < 0)
      Answer(Router(1), Message(ICMPType::kDestinationUnreachable, 1, error));
    else if (ttl_ > routers)
      Answer(target, Message(ICMPType::kEchoReply, 0, Bytes(request.begin() + 4, request.end())),
             64);
    else
      Answer(Router(ttl_), Message(ICMPType::kTimeExceeded, 0, error));
  }
  void Receive(const std::vector<SharingPtr<FamiliedSocket>>&, Buffer& buffer, TimeInterval,
               UnifiedSockAddr& sender) override {
    if (answers_.empty())
      return;
    const Bytes datagram = answers_.front();
    answers_.pop_front();
    buffer << ConstData(datagram.data(), datagram.size());
    sender = UnifiedSockAddr{};
    sender.ipv4.sin_family = AF_INET;
  }

 private:
  void Answer(const IPAddressUnified& from, const Bytes& message, std::uint8_t ttl = 60) {
    answers_.push_back(IPv4(from, kAgent, message, ttl));
  }

  std::map<int, int> routers_;
  std::uint8_t ttl_ = 1;
  std::deque<Bytes> answers_;
};

// Every candidate the selector returns over the network, as (last address byte, maximum
// distance) pairs.
std::vector<std::pair<int, int>> SelectOver(HopNetwork& network,
                                            std::vector<HostSelectorEntry> hosts) {
  SelectorLogCapture captured;
  CpuBudget budget;
  HostSelector selector(std::move(hosts), 30, TimeInterval(0), {}, false,
                        TimeInterval::Millisecond() * 30, &budget, captured.Consumer());
  selector.SetEchoNetwork(&network);
  selector.SetupListeningSockets(ResolveHostAddressesOrderingMode::OnlyIpv4);
  std::vector<std::pair<int, int>> order;
  for (const HostSelectorEntry& e : SelectEveryHost(selector))
    order.emplace_back(e.address.address.bytes[15], e.maximumDistance);
  return order;
}

TEST(HostSelector, NearestFirstWithinAPriorityOverMeasuredHops) {
  // Priority 1: five candidates at 3, 0, 1 and 1 routers, one without a route; priority 2:
  // one next door, which still comes after all of priority 1.
  HopNetwork network({{1, 3}, {2, 0}, {3, 1}, {4, -1}, {5, 1}, {6, 0}});
  std::set<std::vector<int>> middles;
  for (int run = 0; run < 40; ++run) {
    const auto order =
        SelectOver(network, {Candidate(1, 1, 1), Candidate(2, 1, 1), Candidate(3, 1, 1),
                             Candidate(4, 1, 1), Candidate(5, 1, 1), Candidate(6, 2, 1)});
    ASSERT_EQ(order.size(), 5u);
    EXPECT_EQ(order[0], std::make_pair(2, 0));
    // The two at one router come in either order, with their distance measured.
    EXPECT_EQ(order[1].second, 1);
    EXPECT_EQ(order[2].second, 1);
    middles.insert({order[1].first, order[2].first});
    EXPECT_EQ(order[3], std::make_pair(1, 3));
    EXPECT_EQ(order[4], std::make_pair(6, 0));
  }
  EXPECT_EQ(middles, (std::set<std::vector<int>>{{3, 5}, {5, 3}}));
}

}  // namespace

}  // namespace orv::relay
