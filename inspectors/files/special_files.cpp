/*
 * Makes typed values for devices, FIFOs and sockets out of general filesystem objects, and reads a
 * device's type and numbers. Each lookup builds a filesystem_object from a path, a folder and
 * name, or a location, then hands it to the constructor of its kind, which throws NoSuchObject if
 * the kind test fails. The constructors and the Is...Status functions share HasFileType, so they
 * agree on what counts as each kind.
 */
#include "inspectors/files/special_files.h"

#include <sys/sysmacros.h>

#include "foundation/base/errors/no_such_object.h"
#include "relevance/engine/as_inspector_string.h"

namespace orv::file_inspectors {

using namespace orv::relevance_engine;
using namespace orv::base;

bool HasFileType(const files::UnixPlatform::UnixFileInfo& status, mode_t typeBits,
                 mode_t alsoBits) {
  if (status.Kind() == files::UnixPlatform::kStatusBrokenLink)
    return false;
  mode_t bits = status.TargetStatus().st_mode & S_IFMT;
  // The type field is a code, not a set of flags, so it is compared whole: S_IFBLK (060000)
  // contains the bit of S_IFCHR (020000), and a mask test would confuse the two. The zero check
  // keeps an omitted alsoBits from matching a status whose type bits are zero.
  return bits == typeBits || (alsoBits != 0 && bits == alsoBits);
}

bool IsDeviceStatus(const files::UnixPlatform::UnixFileInfo& status) {
  return HasFileType(status, S_IFCHR, S_IFBLK);
}

bool IsFifoStatus(const files::UnixPlatform::UnixFileInfo& status) {
  return HasFileType(status, S_IFIFO);
}

bool IsSocketStatus(const files::UnixPlatform::UnixFileInfo& status) {
  return HasFileType(status, S_IFSOCK);
}

namespace {

void Require(bool passes) {
  if (!passes)
    throw NoSuchObject();
}

}  // namespace

device_file::device_file(filesystem_object&& object) : filesystem_object(std::move(object)) {
  // Status() is the base's, already filled by the move; the parameter has been moved from and must
  // not be asked instead.
  Require(IsDeviceStatus(Status()));
}

fifo_file::fifo_file(filesystem_object&& object) : filesystem_object(std::move(object)) {
  Require(IsFifoStatus(Status()));
}

socket_file::socket_file(filesystem_object&& object) : filesystem_object(std::move(object)) {
  Require(IsSocketStatus(Status()));
}

inspector_string DeviceType(const device_file& device) {
  // "block" is simply the other case: the constructor admitted just these two types.
  return AsInspectorString(HasFileType(device.Status(), S_IFCHR) ? U8("char") : U8("block"));
}

integer Major(const device_file& device) {
  if (device.Status().Kind() == files::UnixPlatform::kStatusBrokenLink)
    throw NoSuchObject();
  return integer((long long)(major(device.Status().TargetStatus().st_rdev)));
}

integer Minor(const device_file& device) {
  if (device.Status().Kind() == files::UnixPlatform::kStatusBrokenLink)
    throw NoSuchObject();
  return integer((long long)(minor(device.Status().TargetStatus().st_rdev)));
}

device_file DeviceFileOfWorld(const inspector_string& name) {
  return device_file(filesystem_object(name));
}

device_file DeviceFileOfFolder(const inspector_string& name, const folder& parent) {
  return device_file(filesystem_object(parent, name));
}

device_file DeviceFileFromFilesystemObj(const filesystem_object& object) {
  // Only the location is passed on, so the kind is judged by a new status, not by the one the
  // given object holds.
  return device_file(filesystem_object(object.Location()));
}

fifo_file FifoFileOfWorld(const inspector_string& name) {
  return fifo_file(filesystem_object(name));
}

fifo_file FifoFileOfFolder(const inspector_string& name, const folder& parent) {
  return fifo_file(filesystem_object(parent, name));
}

fifo_file FifoFileFromFilesystemObj(const filesystem_object& object) {
  return fifo_file(filesystem_object(object.Location()));
}

socket_file SocketFileOfWorld(const inspector_string& name) {
  return socket_file(filesystem_object(name));
}

socket_file SocketFileOfFolder(const inspector_string& name, const folder& parent) {
  return socket_file(filesystem_object(parent, name));
}

socket_file SocketFileFromFilesystemObj(const filesystem_object& object) {
  return socket_file(filesystem_object(object.Location()));
}

}  // namespace orv::file_inspectors
