#pragma once

namespace orv::processes {

// The folders that stand in for the facilities this system lacks (zones, the service
// configuration repository) come from client settings, read anew at each use so that a
// change takes effect at the next evaluation:
//   "_ORVClient_Inspector_ZoneFilesFolder"   the zone index and configuration files
//                                            (default "/etc/zones")
//   "_ORVClient_Inspector_SMFRepository"     the service configuration repository tree
//                                            (default: the library's own places)
// A setting that is absent or deleted leaves the folder as the program set it (its
// default, or what a test named); one that goes away after it was applied gives the default
// back. Without an evaluation context nothing changes.
//
// Threads: the evaluating thread.

void ApplyZoneFilesFolderSetting();
void ApplySmfRepositorySetting();

}  // namespace orv::processes
