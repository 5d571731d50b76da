#pragma once

// The certificate request file that the agent's client-certificate request writes: the PEM
// encoding of the request as the crypto library writes it, and nothing else.
//
//   WriteX509_REQFile(request, location)
//       opens the file for writing (created, or truncated when it is there) and writes the
//       request in PEM. Any failure, a file that does not open included, raises
//       WriteX509_REQFileFailed ("WriteX509_REQFile failed").
//
// A request holds no secret: the file gets the usual mode of a new file (0666 less the
// file-creation mask).
//
// Threads: any thread.
//
// Example:
//   WriteX509_REQFile(request, keyStorage.Child(U8("client.req")));

#include <openssl/x509.h>

#include "foundation/base/errors/exception_pl.h"
#include "foundation/files/file_location.h"

namespace orv::secrets {

class WriteX509_REQFileFailed : public base::ExceptionPL {
 public:
  WriteX509_REQFileFailed();
};

void WriteX509_REQFile(X509_REQ* request, const files::FileLocation& location);

}  // namespace orv::secrets
