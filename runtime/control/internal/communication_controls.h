#pragma once

// The communication group of the options manager's cached controls, shared by its source
// files: OptionsManager::RefreshCommunicationControls fills it from the settings, and the
// proxy getters (GetProxyUser, GetManualProxyServer, GetIPFamilyPreferred, ...) read it.
// Every value starts at zero, false or empty, as at process start.
//
// Threads: main thread only, like the options manager; nothing is locked.
//
// Example:
//   UStringRef<UTF8> OptionsManager::GetProxyUser() {
//     return options_manager_internal::Communication().proxyUser.Ref();
//   }

#include <cstdint>

#include "net/http/address_ordering.h"
#include "foundation/base/text/ustring.h"

namespace orv::control {

namespace options_manager_internal {

struct CommunicationControls {
  base::CopiedUString<base::UTF8> proxyUser;
  base::CopiedUString<base::UTF8> proxyPass;
  base::CopiedUString<base::UTF8> proxyDomain;
  base::CopiedUString<base::UTF8> proxyServer;
  uint16_t proxyPort = 0;
  http::ResolveHostAddressesOrderingMode ipFamilyPreferred =
      http::ResolveHostAddressesOrderingMode::Ipv4ThenIpv6;
  bool useAutoProxyDetect = false;
  // Global proxy credentials: this platform has no source of them, so they stay empty.
  base::CopiedUString<base::UTF8> proxyGlobalUser;
  base::CopiedUString<base::UTF8> proxyGlobalPass;
  base::CopiedUString<base::UTF8> proxyGlobalDomain;
};

// The process-wide group (made on first use).
CommunicationControls& Communication();

}  // namespace options_manager_internal

}  // namespace orv::control
