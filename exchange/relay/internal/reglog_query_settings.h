#pragma once

// What the relay queries read from the options manager, as plain values read once per
// query. The address family keeps its numeric value (0 IPv4 first, 1 IPv6 first, 3 IPv4
// only).

#include <string>

namespace orv::relay {

struct RelayQuerySettings {
  std::string proxyUser;
  std::string proxyPassword;
  std::string proxyDomain;
  std::string proxyServer;
  unsigned proxyPort = 0;
  bool encryptedProxyCredInUse = false;
  bool requireTls12 = false;
  int addressFamily = 0;
  std::string registrationPath;  // "__PathToRegistrationRelayCGI"
};

// Main thread.
RelayQuerySettings ReadRelayQuerySettings();

}  // namespace orv::relay
