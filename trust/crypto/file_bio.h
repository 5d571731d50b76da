#pragma once

// File streams: crypto-library streams (BIO_s_file) over files named by a FileLocation, for
// the PEM readers and writers of certificates, keys and requests.
//
//   NewFileReadBIO(location)    the file opened for reading
//   NewFileWriteBIO(location)   the file created, or emptied when it exists, for writing
//                               (a new file gets 0666 less the umask: callers that write key
//                               or certificate material create the file 0600 first)
//
// The stream owns its file and closes it when it is freed. The descriptor is opened
// close-on-exec, so programs the agent starts never inherit it.
//
// Failures (derived from OpenSSLError): BIO_read_filenameFailed, BIO_write_filenameFailed
// when the file cannot be opened; NewBIOFailed when the library makes no stream. Nothing is
// left open after a failure.
//
// Threads: a stream is used by one thread at a time, by its owner.
//
// Example:
//   AutoBIO in = NewFileReadBIO(location);
//   AutoX509 certificate = PEMReadX509(in);     // trust/crypto/certificate.h

#include "trust/crypto/bio.h"
#include "trust/crypto/openssl_error.h"

namespace orv::files {
class FileLocation;
}  // namespace orv::files

namespace orv::crypto {

class BIO_read_filenameFailed : public OpenSSLError {};
class BIO_write_filenameFailed : public OpenSSLError {};

AutoBIO NewFileReadBIO(const files::FileLocation& location);
AutoBIO NewFileWriteBIO(const files::FileLocation& location);

}  // namespace orv::crypto
