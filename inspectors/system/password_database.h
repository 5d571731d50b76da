#pragma once

// Lookups in the system's password database (getpwnam_r, getpwuid_r), for every inspector
// that turns a login name into a user id or back.
//
//   UserNameToId   the user id of a login name (local 8-bit bytes)
//   UserIdToName   the login name (local 8-bit bytes) of a user id
//
// The lookup buffer starts at the system's suggested size and grows for an entry that
// needs more (up to 1 MiB). Failures: NoSuchObject for an empty name, a name holding a
// NUL byte, a negative id or one beyond 32 bits, and when the database has no entry or
// cannot be read. Any thread.
//
// Example:
//   std::string name = UserIdToName(0);     // "root"
//   UserNameToId(name);                     // 0

#include <cstdint>
#include <string>

std::int64_t UserNameToId(const std::string& name);
std::string UserIdToName(std::int64_t uid);
