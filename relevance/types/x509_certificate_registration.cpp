// The vocabulary of the "x509 certificate" (x509_certificate.h): the type, then its
// properties, one line per registration, in registration order. "invalid before" and
// "invalid after" are times, which the generic value inspectors own: they are registered
// there (inspectors/values/x509_certificate_time_registration.cpp).
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"
#include "relevance/types/x509_certificate.h"

namespace orv::types {

using namespace orv::relevance_engine;

namespace {

using C = x509_certificate;
using S = inspector_string;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

Type<C, FingerprintingChoice::None> x509CertificateType;
Property<C, S> sha1("sha1", "sha1s", &CertificateSHA1, depends);
Property<C, S> serialNumber("serial number", "serial numbers", &CertificateSerialNumber, depends);
Property<C, integer> version("version", "versions", &CertificateVersion, depends);
Property<C, S> publicKeyAlgorithm("public key algorithm", "public key algorithms",
                                  &CertificatePublicKeyAlgorithm, depends);
Property<C, S> signatureAlgorithm("signature algorithm", "signature algorithms",
                                  &CertificateSignatureAlgorithm, depends);
Property<C, S> subject("subject", "subjects", &CertificateSubject, depends);
Property<C, S> issuer("issuer", "issuers", &CertificateIssuer, depends);
Property<C, S> commonName("subject common name", "subject common names", &CertificateCommonName,
                          depends);

}  // namespace

}  // namespace orv::types
