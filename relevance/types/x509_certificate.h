#pragma once
// x509_certificate: the relevance "x509 certificate", a read-only summary of one X.509
// certificate taken once when the value is made. The value is the certificate data record
// InspectorCertificateData itself; nothing in it refers to the certificate again.
//
// The record is filled by the trust layer from a crypto-library certificate
// (MakeInspectorCertificateData, trust/signatures/inspector_certificate_data.h); inspectors get one
// from the crypto area of their context (CryptoInspectorContext::CertificateData, for a
// certificate file) or from the client-authentication area (the agent's own certificate).
// The core types only read it.
//
// Fields, in order:
//   version               the encoded version plus one: 3 for X.509 version 3, 1 for a
//                         certificate without the version field
//   sha1                  the SHA-1 of the certificate's DER encoding, 40 lower-case
//                         hexadecimal digits
//   notBefore, notAfter   the validity period, in universal time
//   serialNumber          lower-case hexadecimal without leading zeros ("0" for zero, a
//                         leading "-" when negative)
//   subject, issuer       the names on one line: short field names, "=" without blanks,
//                         entries in stored order separated by ", ", the members of a
//                         multi-valued entry joined by " + ", RFC 2253 escaping, a value
//                         holding a special character in double quotes
//   publicKeyAlgorithm, signatureAlgorithm
//                         long names in the crypto library's object table; empty when the
//                         library cannot name the algorithm
//   subjectCommonName     the first common name of the subject, as UTF-8 text
//   hasSubjectCommonName  whether there is one
//
// Properties (x509_certificate_registration.cpp; the two times are registered with the time
// values, inspectors/values/x509_certificate_time_registration.cpp):
//   "sha1", "serial number", "subject", "issuer" (strings, always a value), "version"
//   (integer), "public key algorithm", "signature algorithm" (no such object when empty),
//   "subject common name" (no such object without one), "invalid before" and "invalid
//   after" (times).
//
// Values are immutable; copying shares the texts, so copies may live on any thread.
//
// Example:
//   x509_certificate c = crypto.CertificateData(location);
//   CertificateSerialNumber(c);             // "a1b" for serial 0x0A1B
//   CertificateCommonName(c);               // NoSuchObject when the subject has no CN

#include <cstdint>

#include "foundation/base/numbers/numeral.h"
#include "foundation/base/text/shared_ustring.h"
#include "foundation/base/time/instant.h"

namespace orv::relevance_engine {
class inspector_string;
class integer;
}  // namespace orv::relevance_engine

namespace orv::types {

class InspectorCertificateData {
 public:
  std::int64_t version = 0;
  base::ConstDataOfCapacity<40> sha1;
  base::Instant notBefore;
  base::Instant notAfter;
  base::SharedUString<base::UTF8> serialNumber;
  base::SharedUString<base::UTF8> subject;
  base::SharedUString<base::UTF8> issuer;
  base::SharedUString<base::UTF8> publicKeyAlgorithm;
  base::SharedUString<base::UTF8> signatureAlgorithm;
  base::SharedUString<base::UTF8> subjectCommonName;
  bool hasSubjectCommonName = false;

  static const char* TypeName() { return "x509 certificate"; }
};

using x509_certificate = InspectorCertificateData;

relevance_engine::inspector_string CertificateSHA1(const x509_certificate& c);
relevance_engine::inspector_string CertificateSerialNumber(const x509_certificate& c);
relevance_engine::integer CertificateVersion(const x509_certificate& c);
// NoSuchObject when the library could not name the algorithm.
relevance_engine::inspector_string CertificatePublicKeyAlgorithm(const x509_certificate& c);
relevance_engine::inspector_string CertificateSignatureAlgorithm(const x509_certificate& c);
relevance_engine::inspector_string CertificateSubject(const x509_certificate& c);
relevance_engine::inspector_string CertificateIssuer(const x509_certificate& c);
// NoSuchObject when the subject has no common name.
relevance_engine::inspector_string CertificateCommonName(const x509_certificate& c);

}  // namespace orv::types
