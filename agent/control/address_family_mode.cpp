#include "agent/control/address_family_mode.h"

namespace {
bool Same(const UStringRef<UTF8>& a, const UStringRef<UTF8>& b) {
  std::size_t n = a.SizeInUnits();
  return n == b.SizeInUnits() && std::equal(a.begin(), a.begin() + n, b.begin());
}
}  // namespace

ResolveHostAddressesOrderingMode
SocketHelpers::GetEnumResolveHostAddressesOrderingModeFromOptionString(
    const UStringRef<UTF8>& text) {
  if (Same(text, U8("Ipv6ThenIpv4")))
    return ResolveHostAddressesOrderingMode::kIPv6First;
  if (Same(text, U8("OnlyIpv4")))
    return ResolveHostAddressesOrderingMode::kIPv4Only;
  return ResolveHostAddressesOrderingMode::kIPv4First;
}

UStringRef<UTF8> LocalLoopbackPreferredFamilyString(ResolveHostAddressesOrderingMode mode,
                                                    bool forUrl) {
  if (mode == ResolveHostAddressesOrderingMode::kIPv6First)
    return forUrl ? U8("[::1]") : U8("::1");
  return U8("127.0.0.1");
}
