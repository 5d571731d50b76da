#pragma once

// The client-certificate version extension: a private, INTEGER-valued, non-critical
// certificate extension ("ORV Client Certificate Version", trust/crypto/private_oids.h) that
// carries the version of an agent's client certificate. A certificate without it counts as
// version 0; the agent's builder writes 1.
//
//   ORVClientCertificateVersionExtension()  the extension's NID, its type registered with
//                                           the library on the first call (once; a refused
//                                           registration raises and is tried again next
//                                           time)
//   MakeORVClientCertificateVersionExtension()   the extension with the value 1
//   AddORVClientCertificateVersionExtension(cert)
//   GetORVClientCertificateVersion(cert)    the value; 0 for a null certificate, without the
//                                           extension, for an unreadable value, a negative
//                                           one or one of 2^32 or more. Never throws for the
//                                           certificate's content.
//
// The value matters to verification while time errors are ignored: an expired certificate
// that carries a version above 0 is still refused (trust/signatures/verified_chain.h).
//
// Threads: any thread; the first call is guarded.
//
// Example:
//   AddORVClientCertificateVersionExtension(cert);
//   GetORVClientCertificateVersion(cert);          // 1

#include <openssl/x509.h>

#include <cstdint>

#include "trust/crypto/x509_extension.h"

namespace orv::signatures {

int ORVClientCertificateVersionExtension();
crypto::AutoX509Extension MakeORVClientCertificateVersionExtension();
void AddORVClientCertificateVersionExtension(X509* certificate);
std::uint32_t GetORVClientCertificateVersion(const X509* certificate);

}  // namespace orv::signatures
