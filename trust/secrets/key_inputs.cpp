#include "trust/secrets/key_inputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "foundation/base/numbers/small_utils.h"
#include "foundation/base/time/instant.h"
#include "trust/crypto/random.h"
#include "foundation/files/file_descriptor.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/retry.h"
#include "foundation/settings/build_variant.h"
#include "foundation/settings/folder_lock.h"
#include "trust/secrets/host_name_history.h"
#include "trust/secrets/key_folder.h"

namespace orv::secrets {

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

constexpr unsigned kSaltFileMode = 0400;
constexpr unsigned kFolderMode = 0500;
// The folder while salt files are made in it.
constexpr unsigned kWritableFolderMode = 0700;

constexpr const char* kSaltFileNames[] = {cSharedSaltFileName, cLibSaltFileName,
                                          cDeploySaltFileName, cCommSaltFileName};

constexpr char kSaltComment[] =
    "# Key material of this computer. Do not edit, copy, move or touch this file:\n"
    "# secrets stored on this computer depend on it.\n";

// The key base, scrambled: character i is kScrambled[i] - kMask[i % 4] (mod 256).
constexpr unsigned char kScrambled[36] = {0x39, 0x35, 0x32, 0x77, 0x2F, 0x71, 0x15, 0xA0, 0x0B,
                                          0x7E, 0x19, 0x67, 0x17, 0x52, 0x36, 0x7F, 0x2C, 0x4F,
                                          0xFD, 0x90, 0x3D, 0x65, 0xF9, 0x9D, 0x1D, 0x7B, 0x10,
                                          0x77, 0x53, 0x5D, 0x31, 0x9C, 0x30, 0x76, 0x36, 0x8F};
constexpr unsigned char kMask[4] = {0xE8, 0x06, 0xC6, 0x36};

AutoUString<UTF8> SystemComputerName() {
  ComputerName name;
  return MakeUString(name.Name());
}

std::atomic<key_inputs_internal::ComputerNameSource> computerNameSource{nullptr};

void LogToStandardError(const UStringRef<UTF8>& line) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.SizeInUnits()),
               reinterpret_cast<const char*>(line.begin()));
}

std::atomic<key_inputs_internal::LogLine> logLine{nullptr};

void Log(const UStringRef<UTF8>& line) {
  key_inputs_internal::LogLine log = logLine.load();
  (log != nullptr ? log : &LogToStandardError)(line);
}

FileLocation SaltFile(int index) {
  const char* name = kSaltFileNames[index];
  const auto* p = reinterpret_cast<const uint8_t*>(name);
  return CommonKeyFolder::Child(UStringRef<UTF8>(p, p + std::char_traits<char>::length(name)));
}

AutoUString<UTF8> FromString(const std::string& text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  return MakeUString(UStringRef<UTF8>(p, p + text.size()));
}

void WriteAll(const FileLocation& file, int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      ThrowFileError(file, errno);
    }
    done += static_cast<size_t>(n);
  }
}

}  // namespace

namespace key_inputs_internal {

ComputerNameSource SetComputerNameSource(ComputerNameSource source) {
  return computerNameSource.exchange(source);
}

AutoUString<UTF8> CurrentComputerName() {
  ComputerNameSource source = computerNameSource.load();
  return source != nullptr ? source() : SystemComputerName();
}

LogLine SetLogLine(LogLine log) {
  return logLine.exchange(log);
}

}  // namespace key_inputs_internal

namespace UnixPlatform {

void CreateSaltFile(const files::UnixPlatform::FileLocation& file) {
  const int64_t now = Instant::Now().Microseconds() / 1000000;
  const int64_t seconds = (now & ~int64_t{0xFF}) + (SecureRandom32() & 0xFF);
  const std::string content = std::string(kSaltComment) + std::to_string(SecureRandom32()) + "\n";

  AutoUString<Local8Bit> path = file.LibPath();
  AutoUString<Local8Bit> terminated = AutoNullTerminated(path, false);
  const char* name = reinterpret_cast<const char*>(terminated.begin());
  // The mode is given in the open call itself, so the file is never readable by others,
  // not even for a moment; an existing file or link is never opened.
  FileDescriptor fd(
      ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kSaltFileMode));
  if (fd.get() == -1) {
    const int error = errno;
    if (error == EEXIST)
      throw FileFoundError(file, error);
    ThrowFileError(file, error);
    throw FileIOError(file, error);
  }
  WriteAll(file, fd.get(), content);
  if (::fchmod(fd.get(), kSaltFileMode) != 0)
    ThrowFileError(file, errno);
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = 0;
  times[1] = times[0];
  if (::futimens(fd.get(), times) != 0)
    ThrowFileError(file, errno);
  if (::close(fd.release()) != 0)
    ThrowFileError(file, errno);
}

uint8_t GetTimeLSB(const files::UnixPlatform::FileLocation& file) {
  AutoUString<Local8Bit> path = file.LibPath();
  AutoUString<Local8Bit> terminated = AutoNullTerminated(path, false);
  struct stat status {};
  if (::stat(reinterpret_cast<const char*>(terminated.begin()), &status) != 0) {
    const int error = errno;
    ThrowFileError(file, error);
    throw FileIOError(file, error);
  }
  return static_cast<uint8_t>(static_cast<uint64_t>(status.st_mtim.tv_sec) & 0xFF);
}

void SetSaltFilePermission(const files::UnixPlatform::FileLocation& file) {
  if (files::UnixPlatform::Exists(file))
    files::UnixPlatform::Chmod(file, kSaltFileMode);
}

void SetORVCommonPermission(const files::UnixPlatform::FileLocation& folder) {
  files::UnixPlatform::Chmod(folder, kFolderMode);
}

AutoUString<UTF8> GetFileModTimeSalt() {
  const files::UnixPlatform::FileLocation folder = CommonKeyFolder::Location();
  ForceDirectoryExistenceWithRetry(folder);
  {
    FileWriteLock lock(LockingDataLocation(CommonKeyFolder::Child(U8(cSaltLockName))),
                       TimeInterval::Second() * 10);
    if (!lock.IsLocked())
      throw CommonKeyFolderBusy();
    if (!files::UnixPlatform::Exists(SaltFile(3))) {
      files::UnixPlatform::Chmod(folder, kWritableFolderMode);
      bool incomplete = false;
      for (int i = 0; i < 3; ++i) {
        if (files::UnixPlatform::Exists(SaltFile(i))) {
          incomplete = true;
          files::UnixPlatform::ForceNonexistence(SaltFile(i));
        }
      }
      if (incomplete)
        Log(
            U8("The salt of the system-derived key was incomplete (\"ORVComm.id\" missing) "
               "and has been renewed: secrets stored under the old salt no longer decrypt"));
      for (int i = 0; i < 4; ++i)
        CreateSaltFile(SaltFile(i));
      SetORVCommonPermission(folder);
    }
  }
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i)
    value = (value << 8) | GetTimeLSB(SaltFile(i));
  return FromString(std::to_string(value));
}

AutoUString<UTF8> GetSystemDerivedSalt() {
  return GetFileModTimeSalt();
}

AutoUString<UTF8> Generator() {
  uint8_t plain[36];
  for (int i = 0; i < 36; ++i)
    plain[i] = static_cast<uint8_t>(kScrambled[i] - kMask[i % 4]);
  return MakeUString(UStringRef<UTF8>(plain, plain + 36));
}

AutoUString<UTF8> GetCommonKeyBase() {
  return Generator();
}

AutoUString<UTF8> GetSystemDerivedKeyBase() {
  return GetCommonKeyBase();
}

UStringRef<UTF8> GetSystemDerivedComponentName() {
  return U8(cSystemDerivedComponentName);
}

AutoUString<UTF8> GetSystemDerivedIVBase() {
  AutoUString<UTF8> name = key_inputs_internal::CurrentComputerName();
  if (!SettingsWritesDisabled())
    secrets::AddIVToFile(name.Ref(), GetSystemDerivedComponentName());
  return name;
}

void FixPermissionOfSaltFiles() {
  const files::UnixPlatform::FileLocation folder = CommonKeyFolder::Location();
  if (!files::UnixPlatform::Exists(folder))
    return;
  FileWriteLock lock(LockingDataLocation(CommonKeyFolder::Child(U8(cSaltLockName))),
                     TimeInterval::Second() * 10);
  if (!lock.IsLocked())
    throw CommonKeyFolderBusy();
  for (int i = 0; i < 4; ++i)
    SetSaltFilePermission(SaltFile(i));
  SetORVCommonPermission(folder);
  lock.EnsureReadWriteForUserOnly();
}

}  // namespace UnixPlatform

void FixPermissionOfSaltFiles() {
  UnixPlatform::FixPermissionOfSaltFiles();
}

}  // namespace orv::secrets
