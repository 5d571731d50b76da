/*
 * Answers questions about a filesystem object's times, owner, mode and link count from the status
 * the object already holds. The readers of that status go through Resolved, which turns a dangling
 * link into NoSuchObject before a field is read; the permission readers take Mode first and then
 * pick one bit or one three-bit mask. UserName and GroupName take a numeric id from the status and
 * look it up in the system's databases, enlarging the buffer until the entry fits. HasExtendedAcl
 * works from the path instead of the status.
 */
#include "inspectors/files/object_status.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/format/format_override.h"
#include "foundation/base/text/local8bit.h"
#include "foundation/files/binary8bit.h"
#include "inspectors/files/posix_acl.h"
#include "relevance/engine/as_inspector_string.h"

using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace orv::file_inspectors {

namespace {

// The largest buffer a lookup is given: entries beyond it are refused.
constexpr std::size_t kMostLookupBytes = std::size_t(1) << 20;

// Only the dangling-link kind is refused. An object made for a missing path passes with its zero
// status, so its uid reads 0 and UserName looks up user 0.
const struct stat& Resolved(const filesystem_object& object) {
  if (object.Status().Kind() == files::UnixPlatform::kStatusBrokenLink)
    throw NoSuchObject();
  return object.Status().TargetStatus();
}

// sysconf answers -1 when it has no figure. The result must be above zero, because the callers
// double it: from 1024, ten doublings reach the 1 MiB bound.
std::size_t FirstLookupSize(int which) {
  long size = ::sysconf(which);
  return size < 1 ? 1024 : std::size_t(size);
}

// The name points into the caller's lookup buffer, so it must be converted while that buffer is
// alive.
inspector_string LocalName(const char* name) {
  AutoUString<UTF8> text = Transcode<UTF8, Local8Bit>(EncodingCast<UStringRef<Local8Bit>>(name));
  return AsInspectorString(text.Ref());
}

// The last path component for a message; a byte name that is not UTF-8 as the
// location's display form.
std::string Utf8Name(const filesystem_object& object) {
  try {
    FileName name = object.Location().Name();
    UStringRef<UTF8> text = name.NameURef();
    return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
  } catch (const UnrepresentableBinaryString&) {
    AutoUString<UTF8> shown = object.Location().GetDisplayPath();
    return std::string(reinterpret_cast<const char*>(shown.begin()), shown.SizeInUnits());
  }
}

[[noreturn]] void GroupError(const std::string& text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  throw UnixGroupOfFileError(UStringRef<UTF8>(p, p + text.size()));
}

}  // namespace

moment MomentOfSeconds(int64_t seconds) {
  // Negative seconds give times before 1970; 1700000000 gives Tue, 14 Nov 2023 22:13:20 +0000.
  return january_1_1970() + second_of() * integer(seconds);
}

moment ModificationTime(const filesystem_object& object) {
  // The nanoseconds are dropped, not rounded: 1700000000.75 reads as 1700000000.
  return MomentOfSeconds(int64_t(Resolved(object).st_mtim.tv_sec));
}
moment AccessedTime(const filesystem_object& object) {
  return MomentOfSeconds(int64_t(Resolved(object).st_atim.tv_sec));
}
moment ChangeTime(const filesystem_object& object) {
  return MomentOfSeconds(int64_t(Resolved(object).st_ctim.tv_sec));
}

inspector_string UserName(const filesystem_object& object) {
  uid_t uid = Resolved(object).st_uid;
  // A buffer that is too small is grown (long entries exist: many members, NIS), up to a
  // bound.
  for (std::size_t size = FirstLookupSize(_SC_GETPW_R_SIZE_MAX); size <= kMostLookupBytes;
       size *= 2) {
    // The strings of the entry lie in this buffer, so it has to outlive the use of found.
    std::vector<char> buffer(size);
    struct passwd entry;
    struct passwd* found = nullptr;
    int error = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE)
      continue;
    // Error 0 with a null result means that no entry exists. That and a failed lookup both end as
    // NoSuchObject here, while GroupName tells them apart.
    if (error != 0 || found == nullptr)
      throw NoSuchObject();
    return LocalName(found->pw_name);
  }
  throw NoSuchObject();
}

inspector_string GroupName(const filesystem_object& object) {
  gid_t gid = Resolved(object).st_gid;
  // The bound is tested at the end of the body, so one lookup is made even when the suggested size
  // already exceeds it.
  for (std::size_t size = FirstLookupSize(_SC_GETGR_R_SIZE_MAX);; size *= 2) {
    std::vector<char> buffer(size);
    struct group entry;
    struct group* found = nullptr;
    int error = ::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found);
    if (error == 0 && found != nullptr)
      return LocalName(found->gr_name);
    if (error == 0)
      GroupError("No group found for " + Utf8Name(object));
    // The lookup returns its error number, and that value goes into the message. ERANGE alone
    // leads to another try.
    if (error != ERANGE) {
      AutoUString<UTF8> separator = MakeUString(UFormat(U8("; errno = "), U8("; errno = ")));
      GroupError(
          "Error getting the group for " + Utf8Name(object) +
          std::string(reinterpret_cast<const char*>(separator.begin()), separator.SizeInUnits()) +
          std::to_string(error));
    }
    if (size >= kMostLookupBytes)
      GroupError("Too many iterations getting the group for " + Utf8Name(object));
  }
}

integer UID(const filesystem_object& object) {
  // Ids are unsigned: 4294967294 stays that number and does not become -2.
  return integer(std::uint32_t(Resolved(object).st_uid));
}
integer GID(const filesystem_object& object) {
  return integer(std::uint32_t(Resolved(object).st_gid));
}
integer LinkCount(const filesystem_object& object) {
  return integer(std::uint32_t(Resolved(object).st_nlink));
}
mode Mode(const filesystem_object& object) {
  return mode(std::uint32_t(Resolved(object).st_mode));
}

boolean UserRead(const filesystem_object& o) {
  return read_of_mask(usermask_of_mode(Mode(o)));
}
boolean UserWrite(const filesystem_object& o) {
  return write_of_mask(usermask_of_mode(Mode(o)));
}
boolean UserExecute(const filesystem_object& o) {
  return execute_of_mask(usermask_of_mode(Mode(o)));
}
boolean GroupRead(const filesystem_object& o) {
  return read_of_mask(groupmask_of_mode(Mode(o)));
}
boolean GroupWrite(const filesystem_object& o) {
  return write_of_mask(groupmask_of_mode(Mode(o)));
}
boolean GroupExecute(const filesystem_object& o) {
  return execute_of_mask(groupmask_of_mode(Mode(o)));
}
boolean OtherRead(const filesystem_object& o) {
  return read_of_mask(othermask_of_mode(Mode(o)));
}
boolean OtherWrite(const filesystem_object& o) {
  return write_of_mask(othermask_of_mode(Mode(o)));
}
boolean OtherExecute(const filesystem_object& o) {
  return execute_of_mask(othermask_of_mode(Mode(o)));
}
boolean SetUID(const filesystem_object& o) {
  // Read from the whole mode, since a three-bit mask has no room for this bit.
  return setuid_of_mode(Mode(o));
}
boolean SetGID(const filesystem_object& o) {
  return setgid_of_mode(Mode(o));
}
integer UserMask(const filesystem_object& o) {
  return AsInteger(usermask_of_mode(Mode(o)));
}
integer GroupMask(const filesystem_object& o) {
  return AsInteger(groupmask_of_mode(Mode(o)));
}
integer OtherMask(const filesystem_object& o) {
  return AsInteger(othermask_of_mode(Mode(o)));
}

boolean HasExtendedAcl(const filesystem_object& object) {
  AutoUString<Local8Bit> path = object.Location().LibPath();
  return HasExtendedPosixAcl(reinterpret_cast<const char*>(path.begin()));
}

}  // namespace orv::file_inspectors
