#pragma once

// Whether an access-control list goes beyond the permission bits: the system's POSIX ACL as
// the file system stores it in the attributes system.posix_acl_access and
// system.posix_acl_default (a 4-byte version, 2, then 8-byte entries: tag, permissions, id,
// little-endian). The three entries owner, group and others say no more than the mode;
// an entry for a named user or group, or a mask, makes the list extended.
//
// Pure: the bytes come from the caller. A value that is not such a list (wrong version,
// a length that is no whole number of entries) is not extended: the system itself would
// not have stored it.
//
// Example:
//   IsExtendedPosixAcl(ConstData(bytes, size));   // true for "user:nobody:r--" among the rest

#include "foundation/base/bytes/data.h"

namespace orv::file_inspectors {

bool IsExtendedPosixAcl(base::ConstData value);

// Whether the path has an extended access list, or, for a folder, a default list with any
// entry (what getfacl shows beyond user::, group:: and other::). Links are followed. A path
// without lists, on a file system without them, or that cannot be examined: false.
// NUL-terminated local path.
bool HasExtendedPosixAcl(const char* path);

}  // namespace orv::file_inspectors
