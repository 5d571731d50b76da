#pragma once

// Lookups in the system's password database (getpwnam_r, getpwuid_r), for every inspector
// that turns a login name into a user id or back.
//
//   UserNameToId   the user id of a login name (local 8-bit bytes)
//   UserIdToName   the login name (local 8-bit bytes) of a user id
//   GetLocalUserList   the accounts of the password file, in its order (the file is
//                  "/etc/passwd" unless SetPasswordFile names another), read whole at
//                  every call; any failure fails the whole list: never the accounts before
//                  the bad line as if they were all
//   ParsePasswordText  the accounts of a password-file text (pure), read as the C
//                  library's fgets reads it into 2048 bytes: a line of 2048 bytes or more
//                  comes in pieces of at most 2047, each taken as a line of its own
//   TokenizeLine   the fields of one such line: every ":" ends a field, the last one is cut
//                  at its last line break
//
// A line of 7 fields is an account: field 1 the name (empty too), fields 3 and 4 the user
// and group ids in ASCII decimal of at most 32 bits, fields 5 to 7 comment, home folder and
// shell. A line of 0 or 1 field (an empty line, a comment without ":") is passed over.
// Failures: another number of fields, or a line holding a NUL byte (the system would cut a
// name there, naming no account), EtcPasswdParseError ("Error parsing /etc/passwd"); an id
// that is no numeral NotANumeral, one beyond 32 bits NumeralTooLarge
// (foundation/base/numbers/numeral.h); a file that cannot be opened or read the file error
// of its error number (foundation/files/file_errors.h).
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
#include "relevance/types/inspector_defined_error.h"

namespace orv::system {

// A line of the password file that is no account and not passed over.
class EtcPasswdParseError : public types::InspectorDefinedError {
 public:
  base::ConstData Message() const override;
};

struct LocalUser {
  std::string name;  // UTF-8
  std::int64_t uid = 0;
  std::int64_t gid = 0;
  std::string comment;        // UTF-8
  std::string homeDirectory;  // UTF-8
  std::string shell;          // UTF-8
};

// "" goes back to "/etc/passwd". Set before evaluations start.
void SetPasswordFile(const std::string& path);
std::vector<std::string> TokenizeLine(const std::string& line);
std::vector<LocalUser> ParsePasswordText(const std::string& text);
std::vector<LocalUser> GetLocalUserList();

std::int64_t UserNameToId(const std::string& name);
std::string UserIdToName(std::int64_t uid);

}  // namespace orv::system
