// Datagrams as the ICMP sockets hand them to the host selector: echo replies, time-exceeded
// and unreachable messages of both families, and foreign or malformed ones, each against what
// it must change in the candidates and what the log says.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "exchange/relay/host_selector.h"
#include "testing/relay/host_selector_capture.h"

using namespace orv::http;
using namespace orv::base;
using namespace orv::files;

namespace orv::relay {

namespace {

using Bytes = std::vector<unsigned char>;

// The addresses come from the ranges reserved for documentation and private use. Sender, target
// and router all differ, so a test can tell which field of a datagram an expected address was read
// from.
const IPAddressUnified kDecoy(192, 0, 2, 9);
const IPAddressUnified kFour(192, 0, 2, 1);
const IPAddressUnified kSix(0x2001, 0xdb8, 0, 0, 0, 0, 0, 2);
const IPAddressUnified kAgent(10, 77, 0, 2);
const IPAddressUnified kRouter(10, 77, 0, 1);

// Builds the part of an echo message after the checksum: identifier, sequence number, then the
// target's address as payload. The buffer has room for a 16-byte address, and the tail the writer
// leaves over is cut off, so a 4-byte IPv4 address gives 8 bytes in all.
Bytes Echo(std::uint16_t identifier, int ttl, const IPAddressUnified& target) {
  Bytes out(4 + 16);
  unsigned char address[16];
  const Data after = IPAddressUnified::VariableSizedAddressOnlyStreamer::Write(
      target, Data(address, sizeof address));
  // The TTL travels in the high byte of the sequence number, so TTL 1 is sent as 256 and TTL 2 as
  // 512.
  const Data rest = WriteICMPEcho(
      ICMPEcho{identifier, std::uint16_t(ttl * 256), ConstData(address, after.Start())},
      Data(out.data(), out.size()));
  out.resize(out.size() - rest.Length());
  return out;
}

// The IPv6 cases pass sum as false: an ICMPv6 checksum also covers a pseudo-header with both IP
// addresses, which this helper is not given.
Bytes Message(std::uint8_t type, std::uint8_t code, const Bytes& body, bool sum = true) {
  return IcmpMessage(type, code, body, sum);
}

Bytes IPv4(const IPAddressUnified& from, const IPAddressUnified& to, const Bytes& payload,
           std::uint8_t ttl = 60) {
  return IPv4Packet(from, to, payload, ttl);
}

// The four zero bytes stand where an ICMP error has its second header word; the packet that caused
// the error follows directly after them.
Bytes ErrorBody(const Bytes& invoking) {
  Bytes body(4 + invoking.size(), 0);
  std::copy(invoking.begin(), invoking.end(), body.begin() + 4);
  return body;
}

// An echo request as a router quotes it back.
Bytes QuotedV4(std::uint16_t identifier, int ttl, const IPAddressUnified& target) {
  // The quoted packet runs from agent to target, opposite to the error that carries it, and its
  // TTL is 1, as it would be when it expires at the first router.
  return IPv4(kAgent, target, Message(ICMPType::kEchoRequest, 0, Echo(identifier, ttl, target)), 1);
}

// Only the version nibble of the 40-byte header is set. Its addresses stay zero, so the target
// named in the expected lines can only come from the quoted echo's payload.
Bytes QuotedV6(std::uint16_t identifier, int ttl, const IPAddressUnified& target) {
  Bytes out(40, 0);
  out[0] = 0x60;
  const Bytes m = Message(ICMPType::kV6EchoRequest, 0, Echo(identifier, ttl, target), false);
  out.insert(out.end(), m.begin(), m.end());
  return out;
}

Bytes EchoReplyV4(std::uint16_t id) {
  return IPv4(kFour, kAgent, Message(ICMPType::kEchoReply, 0, Echo(id, 1, kFour)));
}

// The outer source is the router, which must end up as the gateway, while the target comes from
// the quoted request.
Bytes TimeExceededV4(std::uint16_t id) {
  return IPv4(kRouter, kAgent,
              Message(ICMPType::kTimeExceeded, 0, ErrorBody(QuotedV4(id, 1, kFour))));
}

// Code 1 is "host unreachable" in ICMPv4. The quoted request is the same as for time exceeded, so
// only type and code set the two apart.
Bytes UnreachableV4(std::uint16_t id) {
  return IPv4(kRouter, kAgent,
              Message(ICMPType::kDestinationUnreachable, 1, ErrorBody(QuotedV4(id, 1, kFour))));
}

struct Case {
  const char* name;
  bool fromIPv6;
  // A function rather than fixed bytes, because the identifier is known only at run time.
  std::function<Bytes(std::uint16_t id)> datagram;
  // An echo reply counts in both. A router's error that changes a candidate counts as answered but
  // not decisive, and a rejected datagram counts in neither.
  std::uint32_t answered, decisive;
  const char* logged;  // a line that must be there
  // Distances after, by address text; absent: not returned (unreachable).
  std::map<std::string, std::string> after;
  // A datagram handled first, when there is one.
  std::function<Bytes(std::uint16_t id)> earlier = nullptr;
};

// Leaves out the port, so the result can serve as key in the maps of expected distances.
std::string Text(const HostSelectorEntry& e) {
  return MakeString(
      ConstData(IPAddressToText(e.address.address, false, enumIPAddressToTextFormat::Compressed)));
}

TEST(HostSelectorAnswers, EachKindOfDatagram) {
  // The range 0-255 is what a candidate has before any answer. The decoy is missing because it has
  // already been returned by then.
  const std::map<std::string, std::string> untouched = {{"192.0.2.1", "0-255"},
                                                        {"2001:db8::2", "0-255"}};
  // A distance counts the routers in between: an echo at TTL 1 means 0-0, while time exceeded at
  // TTL 1 means at least one router, hence 1-255.
  const Case cases[] = {
      {"v4_echo_reply",
       false,
       EchoReplyV4,
       1,
       1,
       "Received echo reply from 192.0.2.1 at distance 0",
       {{"192.0.2.1", "0-0"}, {"2001:db8::2", "0-255"}}},
      {"v4_foreign_identifier", false,
       [](std::uint16_t id) {
         // The cast wraps 65535 to 0, so the identifier differs from the expected one for every
         // value of id.
         return IPv4(kFour, kAgent,
                     Message(ICMPType::kEchoReply, 0, Echo(std::uint16_t(id + 1), 1, kFour)));
       },
       0, 0, "ProcessEchoReply - bad identifier or length", untouched},
      {"v4_echo_at_ttl_not_sent", false,
       [](std::uint16_t id) {
         return IPv4(kFour, kAgent, Message(ICMPType::kEchoReply, 0, Echo(id, 2, kFour)));
       },
       0, 0, "ProcessEchoReply - bad reply TTL =2 pingTTL=1", untouched},
      {"v4_bad_checksum", false,
       [](std::uint16_t id) {
         Bytes m = Message(ICMPType::kEchoReply, 0, Echo(id, 1, kFour));
         // Byte 2 belongs to the ICMP checksum. Flipping one bit there leaves the message well
         // formed otherwise, and the failure must end as a log line, not as an exception out of
         // the call.
         m[2] ^= 0x10;
         return IPv4(kFour, kAgent, m);
       },
       0, 0, "Received a packet causing exception: BadICMPMessage", untouched},
      {"v4_time_exceeded",
       false,
       TimeExceededV4,
       1,
       0,
       "Received time exceeded for 192.0.2.1 at distance 1 from gateway 10.77.0.1",
       {{"192.0.2.1", "1-255 via 10.77.0.1"}, {"2001:db8::2", "0-255"}}},
      {"v4_unreachable",
       false,
       UnreachableV4,
       1,
       0,
       "Received host unreachable for 192.0.2.1",
       {{"2001:db8::2", "0-255"}}},
      {"v4_unreachable_after_echo",
       false,
       UnreachableV4,
       0,
       0,
       "Received host unreachable for 192.0.2.1",
       {{"192.0.2.1", "0-0"}, {"2001:db8::2", "0-255"}},
       EchoReplyV4},
      // A router's answer put the relay past the first hop; its own echo reply finds it
      // nearer (the route changed): the lower bound follows the upper one down.
      {"v4_echo_reply_after_time_exceeded",
       false,
       EchoReplyV4,
       1,
       1,
       "Received echo reply from 192.0.2.1 at distance 0",
       {{"192.0.2.1", "0-0"}, {"2001:db8::2", "0-255"}},
       TimeExceededV4},
      {"v4_not_icmp", false,
       [](std::uint16_t) {
         IP4Packet p;
         // Protocol 17 is UDP. The datagram is a bare 20-byte header, so it has to be turned away
         // on the protocol field.
         p.header.protocol = 17;
         p.SetTotalLength();
         Bytes out(20);
         WriteIP4Packet(p, Data(out.data(), out.size()));
         return out;
       },
       0, 0, "message is not ICMP", untouched},
      {"v6_echo_reply",
       true,
       [](std::uint16_t id) {
         // Raw ICMPv6 sockets deliver no IP header, so the datagram starts at the ICMP type. The
         // sender is set to fe80::1 below, yet the line names 2001:db8::2, which is in the echo
         // payload.
         return Message(ICMPType::kV6EchoReply, 0, Echo(id, 1, kSix), false);
       },
       1,
       1,
       "Received echo reply from 2001:db8::2 at distance 0",
       {{"192.0.2.1", "0-255"}, {"2001:db8::2", "0-0"}}},
      {"v6_time_exceeded",
       true,
       [](std::uint16_t id) {
         // With no outer header to read, the gateway fe80::1 can only come from the socket
         // address.
         return Message(ICMPType::kV6TimeExceeded, 0, ErrorBody(QuotedV6(id, 1, kSix)), false);
       },
       1,
       0,
       "Received time exceeded for 2001:db8::2 at distance 1 from gateway fe80::1",
       {{"192.0.2.1", "0-255"}, {"2001:db8::2", "1-255 via fe80::1"}}},
      {"v6_unreachable",
       true,
       [](std::uint16_t id) {
         return Message(ICMPType::kV6DestinationUnreachable, 0, ErrorBody(QuotedV6(id, 1, kSix)),
                        false);
       },
       1,
       0,
       "Received host unreachable for 2001:db8::2",
       {{"192.0.2.1", "0-255"}}},
      {"v6_short_error", true,
       [](std::uint16_t) { return Message(ICMPType::kV6TimeExceeded, 0, Bytes(20, 0), false); }, 0,
       0, "Received a packet causing exception: BadIP6Packet", untouched},
  };
  // Must be the identifier the selector compares replies with, or every case would end as a
  // foreign one.
  const std::uint16_t id = UnixPlatform::ICMPProcessIdentifier();
  for (const Case& c : cases) {
    // Declared before the selector and so destroyed after it, which keeps the consumer usable for
    // the selector's whole life.
    SelectorLogCapture captured;
    std::vector<HostSelectorEntry> hosts;
    for (const IPAddressUnified& a : {kDecoy, kFour, kSix}) {
      HostSelectorEntry e;
      e.address = {a, 52311};
      e.priority = 1;
      e.weight = 1;
      hosts.push_back(e);
    }
    ClearDistanceInformation(hosts);
    // The decoy is the reference of an unchanged group, so it is returned first and the
    // answers work on the two others.
    HostSelectorEntry reference = hosts[0];
    // The group values match the three hosts of equal priority and weight 1 each.
    reference.groupSize = 3;
    reference.groupWeight = 3;
    CpuBudget budget;
    // The reference was copied from hosts[0] before this move empties the vector. No listening
    // sockets are set up, so the datagrams passed in below are the answers under test.
    HostSelector selector(std::move(hosts), 1, TimeInterval(0), reference, false, TimeInterval(0),
                          &budget, captured.Consumer());
    // Has to come before any datagram: it takes the decoy out, leaving the two hosts that the
    // expected maps describe.
    ASSERT_EQ(Text(selector.SelectHost()), "192.0.2.9") << c.name;

    UnifiedSockAddr sender{};
    if (c.fromIPv6) {
      sender.ipv6.sin6_family = AF_INET6;
      sender.ipv6.sin6_addr.s6_addr[0] = 0xfe;
      sender.ipv6.sin6_addr.s6_addr[1] = 0x80;
      sender.ipv6.sin6_addr.s6_addr[15] = 1;
    } else {
      // The IPv4 address stays zero, because the source is read from the datagram's own IP header.
      sender.ipv4.sin_family = AF_INET;
    }
    if (c.earlier) {
      // The counts of this first datagram are ignored; in v4_unreachable_after_echo the expected 0
      // answered is for the second one alone.
      const Bytes first = c.earlier(id);
      selector.ProcessIncomingPacket(ConstData(first.data(), first.size()), sender);
    }
    const Bytes datagram = c.datagram(id);
    const HostSelector::AnswerCount a =
        selector.ProcessIncomingPacket(ConstData(datagram.data(), datagram.size()), sender);
    EXPECT_EQ(a.answered, c.answered) << c.name;
    EXPECT_EQ(a.decisive, c.decisive) << c.name;
    EXPECT_TRUE(captured.Contains(c.logged)) << c.name << ":\n" << captured.All();

    std::map<std::string, std::string> after;
    // Draining the selector uses up its candidates, so this comes after the checks on counts and
    // log.
    for (const HostSelectorEntry& e : SelectEveryHost(selector)) {
      std::string d = std::to_string(e.minimumDistance) + "-" + std::to_string(e.maximumDistance);
      // gateways[0] belongs to TTL 1, so a minimum distance of 1 reads index 0. The bounds keep
      // the index within 0 to 19.
      if (e.minimumDistance > 0 && e.minimumDistance <= 20)
        d +=
            " via " + MakeString(ConstData(IPAddressToText(e.gateways[e.minimumDistance - 1], false,
                                                           enumIPAddressToTextFormat::Compressed)));
      after[Text(e)] = d;
    }
    // Comparing whole maps also catches a host that should have been dropped.
    EXPECT_EQ(after, c.after) << c.name;
  }
}

}  // namespace

}  // namespace orv::relay
