#pragma once

// The signature policy of a custom site's file list and files.
//
// Custom sites are published by operators of the deployment, not by an owner of their own.
// CustomSiteSignaturePolicy trusts the roots, registrars and owners of the authorized signer
// chains of the site's masthead (a copy of the action-site masthead), ignores certificate
// time errors (an expired agent client certificate excepted), and accepts a signer when:
//   1. its "ORV Intended Site" signed attribute is absent or names the site's tag
//      (IntendedSiteDoesNotMatch otherwise; GetORVIntendedSiteFailed without signer info);
//   2. its chain verifies up to one of those certificates for S/MIME signing, built with the
//      system's name comparison and issuer check (the comparison stays set on the store),
//      and no member of it is revoked;
//   3. it holds the custom-site owner role of the tag, or (OwnerOrUserSigner, what gathering
//      uses) else the user role, by identity or by delegation through the certificates that
//      came with its signature (trust/signatures/role_authorization.h); otherwise
//      CustomSiteCertificateChainIsUnauthorized (its text is its class name; it can be
//      copied to another thread).
//
// Threads: BuildCertificateChain remembers the signature's certificates for
// CheckAuthorization and changes the store, so one policy checks one signature at a time.
//
// Example:
//   CustomSiteSignaturePolicy policy(masthead.Signatures(), U8("CustomSite_Patches"),
//                                    CustomSiteSignaturePolicy::OwnerOrUserSigner);
//   set.AuthorizeSigners(policy);

#include <openssl/x509.h>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "trust/crypto/signature_set.h"
#include "trust/signatures/signature_policy.h"

namespace orv::signatures {

class CustomSiteCertificateChainIsUnauthorized : public base::DebuggableException {};

class CustomSiteSignaturePolicy : public PKCS7SignaturePolicy {
 public:
  enum CustomSiteSignerType { OwnerSigner = 0, OwnerOrUserSigner = 1 };

  CustomSiteSignaturePolicy(const crypto::PKCS7SignatureSet& mastheadSignatures,
                            const base::UStringRef<base::UTF8>& siteTag,
                            CustomSiteSignerType signerType);

  crypto::AutoX509Stack BuildCertificateChain(X509_STORE* store,
                                              const crypto::X509Signer& signer) const override;
  void CheckIntent(PKCS7_SIGNER_INFO* signerInfo) const override;
  void CheckAuthorization(const PKCS7SignaturePolicyParameter& parameter) const override;

 private:
  const crypto::PKCS7SignatureSet& mastheadSignatures_;
  base::CopiedUString<base::UTF8> siteTag_;
  CustomSiteSignerType signerType_;
  mutable STACK_OF(X509) * signerSupportingCertificates_ = nullptr;
};

}  // namespace orv::signatures
