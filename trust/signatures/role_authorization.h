#pragma once

// Whether a signer holds a role: by its identity, or by a role certificate that names it and
// was issued by someone entitled to grant that role.
//
// IsRoleAuthorized(role, policy, signer chain, pool), the chain leaf first, the pool the
// certificates that came with the signature (may be null):
//   1. a chain without standing (policy.IdentityHasStanding) holds nothing;
//   2. a role that derives from the chain's identity (policy.RoleDerivesFromIdentity) is held;
//   3. otherwise the role is held when one certificate of the pool, in pool order, grants it:
//        - its subject name equals the signer's (byte for byte) and it carries the role
//          (trust/signatures/roles.h), with no critical extension the crypto library does not
//          handle;
//        - its grantor is the first pool certificate that issued it (the library's issuer
//          test, accepting a grantor whose key usage forbids certificate signing) and whose
//          key verifies it, with a digest other than MD5; the grantor has not revoked it (the
//          process's revocation store);
//        - the grantor's chain verifies against policy.TrustedCertificates() with the pool as
//          intermediates, for any purpose, and no member of it is revoked;
//        - that chain has standing, no indirect revocation list that the policy lets revoke
//          the role lists the certificate, and policy.RoleGrantIsAuthorized agrees.
// An indirect revocation list counts when it carries the certificate that issued it, the
// revoker's chain verifies from there (with the list's certificates as intermediates) and
// has standing, and policy.RoleRevocationIsAuthorized agrees.
// IsRoleAuthorized never throws: a failure in the identity test or in one candidate's check
// counts as no for it.
//
// CustomSiteRoleAuthorizationPolicy: the rules of custom sites, over the signatures of the
// site's masthead and the trusted store:
//   standing                 IsCertificateAuthorizedToPublish
//   (trust/signatures/site_certificates.h) identity                 the custom-site owner and user
//   roles of every tag are held by
//                            a site administrator or the master operator: a chain of 3
//                            (the owner itself), or of 4 whose leaf IsAdministrator
//   granting and revoking    an owner role only by a site administrator or the master
//                            operator; a user role also by a holder of the owner role of the
//                            same tag (decided by IsRoleAuthorized, so at most two levels of
//                            grants are followed); any other role by nobody.
//
// Threads: one decision runs on one thread; nothing is kept between decisions. The
// revocation store guards itself; the trusted store gets the system's look-up functions
// installed (trust/signatures/verified_chain.h), so two decisions must not share it at once.
//
// Example:
//   CustomSiteRoleAuthorizationPolicy rules(mastheadSignatures, trusted);
//   bool may = IsRoleAuthorized(CustomSiteUserRole(tag), rules, chain, signatureCertificates);

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "trust/crypto/signature_set.h"
#include "trust/signatures/indirect_revocation.h"
#include "trust/signatures/roles.h"

namespace orv::signatures {

struct RoleAuthorizationParameter {
  const ORVRole& role;
  STACK_OF(X509) * signerChain;
  X509* grantingCertificate;
  STACK_OF(X509) * grantorChain;
  STACK_OF(X509) * pool;
};

struct RoleRevocationParameter {
  const ORVRole& role;
  STACK_OF(X509) * signerChain;
  STACK_OF(X509) * pool;
  X509* revokedCertificate;
  X509_CRL* revocationList;
  STACK_OF(X509) * revokerChain;
  STACK_OF(X509) * revocationSupportingCertificates;
};

// Policies are local objects passed by reference; none is deleted through this interface.
class RoleAuthorizationPolicy {
 public:
  virtual X509_STORE* TrustedCertificates() const = 0;
  virtual bool IdentityHasStanding(STACK_OF(X509) * chain) const = 0;
  virtual bool RoleDerivesFromIdentity(const ORVRole& role, STACK_OF(X509) * chain) const = 0;
  virtual bool RoleGrantIsAuthorized(const RoleAuthorizationParameter& parameter) const = 0;
  virtual bool RoleRevocationIsAuthorized(const RoleRevocationParameter& parameter) const = 0;

 protected:
  ~RoleAuthorizationPolicy() = default;
};

bool IsRoleAuthorized(const ORVRole& role, const RoleAuthorizationPolicy& policy,
                      STACK_OF(X509) * signerChain, STACK_OF(X509) * pool);

// The pieces of IsRoleAuthorized, for tests and other role policies.
bool IsAuthorizationGrantor(X509* certificate, X509* grantor);
bool IsRoleAuthorizedByCertificate(const ORVRole& role, const RoleAuthorizationPolicy& policy,
                                   STACK_OF(X509) * signerChain, X509* candidate,
                                   STACK_OF(X509) * pool);

class RolePolicyForwarder : public IndirectRevocationPolicy {
 public:
  RolePolicyForwarder(const RoleAuthorizationPolicy& policy, const ORVRole& role,
                      STACK_OF(X509) * signerChain, STACK_OF(X509) * pool)
      : policy_(policy), role_(role), signerChain_(signerChain), pool_(pool) {}

  bool IndirectRevocationIsAuthorized(X509* certificate, X509_CRL* list) const override;

 private:
  const RoleAuthorizationPolicy& policy_;
  const ORVRole& role_;
  STACK_OF(X509) * signerChain_;
  STACK_OF(X509) * pool_;
};

class CustomSiteRoleAuthorizationPolicy : public RoleAuthorizationPolicy {
 public:
  CustomSiteRoleAuthorizationPolicy(const crypto::PKCS7SignatureSet& mastheadSignatures,
                                    X509_STORE* trusted)
      : mastheadSignatures_(mastheadSignatures), trusted_(trusted) {}

  X509_STORE* TrustedCertificates() const override { return trusted_; }
  bool IdentityHasStanding(STACK_OF(X509) * chain) const override;
  bool RoleDerivesFromIdentity(const ORVRole& role, STACK_OF(X509) * chain) const override;
  bool RoleGrantIsAuthorized(const RoleAuthorizationParameter& parameter) const override;
  bool RoleRevocationIsAuthorized(const RoleRevocationParameter& parameter) const override;

 private:
  bool RoleGrantOrRevocationIsAuthorized(const ORVRole& role, STACK_OF(X509) * acting,
                                         STACK_OF(X509) * pool) const;

  const crypto::PKCS7SignatureSet& mastheadSignatures_;
  X509_STORE* trusted_;
};

bool ChainIdentifiesSiteAdministratorOrMasterOperator(STACK_OF(X509) * chain);

}  // namespace orv::signatures
