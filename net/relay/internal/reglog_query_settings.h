#pragma once

// What the relay queries read from the options manager, in plain values: the options
// manager's header and the HTTP client's both name an address-ordering type, so no file
// includes the two together. The address family keeps its numeric value (0 IPv4 first,
// 1 IPv6 first, 3 IPv4 only), which both types share.

#include <string>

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
