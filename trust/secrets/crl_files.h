#pragma once

// The revocation-list files that arrive with a site, read for the revocation store
// (trust/signatures/revocation_store.h). The gatherer adds every file of the site folder whose name
// ends in "_crl.dat" (ReadCRLFile), each with the issuer certificates the site supplies, and
// then the site's list of revoked computers, "ComputersRevoked.crl"
// (ReadComputersRevokedCRLFile).
//
//   ReadCRLFile(location)
//       the first PEM CRL of the file. A file that does not open raises the stream's error
//       (trust/crypto/file_bio.h); one without a PEM CRL (a DER file included) raises
//       ReadCRLFile_Failed. Encrypted PEM is never decrypted: no pass phrase is asked for.
//   ReadComputersRevokedCRLFile(location, log)
//       the whole file decoded as one DER CRL; never raises for a missing or damaged file.
//       A missing file, or one of more than 4,294,967,295 bytes, gives a new empty CRL and
//       logs nothing; a file that cannot be read or decoded (an empty one included) calls
//       log, when it is set, once with "Failed to read the ComputersRevoked.crl." and gives
//       a new empty CRL.
//
// An empty CRL has no issuer, so the store drops it: a damaged "ComputersRevoked.crl" keeps
// the revocations already loaded, and the log call says so instead of revocation being
// switched off without a word.
//
// Threads: any thread.
//
// Example:
//   AutoX509_CRL crl = ReadComputersRevokedCRLFile(
//       site.Child(U8("ComputersRevoked.crl")), [](const UStringRef<UTF8>& text) { ... });
//   X509RevocationStore::The().Add(crl, issuers);

#include <functional>

#include "foundation/base/text/ustring.h"
#include "trust/crypto/crl.h"
#include "trust/crypto/openssl_error.h"
#include "foundation/files/file_location.h"

namespace orv::secrets {

class ReadCRLFile_Failed : public crypto::OpenSSLError {};

using CRLFileLog = std::function<void(const base::UStringRef<base::UTF8>& text)>;

crypto::AutoX509_CRL ReadCRLFile(const files::FileLocation& location);
crypto::AutoX509_CRL ReadComputersRevokedCRLFile(const files::FileLocation& location,
                                                 const CRLFileLog& log);

}  // namespace orv::secrets
