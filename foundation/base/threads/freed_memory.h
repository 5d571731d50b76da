#pragma once

// What the allocator keeps of freed memory, given back to the system.
//
// ReleaseFreedMemory: under AddressSanitizer its quarantine of freed blocks and its free
// memory first (its allocator is the one in use), then glibc's arenas, every thread's
// (malloc_trim), whose free pages between the blocks still in use go back too. For the
// ends of work that frees much at once (a large synchronization, a burst of connections);
// it costs a walk of the arenas, so not for every step.
//
// ResidentMegabytes: the process's resident set (/proc/self/statm) in MB, -1 when unknown.

namespace orv::base {

void ReleaseFreedMemory();
double ResidentMegabytes();

}  // namespace orv::base
