#pragma once
// How the agent's run ends: the shutdown after the service loop, its short tail after an
// unexpected exception, and the stop functions of the start-up failures.
//
//   ShutdownAgent          the whole sequence: the agent-to-agent thread signalled, the
//                          workers destroyed (file server, real-time query, upload; each
//                          waiting at most 30 s), the clock shift and revocations saved, the
//                          power history flushed, content and sites released, "Client
//                          shutdown ({r})" logged, the UI ended, the client log closed and
//                          then the single-instance lock released
//   ShutdownFromClockShift the same from the clock-shift step on (no worker exists yet)
//   ShortShutdownTail      the shutdown line, the UI ended, the log closed, the lock released
//   Stop...                the stop functions of the start-up sequence: each requests its
//                          reason, writes the description into `description`, closes the
//                          log, releases the lock and returns the (first) stop reason
//
// Every stop but the duplicate instance's (whose settings file another agent runs on) writes
// the settings the agent kept in memory while the settings file could not be written
// (OptionsManager::WriteKeptSettingsAtStop), before the log closes. The lock is released
// after the log is closed, so a second agent that takes the lock never finds the first one's
// log still open.
//
// Threads: main thread only.

#include <cstdint>

#include "foundation/base/text/ustring.h"

namespace orv::control {
class ControlManager;
}  // namespace orv::control

namespace orv::orvclient {

struct AgentRun;

std::int32_t ShutdownAgent(AgentRun& run, base::AutoUString<base::UTF8>& description);
std::int32_t ShutdownFromClockShift(base::AutoUString<base::UTF8>& description);
std::int32_t ShortShutdownTail(base::AutoUString<base::UTF8>& description);

std::int32_t StopNoActionSite(control::ControlManager& control,
                              base::AutoUString<base::UTF8>& description);
std::int32_t StopInitialRegFailure(control::ControlManager& control,
                                   base::AutoUString<base::UTF8>& description);
std::int32_t StopInitialResetFailure(control::ControlManager& control,
                                     base::AutoUString<base::UTF8>& description);
std::int32_t StopStorageCreationError(control::ControlManager& control,
                                      base::AutoUString<base::UTF8>& description);
std::int32_t StopDuplicateInstance(control::ControlManager& control,
                                   base::AutoUString<base::UTF8>& description);
std::int32_t StopFipsFailure(control::ControlManager& control,
                             base::AutoUString<base::UTF8>& description);
std::int32_t StopMissingMasthead(control::ControlManager& control,
                                 base::AutoUString<base::UTF8>& description);
std::int32_t StopCryptoLibraryError(control::ControlManager& control,
                                    base::AutoUString<base::UTF8>& description,
                                    base::UStringRef<base::UTF8> error);
std::int32_t StopUEMOtaFailure(control::ControlManager& control,
                               base::AutoUString<base::UTF8>& description);
std::int32_t StopUnableToUpdateExpiredClientCertificate(control::ControlManager& control,
                                                        base::AutoUString<base::UTF8>& description);

}  // namespace orv::orvclient
