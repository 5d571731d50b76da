#pragma once

namespace orv::control {

// The options manager's installations into lower layers, which read agent state without
// knowing the agent control: start-up calls both once on the main thread, before the
// pending-restart support or the client authentication are used.
//
//   InstallOptionsManagerBootTimeRecord   makes the options manager's "BootTime" global
//                                         option (OptionsManager::GetBootTime/SetBootTime)
//                                         the BootTimeRecord of
//                                         foundation/settings/pending_restarts.h
//   InstallClientAuthenticationOptions    gives ClientAuthentication::SetOptions
//                                         (trust/credentials/client_authentication.h) the options
//                                         manager's "authentication required" and "HTTPS
//                                         forced on relay communication" answers
//
// Failures: none. Threads: main thread, during start-up.
//
// Example:
//   InstallOptionsManagerBootTimeRecord();
//   InstallClientAuthenticationOptions();

void InstallOptionsManagerBootTimeRecord();
void InstallClientAuthenticationOptions();

}  // namespace orv::control
