#include "trust/secrets/crl_files.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "trust/crypto/bio.h"
#include "trust/crypto/file_bio.h"
#include "foundation/files/text_file.h"

namespace orv::secrets {

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;

namespace {

const std::uint64_t kLargestComputersRevokedFile = 4294967295u;

// Answers an encrypted PEM block with no pass phrase, which fails its reading; the library's
// default would prompt on the terminal.
extern "C" int NoPassPhrase(char*, int, int, void*) {
  return -1;
}

}  // namespace

AutoX509_CRL ReadCRLFile(const FileLocation& location) {
  AutoBIO in = NewFileReadBIO(location);
  AutoX509_CRL list(PEM_read_bio_X509_CRL(in.Get(), nullptr, NoPassPhrase, nullptr));
  if (!list)
    throw ReadCRLFile_Failed();
  return list;
}

AutoX509_CRL ReadComputersRevokedCRLFile(const FileLocation& location, const CRLFileLog& log) {
  AutoUString<Local8Bit> path = location.LibPath();
  struct stat status;
  if (::lstat(reinterpret_cast<const char*>(path.begin()), &status) != 0 && errno == ENOENT)
    return CreateX509_CRL();
  if (::stat(reinterpret_cast<const char*>(path.begin()), &status) == 0 &&
      std::uint64_t(status.st_size) > kLargestComputersRevokedFile)
    return CreateX509_CRL();
  try {
    AutoX509_CRL list = CreateX509_CRL();
    std::string bytes = ReadFileIntoRawString(location);
    ConstBuffer in(ConstData(bytes.data(), bytes.size()));
    ReadX509_CRL(in, list);
    return list;
  } catch (...) {
    // The reasons stay with this file; later failures must not report them.
    ERR_clear_error();
    if (log)
      log(U8("Failed to read the ComputersRevoked.crl."));
  }
  return CreateX509_CRL();
}

}  // namespace orv::secrets
