#pragma once
// IPAddressListSpecialized: the computer's own IP addresses, filtered, and whether they
// changed since the last look. The control manager keeps one (no update at construction,
// loopback, broadcast addresses and IPv6 all included) and updates it to notice an address
// change that may call for a new relay selection.
//
//   IPAddressListSpecialized addresses(false, true, true, true);
//   switch (addresses.Update()) {
//     case IPListUpdate::changed:   ...select a relay again...
//     case IPListUpdate::failed:    ...log it; Addresses() is still the last good list...
//     case IPListUpdate::unchanged: break;
//   }
//
// Kept addresses: those of interfaces that are up, not all-zero, not loopback unless
// loopback is included, IPv4 only unless IPv6 is included; each followed by its broadcast
// address when broadcast addresses are included and the entry has one. Order is the
// enumeration's, so a reordering counts as a change.
//
// A failed enumeration changes nothing: the list stays the last good one, Update() says
// failed and UpdateIPList() false, and LastUpdateFailed() stays true until an enumeration
// succeeds. So a failure is never taken for an address change (nor an emptied list for
// "no change").
//
// Threads: one thread (the main thread) updates and reads an instance.

#include <vector>

#include "net/http/internal/ifaces_records.h"
#include "net/http/ip_address.h"

namespace orv::http {

enum class IPListUpdate { unchanged, changed, failed };

class IPAddressListSpecialized {
 public:
  // Enumerates the given source, or CurrentInterfaceRecordSource() when it is null; the
  // source must outlive the list. With updateNow the list is updated at once.
  IPAddressListSpecialized(bool updateNow, bool includeLoopback, bool includeBroadcast,
                           bool includeIPv6, const InterfaceRecordSource* source = nullptr);

  // Enumerates again and merges the result into the list (see above).
  IPListUpdate Update();
  // Update() == changed.
  bool UpdateIPList() { return Update() == IPListUpdate::changed; }

  const std::vector<IPAddressUnified>& Addresses() const { return addresses_; }
  // The result of the last update: whether it changed the list (false after a failure).
  bool Changed() const { return changed_; }
  bool LastUpdateFailed() const { return lastFailed_; }

 private:
  std::vector<IPAddressUnified> addresses_;
  bool includeLoopback_;
  bool includeBroadcast_;
  bool includeIPv6_;
  bool changed_ = false;
  bool lastFailed_ = false;
  const InterfaceRecordSource* source_;
};

}  // namespace orv::http
