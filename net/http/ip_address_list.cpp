/*
 * Collects the addresses of one enumeration in a local vector and moves it over the kept list once
 * the walk has ended without an exception. A std::exception on the way becomes a result value and
 * two flags, so the constructor, which runs the same update on request, does not pass it on
 * either. Change is judged by comparing the two vectors element by element, zone text included.
 */
#include "net/http/ip_address_list.h"

#include <net/if.h>

#include <exception>

#include "net/http/network_interfaces.h"

namespace orv::http {

IPAddressListSpecialized::IPAddressListSpecialized(bool updateNow, bool includeLoopback,
                                                   bool includeBroadcast, bool includeIPv6,
                                                   const InterfaceRecordSource* source)
    : includeLoopback_(includeLoopback),
      includeBroadcast_(includeBroadcast),
      includeIPv6_(includeIPv6),
      source_(source) {
  if (updateNow)
    Update();
}

IPListUpdate IPAddressListSpecialized::Update() {
  std::vector<IPAddressUnified> fresh;
  try {
    const IFAddrList list(source_ != nullptr ? *source_ : CurrentInterfaceRecordSource());
    const enumWhichIteratedInterfaces filter = includeIPv6_ ? AllIPInterfaces : IPv4Interfaces;
    for (IPAddr a = list.GetFirstIPAddrWithParam(filter); a; a = a.NextIPAddrWithParam(filter)) {
      IPAddressUnified address;
      if ((a.Flags() & IFF_UP) == 0 || !a.TryGetAddress(address))
        continue;
      if (!includeLoopback_ && (a.Flags() & IFF_LOOPBACK) != 0)
        continue;
      if (address.isAnyAddress())
        continue;
      fresh.push_back(address);
      IPAddressUnified broadcast;
      if (includeBroadcast_ && a.TryGetBroadcast(broadcast))
        fresh.push_back(broadcast);
    }
  } catch (const std::exception&) {
    // Cleared so that Changed() does not go on reporting the outcome of an earlier update.
    changed_ = false;
    lastFailed_ = true;
    return IPListUpdate::failed;
  }
  lastFailed_ = false;
  // Walking the old list along the new one and cutting it where they part leaves the new
  // list in either case; what matters is whether they parted.
  changed_ = fresh != addresses_;
  // The comparison has to come before this move, which discards the old list.
  addresses_ = std::move(fresh);
  return changed_ ? IPListUpdate::changed : IPListUpdate::unchanged;
}

}  // namespace orv::http
