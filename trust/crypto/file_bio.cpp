#include "trust/crypto/file_bio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "foundation/files/file_location.h"
#include "foundation/files/open_file.h"

namespace orv::crypto {

using namespace orv::base;
using namespace orv::files;

namespace {

// The library's own file opening (BIO_read_filename) uses fopen, whose descriptor would be
// inherited by every program the agent starts; the file is therefore opened here with
// O_CLOEXEC and handed to the stream, which closes it when it is freed.
template <class Failure>
AutoBIO NewFileBIO(const FileLocation& location, int flags, const char* mode) {
  AutoBIO bio = NewBIO(BIO_s_file());
  const AutoUString<Local8Bit> path = location.LibPath();
  const char* name = path.SizeInUnits() ? reinterpret_cast<const char*>(path.begin()) : "";
  int descriptor = files::UnixPlatform::RETRY_open3(name, flags | O_CLOEXEC, 0666);
  if (descriptor < 0)
    throw Failure();
  FILE* file = fdopen(descriptor, mode);
  if (file == nullptr) {
    files::UnixPlatform::RETRY_close(descriptor);
    throw Failure();
  }
  if (BIO_ctrl(bio, BIO_C_SET_FILE_PTR, BIO_CLOSE, file) <= 0) {
    std::fclose(file);
    throw Failure();
  }
  return bio;
}

}  // namespace

AutoBIO NewFileReadBIO(const FileLocation& location) {
  return NewFileBIO<BIO_read_filenameFailed>(location, O_RDONLY, "r");
}

AutoBIO NewFileWriteBIO(const FileLocation& location) {
  return NewFileBIO<BIO_write_filenameFailed>(location, O_WRONLY | O_CREAT | O_TRUNC, "w");
}

}  // namespace orv::crypto
