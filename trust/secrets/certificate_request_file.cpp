/*
 * Encodes a certificate request as PEM and writes it through a raw file descriptor. Once the file
 * is open, failures only clear a flag, so that the descriptor is closed before the single
 * exception type is thrown.
 */
#include "trust/secrets/certificate_request_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "foundation/files/open_file.h"
#include "trust/signatures/certificate_request.h"

namespace orv::secrets {

using namespace orv::signatures;
using namespace orv::base;
using namespace orv::files;

WriteX509_REQFileFailed::WriteX509_REQFileFailed() : ExceptionPL(U8("WriteX509_REQFile failed")) {}

void WriteX509_REQFile(X509_REQ* request, const FileLocation& location) {
  AutoUString<Local8Bit> path = location.LibPath();
  int fd = files::UnixPlatform::RETRY_open3(reinterpret_cast<const char*>(path.begin()),
                                            O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0)
    throw WriteX509_REQFileFailed();
  bool ok = true;
  try {
    std::string text = PEMWriteX509_REQString(request);
    const char* bytes = text.data();
    std::size_t left = text.size();
    while (ok && left > 0) {
      ssize_t written = ::write(fd, bytes, left);
      if (written < 0 && errno == EINTR)
        continue;
      if (written <= 0) {
        ok = false;
        break;
      }
      // A write may take fewer bytes than asked, so the loop goes on from the first unwritten one.
      bytes += written;
      left -= std::size_t(written);
    }
  } catch (...) {
    ok = false;
  }
  // Closing can report an error that the writes did not, so it counts as a failure too.
  if (files::UnixPlatform::RETRY_close(fd) != 0)
    ok = false;
  if (!ok)
    throw WriteX509_REQFileFailed();
}

}  // namespace orv::secrets
