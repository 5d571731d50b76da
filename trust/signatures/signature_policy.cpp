/*
 * Decides which verified signers a policy accepts, and plugs the system's rules into the crypto
 * layer's signature set. A reader calls VerifySigners and then AuthorizeSigners on a SignatureSet;
 * the set hands the policy on, and AuthorizeSigner runs the checks for one signer. Policies own
 * their trusted certificates, but all share the process's revocation store, so one document's
 * lists can affect a later document.
 */
#include "trust/signatures/signature_policy.h"

#include "trust/signatures/allowable_hash_algorithms.h"
#include "trust/signatures/multiple_signatures.h"
#include "trust/signatures/revocation_store.h"
#include "trust/signatures/verified_chain.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::base;

namespace {

// Has no state of its own, so a single constant instance serves all callers.
class SystemRules : public SignerVerificationRules {
 public:
  bool IsSignatureAlgorithm(const UStringRef<UTF8>& name) const override {
    return AllowableHashAlgorithms::The().IsSignatureAlgorithm(name);
  }
  void VerifyMultiSignatures(STACK_OF(PKCS7_SIGNER_INFO) * all, PKCS7_SIGNER_INFO* signer,
                             const HashAlgorithmSet& algorithms,
                             STACK_OF(X509) * certificates) const override {
    // The qualification is needed: the plain name would find this member itself and recurse
    // without end.
    signatures::VerifyMultiSignatures(all, signer, algorithms, certificates);
  }
};

}  // namespace

SignatureAcceptancePolicy::~SignatureAcceptancePolicy() = default;

const SignerVerificationRules& SystemSignerVerificationRules() {
  static const SystemRules rules;
  return rules;
}

PKCS7SignaturePolicy::PKCS7SignaturePolicy() : store_(NewX509_STORE()) {}

PKCS7SignaturePolicy::PKCS7SignaturePolicy(const PKCS7SignaturePolicy& other)
    : SignatureAcceptancePolicy(other),
      SignerAuthorizer(other),
      store_(DuplicateX509_STORE(other.store_)) {}

PKCS7SignaturePolicy& PKCS7SignaturePolicy::operator=(const PKCS7SignaturePolicy& other) {
  if (this != &other) {
    // The duplicate is made before store_ changes, so a failure while copying leaves this policy
    // with its old store.
    AutoX509_STORE copy = DuplicateX509_STORE(other.store_);
    store_ = copy;
  }
  return *this;
}

PKCS7SignaturePolicy::~PKCS7SignaturePolicy() = default;

void PKCS7SignaturePolicy::AddTrustedCertificate(X509* certificate) {
  AddToX509_STOREIfNecessary(store_, certificate);
}

void PKCS7SignaturePolicy::ClearTrustedCertificates() {
  AutoX509_STORE fresh = NewX509_STORE();
  // Must run before store_ is replaced, since the callback is read from the old store. Without
  // this step an earlier IgnoreTimeErrors would be lost along with the certificates.
  X509_STORE_set_verify_cb(fresh, X509_STORE_get_verify_cb(store_));
  store_ = fresh;
}

void PKCS7SignaturePolicy::IgnoreTimeErrors() {
  X509_STORE_set_verify_cb(store_, IgnoreTimeErrorsWhenVerifying);
}

AutoX509Stack PKCS7SignaturePolicy::AuthorizeSigner(const X509Signer& signer) const {
  // Comes first, so a signer refused for its intent costs no chain and adds nothing to the
  // revocation store.
  CheckIntent(signer.signerInfo);
  AutoX509Stack chain = BuildCertificateChain(store_, signer);
  // The signature's own lists count against this chain already; only lists that a member
  // of the verified chain signed are stored, so an untrusted document cannot fill the store.
  if (signer.signature)
    StoreChainRevocations(signer.signature, chain.Get(), X509RevocationStore::The());
  // Also runs when the signature carries no lists, because lists kept from earlier documents count
  // as well.
  CheckRevocation(chain.Get(), X509RevocationStore::The());
  // The parameter only borrows its pointers; chain still owns the stack and is returned if the
  // derived policy does not throw.
  CheckAuthorization(PKCS7SignaturePolicyParameter{
      signer.certificate, signer.supportingCertificates, signer.signerInfo, chain.Get()});
  return chain;
}

AutoX509Stack PKCS7SignaturePolicy::BuildCertificateChain(X509_STORE* store,
                                                          const X509Signer& signer) const {
  if (!store)
    throw NoTrustedCertificates();
  AutoX509_STORE_CTX context(store, signer.certificate, signer.supportingCertificates);
  // The purpose has to be set before VerifyCertificates, which applies it, and the chain can be
  // taken only after that call has built it.
  X509_STORE_CTX_set_purpose(context, X509_PURPOSE_SMIME_SIGN);
  VerifyCertificates(context);
  return TakeVerifiedChain(context);
}

void PKCS7SignaturePolicy::CheckIntent(PKCS7_SIGNER_INFO*) const {}

void SignatureSet::VerifySigners(const HashSet& digests) {
  PKCS7SignatureSet::VerifySigners(digests, SystemSignerVerificationRules());
}

void SignatureSet::AuthorizeSigners(const SignatureAcceptancePolicy& policy) {
  // SignatureAcceptancePolicy is a virtual base, so static_cast cannot go down from it. The
  // pointer form gives null for another kind of policy instead of throwing.
  const auto* pkcs7 = dynamic_cast<const PKCS7SignaturePolicy*>(&policy);
  if (!pkcs7)
    return;
  PKCS7SignatureSet::AuthorizeSigners(*pkcs7);
}

}  // namespace orv::signatures
