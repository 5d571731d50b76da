#pragma once

// Signature sets: the detached PKCS#7 signatures of one signed document, which of their
// signers really signed the document's bytes (verified signers), and which of those a policy
// accepts (authorized chains).
//
//   X509Signer            one verified signer: its certificate, the certificates offered for
//                         its chain, its signer information; borrowed pointers, valid while
//                         the set that produced them is unchanged
//   PKCS7SignatureSet     does the work; the trust layer's SignatureSet (trust/
//                         signature_policy.h) is the form readers pass around, with the
//                         system's rules and policies filled in
//   SignerVerificationRules  what verification asks of the system's rules: whether a digest
//                         may be used for signatures, and the check of the additional
//                         signatures a signer carries (both belong to the trust layer)
//   SignerAuthorizer      a policy's decision about one verified signer: its chain, or an
//                         exception saying why not
//
// Calling order used by every reader: Clear (at the start of a document),
// AddContextualCertificates (optional), Add once per signature part, VerifySigners once the
// signed bytes are digested, AuthorizeSigners, ThrowAuthorizationError, then reads of the
// authorized chains.
//
// Add keeps a signature only when it is signed data with detached content; anything else is
// dropped without a report. It stores nothing else anywhere: the revocation lists a
// signature carries are taken by the trust layer's authorizer once a verified signer's chain
// has been built (X509Signer::signature), before that chain's revocation check.
//
// VerifySigners, for every signer information of every signature, tries each supporting
// certificate that matches it (issuer and serial): the signer is skipped silently when its
// digest algorithm was not computed; refused with NoAuthorizedDigestAlgorithm when the rules
// do not allow that digest for signatures; otherwise its signature over the digest is
// checked, then its additional signatures made with SHA-1 or SHA-256; the first certificate
// that verifies ends the search, so one signer information gives at most one verified signer
// even when its certificate is carried twice. AuthorizeSigners asks
// the authorizer about every verified signer. Neither throws because of one signer: the last
// failure is recorded (a copy of the exception), replacing the one before.
// ThrowAuthorizationError returns when a signer was verified and a chain accepted; otherwise
// it throws NoAuthorizedSignature carrying the recorded failure (which leaves the set), else
// NoVerifiedSignature when nothing was verified, else NoAuthorizedSignature without a reason.
//
// Supporting certificates of a signature: its own certificates followed by the contextual
// ones (a merged stack kept until Clear), or whichever of the two exists alone.
//
// Copies (constructor, or assignment after Clear) duplicate every signature, the contextual
// certificates, the merged stacks and authorized chains; a verified signer whose supporting
// certificates are a merged stack is carried over re-pointed to the copies, and so is one
// whose certificates are the signature's own list or the contextual certificates. A copy made
// by the constructor has no recorded failure; assignment keeps the target's.
//
// NoAuthorizedSignature's text is its class name, and with a reason " (", the reason's text
// and ")"; built once. NoAuthorizedDigestAlgorithm's uwhat() is
// "Digest Algorithm \"<name>\" not allowed or invalid"; its what() is the class name.
//
// Threads: a set is used by one thread at a time.
//
// Example:
//   PKCS7SignatureSet set;
//   set.Add(ReadPKCS7(signaturePart));
//   set.VerifySigners(digests, rules);
//   set.AuthorizeSigners(policy);
//   set.ThrowAuthorizationError();
//   STACK_OF(X509)* chain = set.AuthorizedSigner(0);

#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/base/bytes/extensible_array.h"
#include "foundation/base/errors/caught_exception.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/numbers/auto_ptr.h"
#include "foundation/base/text/ustring.h"
#include "trust/crypto/hash_receiver.h"
#include "trust/crypto/pkcs7.h"
#include "trust/crypto/x509_stack.h"

namespace orv::crypto {

struct X509Signer {
  X509* certificate = nullptr;
  STACK_OF(X509) * supportingCertificates = nullptr;
  PKCS7_SIGNER_INFO* signerInfo = nullptr;
  // The signature the signer information belongs to (its revocation lists count against
  // the signer's own chain).
  PKCS7* signature = nullptr;
};

class NoAuthorizedSignature : public base::DebuggableException {
 public:
  NoAuthorizedSignature();
  explicit NoAuthorizedSignature(base::AutoPtr<base::CaughtException> reason);
  // Copies share the reason (it is freed with the last of them) and have texts of their own.
  NoAuthorizedSignature(const NoAuthorizedSignature& other);
  NoAuthorizedSignature& operator=(const NoAuthorizedSignature& other);
  ~NoAuthorizedSignature() override;

  const char* what() const noexcept override;
  base::UStringRef<base::UTF8> uwhat() const noexcept override;
  // The reason, or null.
  const base::CaughtException* Reason() const { return body_->reason.get(); }

 private:
  struct Body {
    std::shared_ptr<const base::CaughtException> reason;
    base::AutoUString<base::UTF8> text;
    std::string narrow;
  };
  std::unique_ptr<Body> body_;
};

class NoVerifiedSignature : public NoAuthorizedSignature {
 public:
  using NoAuthorizedSignature::NoAuthorizedSignature;
};

class NoAuthorizedDigestAlgorithm : public base::DebuggableException {
 public:
  explicit NoAuthorizedDigestAlgorithm(const base::UStringRef<base::UTF8>& name);
  base::UStringRef<base::UTF8> uwhat() const noexcept override { return text_; }

 private:
  base::CopiedUString<base::UTF8> text_;
};

class SignerVerificationRules {
 public:
  // Whether signatures may use the digest of that name.
  virtual bool IsSignatureAlgorithm(const base::UStringRef<base::UTF8>& name) const = 0;
  // Raises when one of the signer's additional signatures with a body digest in algorithms
  // fails (all: every signer information of the signature).
  virtual void VerifyMultiSignatures(STACK_OF(PKCS7_SIGNER_INFO) * all, PKCS7_SIGNER_INFO* signer,
                                     const HashAlgorithmSet& algorithms,
                                     STACK_OF(X509) * certificates) const = 0;

 protected:
  ~SignerVerificationRules() = default;
};

class SignerAuthorizer {
 public:
  // The signer's chain (certificate first, trusted root last), or an exception.
  virtual AutoX509Stack AuthorizeSigner(const X509Signer& signer) const = 0;

 protected:
  ~SignerAuthorizer() = default;
};

class PKCS7SignatureSet {
 public:
  PKCS7SignatureSet() = default;
  PKCS7SignatureSet(const PKCS7SignatureSet& other);
  PKCS7SignatureSet& operator=(const PKCS7SignatureSet& other);
  virtual ~PKCS7SignatureSet();

  void Add(AutoPKCS7 signature);
  void AddContextualCertificates(const STACK_OF(X509) * certificates);
  void ClearContextualCertificates();

  void VerifySigners(const HashSet& digests, const SignerVerificationRules& rules);
  void AuthorizeSigners(const SignerAuthorizer& authorizer);
  void ThrowAuthorizationError();

  unsigned VerifiedSignerCount() const { return verified_.Count(); }
  unsigned AuthorizedSignerCount() const { return authorized_.Count(); }
  const X509Signer& VerifiedSigner(unsigned index) const { return verified_[index].signer; }
  STACK_OF(X509) * AuthorizedSigner(unsigned index) const { return authorized_[index].chain.Get(); }

  unsigned SignatureCount() const { return signatures_.Count(); }
  PKCS7* Signature(unsigned index) const { return signatures_[index]; }
  // The contextual certificates, or null.
  STACK_OF(X509) * ContextualCertificates() const { return contextual_; }
  // The signatures (in order, each once) of which the last AuthorizeSigners accepted a
  // signer.
  std::vector<PKCS7*> SignaturesWithAuthorizedSigners() const;
  // The recorded failure, or null.
  const base::CaughtException* RecordedFailure() const { return failure_.Get(); }

  // Empties the authorized chains, the verified signers, the merged stacks and the
  // signatures; the contextual certificates and the recorded failure stay.
  void Clear();

 private:
  // Where a signer's supporting certificates come from.
  enum class Source { own, contextual, merged };
  struct Authorized {
    Authorized(AutoX509Stack c, unsigned s) : chain(c), signature(s) {}
    AutoX509Stack chain;
    unsigned signature;  // the index of the verified signer's signature
  };
  // A verified signer and the positions that let a copy of the set point at its own
  // objects.
  struct Verified {
    X509Signer signer;
    unsigned signature;
    int signerIndex;
    int certificateIndex;
    Source source;
    int merged;  // index into merged_ when source is merged
  };

  // The supporting certificates of a signature (null when there are none), making its
  // merged stack when both kinds exist.
  STACK_OF(X509) * SupportingCertificates(unsigned signature, Source& source, int& merged);
  void CopyFrom(const PKCS7SignatureSet& other);

  base::ExtensibleArray<AutoPKCS7, 8> signatures_;
  AutoX509Stack contextual_;
  base::ExtensibleArray<AutoX509Stack, 8> merged_;
  // For each signature, the index of its merged stack, or -1 before one is made.
  std::vector<int> mergedOf_;
  base::ExtensibleArray<Verified, 8> verified_;
  base::ExtensibleArray<Authorized, 8> authorized_;
  base::AutoPtr<base::CaughtException> failure_;
};

}  // namespace orv::crypto
