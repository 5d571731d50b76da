#include "trust/secrets/client_authentication_context.h"

#include <openssl/asn1.h>

#include "trust/crypto/certificate.h"
#include "trust/crypto/small_asn1.h"
#include "trust/credentials/client_authentication.h"
#include "trust/signatures/inspector_certificate_data.h"

namespace orv::secrets {

using namespace orv::credentials;
using namespace orv::crypto;
using namespace orv::signatures;
using namespace orv::types;

namespace {

// The empty certificate that stands for none has no validity times, which the inspector
// fields cannot show; it is given 1970-01-01 00:00:00 for both, so that the value can be
// made and reads as a certificate that was never valid.
void GiveEmptyValidityTheEpoch(X509* certificate) {
  if (ASN1_STRING_length(X509_get0_notBefore(certificate)) > 0 &&
      ASN1_STRING_length(X509_get0_notAfter(certificate)) > 0)
    return;
  AutoASN1UTCTime epoch(ASN1_TIME_set(nullptr, 0));
  if (epoch.IsEmpty())
    return;  // the record's own failure names the missing times
  SetNotBefore(certificate, epoch.Get());
  SetNotAfter(certificate, epoch.Get());
}

}  // namespace

bool ClientAuthenticationContext::IsAuthenticating() const {
  return ClientAuthentication::GetSetClientUsingAuthentication(nullptr);
}

bool ClientAuthenticationContext::HasCertificate() const {
  return ClientAuthentication::HaveAuthenticationCertificate();
}

x509_certificate ClientAuthenticationContext::GetAuthenticationCertificate() const {
  AutoX509 certificate = ClientAuthentication::GetAuthenticationCertificate();
  GiveEmptyValidityTheEpoch(certificate.Get());
  return MakeInspectorCertificateData(certificate.Get());
}

}  // namespace orv::secrets
