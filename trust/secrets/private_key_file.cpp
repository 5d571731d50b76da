#include "trust/secrets/private_key_file.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include "trust/crypto/bio.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/open_file.h"
#include "foundation/files/text_file.h"

namespace orv::secrets {

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;

namespace {

const char* CStr(const AutoUString<Local8Bit>& path) {
  return reinterpret_cast<const char*>(path.begin());
}

std::string RandomSuffix() {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  std::string suffix;
  for (int i = 0; i < 6; ++i)
    suffix += kLetters[device() % (sizeof kLetters - 1)];
  return suffix;
}

// A new file of mode 0600 in the folder, made exclusively and never through a link.
int CreateTemporaryKeyFile(const FileLocation& folder, FileLocation& made) {
  for (int attempt = 0;; ++attempt) {
    std::string name = "TempSecurePrivateKey" + RandomSuffix();
    const auto* start = reinterpret_cast<const unsigned char*>(name.data());
    FileLocation candidate = folder.Child(UStringRef<UTF8>(start, start + name.size()));
    AutoUString<Local8Bit> path = candidate.LibPath();
    int fd = files::UnixPlatform::RETRY_open3(
        CStr(path), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    int error = errno;
    if (fd >= 0) {
      made = candidate;
      return fd;
    }
    if (error != EEXIST || attempt >= 100)
      ThrowFileError(candidate, error);
  }
}

int WriteAll(int fd, const char* bytes, long size) {
  while (size > 0) {
    ssize_t written = ::write(fd, bytes, std::size_t(size));
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    bytes += written;
    size -= written;
  }
  return 0;
}

}  // namespace

void WriteSecurePrivateKey(EVP_PKEY* key, const FileLocation& location, bool) {
  AutoBIO memory = NewBIO(BIO_s_mem());
  WritePrivateKey(memory, key, nullptr, U8(""));
  char* bytes = nullptr;
  long size = BIO_get_mem_data(memory.Get(), &bytes);
  if (size < 0)
    size = 0;

  FileLocation temporary;
  int fd = CreateTemporaryKeyFile(location.Parent(), temporary);
  AutoUString<Local8Bit> temporaryPath = temporary.LibPath();
  int error = ::fchmod(fd, 0600) == 0 ? 0 : errno;
  if (error == 0)
    error = WriteAll(fd, bytes, size);
  if (error == 0 && ::fsync(fd) != 0)
    error = errno;
  if (files::UnixPlatform::RETRY_close(fd) != 0 && error == 0)
    error = errno;
  if (bytes)
    ::explicit_bzero(bytes, std::size_t(size));
  if (error != 0) {
    (void)::unlink(CStr(temporaryPath));
    ThrowFileError(temporary, error);
  }
  try {
    ForceMoveFile(temporary, location);
  } catch (...) {
    (void)::unlink(CStr(temporaryPath));
    throw;
  }
}

AutoEVP_PKEY ReadSecurePrivateKey(const FileLocation& location, bool) {
  std::string bytes = ReadFileIntoRawString(location);
  AutoBIO in = NewBIO(ConstData(bytes.data(), bytes.size()));
  AutoEVP_PKEY key = ReadPrivateKey(in, U8(""));
  ::explicit_bzero(bytes.data(), bytes.size());
  return key;
}

}  // namespace orv::secrets
