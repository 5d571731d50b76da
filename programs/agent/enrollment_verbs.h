#pragma once
// Unattended enrollment: the agent obtains its client certificate at start-up from the
// password in the client setting "_ORVClient_SecureRegistration", trying each configured
// relay a set number of times.
//
//   UEMOtaEnrollment(options, setting)   the password (clear, obfuscated or in the masthead
//                                        encrypted form that "-encrypt" prints) is recovered;
//                                        the setting is written back obfuscated; existing
//                                        credentials that set up cleanly end it (true);
//                                        otherwise each relay of the list (primary and
//                                        secondary download relay, the manual relay list,
//                                        the failover relays) gets up to
//                                        "_ORVClient_Register_AttemptCount" attempts, paced
//                                        by a RetryTimer between
//                                        "_ORVClient_Register_AttemptMinDelaySeconds" and
//                                        "..._AttemptMaxDelaySeconds", polled once a second
//                                        through ControlManager::Sleep. True on the first
//                                        certificate obtained; false when every attempt
//                                        failed, no relay is configured or a stop was
//                                        requested.
//   UEMClientRegister(password, relay, defaultPort)
//                                        one key exchange: the relay's scheme ("http" when
//                                        none), authority and (when it has none) the default
//                                        port, then "/"; path, query and fragment dropped.
//                                        True when a certificate was installed.
//   EnrollmentRelayList(options)         the relays, in the order they are tried
//   DefaultRegistrationPort(gatherUrl)   the gather URL's port, "52311" when it has none
//   EnrollmentRequestUrl(relay, port)    the request URL of UEMClientRegister (empty for an
//                                        empty relay)
//
// Messages go to the diagnostic event log and the client log, never to the console.
// Threads: main thread only (start-up).
//
// Example (start-up):
//   if (!UEMOtaEnrollment(OptionsManager::The(), setting)) Stop(34);

#include <string>
#include <vector>

#include "foundation/base/text/ustring.h"

namespace orv::control {
class OptionsManager;
}  // namespace orv::control

namespace orv::orvclient {

bool UEMOtaEnrollment(control::OptionsManager& options,
                      const base::UStringRef<base::UTF8>& secureRegistration);
bool UEMClientRegister(const base::UStringRef<base::UTF8>& password,
                       const base::UStringRef<base::UTF8>& relay,
                       const base::UStringRef<base::UTF8>& defaultPort);

std::vector<std::string> EnrollmentRelayList(control::OptionsManager& options);
std::string DefaultRegistrationPort(const std::string& gatherUrl);
std::string EnrollmentRequestUrl(const std::string& relay, const std::string& defaultPort);

}  // namespace orv::orvclient
