#pragma once

// The control manager's command services that need the managers above runtime/control: the
// filter of commands just taken from the queue, the command poller's record of notified
// commands, the peer cache's may-answer flag and the listener's configuration record.
//
// The filter (a command that needs no service-loop work is served here and dropped):
//   GatherAction     dropped without an action site; dropped with "GatherAction command
//                    received.  Version up to date, gathering skipped." when argument 1 is
//                    the action site's version; otherwise waits
//   GatherActionMV   the same with the checksum of the action site's multi-part version
//                    (trailing zero parts left out)
//   GatherHash(MV)   waits when gather scheduling would gather a matching site; otherwise
//                    "{GatherHash|GatherHashMV} command received. " and "No matching site"
//                    or "Already have site '{name}' (version {version})"
//   DownloadAvailable "DownloadPing command received (ID={id})", handed to the action engine
//   DownloadCRC      "DownloadCRCPing command received", handed to the action engine
//   WakeFromDeepSleep "WakeFromDeepSleep command received", the queue's mark cleared
//   anything else    waits
// All lines go to the client log.
//
// Threads: main thread only.
//
// Example (start-up):
//   InstallControlCommandServices(ControlManager::The());
//   ControlManager::The().ListenForCommands();

namespace orv::control {
class ControlManager;
}  // namespace orv::control
namespace orv::control {
struct ControlCommand;
}  // namespace orv::control

namespace orv::service {

// Fills control.CommandHooks().
void InstallControlCommandServices(control::ControlManager& control);

// The filter above: true when the command waits for the service loop.
bool ControlCommandWaits(control::ControlManager& control, const control::ControlCommand& command);

}  // namespace orv::service
