#include "exchange/notify/wake_on_lan.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/control/control_commands.h"
#include "net/http/ip_subnet.h"

using namespace orv::control;
using namespace orv::http;
using namespace orv::base;

namespace orv::notify {

namespace {

using Clock = wol::Clock;
using namespace std::chrono_literals;

IPAddressUnified Ip(const char* text) {
  return TextToIPAddress(ConstData(reinterpret_cast<const std::uint8_t*>(text), std::strlen(text)));
}

WOLForwardingParameters Params(const char* own, const char* subnet, unsigned prefix,
                               std::uint32_t rate = 10) {
  WOLForwardingParameters p;
  p.enabled = true;
  p.ownAddress = Ip(own);
  p.subnetAddress = Ip(subnet);
  p.subnetMask = p.subnetAddress.createSubnetMask(prefix);
  p.rate = rate;
  return p;
}

struct Lines {
  std::vector<std::string> lines;
  WOLActivityLogger logger;
  Lines() {
    logger.Set(true, [this](const std::string& l) { lines.push_back(l); });
  }
  // How many lines end with the text (the time stamp comes first).
  int Count(const std::string& text) const {
    int n = 0;
    for (const auto& l : lines)
      if (l.size() >= text.size() && l.compare(l.size() - text.size(), text.size(), text) == 0)
        ++n;
    return n;
  }
};

std::vector<std::uint8_t> Macs(std::initializer_list<std::uint64_t> keys) {
  std::vector<std::uint8_t> b;
  for (std::uint64_t k : keys)
    for (int shift = 40; shift >= 0; shift -= 8)
      b.push_back(static_cast<std::uint8_t>(k >> shift));
  b.resize(120);
  return b;
}

void Be(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    b.push_back(static_cast<std::uint8_t>(v >> shift));
}

std::vector<std::uint8_t> List(std::uint32_t listId, std::uint32_t command,
                               std::array<std::uint8_t, 4> subnet, std::uint8_t prefix,
                               std::uint32_t count) {
  std::vector<std::uint8_t> b{'O', 'R', 'V', '1', '2'};
  Be(b, listId);
  Be(b, command);
  b.insert(b.end(), subnet.begin(), subnet.end());
  b.push_back(prefix);
  Be(b, count);
  const auto macs = Macs({0x001a2b3c4d5eULL});
  b.insert(b.end(), macs.begin(), macs.end());
  for (char c : {'D', 'O', 'N', 'E'})
    b.push_back(static_cast<std::uint8_t>(c));
  return b;
}

TEST(WakeOnLan, TableCapacityFollowsTheMask) {
  const auto now = Clock::now();
  struct Case {
    unsigned prefix;
    std::uint32_t capacity;
  } cases[] = {{24, 255}, {16, 1023}, {30, 3}, {8, 1023}};
  for (const Case& c : cases) {
    WOLActivity a;
    a.Initialize(Params("10.0.0.9", "10.0.0.0", c.prefix), false, now);
    EXPECT_EQ(a.Capacity(), c.capacity) << c.prefix;
  }
  WOLActivity a;
  a.Initialize(Params("10.0.0.9", "10.0.0.0", 24), false, now);
  EXPECT_EQ(a.BroadcastAddress(), Ip("10.0.0.255"));
}

TEST(WakeOnLan, ListsForAnotherSubnetCommandOrSizeAreIgnored) {
  const auto now = Clock::now();
  Lines log;
  WOLActivity a;
  a.Initialize(Params("10.0.0.9", "10.0.0.0", 24), false, now);
  const auto macs = Macs({1, 2, 3});
  a.ProcessWolfPacket(now, 19, Ip("10.0.0.0"), 24, 3, macs.data(), log.logger);
  a.ProcessWolfPacket(now, 20, Ip("10.0.0.0"), 24, 21, macs.data(), log.logger);
  a.ProcessWolfPacket(now, 20, Ip("10.0.1.0"), 24, 3, macs.data(), log.logger);
  a.ProcessWolfPacket(now, 20, Ip("10.0.0.0"), 25, 3, macs.data(), log.logger);
  EXPECT_EQ(a.Used(), 0u);
  EXPECT_TRUE(log.lines.empty());
  a.ProcessWolfPacket(now, 20, Ip("10.0.0.0"), 24, 3, macs.data(), log.logger);
  EXPECT_EQ(a.Used(), 3u);
  EXPECT_EQ(a.PendingCount(), 3u);
  // The same MAC again is added once.
  a.ProcessWolfPacket(now, 20, Ip("10.0.0.0"), 24, 1, macs.data(), log.logger);
  EXPECT_EQ(a.Used(), 3u);
  EXPECT_EQ(log.Count("Recv wolf packet(already in table) 00-00-00-00-00-01, pending."), 1);
}

TEST(WakeOnLan, AFullTableDropsNewAddresses) {
  const auto now = Clock::now();
  Lines log;
  WOLActivity a;
  a.Initialize(Params("10.0.0.1", "10.0.0.0", 30), false, now);  // 3 entries
  const auto macs = Macs({1, 2, 3, 4});
  a.ProcessWolfPacket(now, 20, Ip("10.0.0.0"), 30, 4, macs.data(), log.logger);
  EXPECT_EQ(a.Used(), 3u);
  EXPECT_EQ(log.Count("Recv wolf packet(ignore table full)."), 1);
  const std::uint8_t five[6] = {0, 0, 0, 0, 0, 5};
  a.ProcessMagicPacket(now, Ip("10.0.0.2"), five, log.logger);
  EXPECT_EQ(log.Count("Recv magic packet(ignore table full)."), 1);
}

TEST(WakeOnLan, AHeardPacketClearsPendingSoItIsNeverSent) {
  auto now = Clock::now();
  Lines log;
  WOLActivity a;
  a.Initialize(Params("10.0.0.9", "10.0.0.0", 24), false, now);
  const auto macs = Macs({0x001a2b3c4d5eULL});
  a.ProcessWolfPacket(now, 20, Ip("10.0.0.0"), 24, 1, macs.data(), log.logger);
  a.ProcessMagicPacket(now, Ip("10.0.0.5"), macs.data(), log.logger);
  EXPECT_EQ(a.PendingCount(), 0u);
  EXPECT_EQ(log.Count("Recv magic packet(became not pending) 00-1a-2b-3c-4d-5e."), 1);
  BroadcastCommand c;
  a.NextWindow(now);
  EXPECT_TRUE(a.NextWindow(now + 200ms));
  EXPECT_FALSE(a.MoreWork(now + 200ms, log.logger, c));
  // From outside the subnet, or from this forwarder itself: not counted.
  a.ProcessMagicPacket(now, Ip("10.0.1.5"), macs.data(), log.logger);
  a.ProcessMagicPacket(now, Ip("10.0.0.9"), macs.data(), log.logger);
  EXPECT_EQ(log.Count("Recv magic packet(ignore subnet mismatch)."), 1);
  EXPECT_EQ(log.Count("Recv magic packet(ignore self)."), 1);
}

// The forwarder at .9 sent a MAC: hearing .5 send it yields for a minute after the last
// packet heard; hearing .12 only logs.
TEST(WakeOnLan, TheHigherAddressYields) {
  for (const char* other : {"10.0.0.5", "10.0.0.12"}) {
    auto now = Clock::now();
    Lines log;
    WOLActivity a;
    a.Initialize(Params("10.0.0.9", "10.0.0.0", 24), false, now);
    const auto macs = Macs({7, 8});
    a.ProcessWolfPacket(now, 20, Ip("10.0.0.0"), 24, 1, macs.data(), log.logger);
    a.NextWindow(now);
    now += 200ms;
    ASSERT_TRUE(a.NextWindow(now));
    BroadcastCommand c;
    ASSERT_TRUE(a.MoreWork(now, log.logger, c));
    EXPECT_EQ(c.key, 7u);
    a.ProcessMagicPacket(now, Ip(other), macs.data(), log.logger);
    const bool lower = std::string(other) == "10.0.0.5";
    EXPECT_EQ(log.Count("Recv magic packet(from lower IP so delay) 00-00-00-00-00-07, sent."),
              lower ? 1 : 0);
    EXPECT_EQ(log.Count("Recv magic packet(from higher IP) 00-00-00-00-00-07, sent."),
              lower ? 0 : 1);
    // A second list entry is held back while yielding.
    const auto more = Macs({9});
    a.ProcessWolfPacket(now, 20, Ip("10.0.0.0"), 24, 1, more.data(), log.logger);
    now += 200ms;
    a.NextWindow(now);
    EXPECT_EQ(a.MoreWork(now, log.logger, c), !lower);
    if (lower) {
      now += 61s;
      a.NextWindow(now);
      EXPECT_TRUE(a.MoreWork(now, log.logger, c));
      EXPECT_EQ(c.key, 9u);
    }
  }
}

// Rate 10: ten packets spend the budget; each 100 ms tick frees one more.
TEST(WakeOnLan, TheRateLimiterPacesBroadcasts) {
  struct Case {
    std::uint32_t given, rate, decrement;
    long tickUs;
  } cases[] = {{10, 10, 1, 100000},
               {1, 1, 1, 1000000},
               {0, 1, 1, 1000000},
               {250, 100, 10, 10000},
               {55, 55, 5, 18181}};
  for (const Case& c : cases) {
    RateLimiter r;
    r.Set(c.given, Clock::now());
    EXPECT_EQ(r.rate, c.rate);
    EXPECT_EQ(r.decrement, c.decrement);
    EXPECT_EQ(r.tick.count(), c.tickUs);
  }
  auto now = Clock::now();
  Lines log;
  WOLActivity a;
  a.Initialize(Params("10.0.0.9", "10.0.0.0", 24), false, now);
  std::vector<std::uint8_t> macs;
  for (std::uint64_t k = 1; k <= 20; ++k) {
    const auto one = Macs({k});
    macs.insert(macs.end(), one.begin(), one.begin() + 6);
  }
  macs.resize(120);
  a.ProcessWolfPacket(now, 20, Ip("10.0.0.0"), 24, 20, macs.data(), log.logger);
  std::vector<std::uint64_t> sent;
  auto send = [&](const BroadcastCommand& b) { sent.push_back(b.key); };
  a.Step(now, log.logger, send, nullptr);  // the first call only starts the window
  EXPECT_TRUE(sent.empty());
  now += 101ms;
  a.Step(now, log.logger, send, nullptr);
  EXPECT_EQ(sent.size(), 10u);
  a.Step(now + 50ms, log.logger, send, nullptr);  // within the tick
  EXPECT_EQ(sent.size(), 10u);
  now += 101ms;
  a.Step(now, log.logger, send, nullptr);
  EXPECT_EQ(sent.size(), 11u);
  EXPECT_EQ(sent[10], 11u);
}

TEST(WakeOnLan, FiveQuietMinutesEmptyTheTable) {
  auto now = Clock::now();
  Lines log;
  WOLActivity a;
  a.Initialize(Params("10.0.0.9", "10.0.0.0", 24), false, now);
  const auto macs = Macs({1});
  a.ProcessWolfPacket(now, 20, Ip("10.0.0.0"), 24, 1, macs.data(), log.logger);
  EXPECT_FALSE(a.CleanupIfQuiet(now + 5min, wol::kEmptyListInterval, log.logger));
  EXPECT_TRUE(a.CleanupIfQuiet(now + 5min + 1ms, wol::kEmptyListInterval, log.logger));
  EXPECT_EQ(a.Used(), 0u);
  EXPECT_EQ(a.Capacity(), 255u);
  EXPECT_EQ(log.Count("Inactivity timer cleanup."), 1);
}

TEST(WakeOnLan, UnchangedParametersKeepTheTable) {
  const auto now = Clock::now();
  Lines log;
  WOLActivity a;
  auto p = Params("10.0.0.9", "10.0.0.0", 24);
  a.Initialize(p, false, now);
  const auto macs = Macs({1});
  a.ProcessWolfPacket(now, 20, Ip("10.0.0.0"), 24, 1, macs.data(), log.logger);
  a.Initialize(p, false, now);
  EXPECT_EQ(a.Used(), 1u);
  p.rate = 20;
  a.Initialize(p, false, now);
  EXPECT_EQ(a.Used(), 0u);
}

TEST(WakeOnLan, MagicDatagramAndMacText) {
  EXPECT_EQ(MACAddressToText(0x001a2b3c4d5eULL), "00-1a-2b-3c-4d-5e");
  std::array<std::uint8_t, 8> password{};
  auto d = MagicDatagram(0x001a2b3c4d5eULL, password);
  ASSERT_EQ(d.size(), 112u);
  EXPECT_EQ(std::string(d.begin(), d.begin() + 6), "ORVWol");
  for (int i = 6; i < 12; ++i)
    EXPECT_EQ(d[i], 0xFF);
  for (int copy = 0; copy < 16; ++copy)
    EXPECT_EQ(d[12 + 6 * copy + 1], 0x1a);
  EXPECT_EQ(std::string(d.end() - 4, d.end()), "DONE");
  password = {'a', 'b', 'c'};
  d = MagicDatagram(1, password);
  ASSERT_EQ(d.size(), 120u);
  EXPECT_EQ(std::string(d.begin() + 108, d.begin() + 116), std::string("abc\0\0\0\0\0", 8));
  // Both read back as heard magic packets.
  auto heard = DecodeWakeOnLan(ConstData(d.data(), d.size()));
  ASSERT_TRUE(heard);
  EXPECT_EQ(heard->kind, WakeOnLanDatagram::kMagic);
  EXPECT_EQ(heard->mac[5], 1);
}

TEST(WakeOnLan, DecodesListsWithAValidSubnetOnly) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool decoded;
  } cases[] = {
      {"valid", List(1, 20, {10, 0, 0, 0}, 24, 1), true},
      {"prefix 33", List(1, 20, {10, 0, 0, 0}, 33, 1), false},
      {"host bits", List(1, 20, {10, 0, 0, 1}, 24, 1), false},
  };
  for (auto& c : cases) {
    auto d = DecodeWakeOnLan(ConstData(c.bytes.data(), c.bytes.size()));
    EXPECT_EQ(d.has_value(), c.decoded) << c.name;
  }
  auto ok = List(5, 20, {10, 0, 0, 0}, 24, 1);
  auto d = DecodeWakeOnLan(ConstData(ok.data(), ok.size()));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->listId, 5u);
  EXPECT_EQ(d->count, 1u);
  EXPECT_EQ(d->macs[1], 0x1a);
  ok.pop_back();
  EXPECT_FALSE(DecodeWakeOnLan(ConstData(ok.data(), ok.size())));
  // Any sixth byte after "ORVWo".
  auto magic = MagicDatagram(3, {});
  magic[5] = 'X';
  EXPECT_TRUE(DecodeWakeOnLan(ConstData(magic.data(), magic.size())));
  magic.push_back('!');
  EXPECT_FALSE(DecodeWakeOnLan(ConstData(magic.data(), magic.size())));
}

TEST(WakeOnLan, ParametersComeFromTheFirstIPv4Adapter) {
  UIListenerConfigurationData r;
  r.listenEnabled = true;
  r.wolForwardingEnabled = true;
  r.wolForwardingRate = 5;
  r.adapters.push_back(TextToWakeOnLANAdapterInfo(ConstData("00-11-22-33-44-55^fe80::1:2/64_0")));
  r.adapters.push_back(
      TextToWakeOnLANAdapterInfo(ConstData("00-11-22-33-44-55_10.1.0.0/16_10.1.2.3_1")));
  auto p = ForwardingParametersOf(r);
  EXPECT_TRUE(p.enabled);
  EXPECT_EQ(p.ownAddress, Ip("10.1.2.3"));
  EXPECT_EQ(p.subnetMask, Ip("255.255.0.0"));
  EXPECT_EQ(p.rate, 5u);
  r.wolForwardingEnabled = false;
  EXPECT_FALSE(ForwardingParametersOf(r).enabled);
}

// A real broadcast on loopback's subnet reaches a receiver on the port.
TEST(WakeOnLan, BroadcastReachesTheSubnet) {
  const int rx = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_NE(rx, -1);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(rx, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t n = sizeof a;
  ::getsockname(rx, reinterpret_cast<sockaddr*>(&a), &n);
  BroadcastCommand c;
  c.key = 0x001a2b3c4d5eULL;
  c.broadcast = Ip("127.255.255.255");
  c.password = {'p', 'w'};
  BroadcastWOLMessage(ntohs(a.sin_port), c);
  pollfd p{rx, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 30000), 1);
  unsigned char buffer[512];
  const ssize_t got = ::recv(rx, buffer, sizeof buffer, 0);
  ::close(rx);
  ASSERT_EQ(got, 120);
  EXPECT_EQ(std::memcmp(buffer, "ORVWol", 6), 0);
  EXPECT_EQ(buffer[12], 0x00);
  EXPECT_EQ(buffer[13], 0x1a);
}

}  // namespace

}  // namespace orv::notify
