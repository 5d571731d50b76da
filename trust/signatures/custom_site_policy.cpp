/*
 * Decides whether a signature on custom-site content comes from an owner or user of that site,
 * using the masthead's authorized signers as the source of trust. The constructor turns
 * certificates of their chains into anchors; afterwards a signer passes through chain building,
 * the intended-site check and the role check. Chain building leaves the signer's supporting
 * certificates in a member that the role check reads, so it must run first for the same signer.
 */
#include "trust/signatures/custom_site_policy.h"

#include "foundation/base/errors/caught_exception.h"
#include "trust/signatures/private_extensions.h"
#include "trust/signatures/role_authorization.h"
#include "trust/signatures/roles.h"
#include "trust/signatures/site_certificates.h"
#include "trust/signatures/verified_chain.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::base;

CustomSiteSignaturePolicy::CustomSiteSignaturePolicy(const PKCS7SignatureSet& mastheadSignatures,
                                                     const UStringRef<UTF8>& siteTag,
                                                     CustomSiteSignerType signerType)
    : mastheadSignatures_(mastheadSignatures), siteTag_(siteTag), signerType_(signerType) {
  for (unsigned i = 0; i < mastheadSignatures.AuthorizedSignerCount(); ++i) {
    STACK_OF(X509)* chain = mastheadSignatures.AuthorizedSigner(i);
    for (X509* trusted :
         {RootCertificate(chain), RegistrarCertificate(chain), OwnerCertificate(chain)}) {
      // A chain need not have a certificate in each of the three places, and a missing one is
      // passed over.
      if (trusted)
        AddTrustedCertificate(trusted);
    }
  }
  // From here on, certificates outside their validity period do not fail for that alone.
  IgnoreTimeErrors();
}

AutoX509Stack CustomSiteSignaturePolicy::BuildCertificateChain(X509_STORE* store,
                                                               const X509Signer& signer) const {
  // Replaced for every signer, so CheckAuthorization sees those of the chain built last.
  signerSupportingCertificates_ = signer.supportingCertificates;
  // The system's name comparison and issuer check, so that re-issued certificates chain.
  return BuildVerifiedChain(store, signer.certificate, signer.supportingCertificates,
                            X509_PURPOSE_SMIME_SIGN);
}

void CustomSiteSignaturePolicy::CheckIntent(PKCS7_SIGNER_INFO* signerInfo) const {
  CheckORVIntendedSite(signerInfo, siteTag_.Ref(), false);
}

void CustomSiteSignaturePolicy::CheckAuthorization(
    const PKCS7SignaturePolicyParameter& parameter) const {
  RegisterExceptionCopier<CustomSiteCertificateChainIsUnauthorized>();
  // The role check works with the same trusted store as the chain building, so both rest on the
  // same anchors.
  CustomSiteRoleAuthorizationPolicy roles(mastheadSignatures_, TrustedStore());
  // Stays false for a signer type that matches neither case, so such a value ends in refusal.
  bool accepted = false;
  switch (signerType_) {
    case OwnerSigner:
      accepted = IsRoleAuthorized(CustomSiteOwnerRole(siteTag_.Ref()), roles, parameter.chain,
                                  signerSupportingCertificates_);
      break;
    case OwnerOrUserSigner:
      // The owner role is tried first, and the user role only when that is refused.
      accepted = IsRoleAuthorized(CustomSiteOwnerRole(siteTag_.Ref()), roles, parameter.chain,
                                  signerSupportingCertificates_) ||
                 IsRoleAuthorized(CustomSiteUserRole(siteTag_.Ref()), roles, parameter.chain,
                                  signerSupportingCertificates_);
      break;
  }
  if (!accepted)
    throw CustomSiteCertificateChainIsUnauthorized();
}

}  // namespace orv::signatures
