#include "trust/signatures/masthead_policies.h"

#include "foundation/base/text/text_ops.h"
#include "trust/crypto/certificate.h"
#include "trust/crypto/x509_stack.h"
#include "foundation/files/url.h"
#include "trust/signatures/site_certificates.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;

namespace {

UStringRef<UTF8> Text(ConstData bytes) {
  return UStringRef<UTF8>(bytes.Start(), bytes.Start() + bytes.Length());
}

bool RegistrarNameBegins(X509* registrar, ConstData name, ConstData testName) {
  if (!registrar)
    return false;
  ConstData commonName = FirstCommonName(registrar);
  return commonName.StartsWith(name) ||
         (TestCertificatesEnabled() && commonName.StartsWith(testName));
}

}  // namespace

CertificateChainAuthorizationPolicy::~CertificateChainAuthorizationPolicy() = default;

// ---------------------------------------------------------------------------------------
// Action sites.

bool ActionMastheadSignaturePolicy::IsCertificateChainAuthorized(STACK_OF(X509) * chain) const {
  return X509Count(chain) == 3 && SiteRegistrarIsAuthorized(RegistrarCertificate(chain)) &&
         SiteOwnerIsAuthorized(OwnerCertificate(chain));
}

bool ActionMastheadSignaturePolicy::SiteRegistrarIsAuthorized(X509* registrar) const {
  return RegistrarNameBegins(registrar, ActionSiteRegistrarName(), TestRegistrarName());
}

bool ActionMastheadSignaturePolicy::SiteOwnerIsAuthorized(X509* owner) const {
  if (!owner)
    return false;
  ConstData server = Server(owner);
  if (server.IsEmpty())
    return false;
  URLInfo gatherURL(Text(fields_.gatherURL));
  if (!gatherURL.HasAuthority() || !EqualIgnoringCase(gatherURL.UHost(), Text(server)))
    return false;
  return !FirstOrganization(owner).IsEmpty() && SerialNumber(owner) != 0;
}

// ---------------------------------------------------------------------------------------
// Enterprise sites.

bool EnterpriseMastheadSignaturePolicy::IsCertificateChainAuthorized(STACK_OF(X509) * chain) const {
  return X509Count(chain) == 3 && SiteRegistrarIsAuthorized(RegistrarCertificate(chain)) &&
         SiteOwnerIsAuthorized(OwnerCertificate(chain));
}

bool EnterpriseMastheadSignaturePolicy::SiteRegistrarIsAuthorized(X509* registrar) const {
  return RegistrarNameBegins(registrar, EnterpriseSiteRegistrarName(),
                             TestEnterpriseSiteRegistrarName());
}

bool EnterpriseMastheadSignaturePolicy::SiteOwnerIsAuthorized(X509* owner) const {
  if (!owner)
    return false;
  ConstData organization = fields_.organization;
  ConstData gatherURL = fields_.gatherURL;
  ConstData siteName = fields_.siteName;
  return SiteName(owner) == siteName && GatherURL(owner) == gatherURL &&
         FirstOrganization(owner) == organization && !organization.IsEmpty() &&
         !gatherURL.IsEmpty() && !siteName.IsEmpty() && SerialNumber(owner) != 0;
}

// ---------------------------------------------------------------------------------------
// Consumer sites.

bool ConsumerMastheadSignaturePolicy::IsCertificateChainAuthorized(STACK_OF(X509) * chain) const {
  int count = X509Count(chain);
  return (count == 3 || count == 4) && SiteRegistrarIsAuthorized(RegistrarCertificate(chain)) &&
         SiteOwnerIsAuthorized(OwnerCertificate(chain));
}

bool ConsumerMastheadSignaturePolicy::SiteRegistrarIsAuthorized(X509* registrar) const {
  return registrar && FirstCommonName(registrar) == ConsumerSiteRegistrarName();
}

bool ConsumerMastheadSignaturePolicy::SiteOwnerIsAuthorized(X509* owner) const {
  return owner && GatherURL(owner) == fields_.gatherURL && SiteName(owner) == fields_.siteName &&
         FirstOrganization(owner) == fields_.organization;
}

}  // namespace orv::signatures
