/*
 * Decides whether a signer holds a role, first from its own chain and then from the certificates
 * in the pool. IsRoleAuthorized runs the loop and turns exceptions into refusals;
 * IsRoleAuthorizedByCertificate takes one candidate through its grantor, the grantor's chain, the
 * process's revocation store and the policy. RolePolicyForwarder lets that store ask the same
 * policy about a revoker. The custom-site policy may call IsRoleAuthorized again to learn whether
 * a grantor or revoker holds the owner role.
 */
#include "trust/signatures/role_authorization.h"

#include <openssl/x509v3.h>

#include "trust/crypto/certificate.h"
#include "trust/crypto/crl.h"
#include "trust/crypto/keys.h"
#include "trust/crypto/x509_extension.h"
#include "trust/crypto/x509_name.h"
#include "trust/crypto/x509_stack.h"
#include "trust/signatures/private_extensions.h"
#include "trust/signatures/revocation_store.h"
#include "trust/signatures/site_certificates.h"
#include "trust/signatures/verified_chain.h"

namespace orv::signatures {

using namespace orv::crypto;

namespace {

// sk_X509_num gives -1 for a null stack; taking it as 0 lets a missing pool or chain count as an
// empty one.
int Count(STACK_OF(X509) * stack) {
  return stack ? sk_X509_num(stack) : 0;
}

// The verified chain of a grantor or revoker, with no revoked member; throws otherwise.
AutoX509Stack VerifiedUnrevokedChain(X509_STORE* store, X509* first, STACK_OF(X509) * untrusted) {
  AutoX509Stack chain = BuildVerifiedChain(store, first, untrusted, X509_PURPOSE_ANY);
  CheckRevocation(chain);
  return chain;
}

// The result points into the pool and is not owned by the caller. The first match decides: if its
// chain fails later, no other grantor is tried for this candidate.
X509* FindAuthorizationGrantor(X509* candidate, STACK_OF(X509) * pool) {
  for (int i = 0; i < Count(pool); ++i) {
    X509* grantor = sk_X509_value(pool, i);
    try {
      if (IsAuthorizationGrantor(candidate, grantor))
        return grantor;
    } catch (...) {
      // A certificate that cannot be examined grants nothing; try the next.
    }
  }
  return nullptr;
}

AutoX509Stack BuildAuthorizationGrantorChain(X509* candidate, STACK_OF(X509) * pool,
                                             X509_STORE* store) {
  X509* grantor = FindAuthorizationGrantor(candidate, pool);
  // The candidate is no member of the grantor's chain, so its own revocation is asked here; the
  // chain check below would not see it.
  if (!grantor || X509RevocationStore::The().IsRevoked(candidate, grantor))
    return AutoX509Stack();
  return VerifiedUnrevokedChain(store, grantor, pool);
}

}  // namespace

bool IsAuthorizationGrantor(X509* certificate, X509* grantor) {
  if (!certificate || !grantor)
    return false;
  // The library's test looks at names, key identifiers and key usage but does not verify the
  // signature, hence the key check at the end.
  int issued = X509_check_issued(grantor, certificate);
  if (issued != X509_V_OK && issued != X509_V_ERR_KEYUSAGE_NO_CERTSIGN)
    return false;
  if (IsSignedWithMD5(certificate))
    return false;
  AutoEVP_PKEY key = GetPublicKey(grantor);
  return key && IsSignedBy(certificate, key);
}

bool RolePolicyForwarder::IndirectRevocationIsAuthorized(X509* certificate, X509_CRL* list) const {
  AutoX509Stack supporting = GetSupportingCertificates(list);
  if (!supporting)
    return false;
  X509* revoker = FindIssuingCertificate(list, supporting);
  if (!revoker)
    return false;
  // A chain that does not verify throws here. The store has to take that as a no for the list: let
  // through to IsRoleAuthorized, it would refuse the candidate, and a stranger's list could take a
  // role away.
  AutoX509Stack revokerChain =
      VerifiedUnrevokedChain(policy_.TrustedCertificates(), revoker, supporting);
  if (!policy_.IdentityHasStanding(revokerChain))
    return false;
  return policy_.RoleRevocationIsAuthorized(RoleRevocationParameter{
      role_, signerChain_, pool_, certificate, list, revokerChain, supporting});
}

bool IsRoleAuthorizedByCertificate(const ORVRole& role, const RoleAuthorizationPolicy& policy,
                                   STACK_OF(X509) * signerChain, X509* candidate,
                                   STACK_OF(X509) * pool) {
  if (Count(signerChain) == 0)
    return false;
  X509* signer = sk_X509_value(signerChain, 0);
  if (!signer || !candidate ||
      !SameX509Name(X509_get_subject_name(signer), X509_get_subject_name(candidate)))
    return false;
  if (!GrantsRole(candidate, role))
    return false;
  // EXFLAG_CRITICAL is set while the extensions are parsed, so parsing comes before the flag is
  // read.
  CacheExtensions(candidate);
  if (X509_get_extension_flags(candidate) & EXFLAG_CRITICAL)
    return false;
  AutoX509Stack grantorChain =
      BuildAuthorizationGrantorChain(candidate, pool, policy.TrustedCertificates());
  if (!grantorChain || !policy.IdentityHasStanding(grantorChain))
    return false;
  RolePolicyForwarder forwarder(policy, role, signerChain, pool);
  if (X509RevocationStore::The().IsIndirectlyRevoked(candidate, forwarder))
    return false;
  return policy.RoleGrantIsAuthorized(
      RoleAuthorizationParameter{role, signerChain, candidate, grantorChain, pool});
}

bool IsRoleAuthorized(const ORVRole& role, const RoleAuthorizationPolicy& policy,
                      STACK_OF(X509) * signerChain, STACK_OF(X509) * pool) {
  try {
    if (!policy.IdentityHasStanding(signerChain))
      return false;
  } catch (...) {
    // This refusal is final, unlike a failure in the identity test below, which still leaves the
    // pool to search.
    return false;
  }
  try {
    if (policy.RoleDerivesFromIdentity(role, signerChain))
      return true;
  } catch (...) {
    // Not derived from the identity: the pool is searched below.
  }
  for (int i = 0; i < Count(pool); ++i) {
    try {
      if (IsRoleAuthorizedByCertificate(role, policy, signerChain, sk_X509_value(pool, i), pool))
        return true;
    } catch (...) {
      // A certificate that cannot be examined authorizes nothing; try the next.
    }
  }
  return false;
}

// Judges by length and, for four, by the leaf: 3 members give yes, 4 ask IsAdministrator, and 2, 5
// or a null chain give no.
bool ChainIdentifiesSiteAdministratorOrMasterOperator(STACK_OF(X509) * chain) {
  switch (Count(chain)) {
    case 3:
      return true;
    case 4:
      return IsAdministrator(sk_X509_value(chain, 0));
    default:
      return false;
  }
}

namespace {

bool IsCustomSiteOwnerRole(const ORVRole& role) {
  return role.Kind() == ORVCustomSiteOwnerRoleExtension();
}

bool IsCustomSiteUserRole(const ORVRole& role) {
  return role.Kind() == ORVCustomSiteUserRoleExtension();
}

}  // namespace

bool CustomSiteRoleAuthorizationPolicy::IdentityHasStanding(STACK_OF(X509) * chain) const {
  return IsCertificateAuthorizedToPublish(mastheadSignatures_, chain);
}

bool CustomSiteRoleAuthorizationPolicy::RoleDerivesFromIdentity(const ORVRole& role,
                                                                STACK_OF(X509) * chain) const {
  return (IsCustomSiteOwnerRole(role) || IsCustomSiteUserRole(role)) &&
         ChainIdentifiesSiteAdministratorOrMasterOperator(chain);
}

bool CustomSiteRoleAuthorizationPolicy::RoleGrantIsAuthorized(
    const RoleAuthorizationParameter& parameter) const {
  return RoleGrantOrRevocationIsAuthorized(parameter.role, parameter.grantorChain, parameter.pool);
}

bool CustomSiteRoleAuthorizationPolicy::RoleRevocationIsAuthorized(
    const RoleRevocationParameter& parameter) const {
  // The certificates that came with the list, not the signer's pool, must prove a revoker's own
  // owner role.
  return RoleGrantOrRevocationIsAuthorized(parameter.role, parameter.revokerChain,
                                           parameter.revocationSupportingCertificates);
}

bool CustomSiteRoleAuthorizationPolicy::RoleGrantOrRevocationIsAuthorized(
    const ORVRole& role, STACK_OF(X509) * acting, STACK_OF(X509) * pool) const {
  if (IsCustomSiteOwnerRole(role))
    return ChainIdentifiesSiteAdministratorOrMasterOperator(acting);
  if (!IsCustomSiteUserRole(role))
    return false;
  if (ChainIdentifiesSiteAdministratorOrMasterOperator(acting))
    return true;
  // Asks whether the acting leaf itself holds the owner role of the same tag. The nested decision
  // puts an owner role to the policy, which the first branch answers without asking again, so the
  // recursion ends there. For a delegate whose owner grant comes from an administrator, that
  // branch sees the administrator's chain of 4 and says yes.
  CustomSiteRoleAuthorizationPolicy owners(mastheadSignatures_, trusted_);
  return IsRoleAuthorized(CustomSiteOwnerRole(role.Context()), owners, acting, pool);
}

}  // namespace orv::signatures
