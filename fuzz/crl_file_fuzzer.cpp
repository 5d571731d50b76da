// The revocation-list files of a site folder as they arrive from a relay (damaged, truncated,
// written by anyone): the input is the file, read as "ComputersRevoked.crl" (DER) and as a
// "_crl.dat" file (PEM). The DER reader never raises and logs only when it gives the empty
// list; it gives the list exactly when the file's bytes decode as one (decoded here too),
// and the PEM reader returns a list or raises. Neither asks a list to encode again: the
// library decodes lists it cannot write back (an outer algorithm whose parameters are an
// empty constructed universal-0 value), and the revocation store keeps those out.

#include <openssl/err.h>
#include <openssl/x509.h>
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

// The list the bytes decode to as DER, or none.
X509_CRL* DecodedDer(const std::uint8_t* data, std::size_t size) {
  const unsigned char* p = data;
  return size > 0 ? d2i_X509_CRL(nullptr, &p, static_cast<long>(size)) : nullptr;
}

std::string Content(const ASN1_STRING* s) {
  return s ? std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                         static_cast<std::size_t>(ASN1_STRING_length(s)))
           : std::string();
}

// The same list: issuer, time of issue, extensions and the serial number of every entry.
bool SameList(X509_CRL* a, X509_CRL* b) {
  if (X509_CRL_cmp(a, b) != 0 ||
      Content(X509_CRL_get0_lastUpdate(a)) != Content(X509_CRL_get0_lastUpdate(b)) ||
      X509_CRL_get_ext_count(a) != X509_CRL_get_ext_count(b))
    return false;
  STACK_OF(X509_REVOKED)* x = X509_CRL_get_REVOKED(a);
  STACK_OF(X509_REVOKED)* y = X509_CRL_get_REVOKED(b);
  const int n = sk_X509_REVOKED_num(x);
  if (n != sk_X509_REVOKED_num(y))
    return false;
  for (int i = 0; i < n; ++i)
    if (Content(X509_REVOKED_get0_serialNumber(sk_X509_REVOKED_value(x, i))) !=
        Content(X509_REVOKED_get0_serialNumber(sk_X509_REVOKED_value(y, i))))
      return false;
  return true;
}

void CheckSameList(X509_CRL* got, X509_CRL* expected, const char* what) {
  fuzz::Check(SameList(got, expected), what);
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
  }
  X509_CRL* der = DecodedDer(data, size);
  ERR_clear_error();
  fuzz::Check((der != nullptr) == (logs == 0),
              "the computers-revoked reader gives a list otherwise than the file decodes");
  if (der != nullptr && logs == 0)
    CheckSameList(revoked, der, "the computers-revoked list is not the one the file holds");
  X509_CRL_free(der);
  ERR_clear_error();

  try {
    AutoX509_CRL list = ReadCRLFile(location);
    fuzz::Check(!list.IsEmpty(), "the PEM reader returns a list or raises");
  } catch (const DebuggableException&) {
  }
  ERR_clear_error();
  return 0;
}
