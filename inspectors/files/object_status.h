#pragma once

// The Unix properties of every filesystem object: times, owner and group, mode and its
// permission bits, link count and the extended access-list test.
//
// Each reads the status the object captured when it was made, through its links (a link
// to a file describes the file); only the owner and group names ask the system again, and
// "has extended acl" reads the file's access lists. An object whose path is a dangling
// link has none of them (NoSuchObject); an object made for a missing path (allowed to be
// missing) reads an all-zero status.
//
//   times             whole seconds of st_mtim, st_atim, st_ctim after 1970-01-01 GMT
//   uid, gid,         st_uid, st_gid, st_nlink, never negative
//   link count
//   mode              st_mode, file-type bits included (mode.h)
//   user read ...     the twelve bits; user, group and other mask as integers 0 to 7
//   user name         the password entry of st_uid; none without one
//   group name        the group entry of st_gid; UnixGroupOfFileError without one
//   has extended acl  posix_acl.h
//
// UnixGroupOfFileError's texts, name being the object's last path component:
//   "No group found for <name>"
//   "Error getting the group for <name>; errno = <n>"
//   "Too many iterations getting the group for <name>"   (an entry beyond 1 MiB)
//
// Threads: reentrant lookups with buffers of their own; nothing shared.
//
// Example:
//   file passwd = FileOfWorld(AsInspectorString(U8("/etc/passwd")));
//   UserName(passwd);                       // "root"
//   AsOctalString(Mode(passwd));            // "0644"

#include "foundation/base/bytes/data.h"
#include "foundation/base/text/ustring.h"
#include "inspectors/files/filesystem_object.h"
#include "inspectors/files/mode.h"
#include "inspectors/values/moment.h"
#include "relevance/types/inspector_defined_error.h"

namespace orv::file_inspectors {

class UnixGroupOfFileError : public types::InspectorDefinedError {
 public:
  explicit UnixGroupOfFileError(const base::UStringRef<base::UTF8>& message)
      : message_(MakeUString(message)) {}
  base::ConstData Message() const override {
    return base::ConstData(message_.begin(), message_.end());
  }

 private:
  base::CopiedUString<base::UTF8> message_;
};

values::moment ModificationTime(const filesystem_object& object);
values::moment AccessedTime(const filesystem_object& object);
values::moment ChangeTime(const filesystem_object& object);
relevance_engine::inspector_string UserName(const filesystem_object& object);
relevance_engine::inspector_string GroupName(const filesystem_object& object);
relevance_engine::integer UID(const filesystem_object& object);
relevance_engine::integer GID(const filesystem_object& object);
mode Mode(const filesystem_object& object);
relevance_engine::boolean UserRead(const filesystem_object& object);
relevance_engine::boolean UserWrite(const filesystem_object& object);
relevance_engine::boolean UserExecute(const filesystem_object& object);
relevance_engine::boolean GroupRead(const filesystem_object& object);
relevance_engine::boolean GroupWrite(const filesystem_object& object);
relevance_engine::boolean GroupExecute(const filesystem_object& object);
relevance_engine::boolean OtherRead(const filesystem_object& object);
relevance_engine::boolean OtherWrite(const filesystem_object& object);
relevance_engine::boolean OtherExecute(const filesystem_object& object);
relevance_engine::boolean SetUID(const filesystem_object& object);
relevance_engine::boolean SetGID(const filesystem_object& object);
relevance_engine::integer UserMask(const filesystem_object& object);
relevance_engine::integer GroupMask(const filesystem_object& object);
relevance_engine::integer OtherMask(const filesystem_object& object);
relevance_engine::integer LinkCount(const filesystem_object& object);
relevance_engine::boolean HasExtendedAcl(const filesystem_object& object);

// The whole seconds as a time; NoSuchObject beyond the time type's range.
values::moment MomentOfSeconds(int64_t seconds);

}  // namespace orv::file_inspectors
