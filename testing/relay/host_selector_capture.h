#pragma once
// For the tests of the host selector (exchange/relay/host_selector.h): its log lines captured as
// strings, every candidate a selector still returns, and the ICMP messages and IPv4 packets
// that its sockets hand it, built as a network would send them.

#include <string>
#include <vector>

#include "exchange/relay/host_selector.h"
#include "exchange/relay/icmp_packets.h"

struct SelectorLogCapture {
  std::vector<std::string> lines;

  orv::relay::EMsgHostSelectorReceiver::LineConsumer Consumer() {
    return [this](const orv::base::UStringRef<orv::base::UTF8>& s) {
      lines.emplace_back(reinterpret_cast<const char*>(s.begin()), s.SizeInUnits());
    };
  }
  bool Contains(const std::string& text) const {
    for (const std::string& line : lines)
      if (line.find(text) != std::string::npos)
        return true;
    return false;
  }
  std::string All() const {
    std::string out;
    for (const std::string& line : lines)
      out += line + "\n";
    return out;
  }
};

// SelectHost until NoMoreHosts.
inline std::vector<orv::http::HostSelectorEntry> SelectEveryHost(
    orv::relay::HostSelector& selector) {
  std::vector<orv::http::HostSelectorEntry> out;
  try {
    for (;;)
      out.push_back(selector.SelectHost());
  } catch (const orv::relay::NoMoreHosts&) {
  }
  return out;
}

using IcmpBytes = std::vector<unsigned char>;

// An ICMP message of the type and code around body, with its checksum unless told otherwise
// (an echo request's is left 0).
inline IcmpBytes IcmpMessage(std::uint8_t type, std::uint8_t code, const IcmpBytes& body,
                             bool sum = true) {
  IcmpBytes out(4 + body.size());
  orv::relay::WriteICMPMessage(
      orv::relay::ICMPMessage{type, code, orv::base::ConstData(body.data(), body.size())},
      orv::base::Data(out.data(), out.size()));
  if (sum && type != orv::relay::ICMPType::kEchoRequest) {
    const std::uint16_t s = orv::relay::IP4Checksum(orv::base::ConstData(out.data(), out.size()));
    out[2] = std::uint8_t(s >> 8);
    out[3] = std::uint8_t(s);
  }
  return out;
}

// An IPv4 packet of the ICMP protocol from one address to another.
inline IcmpBytes IPv4Packet(const orv::http::IPAddressUnified& from,
                            const orv::http::IPAddressUnified& to, const IcmpBytes& payload,
                            std::uint8_t ttl = 60) {
  orv::relay::IP4Packet p;
  p.header.ttl = ttl;
  p.header.protocol = 1;
  p.header.source = from;
  p.header.destination = to;
  p.payload = orv::base::ConstData(payload.data(), payload.size());
  p.SetTotalLength();
  IcmpBytes out(p.header.totalLength);
  orv::relay::WriteIP4Packet(p, orv::base::Data(out.data(), out.size()));
  return out;
}
