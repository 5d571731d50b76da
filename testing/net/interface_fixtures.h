#pragma once
// Interface records for the tests of the interface list: records made from texts, and a
// source that gives the records a test sets (or fails).
//
//   FixtureInterfaces fixture;
//   fixture.records = {LinkRecord("eth0", 2, {0, 0x11, 0x22, 0xaa, 0xbb, 0xcc}),
//                      IPv4Record("eth0", kUpBroadcast, "192.0.2.5", "255.255.255.0",
//                      "192.0.2.255")};
//   IFAddrList list(fixture);

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/http/internal/ifaces_records.h"
#include "net/http/network_interfaces.h"

inline constexpr std::uint64_t kUpBroadcast = IFF_UP | IFF_BROADCAST | IFF_RUNNING | IFF_MULTICAST;
inline constexpr std::uint64_t kUpLoopback = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;

// A socket address of the text's family (IPv6 when it holds a ":"), with the scope id.
inline sockaddr_storage SockAddr(const std::string& text, std::uint32_t scope = 0) {
  sockaddr_storage s{};
  if (text.find(':') != std::string::npos) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&s);
    a->sin6_family = AF_INET6;
    a->sin6_scope_id = scope;
    if (inet_pton(AF_INET6, text.c_str(), &a->sin6_addr) != 1)
      throw std::runtime_error("not an IPv6 address: " + text);
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&s);
    a->sin_family = AF_INET;
    if (inet_pton(AF_INET, text.c_str(), &a->sin_addr) != 1)
      throw std::runtime_error("not an IPv4 address: " + text);
  }
  return s;
}

inline orv::http::InterfaceRecord LinkRecord(const std::string& name, int index,
                                             std::vector<unsigned char> hardware,
                                             std::uint64_t flags = kUpBroadcast) {
  orv::http::InterfaceRecord r;
  r.name = name;
  r.family = orv::http::kLinkFamily;
  r.index = index;
  r.hardware = std::move(hardware);
  r.flags = flags;
  return r;
}

// An IP record; an empty mask or other address leaves that field out.
inline orv::http::InterfaceRecord IPRecord(const std::string& name, std::uint64_t flags,
                                           const std::string& address, const std::string& mask = "",
                                           const std::string& other = "", std::int32_t mtu = 1500,
                                           std::uint32_t scope = 0) {
  orv::http::InterfaceRecord r;
  r.name = name;
  r.flags = flags;
  r.address = SockAddr(address, scope);
  r.family = r.address.ss_family;
  if (!mask.empty()) {
    r.netmask = SockAddr(mask);
    r.hasNetmask = true;
  }
  if (!other.empty()) {
    r.otherAddress = SockAddr(other);
    r.hasOtherAddress = true;
  }
  r.mtu = mtu;
  return r;
}

// Gives the records set, or raises InterfaceInfoError while fail is set.
class FixtureInterfaces : public orv::http::InterfaceRecordSource {
 public:
  std::vector<orv::http::InterfaceRecord> Read() const override {
    ++reads;
    if (fail)
      throw orv::http::InterfaceInfoError();
    return records;
  }

  std::vector<orv::http::InterfaceRecord> records;
  bool fail = false;
  mutable int reads = 0;
};
