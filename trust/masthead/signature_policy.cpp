/*
 * Decides which roots a masthead's signer chain may lead to and whether the chain fits an accepted
 * kind of masthead. The binding call collects roots, headers and kinds, and CheckAuthorization
 * reads the last two for each chain, so binding has to come first: without headers every chain is
 * refused.
 */
#include "trust/masthead/signature_policy.h"

#include "foundation/base/errors/caught_exception.h"
#include "trust/signatures/allowable_hash_algorithms.h"
#include "trust/signatures/builtin_certificates.h"
#include "trust/signatures/masthead_policies.h"
#include "trust/signatures/site_certificates.h"

namespace orv::masthead {

using namespace orv::crypto;
using namespace orv::signatures;
using namespace orv::base;

namespace {

// An empty certificate is skipped, so a root that is not there adds no trust.
void Trust(PKCS7SignaturePolicy& policy, const AutoX509& certificate) {
  if (!certificate.IsEmpty())
    policy.AddTrustedCertificate(certificate.Get());
}

}  // namespace

SignatureAcceptancePolicy& MastheadSignaturePolicy::operator()(const MastheadHeaderSet& headers,
                                                               const MastheadTypeSet& types) {
  // Asked at binding time only: disallowing sha1 later does not take a root back out of this
  // policy.
  if (AllowableHashAlgorithms::The().IsSignatureAlgorithm(U8("sha1"))) {
    Trust(*this, VelkorCertificate());
    if (TestCertificatesEnabled())
      Trust(*this, TestRootSha1Certificate());
  }
  Trust(*this, Velkor4096Certificate());
  if (TestCertificatesEnabled())
    Trust(*this, TestRootSha256Certificate());
  IgnoreTimeErrors();
  headers_ = &headers;
  types_ = types;
  return *this;
}

void MastheadSignaturePolicy::CheckAuthorization(
    const PKCS7SignaturePolicyParameter& parameter) const {
  RegisterExceptionCopier<UnacceptableMastheadType>();
  if (headers_ != nullptr) {
    MastheadHeaderFields fields = headers_->ChainCheckFields();
    // A refusal by one kind falls through to the next, so with enterprise and action both
    // accepted, a chain that fits only action still passes.
    if (types_.Contains(MastheadTypeConsumer) &&
        ConsumerMastheadSignaturePolicy()(fields).IsCertificateChainAuthorized(parameter.chain))
      return;
    if (types_.Contains(MastheadTypeEnterprise) &&
        EnterpriseMastheadSignaturePolicy()(fields).IsCertificateChainAuthorized(parameter.chain))
      return;
    if (types_.Contains(MastheadTypeAction) &&
        ActionMastheadSignaturePolicy()(fields).IsCertificateChainAuthorized(parameter.chain))
      return;
  }
  throw UnacceptableMastheadType();
}

}  // namespace orv::masthead
