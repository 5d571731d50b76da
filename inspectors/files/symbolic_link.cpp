/*
 * Makes link values and answers their properties from a single reading. Every lookup turns its
 * name into a location and ends in the constructor, which reads the path and refuses whatever is
 * no link. Most getters then answer from the stored information. The casts, the parent folder and
 * the ancestor walk take only the stored location and build new objects from it, so they can fail
 * where the getters still answer. User and group names combine both: the stored id, looked up in
 * the system's database at each call.
 */
#include "inspectors/files/symbolic_link.h"

#include <grp.h>
#include <pwd.h>

#include <algorithm>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/text/local8bit.h"
#include "inspectors/encoding/encoding_inspector.h"
#include "inspectors/files/object_status.h"
#include "inspectors/files/special_files.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/types/binary_path.h"

using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::types;
using namespace orv::base;
using namespace orv::files;

namespace orv::file_inspectors {

namespace {

template <class Value>
void RefuseNul(const Value& name) {
  // The system would cut the path at a NUL and name another file.
  if (std::find(name.Begin(), name.End(), 0) != name.End())
    throw NoSuchObject();
}

// The location comes by value, so the encoding is set on this copy and the caller's object stays
// as it was.
FileLocation WithEncoding(FileLocation location, const encoding::encoding& e) {
  location.SetNameEncoding(NullOr<IANANamedTextEncoding>(e.Encoding()));
  return location;
}

inspector_string LocalText(const char* text) {
  return AsInspectorString(
      UStringRef<UTF8>(base::UnixPlatform::ToUTF8(EncodingCast<UStringRef<Local8Bit>>(text))));
}

}  // namespace

symbolic_link::symbolic_link(const FileLocation& location) : info_(location) {
  info_.init(true, true);
  // A live and a broken link are both links and pass; a plain file, a folder or a missing path has
  // another kind and is refused.
  files::UnixPlatform::FileStatusKind kind = info_.Status().Kind();
  if (kind != files::UnixPlatform::kStatusThroughLink &&
      kind != files::UnixPlatform::kStatusBrokenLink)
    throw NoSuchObject();
}

symbolic_link SymlinkOfWorld(const inspector_string& name) {
  return symbolic_link(filesystem_object::OfWorld(name));
}

symbolic_link SymlinkOfWorldBinary(const binary_string& name) {
  return symbolic_link(filesystem_object::OfWorld(name));
}

symbolic_link SymlinkOfFolder(const inspector_string& name, const folder& parent) {
  return symbolic_link(filesystem_object::OfFolder(parent, name));
}

symbolic_link SymlinkOfFolderBinary(const binary_string& name, const folder& parent) {
  return symbolic_link(filesystem_object::OfFolder(parent, name));
}

symbolic_link SymlinkOfEncoding(const inspector_string& name, const encoding::encoding& e) {
  // Has to come before the location is formed, because FromValidObjName takes the name as already
  // checked.
  RefuseNul(name);
  return symbolic_link(WithEncoding(filesystem_object::FromValidObjName(name), e));
}

symbolic_link SymlinkOfEncodingBinary(const binary_string& name, const encoding::encoding& e) {
  RefuseNul(name);
  return symbolic_link(WithEncoding(filesystem_object::FromValidObjName(name), e));
}

symbolic_link SymlinkFromFilesystemObj(const filesystem_object& object) {
  // Only the path of the object counts: one that was reached through a link still carries the
  // link's path, so the link is found again.
  return symbolic_link(object.Location());
}

symbolic_link SymlinkFromSymlink(const symbolic_link& link) {
  return symbolic_link(link.Location());
}

inspector_string NameOfSymlink(const symbolic_link& link) {
  return inspector_string(link.Info().Name());
}

inspector_string PathOfSymlink(const symbolic_link& link) {
  // The local keeps the path's text alive while the reference to it is converted.
  CopiedUString<UTF8> path = link.Location().PathRef();
  return ExactInspectorString(path.Ref());
}

binary_string BinaryPathOfSymlink(const symbolic_link& link) {
  return types::UnixPlatform::BinaryPath(link.Location());
}

folder ParentFolderOfSymlink(const symbolic_link& link) {
  const FileLocation& location = link.Location();
  // Tested before Parent() is asked, as "/" has nothing above it. For /tmp/a/l the result is
  // /tmp/a, taken from the path and not from the link's target.
  if (location.IsRoot())
    throw NoSuchObject();
  return folder(filesystem_object(location.Parent()));
}

inspector_string LocationOfSymlink(const symbolic_link& link) {
  return Path(ParentFolderOfSymlink(link));
}

inspector_string ValueOfSymlink(const symbolic_link& link) {
  return ExactInspectorString(link.Info().LinkValue());
}

boolean ValueAccessibleOfSymlink(const symbolic_link& link) {
  // Tells the two kinds the constructor admits apart. The answer stays true for this value even if
  // the target is deleted later.
  return boolean(link.Info().Status().Kind() == files::UnixPlatform::kStatusThroughLink);
}

moment ModificationTimeOfSymlink(const symbolic_link& link) {
  // Whole seconds only: a time of 12.9 seconds gives 12, here and in the two getters below.
  return MomentOfSeconds(int64_t(link.Own().st_mtim.tv_sec));
}

moment AccessedTimeOfSymlink(const symbolic_link& link) {
  return MomentOfSeconds(int64_t(link.Own().st_atim.tv_sec));
}

moment ChangeTimeOfSymlink(const symbolic_link& link) {
  return MomentOfSeconds(int64_t(link.Own().st_ctim.tv_sec));
}

inspector_string UserNameOfSymlink(const symbolic_link& link) {
  struct passwd record;
  struct passwd* found = nullptr;
  char buffer[1024];
  // A missing entry is reported as success with a null result, so the return code alone does not
  // tell whether a user was found.
  if (::getpwuid_r(link.Own().st_uid, &record, buffer, sizeof buffer, &found) != 0 ||
      found == nullptr)
    throw NoSuchObject();
  return LocalText(record.pw_name);
}

inspector_string GroupNameOfSymlink(const symbolic_link& link) {
  struct group record;
  struct group* found = nullptr;
  char buffer[1024];
  if (::getgrgid_r(link.Own().st_gid, &record, buffer, sizeof buffer, &found) != 0 ||
      found == nullptr)
    throw NoSuchObject();
  return LocalText(record.gr_name);
}

integer UIDOfSymlink(const symbolic_link& link) {
  // Widened from unsigned 32 bits, so that a high id such as 4294967294 stays positive.
  return integer((long long)std::uint32_t(link.Own().st_uid));
}

integer GIDOfSymlink(const symbolic_link& link) {
  return integer((long long)std::uint32_t(link.Own().st_gid));
}

integer LinkCountOfSymlink(const symbolic_link& link) {
  return integer((long long)std::uint32_t(link.Own().st_nlink));
}

file FileFromSymbolicLink(const symbolic_link& link) {
  // Hands on the location and not Info(), which is what makes the new object look at the path
  // again. If a regular file has replaced the link since, this cast gives that file.
  return file(filesystem_object(link.Location()));
}

folder FolderFromSymbolicLink(const symbolic_link& link) {
  return folder(filesystem_object(link.Location()));
}

device_file DeviceFileFromSymbolicLink(const symbolic_link& link) {
  return device_file(filesystem_object(link.Location()));
}

fifo_file FifoFileFromSymbolicLink(const symbolic_link& link) {
  return fifo_file(filesystem_object(link.Location()));
}

socket_file SocketFileFromSymbolicLink(const symbolic_link& link) {
  return socket_file(filesystem_object(link.Location()));
}

folder symlink_ancestor_iterator::First(const symbolic_link& link) {
  folder parent = ParentFolderOfSymlink(link);
  // Kept for Next, which climbs from here; First therefore has to be called before Next.
  current_ = parent.Location();
  return parent;
}

// Climbs from the stored folder and ignores the link. For /tmp/a/l, First gives /tmp/a, then Next
// gives /tmp and "/", and the call after that throws NoSuchObject.
folder symlink_ancestor_iterator::Next(const symbolic_link&) {
  filesystem_object previous{static_cast<const FileLocation&>(current_)};
  folder parent = ParentFolder(previous);
  current_ = parent.Location();
  return parent;
}

}  // namespace orv::file_inspectors
