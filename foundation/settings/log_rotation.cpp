#include "foundation/settings/log_rotation.h"

#include <sys/stat.h>

#include <cerrno>

#include "foundation/base/numbers/numeral.h"
#include "foundation/base/text/encoding_cast.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/open_file.h"
#include "foundation/files/retry.h"

namespace orv::settings {

using namespace orv::base;
using namespace orv::files;

FileLocation RotatedLocation(const FileLocation& location, unsigned generation) {
  USAsciiStringOfCapacity<10> digits = MakeAsciiDecimalNumeral(generation, 1);
  const UStringRef<UTF8> number = EncodingCast<UStringRef<UTF8>>(ConstData(digits));
  if (location.IsBinary()) {
    AutoUString<Binary8Bit> path = MakeUString(location.BinaryPathRef());
    path += UStringRef<Binary8Bit>(reinterpret_cast<const uint8_t*>("."),
                                   reinterpret_cast<const uint8_t*>(".") + 1);
    path += UStringRef<Binary8Bit>(number.begin(), number.end());
    return FileLocation(path.Ref());
  }
  AutoUString<UTF8> path = MakeUString(location.PathRef().Ref());
  path += U8(".");
  path += number;
  return FileLocation(path);
}

void RotateLogFile(const FileLocation& location) {
  const FileRetryLog log;
  ForceNonexistenceWithRetry(RotatedLocation(location, kLogGenerations - 1), log);
  for (unsigned i = kLogGenerations - 1; i >= 1; --i) {
    const FileLocation older = RotatedLocation(location, i - 1);
    if (files::UnixPlatform::Exists(older))
      ForceMoveFileWithRetry(older, RotatedLocation(location, i), log);
  }
  ForceMoveFileWithRetry(location, RotatedLocation(location, 0), log);
}

uint64_t LogFileSize(const FileLocation& location) {
  const AutoUString<Local8Bit> path = location.LibPath();
  struct stat status;
  if (::stat(reinterpret_cast<const char*>(path.begin()), &status) == 0)
    return static_cast<uint64_t>(status.st_size);
  if (errno == ENOENT)
    return 0;
  ThrowFileError(location, errno);
  return 0;
}

namespace {

// The size of the open file, as LogFileSize tells it of its location.
uint64_t OpenSize(const FileWritingPath& file, const FileLocation& location) {
  struct stat status;
  if (::fstat(file.Descriptor(), &status) != 0)
    ThrowFileError(location, errno);
  return static_cast<uint64_t>(status.st_size);
}

}  // namespace

void WriteWithLogRotation(const FileLocation& location, uint64_t sizeLimit,
                          const std::vector<UStringRef<UTF8>>& texts) {
  // The size is tested on the file opened for the write, which saves looking the path up
  // twice for every line; a file over the limit is closed, rotated and opened afresh.
  FileWritingPath file(location, OpenExistingFileOrNewFile);
  if (sizeLimit != 0 && OpenSize(file, location) > sizeLimit) {
    file.Close();
    RotateLogFile(location);
    file.OpenExistingOrNew(location);
  }
  FileWriter writer(file, FileWriter::WritePositionEndOfFile);
  for (const UStringRef<UTF8>& text : texts)
    writer << text;
  file.Close();
}

void WriteWithLogRotation(const FileLocation& location, uint64_t sizeLimit,
                          const UStringRef<UTF8>& text) {
  WriteWithLogRotation(location, sizeLimit, std::vector<UStringRef<UTF8>>{text});
}

}  // namespace orv::settings
