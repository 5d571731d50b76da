#pragma once
// Client authentication set-up at start-up: loads the client key and certificate from the
// key storage folder before the first registration.
//
//   SetupClientAuthentication(options)   NoKeys: no usable keys (none stored, a computer
//                                        id of 0, or keys that load with neither the
//                                        action-site masthead nor its backup: reset);
//                                        ExpiredNotRenewed: the certificate has expired and
//                                        its renewal failed; Ready: set up (perhaps after a
//                                        renewal or with the backup masthead). Never throws
//                                        for the loading.
//   ShouldUpdateCertificateThroughLocalhost()
//                                        true when this machine runs a relay or the main
//                                        gather service: a renewal goes there
//   BuildAuthenticationHandlerForExpiredertificateUpdate(local, path, options)
//                                        local: no proxy at all; otherwise the proxy
//                                        credentials of the options and the first proxy of
//                                        the list built for path (none when the list is
//                                        empty or its host begins with ":")
//   DropClientKeys(keyStorage)           ClientAuthentication::ResetClientAuthentication,
//                                        each key storage file the system refused to remove
//                                        named in the client log; never throws for them
//
// Main thread only.
//
// Example:
//   switch (SetupClientAuthentication(OptionsManager::The())) {
//     case ClientAuthenticationSetupResult::ExpiredNotRenewed: stop(36); ...
//   }

#include <cstdint>

#include "runtime/control/options_manager.h"
#include "foundation/files/file_location.h"
#include "foundation/files/url_path.h"
#include "net/http/authentication_handler.h"

namespace orv::service {

enum class ClientAuthenticationSetupResult : std::int32_t {
  NoKeys = 0,
  ExpiredNotRenewed = 1,
  Ready = 2,
};

ClientAuthenticationSetupResult SetupClientAuthentication(control::OptionsManager& options);
void DropClientKeys(const files::FileLocation& keyStorage);
bool ShouldUpdateCertificateThroughLocalhost();
http::AuthenticationHandler BuildAuthenticationHandlerForExpiredertificateUpdate(
    bool local, const files::URLPath& path, control::OptionsManager& options);

}  // namespace orv::service
