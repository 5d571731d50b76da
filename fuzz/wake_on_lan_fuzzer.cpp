// Wake-on-LAN datagrams (exchange/notify/wake_on_lan.h) over any bytes.
//
// The input is read as one datagram and handed, as the listener would, to a forwarder of
// 10.0.0.0/24; then the forwarder is stepped through a few rate windows. Checks:
// - a decoded list names a canonical IPv4 subnet;
// - the table never holds more entries than its capacity, nor more pending than used;
// - every packet the forwarder sends is 112 or 120 bytes, framed "ORVWo" ... "DONE".
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "exchange/notify/wake_on_lan.h"

using namespace orv::notify;
using namespace orv::http;
using namespace orv::base;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto decoded = DecodeWakeOnLan(ConstData(data, size));
  WOLForwardingParameters p;
  p.enabled = true;
  p.ownAddress = IPAddressUnified(10, 0, 0, 9);
  p.subnetAddress = IPAddressUnified(10, 0, 0, 0);
  p.subnetMask = p.subnetAddress.createSubnetMask(24);
  p.rate = size == 0 ? 10 : data[0];
  p.password[0] = size > 1 ? data[1] : 0;
  WOLActivity a;
  WOLActivityLogger log;
  log.Set(true, [](const std::string& line) {
    if (line.size() > 256)
      __builtin_trap();
  });
  auto now = wol::Clock::time_point{} + std::chrono::hours(1);
  a.Initialize(p, false, now);
  if (decoded) {
    if (decoded->kind == WakeOnLanDatagram::kList) {
      if (decoded->subnetAddress.isIPv6 || decoded->prefixLength > 32 ||
          decoded->subnetAddress.maskThisAddress(decoded->prefixLength, false) !=
              decoded->subnetAddress)
        __builtin_trap();
      a.ProcessWolfPacket(now, decoded->commandId, decoded->subnetAddress, decoded->prefixLength,
                          decoded->count, decoded->macs.data(), log);
      // The same list as heard packets from a neighbour.
      a.ProcessMagicPacket(now, IPAddressUnified(10, 0, 0, 5), decoded->macs.data(), log);
    } else {
      a.ProcessMagicPacket(now, IPAddressUnified(10, 0, 0, 5), decoded->mac.data(), log);
    }
  }
  for (int window = 0; window < 4; ++window) {
    a.Step(
        now, log,
        [&](const BroadcastCommand& c) {
          const auto d = MagicDatagram(c.key, c.password);
          if ((d.size() != 112 && d.size() != 120) || std::memcmp(d.data(), "ORVWo", 5) != 0 ||
              std::memcmp(d.data() + d.size() - 4, "DONE", 4) != 0 ||
              !DecodeWakeOnLan(ConstData(d.data(), d.size())))
            __builtin_trap();
          if (c.broadcast != IPAddressUnified(10, 0, 0, 255))
            __builtin_trap();
        },
        nullptr);
    if (a.Used() > a.Capacity() || a.PendingCount() > a.Used())
      __builtin_trap();
    now += std::chrono::milliseconds(250);
  }
  return 0;
}
