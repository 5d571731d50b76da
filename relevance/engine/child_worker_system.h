#pragma once

// The two small system services the co-process channel stands on: an owner of one
// descriptor number (FileDescriptor, foundation/files/file_descriptor.h), and the walk of the user
// database that finds a user's id.
//
//   UNIXPasswdDB::lookupUID(name, uid)
//                         walks the user database (getpwent) for an entry of that name:
//                         0 with the id stored, -1 when there is none, or the errno of a
//                         failed walk. The form with a group id also stores the entry's
//                         primary group, for a complete switch of identity.
//
// Threads: a FileDescriptor belongs to one thread. The database walk shares the C
// library's getpwent position, so lookups are serialised by a process-wide lock.
//
// Example:
//   FileDescriptor readEnd, writeEnd;
//   int ends[2];
//   if (pipe2(ends, O_CLOEXEC) == 0) { readEnd.fd = ends[0]; writeEnd.fd = ends[1]; }
//   unsigned uid;
//   if (UNIXPasswdDB::lookupUID("nobody", uid) == 0) { ... }

#include <sys/types.h>

#include <string>

#include "foundation/files/file_descriptor.h"

namespace orv::relevance_engine {

namespace UNIXPasswdDB {

int lookupUID(const std::string& userName, unsigned& uid);
int lookupUID(const std::string& userName, unsigned& uid, unsigned& gid);

}  // namespace UNIXPasswdDB

}  // namespace orv::relevance_engine
