#pragma once

// Certificate files and texts: PEM certificates read from files or from text in memory,
// written to files one at a time or as a whole stack, a set of files read into one stack,
// and the question whether a file holds a readable certificate.
//
//   ReadX509File(location)              the first PEM certificate block of the file
//   ReadMultipleX509FromFile(location)  every certificate block of the file, in order (at
//                                       least one)
//   ReadX509String(string), ReadX509UString(text)
//                                       the first certificate block of text in memory; the
//                                       text is read in place, not copied
//   ReadX509FilesIntoStack(locations)   the first certificate of each file, in the set's
//                                       order (FileLocation::Compare); the first failure
//                                       ends it and frees what was built
//   IsValidX509File(location)           whether ReadX509File succeeds; never throws
//   PEMWriteX509File(cert, location)    the file created or emptied, holding one block
//   PEMWriteX509StackFile(stack, location)
//                                       one block per certificate in stack order, each
//                                       followed by one extra line feed (an empty stack
//                                       leaves an empty file)
//
// Text before a block and between blocks is skipped; a file of DER bytes holds no
// certificate here. The readers call CheckOpenSSLInitialized first; the writers do not.
//
// Failures are those of the operations called: OpenSSLNotInitialized (trust/crypto/startup.h),
// BIO_read_filenameFailed and BIO_write_filenameFailed (trust/crypto/file_bio.h), NewBIOFailed,
// PEMReadX509Failed and PEMWriteX509Failed (trust/crypto/certificate.h). The file is closed on
// every path; a write that fails part way leaves what was written before it.
//
// Threads: no state of its own; the certificates returned belong to the caller.
//
// Example:
//   AutoX509 certificate = ReadX509File(keyStorage.Child(U8("__ClientCertificate.crt")));
//   PEMWriteX509File(certificate, copy);
//   FileLocationSet files;
//   files.insert(a);
//   files.insert(b);
//   AutoX509Stack both = ReadX509FilesIntoStack(files);

#include <set>
#include <string>

#include "foundation/base/bytes/data.h"
#include "foundation/base/text/ustring.h"
#include "trust/crypto/certificate.h"
#include "trust/crypto/x509_stack.h"
#include "foundation/files/file_location.h"

namespace orv::crypto {

// The order of a set of locations: FileLocation::Compare.
struct FileLocationLess {
  bool operator()(const files::FileLocation& a, const files::FileLocation& b) const {
    return a.Compare(b) < 0;
  }
};
using FileLocationSet = std::set<files::FileLocation, FileLocationLess>;

AutoX509 ReadX509File(const files::FileLocation& location);
AutoX509Stack ReadMultipleX509FromFile(const files::FileLocation& location);
AutoX509 ReadX509String(const std::string& text);
AutoX509 ReadX509UString(const base::UStringRef<base::UTF8>& text);
AutoX509Stack ReadX509FilesIntoStack(const FileLocationSet& locations);
bool IsValidX509File(const files::FileLocation& location);

void PEMWriteX509File(X509* certificate, const files::FileLocation& location);
void PEMWriteX509StackFile(const STACK_OF(X509) * stack, const files::FileLocation& location);

}  // namespace orv::crypto
