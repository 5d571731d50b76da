#pragma once

// Signature policies: which verified signers may sign a kind of content.
//
//   SignatureAcceptancePolicy   the empty polymorphic base of every policy; readers of
//                               signed content take one by const reference
//   PKCS7SignaturePolicy        holds a store of trusted certificates; for each verified
//                               signer (AuthorizeSigner) it runs, in order and stopping at
//                               the first exception:
//                                 1. CheckIntent(signer info)         base: accepts all
//                                 2. BuildCertificateChain(store, signer)
//                                      base: verifies the signer's certificate with the
//                                      signature's certificates as untrusted intermediates,
//                                      for S/MIME signing (purpose 4), with the store's own
//                                      parameters and callback and the library's own name
//                                      and issuer rules (derived policies may build with the
//                                      system's, trust/signatures/verified_chain.h); a chain with a
//                                      certificate signed with MD5 is refused
//                                      (trust/crypto/x509_store.h); NoTrustedCertificates
//                                      without a store
//                                 3. the revocation lists the signer's signature carries
//                                      are offered to the process's revocation store with
//                                      the chain's certificates as the only issuers
//                                      (StoreChainRevocations); then CheckRevocation(chain)
//                                      against that store: every certificate but the
//                                      trusted last one
//                                 4. CheckAuthorization(parameter)     the derived policy's
//                                 5. returns the chain (signer first, trusted root last)
//   PKCS7SignaturePolicyParameter  what CheckAuthorization gets: the signer's three fields
//                               and the chain just built, valid during the call
//   SignatureSet                the signature set the readers pass around: the crypto
//                               layer's PKCS7SignatureSet with the system's rules (digests
//                               from AllowableHashAlgorithms, the multiple-signatures check)
//                               and policies filled in
//
// AddTrustedCertificate adds a certificate unless the store holds the same one;
// ClearTrustedCertificates starts a new store that keeps the old one's verification callback;
// IgnoreTimeErrors installs IgnoreTimeErrorsWhenVerifying (trust/signatures/verified_chain.h), so
// that a not-yet-valid or expired certificate still chains, unless it is an expired agent client
// certificate. Copies duplicate the store (its certificates, lists, parameters and callback).
//
// SignatureSet::AuthorizeSigners applies a policy only when it is a PKCS7SignaturePolicy
// (any other kind authorizes nobody and changes nothing). A list carried by a document
// counts against that document itself: a signer revoked by a list in its own signature is
// refused at the first reading. The store keeps such a list only when a certificate of the
// chain just verified against the trusted certificates signed it (never a certificate the
// document or the list merely carries), and the store is bounded
// (trust/signatures/revocation_store.h), so a hostile document cannot fill the store (or its file).
// Lists of signatures that verified nobody, or whose signer's chain did not verify, are never
// stored.
//
// Threads: a policy is const while it authorizes and takes no lock; the store-changing
// operations must not run during an authorization with the same policy.
//
// Example:
//   class FileListPolicy : public PKCS7SignaturePolicy {
//     void CheckAuthorization(const PKCS7SignaturePolicyParameter& p) const override;
//   };
//   FileListPolicy policy;
//   policy.AddTrustedCertificate(root);
//   policy.IgnoreTimeErrors();
//   SignatureSet set;
//   set.Add(signature);
//   set.VerifySigners(digests);
//   set.AuthorizeSigners(policy);
//   set.ThrowAuthorizationError();

#include <openssl/x509.h>

#include "trust/crypto/hash_receiver.h"
#include "trust/crypto/signature_set.h"
#include "trust/crypto/x509_stack.h"
#include "trust/crypto/x509_store.h"

namespace orv::signatures {

class SignatureAcceptancePolicy {
 public:
  virtual ~SignatureAcceptancePolicy();
};

struct PKCS7SignaturePolicyParameter {
  X509* certificate;
  STACK_OF(X509) * supportingCertificates;
  PKCS7_SIGNER_INFO* signerInfo;
  STACK_OF(X509) * chain;
};

class PKCS7SignaturePolicy : public virtual SignatureAcceptancePolicy,
                             public crypto::SignerAuthorizer {
 public:
  PKCS7SignaturePolicy();
  PKCS7SignaturePolicy(const PKCS7SignaturePolicy& other);
  PKCS7SignaturePolicy& operator=(const PKCS7SignaturePolicy& other);
  ~PKCS7SignaturePolicy() override;

  void AddTrustedCertificate(X509* certificate);
  void ClearTrustedCertificates();
  void IgnoreTimeErrors();
  X509_STORE* TrustedStore() const { return store_; }

  crypto::AutoX509Stack AuthorizeSigner(const crypto::X509Signer& signer) const final;

  virtual crypto::AutoX509Stack BuildCertificateChain(X509_STORE* store,
                                                      const crypto::X509Signer& signer) const;
  virtual void CheckIntent(PKCS7_SIGNER_INFO* signerInfo) const;
  virtual void CheckAuthorization(const PKCS7SignaturePolicyParameter& parameter) const = 0;

 private:
  crypto::AutoX509_STORE store_;
};

class SignatureSet : public crypto::PKCS7SignatureSet {
 public:
  using crypto::PKCS7SignatureSet::PKCS7SignatureSet;

  void VerifySigners(const crypto::HashSet& digests);
  void AuthorizeSigners(const SignatureAcceptancePolicy& policy);
  void ThrowAuthorizationError() { crypto::PKCS7SignatureSet::ThrowAuthorizationError(); }
};

// The system's rules of signer verification: AllowableHashAlgorithms and the
// multiple-signatures check.
const crypto::SignerVerificationRules& SystemSignerVerificationRules();

}  // namespace orv::signatures
