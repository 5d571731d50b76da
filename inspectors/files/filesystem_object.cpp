#include "inspectors/files/filesystem_object.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "foundation/base/errors/no_such_object.h"
#include "inspectors/encoding/encoding_inspector.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/types/binary_path.h"
#include "relevance/types/file_base_folder_context.h"

namespace orv::file_inspectors {

using namespace orv::relevance_engine;
using namespace orv::types;
using namespace orv::base;
using namespace orv::files;

namespace {

template <class Value>
bool HoldsNul(const Value& name) {
  return std::find(name.Begin(), name.End(), 0) != name.End();
}

UStringRef<Binary8Bit> BytesOf(const binary_string& name) {
  return UStringRef<Binary8Bit>(name.Begin(), name.End());
}

bool HasType(const filesystem_object& object, mode_t type) {
  const files::UnixPlatform::UnixFileInfo& status = object.Status();
  if (status.Kind() == files::UnixPlatform::kStatusBrokenLink)
    return false;
  return (status.TargetStatus().st_mode & S_IFMT) == type;
}

// The name is not checked for emptiness (the empty path names nothing), but a NUL byte
// would cut the path the system sees: such a name names nothing either.
template <class Name>
filesystem_object OfEncoding(const Name& name, const encoding::encoding& e) {
  if (HoldsNul(name))
    throw NoSuchObject();
  FileLocation location = filesystem_object::FromValidObjName(name);
  location.SetNameEncoding(NullOr<IANANamedTextEncoding>(e.Encoding()));
  return filesystem_object(location);
}

// The folder a relative name is read in: the current evaluation context's base folder, or
// null (the process's current folder) when it gives none.
const FileLocation* BaseFolder() {
  const auto* area =
      dynamic_cast<const FileBaseFolderContext*>(InspectorContextMaintainer::Current());
  return area != nullptr && !area->BaseFolder().IsEmpty() ? &area->BaseFolder() : nullptr;
}

template <class Name>
bool IsRelative(const Name& name) {
  return name.Begin() != name.End() && *name.Begin() != '/';
}

// A relative byte name below the base folder, as a name in a folder is (OfFolder).
FileLocation BelowBase(const FileLocation& base, const UStringRef<Binary8Bit>& name) {
  FileLocation child = FileLocation::CreateBinaryLocation(base, name);
  return FileLocation(child.BinaryPathRef());
}

}  // namespace

void filesystem_object::ValidateName(const inspector_string& name) {
  if (name.ByteLength() == 0 || HoldsNul(name))
    throw NoSuchObject();
}

void filesystem_object::ValidateName(const binary_string& name) {
  if (name.Begin() == name.End() || HoldsNul(name))
    throw NoSuchObject();
}

FileLocation filesystem_object::FromValidObjName(const inspector_string& name) {
  const FileLocation* base = IsRelative(name) ? BaseFolder() : nullptr;
  if (base == nullptr)
    return FileLocation(name.Ref());
  if (base->IsBinary())
    return BelowBase(*base, UStringRef<Binary8Bit>(name.Begin(), name.End()));
  return base->Child(name.Ref());
}

FileLocation filesystem_object::FromValidObjName(const binary_string& name) {
  const FileLocation* base = IsRelative(name) ? BaseFolder() : nullptr;
  if (base == nullptr)
    return FileLocation(BytesOf(name));
  return BelowBase(*base, BytesOf(name));
}

FileLocation filesystem_object::OfWorld(const inspector_string& name) {
  ValidateName(name);
  return FromValidObjName(name);
}

FileLocation filesystem_object::OfWorld(const binary_string& name) {
  ValidateName(name);
  return FromValidObjName(name);
}

FileLocation filesystem_object::OfFolder(const folder& parent, const inspector_string& name) {
  ValidateName(name);
  if (!parent.Location().IsBinary())
    return parent.Location().Child(name.Ref());
  return OfFolder(parent, binary_string(UStringRef<Binary8Bit>(name.Begin(), name.End())));
}

FileLocation filesystem_object::OfFolder(const folder& parent, const binary_string& name) {
  ValidateName(name);
  // A byte child remembers where its name began, and so would take a name with an inner
  // "/" for one component; made again from its bytes, its name and parent are those of
  // the path's last "/".
  FileLocation child = FileLocation::CreateBinaryLocation(parent.Location(), BytesOf(name));
  return FileLocation(child.BinaryPathRef());
}

filesystem_object::filesystem_object(const inspector_string& name) : info_(OfWorld(name)) {
  Read();
}

filesystem_object::filesystem_object(const inspector_string& name, Unchecked)
    : info_(FromValidObjName(name)) {
  Read();
}

filesystem_object::filesystem_object(const binary_string& name) : info_(OfWorld(name)) {
  Read();
}

filesystem_object::filesystem_object(const binary_string& name, Unchecked)
    : info_(FromValidObjName(name)) {
  Read();
}

filesystem_object::filesystem_object(const folder& parent, const inspector_string& name)
    : info_(OfFolder(parent, name)) {
  Read();
}

filesystem_object::filesystem_object(const folder& parent, const binary_string& name)
    : info_(OfFolder(parent, name)) {
  Read();
}

filesystem_object::filesystem_object(const FileLocation& location) : info_(location) {
  Read();
}

filesystem_object::filesystem_object(bool mustExist, const FileLocation& location)
    : mustExist_(mustExist), info_(location) {
  Read();
}

void filesystem_object::Read() {
  // Dangling links are never values here.
  info_.init(mustExist_, false);
}

bool filesystem_object::IsFile() const {
  return HasType(*this, S_IFREG);
}

bool filesystem_object::IsFolder() const {
  return HasType(*this, S_IFDIR);
}

uint64_t filesystem_object::FileSize() const {
  if (!IsFile())
    throw NoSuchObject();
  return uint64_t(Status().TargetStatus().st_size);
}

file::file(filesystem_object&& object) : filesystem_object(std::move(object)) {
  if (MustExist() && !IsFile())
    throw NoSuchObject();
}

folder::folder(filesystem_object&& object) : filesystem_object(std::move(object)) {
  if (!IsFolder())
    throw NoSuchObject();
}

// The order of FilesystemInfo::FeedFingerprint, but the path is fed as its bytes: the text
// form raises for a byte path that is not UTF-8, and a file of such a name must not stop a
// fingerprinted evaluation. For every text path the bytes are the same.
Fingerprinter& operator<<(Fingerprinter& fingerprinter, const file& value) {
  UStringRef<Binary8Bit> path = value.Location().BinaryPathRef();
  Fingerprint_Byte_Range(&fingerprinter, path.begin(), path.end());
  const struct stat& target = value.Status().TargetStatus();
  const struct stat& own = value.Status().LinkStatus();
  const int64_t values[4] = {int64_t(target.st_size), int64_t(target.st_mtim.tv_sec),
                             int64_t(own.st_size), int64_t(own.st_mtim.tv_sec)};
  for (const int64_t& v : values)
    Fingerprint_Byte_Range(&fingerprinter, &v, &v + 1);
  const int32_t kind = int32_t(value.Status().Kind());
  Fingerprint_Byte_Range(&fingerprinter, &kind, &kind + 1);
  return fingerprinter;
}

file FileOfWorld(const inspector_string& name) {
  return file(filesystem_object(name));
}
file FileOfWorldBinaryName(const binary_string& name) {
  return file(filesystem_object(name));
}
folder FolderOfWorld(const inspector_string& name) {
  return folder(filesystem_object(name));
}
folder FolderOfWorldBinaryName(const binary_string& name) {
  return folder(filesystem_object(name));
}
application ApplicationOfWorld(const inspector_string& name) {
  return application(filesystem_object(name));
}
application ApplicationOfWorldBinaryName(const binary_string& name) {
  return application(filesystem_object(name));
}

file FileOfFolder(const inspector_string& name, const folder& parent) {
  return file(filesystem_object(parent, name));
}
file FileOfFolderBinaryName(const binary_string& name, const folder& parent) {
  return file(filesystem_object(parent, name));
}
folder FolderOfFolder(const inspector_string& name, const folder& parent) {
  return folder(filesystem_object(parent, name));
}
folder FolderOfFolderBinaryName(const binary_string& name, const folder& parent) {
  return folder(filesystem_object(parent, name));
}
application ApplicationOfFolder(const inspector_string& name, const folder& parent) {
  return application(filesystem_object(parent, name));
}
application ApplicationOfFolderBinaryName(const binary_string& name, const folder& parent) {
  return application(filesystem_object(parent, name));
}

file FileOfEncoding(const inspector_string& name, const encoding::encoding& e) {
  return file(OfEncoding(name, e));
}
file FileOfEncodingBinaryName(const binary_string& name, const encoding::encoding& e) {
  return file(OfEncoding(name, e));
}
folder FolderOfEncoding(const inspector_string& name, const encoding::encoding& e) {
  return folder(OfEncoding(name, e));
}
folder FolderOfEncodingBinaryName(const binary_string& name, const encoding::encoding& e) {
  return folder(OfEncoding(name, e));
}

inspector_string ExactInspectorString(const UStringRef<UTF8>& text) {
  return inspector_string(MakeUString(text));
}

inspector_string Name(const filesystem_object& object) {
  return inspector_string(object.Info().Name());
}

inspector_string Path(const filesystem_object& object) {
  CopiedUString<UTF8> path = object.Location().PathRef();
  return ExactInspectorString(path.Ref());
}

inspector_string Location(const filesystem_object& object) {
  return Path(ParentFolder(object));
}

binary_string BinaryName(const filesystem_object& object) {
  return binary_string(object.Info().BinaryName());
}

binary_string BinaryPath(const filesystem_object& object) {
  return types::UnixPlatform::BinaryPath(object.Location());
}

binary_string BinaryLocation(const filesystem_object& object) {
  return BinaryPath(ParentFolder(object));
}

folder ParentFolder(const filesystem_object& object) {
  const FileLocation& location = object.Location();
  if (location.IsEmpty() || location.IsRoot())
    throw NoSuchObject();
  return folder(filesystem_object(location.Parent()));
}

inspector_string AsString(const filesystem_object& object) {
  return Path(object);
}

}  // namespace orv::file_inspectors
