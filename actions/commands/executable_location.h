#pragma once

// Where the agent's own executable is, as the program commands and "client restart" need it.
//
//   ExecutableLocation(argc, argv)   works it out from the first argument once at start-up
//                                    and records it (StoragePath's executable location)
//   ExecutableLocation()             the recorded location
//
// The first argument is taken relative to the current folder when it does not begin with
// "/", then resolved through symbolic links (kept unresolved when that fails). A program
// started from the mounted setup image is recorded at its installed path.
//
//   ExecutableLocation(argc, argv);          // "bin/ORVClient" in /opt/ORVClient
//   ExecutableLocation().PathRef();          // "/opt/ORVClient/bin/ORVClient"
//
// Start-up code on the main thread; the recorded value is read anywhere afterwards.

#include "foundation/files/file_location.h"

namespace orv::commands {

files::FileLocation ExecutableLocation(int argc, const char* const* argv);
const files::FileLocation& ExecutableLocation();

}  // namespace orv::commands
