#include "agent/service/client_authentication_setup.h"

std::int32_t SetupClientAuthentication(OptionsManager&) { return 0; }
bool ShouldUpdateCertificateThroughLocalhost() { return false; }
AuthenticationHandler BuildAuthenticationHandlerForExpiredertificateUpdate(bool, const URLPath&,
                                                                          OptionsManager&) {
  return AuthenticationHandler();
}
