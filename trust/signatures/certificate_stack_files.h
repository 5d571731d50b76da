#pragma once

// Certificate stacks kept in files and texts in the encoded form of trust/crypto/x509_stack.h (a
// DER [1] IMPLICIT SET OF Certificate), as the sites' certificate files ("_crt.dat") hold
// them.
//
//   ReadX509StackFile(file)                   the file's bytes, read raw (no byte is changed:
//                                             the files hold DER, not text)
//   ReadX509StackString(text)                 the text's bytes
//   ReadBase64EncodedX509StackString(text)    the text decoded as Base64 first
//
// Each returns a new stack of the certificates in encoded order; the file reader's failures
// and ReadX509StackFailed (data that is not the encoded form) pass to the caller, and the
// stack being filled is freed.
//
// Example:
//   AutoX509Stack certificates = ReadX509StackFile(site.Child(U8("owner_crt.dat")));

#include "foundation/base/text/ustring.h"
#include "trust/crypto/x509_stack.h"
#include "foundation/files/file_location.h"

namespace orv::signatures {

crypto::AutoX509Stack ReadX509StackFile(const files::FileLocation& file);
crypto::AutoX509Stack ReadX509StackString(const base::UStringRef<base::UTF8>& text);
crypto::AutoX509Stack ReadBase64EncodedX509StackString(const base::UStringRef<base::UTF8>& text);

}  // namespace orv::signatures
