// The revocation-list files of a site folder as they arrive from a relay (damaged, truncated,
// written by anyone): the input is the file, read as "ComputersRevoked.crl" (DER) and as a
// "_crl.dat" file (PEM). The DER reader never raises and logs only when it gives the empty
// list; every list either reader returns encodes and decodes again.

#include <openssl/err.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "trust/crypto/startup.h"
#include "fuzz/fuzz_support.h"
#include "trust/secrets/crl_files.h"

using namespace orv::crypto;
using namespace orv::secrets;
using namespace orv::base;
using namespace orv::files;

namespace {

std::string& FilePath() {
  static std::string path;
  return path;
}

void CheckReencodes(X509_CRL* list, const char* what) {
  unsigned char* bytes = nullptr;
  int size = i2d_X509_CRL(list, &bytes);
  fuzz::Check(size > 0, what);
  const unsigned char* p = bytes;
  X509_CRL* back = d2i_X509_CRL(nullptr, &p, size);
  fuzz::Check(back != nullptr, what);
  X509_CRL_free(back);
  OPENSSL_free(bytes);
}

bool IsEmptyList(X509_CRL* list) {
  return X509_NAME_entry_count(X509_CRL_get_issuer(list)) == 0 &&
         sk_X509_REVOKED_num(X509_CRL_get_REVOKED(list)) <= 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeOpenSSL(false);
  FilePath() =
      fuzz::ScratchFolder("orv-crl-fuzz", "ComputersRevoked.crl") + "/ComputersRevoked.crl";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = FilePath();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file)
    std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size)
    std::abort();
  std::fclose(file);
  FileLocation location(path.c_str());

  int logs = 0;
  AutoX509_CRL revoked;
  try {
    revoked = ReadComputersRevokedCRLFile(location, [&logs](const UStringRef<UTF8>&) { ++logs; });
  } catch (...) {
    fuzz::Check(false, "the computers-revoked reader never raises");
  }
  fuzz::Check(!revoked.IsEmpty(), "a list always comes back");
  fuzz::Check(logs <= 1, "at most one log call");
  if (logs == 1) {
    fuzz::Check(IsEmptyList(revoked), "a logged failure gives the empty list");
    fuzz::Check(ERR_peek_error() == 0, "a failed read leaves no queued errors");
  } else {
    CheckReencodes(revoked, "a decoded computers-revoked list encodes again");
  }
  ERR_clear_error();

  try {
    AutoX509_CRL list = ReadCRLFile(location);
    fuzz::Check(!list.IsEmpty(), "the PEM reader returns a list or raises");
    CheckReencodes(list, "a PEM list encodes again");
  } catch (const DebuggableException&) {
  }
  ERR_clear_error();
  return 0;
}
