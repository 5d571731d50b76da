#pragma once
// What the system's sockets can do, decided once per process: whether IPv6 can be used and
// whether one IPv6 socket with IPv4-mapped addresses serves IPv4 peers too (the combined
// stack).
//
// `theOSSocketCapabilitiesSingleton` runs its probe at the first query of SocketHelpers (a
// query on another thread meanwhile waits for it); afterwards it is only read, from any
// thread, each query under SocketCapabilitiesLock. Tests that stand for another system set
// its fields under that lock (initializedProperly among them, so that no probe overwrites
// them) and put them back; a query after one put back fields that were never probed probes.
//
// SocketHelpers is a namespace that the socket helpers of several files extend; these are
// the capability queries and the reading of the address-family setting.
//
// Example:
//   if (SocketHelpers::IsCombinedIPV6AndIPV4Stack()) { /* one AF_INET6 socket will do */ }

#include <cstdint>

#include "foundation/base/text/ustring.h"
#include "foundation/base/threads/mutex.h"
#include "net/http/address_ordering.h"

namespace orv::http {

struct OSSocketCapabilities {
  // All four fields false; with probeNow, the probe runs at once.
  explicit OSSocketCapabilities(bool probeNow);

  // The probe: IPv4 always; IPv6 when an IPv6 datagram socket opens and the system has at
  // least one IPv6 interface address; combined when both. Returns initializedProperly. The
  // arguments are not looked at.
  bool InitializeSocketSupport(int = 0, int = 0);
  // "Failed to initialize socket system" before the probe has run, else "".
  base::UStringRef<base::UTF8> GetStartupFailureMessage() const;
  // Returns false and reports nothing: the answer of every query before the probe.
  static bool FailWithMessage(const char* message);

  bool ipv4Available = false;
  bool ipv6Available = false;
  bool combinedStack = false;
  bool initializedProperly = false;
};

// The lock of the process's capabilities: the probe and every query hold it, and so does a
// test while it stands for another system.
base::Mutex& SocketCapabilitiesLock();
extern OSSocketCapabilities theOSSocketCapabilitiesSingleton
    ORV_GUARDED_BY(SocketCapabilitiesLock());

namespace SocketHelpers {
// combinedStack, probed at the first query.
bool IsCombinedIPV6AndIPV4Stack();
// ipv4Available for AF_INET, ipv6Available for AF_INET6, false otherwise; probed at the
// first query. The socket type and protocol are not looked at.
bool IsProtocolFamilyAvailable(int family, int socketType = 0, int protocol = 0);
bool IsInitializedProperly();
// Runs the probe again; the arguments are not looked at.
bool InitializeSocketSupport(int = 0, int = 0);
base::UStringRef<base::UTF8> GetStartupFailureMessage();
// The address-family setting: "Ipv6ThenIpv4" and "OnlyIpv4" (ASCII case ignored) give their
// modes, every other text (the empty one too) Ipv4ThenIpv6.
ResolveHostAddressesOrderingMode GetEnumResolveHostAddressesOrderingModeFromOptionString(
    const base::UStringRef<base::UTF8>& text);
}  // namespace SocketHelpers

}  // namespace orv::http
