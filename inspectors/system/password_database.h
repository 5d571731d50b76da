#pragma once

// Lookups in the system's password database (getpwnam_r, getpwuid_r), for every inspector
// that turns a login name into a user id or back.
//
//   UserNameToId   the user id of a login name (local 8-bit bytes)
//   UserIdToName   the login name (local 8-bit bytes) of a user id
//   GetLocalUserList   the accounts of the password file, in its order (the file is
//                  "/etc/passwd" unless SetPasswordFile names another), read whole at
//                  every call; PasswordFileError when it cannot be read or any line is
//                  malformed: never the accounts before the bad line as if they were all
//   ParsePasswordText  the accounts of a password-file text (pure): seven ":"-separated
//                  fields, a name without NUL, a user id of at most 32 bits in decimal;
//                  empty lines are skipped, anything else is PasswordFileError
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
#include <vector>

#include "foundation/base/errors/debuggable_exception.h"

namespace orv::system {

// The password file cannot be read or holds a malformed line.
class PasswordFileError : public base::DebuggableException {};

struct LocalUser {
  std::string name;  // UTF-8
  std::int64_t uid = 0;
};

// "" goes back to "/etc/passwd". Set before evaluations start.
void SetPasswordFile(const std::string& path);
std::vector<LocalUser> ParsePasswordText(const std::string& text);
std::vector<LocalUser> GetLocalUserList();

std::int64_t UserNameToId(const std::string& name);
std::string UserIdToName(std::int64_t uid);

}  // namespace orv::system
