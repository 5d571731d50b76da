// One datagram as the host selector's ICMP sockets hand it over. The first byte picks the
// sender's family (even: IPv4, odd: IPv6); the rest is the datagram. The selector has returned
// its first candidate, so the answer may update the three others. Nothing may escape, an
// answer changes at most what its kind allows, and every candidate keeps bounds in order.

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "exchange/relay/host_selector.h"

using namespace orv::relay;
using namespace orv::http;
using namespace orv::base;
using namespace orv::files;

namespace {

HostSelectorEntry Candidate(const IPAddressUnified& address) {
  HostSelectorEntry e;
  e.address = {address, 52311};
  e.priority = 1;
  e.weight = 1;
  e.minimumDistance = 0;
  e.maximumDistance = 255;
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  std::vector<HostSelectorEntry> hosts = {
      Candidate(IPAddressUnified(192, 0, 2, 1)), Candidate(IPAddressUnified(192, 0, 2, 2)),
      Candidate(IPAddressUnified(0x2001, 0xdb8, 0, 0, 0, 0, 0, 2)),
      Candidate(IPAddressUnified(198, 51, 100, 7))};
  CpuBudget budget;
  // Maximum TTL 1: no echo is sent, so no socket is opened.
  HostSelector selector(std::move(hosts), 1, TimeInterval(0), HostSelectorEntry(), false,
                        TimeInterval(0), &budget, [](const UStringRef<UTF8>&) {});
  (void)selector.SelectHost();

  UnifiedSockAddr sender{};
  if (data[0] % 2 == 0) {
    sender.ipv4.sin_family = AF_INET;
    sender.ipv4.sin_addr.s_addr = 0x0100000a;
  } else {
    sender.ipv6.sin6_family = AF_INET6;
    sender.ipv6.sin6_addr.s6_addr[0] = 0xfe;
    sender.ipv6.sin6_addr.s6_addr[15] = 1;
  }
  const HostSelector::AnswerCount a =
      selector.ProcessIncomingPacket(ConstData(data + 1, size - 1), sender);
  fuzz::Check(!a.timedOut, "a datagram is never a time-out");
  fuzz::Check(a.answered <= 1 && a.decisive <= a.answered, "answer counts are 0 or 1");
  try {
    for (;;) {
      const HostSelectorEntry e = selector.SelectHost();
      fuzz::Check(e.minimumDistance <= e.maximumDistance, "bounds in order");
    }
  } catch (const NoMoreHosts&) {
  }
  return 0;
}
