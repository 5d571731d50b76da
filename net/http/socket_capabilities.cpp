#include "net/http/socket_capabilities.h"

#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "foundation/base/text/text_ops.h"

namespace orv::http {

using namespace orv::base;

namespace {
bool HasIPv6InterfaceAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0)
    return false;
  bool found = false;
  for (const ifaddrs* i = list; i != nullptr && !found; i = i->ifa_next)
    found = i->ifa_addr != nullptr && i->ifa_addr->sa_family == AF_INET6;
  freeifaddrs(list);
  return found;
}
}  // namespace

OSSocketCapabilities::OSSocketCapabilities(bool probeNow) {
  if (probeNow)
    InitializeSocketSupport();
}

bool OSSocketCapabilities::InitializeSocketSupport(int, int) {
  ipv4Available = true;
  ipv6Available = false;
  const int probe = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe >= 0) {
    ipv6Available = HasIPv6InterfaceAddress();
    close(probe);
  }
  combinedStack = ipv4Available && ipv6Available;
  initializedProperly = true;
  return initializedProperly;
}

UStringRef<UTF8> OSSocketCapabilities::GetStartupFailureMessage() const {
  if (!initializedProperly)
    return U8("Failed to initialize socket system");
  return UStringRef<UTF8>();
}

// The start-up failure is told once, by GetStartupFailureMessage: a query made while the
// capabilities are unknown just answers no.
bool OSSocketCapabilities::FailWithMessage(const char*) {
  return false;
}

Mutex& SocketCapabilitiesLock() {
  static Mutex lock;
  return lock;
}

// The probe waits for the first question: a process that makes no connection (vantel
// answering a question) asks the system nothing.
OSSocketCapabilities theOSSocketCapabilitiesSingleton(false);

namespace {
// The capabilities, probed at the first query where no probe ran (or a test stands for a
// system without one); a copy, so that a query reads them under the lock.
OSSocketCapabilities Probed() {
  AutoMutexAquisition hold(SocketCapabilitiesLock());
  if (!theOSSocketCapabilitiesSingleton.initializedProperly)
    theOSSocketCapabilitiesSingleton.InitializeSocketSupport();
  return theOSSocketCapabilitiesSingleton;
}
}  // namespace

namespace SocketHelpers {

bool IsCombinedIPV6AndIPV4Stack() {
  const OSSocketCapabilities c = Probed();
  if (!c.initializedProperly)
    return OSSocketCapabilities::FailWithMessage("IsCombinedIPV6AndIPV4Stack");
  return c.combinedStack;
}

bool IsProtocolFamilyAvailable(int family, int, int) {
  const OSSocketCapabilities c = Probed();
  if (!c.initializedProperly)
    return OSSocketCapabilities::FailWithMessage("IsProtocolFamilyAvailable");
  if (family == AF_INET)
    return c.ipv4Available;
  if (family == AF_INET6)
    return c.ipv6Available;
  return false;
}

bool IsInitializedProperly() {
  return Probed().initializedProperly;
}

bool InitializeSocketSupport(int a, int b) {
  AutoMutexAquisition hold(SocketCapabilitiesLock());
  return theOSSocketCapabilitiesSingleton.InitializeSocketSupport(a, b);
}

UStringRef<UTF8> GetStartupFailureMessage() {
  return Probed().GetStartupFailureMessage();
}

ResolveHostAddressesOrderingMode GetEnumResolveHostAddressesOrderingModeFromOptionString(
    const UStringRef<UTF8>& text) {
  if (EqualIgnoringCase(text, U8("Ipv6ThenIpv4")))
    return ResolveHostAddressesOrderingMode::Ipv6ThenIpv4;
  if (EqualIgnoringCase(text, U8("OnlyIpv4")))
    return ResolveHostAddressesOrderingMode::OnlyIpv4;
  return ResolveHostAddressesOrderingMode::Ipv4ThenIpv6;
}

}  // namespace SocketHelpers

}  // namespace orv::http
