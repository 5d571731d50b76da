#pragma once

// The certificate data of the inspectors: the printable fields of one certificate as the
// plain record InspectorCertificateData (relevance/types/x509_certificate.h), which the
// "x509 certificate" type holds, so that relevance inspectors never touch a crypto-library
// object.
//
//   MakeInspectorCertificateData(cert)   the filled record, in this order: version; SHA-1
//                                        fingerprint; validity start and end; serial
//                                        number; subject; issuer; signature algorithm;
//                                        public-key algorithm; common name
//   InstallInspectorCertificateData()    installs it as the crypto area's maker
//                                        (trust/crypto/crypto_inspector_context.h); programs call
//                                        it once at start-up
//
// Fields:
//   serial number     hexadecimal as the library's BN_print writes it (no leading zeros, a
//                     minus sign for a negative number), lower-cased
//   subject, issuer   X509_NAME_print_ex with indent 0 and the flags 0x2031b: RFC 2253
//                     escaping, control characters and quotes escaped, UTF-8 output (bytes
//                     above 127 as UTF-8, not escaped), unknown values as hexadecimal DER,
//                     entries in stored order joined by ", ", multi-valued entries by " + ",
//                     short names, no blanks around "="
//   algorithms        the long names of the signature algorithm inside the signed part
//                     and of the public key's algorithm; empty when the library cannot name
//                     one (those two failures never end the record)
//   common name       the first subject entry of NID 13, printed with ASN1_STRING_print_ex
//                     and the flags 0x19 (RFC 2253 escaping, quotes, UTF-8); none, or one
//                     that cannot be printed: empty and hasSubjectCommonName false
//
// Failures end the record: CertificateDataError for a null certificate and for a serial
// number, subject or issuer that cannot be read or printed; InvalidASN1_TIME for a validity
// time that is not a UTCTime or GeneralizedTime (trust/crypto/small_asn1.h).
//
// Threads: any thread; the certificate is only read.
//
// Example:
//   InspectorCertificateData d = MakeInspectorCertificateData(cert);
//   d.subject;                 // "CN=Signer, O=Example"
//   d.serialNumber;            // "a1b" for the serial 0x0A1B

#include <openssl/x509.h>

#include "trust/crypto/openssl_error.h"
#include "relevance/types/x509_certificate.h"

namespace orv::signatures {

class CertificateDataError : public crypto::OpenSSLError {};

types::InspectorCertificateData MakeInspectorCertificateData(X509* certificate);
void InstallInspectorCertificateData();

}  // namespace orv::signatures
