/*
 * Holds detached signatures and finds out which of their signers verify and which of those are
 * authorized. VerifySigners pairs signer informations with certificates from the signature, the
 * context or a merge of both; AuthorizeSigners then turns verified signers into chains;
 * ThrowAuthorizationError reports when none is left. Failures on the way do not stop the search:
 * the latest is kept and becomes the reason inside the exception. Verified signers hold plain
 * pointers into the set's own structures, with indexes beside them so that a copy of the set can
 * find its own counterparts.
 */
#include "trust/crypto/signature_set.h"

#include <openssl/obj_mac.h>

#include <cstring>

#include "foundation/base/text/encoding_cast.h"
#include "foundation/base/text/local8bit.h"
#include "trust/crypto/hash_value.h"

namespace orv::crypto {

using namespace orv::base;

namespace {

// Takes the copy's text now, so that the reasons a failure left in this thread's error queue
// stay with it and do not show up in the next failure's text.
AutoPtr<CaughtException> CopyAndSettle() {
  // This works only inside a catch block, since it copies the exception being handled.
  AutoPtr<CaughtException> copy = CopyCurrentException();
  (void)copy->what();
  return copy;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Exceptions.

NoAuthorizedSignature::NoAuthorizedSignature() : body_(std::make_unique<Body>()) {}

NoAuthorizedSignature::NoAuthorizedSignature(AutoPtr<CaughtException> reason)
    : body_(std::make_unique<Body>()) {
  body_->reason.reset(reason.Release());
}

// The copy gets a body of its own, because uwhat() and what() write their cached text there even
// on a const object. Only the reason is shared.
NoAuthorizedSignature::NoAuthorizedSignature(const NoAuthorizedSignature& other)
    : DebuggableException(other), body_(std::make_unique<Body>()) {
  body_->reason = other.body_->reason;
  body_->text = MakeUString(other.body_->text.Ref());
}

NoAuthorizedSignature& NoAuthorizedSignature::operator=(const NoAuthorizedSignature& other) {
  if (this != &other) {
    // The new body is complete before it replaces the old one, so an exception while copying
    // leaves the old body in place.
    auto body = std::make_unique<Body>();
    body->reason = other.body_->reason;
    body->text = MakeUString(other.body_->text.Ref());
    body_ = std::move(body);
  }
  return *this;
}

NoAuthorizedSignature::~NoAuthorizedSignature() = default;

// The text is put together at the first call and kept: a base text X with a reason Y reads "X
// (Y)". The result refers to the body and lives no longer than it. Nothing may escape a noexcept
// function, so a failure here falls back to the base text.
UStringRef<UTF8> NoAuthorizedSignature::uwhat() const noexcept {
  try {
    if (body_->text.SizeInUnits() == 0) {
      AutoUString<UTF8> text = MakeUString(DebuggableException::uwhat());
      if (const CaughtException* reason = body_->reason.get()) {
        text += U8(" (");
        text += reason->uwhat();
        text += U8(")");
      }
      body_->text = text;
    }
    return body_->text.Ref();
  } catch (...) {
    return DebuggableException::uwhat();
  }
}

const char* NoAuthorizedSignature::what() const noexcept {
  try {
    AutoUString<Local8Bit> local = base::UnixPlatform::ToLocal8Bit(uwhat());
    // The narrow text is written anew at each call, so a pointer from an earlier what() should not
    // be used after the next one.
    body_->narrow.assign(reinterpret_cast<const char*>(local.begin()), local.SizeInUnits());
    return body_->narrow.c_str();
  } catch (...) {
    return DebuggableException::what();
  }
}

// For the name sha1 the text is: Digest Algorithm "sha1" not allowed or invalid.
NoAuthorizedDigestAlgorithm::NoAuthorizedDigestAlgorithm(const UStringRef<UTF8>& name) {
  AutoUString<UTF8> text = MakeUString(U8("Digest Algorithm \""));
  text += name;
  text += U8("\" not allowed or invalid");
  text_ = CopiedUString<UTF8>(text);
}

// ---------------------------------------------------------------------------------------
// The set.

PKCS7SignatureSet::PKCS7SignatureSet(const PKCS7SignatureSet& other) {
  CopyFrom(other);
}

PKCS7SignatureSet& PKCS7SignatureSet::operator=(const PKCS7SignatureSet& other) {
  if (this != &other) {
    // CopyFrom appends to the lists, so old entries must go first or the copied indexes would
    // point at the wrong elements.
    Clear();
    CopyFrom(other);
  }
  return *this;
}

PKCS7SignatureSet::~PKCS7SignatureSet() = default;

// Expects empty lists, so that every element keeps its index from the other set. Structures and
// stacks are duplicated first, and the verified signers come last because their pointers are
// looked up in those duplicates.
void PKCS7SignatureSet::CopyFrom(const PKCS7SignatureSet& other) {
  for (unsigned i = 0; i < other.signatures_.Count(); ++i)
    signatures_.Allocate(DuplicatePKCS7(other.signatures_[i]));
  contextual_ =
      other.contextual_.IsEmpty() ? AutoX509Stack() : DuplicateX509Stack(other.contextual_);
  for (unsigned i = 0; i < other.merged_.Count(); ++i)
    merged_.Allocate(DuplicateX509Stack(other.merged_[i]));
  mergedOf_ = other.mergedOf_;
  for (unsigned i = 0; i < other.authorized_.Count(); ++i)
    authorized_.Allocate(DuplicateX509Stack(other.authorized_[i].chain),
                         other.authorized_[i].signature);
  for (unsigned i = 0; i < other.verified_.Count(); ++i) {
    // The pointers copied here still lead into the other set. All four are replaced from the
    // indexes below, and an entry whose certificate or signer information is not found is dropped.
    Verified v = other.verified_[i];
    PKCS7* signature = signatures_[v.signature];
    STACK_OF(X509)* supporting = v.source == Source::own          ? SignatureCertificates(signature)
                                 : v.source == Source::contextual ? contextual_.Get()
                                                                  : merged_[v.merged].Get();
    v.signer.supportingCertificates = supporting;
    v.signer.certificate = X509At(supporting, v.certificateIndex);
    v.signer.signerInfo = sk_PKCS7_SIGNER_INFO_value(SignerInfos(signature), v.signerIndex);
    v.signer.signature = signature;
    if (v.signer.certificate && v.signer.signerInfo)
      verified_.Allocate(v);
  }
}

// A null structure or one that is not a detached signature is ignored without an error.
void PKCS7SignatureSet::Add(AutoPKCS7 signature) {
  if (signature.IsEmpty() || !IsDetachedSignature(signature))
    return;
  signatures_.Allocate(signature);
  // mergedOf_ runs parallel to signatures_; -1 means that no merged stack has been made for this
  // signature yet.
  mergedOf_.push_back(-1);
}

void PKCS7SignatureSet::AddContextualCertificates(const STACK_OF(X509) * certificates) {
  // Returning early keeps contextual_ empty, which lets SupportingCertificates use a signature's
  // own stack without merging.
  if (X509Count(certificates) == 0)
    return;
  if (contextual_.IsEmpty())
    contextual_ = CreateX509Stack();
  PushX509(contextual_, certificates);
}

void PKCS7SignatureSet::ClearContextualCertificates() {
  contextual_.Reset();
}

// Chooses the certificates to search for a signer and reports the choice through source, which
// CopyFrom later needs. The parameter merged is set only when both kinds exist. The set or the
// signature keeps the returned stack, and it can be null when neither has certificates.
STACK_OF(X509) * PKCS7SignatureSet::SupportingCertificates(unsigned signature, Source& source,
                                                           int& merged) {
  STACK_OF(X509)* own = SignatureCertificates(signatures_[signature]);
  if (!own) {
    source = Source::contextual;
    return contextual_.Get();
  }
  if (contextual_.IsEmpty()) {
    source = Source::own;
    return own;
  }
  source = Source::merged;
  // The merge is made once per signature and reused for its other signers. If signature 2 is the
  // first to need one, it lands at index 0 and mergedOf_[2] becomes 0.
  if (mergedOf_[signature] < 0) {
    merged_.Allocate(Merge(own, contextual_));
    mergedOf_[signature] = static_cast<int>(merged_.Count() - 1);
  }
  merged = mergedOf_[signature];
  return merged_[static_cast<unsigned>(merged)];
}

void PKCS7SignatureSet::VerifySigners(const HashSet& digests,
                                      const SignerVerificationRules& rules) {
  // Earlier results are dropped, so each run judges all signatures again with the given digests
  // and rules.
  verified_.ReleaseAll();
  static const HashAlgorithmSet multiSignatureAlgorithms(NID_sha1, NID_sha256);
  for (unsigned s = 0; s < signatures_.Count(); ++s) {
    PKCS7* signature = signatures_[s];
    STACK_OF(PKCS7_SIGNER_INFO)* signers = SignerInfos(signature);
    for (int i = 0; signers && i < sk_PKCS7_SIGNER_INFO_num(signers); ++i) {
      PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(signers, i);
      if (!signer)
        continue;
      Source source = Source::own;
      int merged = -1;
      STACK_OF(X509)* supporting = SupportingCertificates(s, source, merged);
      for (int c = 0; c < X509Count(supporting); ++c) {
        X509* certificate = X509At(supporting, c);
        if (!Matches(signer, certificate))
          continue;
        try {
          int nid = signer->digest_alg ? OBJ_obj2nid(signer->digest_alg->algorithm) : NID_undef;
          const OpenSSLHashReceiver* digest = digests.Get(nid);
          // Without a digest stream for the signer's algorithm there is nothing to verify against.
          // The signer is passed over and no failure is recorded.
          if (!digest || !digest->Bio())
            continue;
          UStringRef<UTF8> name = LookupHashAlgorithmName(nid);
          // The algorithm is judged before any signature check, so a signature with a refused
          // digest never counts as verified, even if it is mathematically correct.
          if (!rules.IsSignatureAlgorithm(name)) {
            failure_ =
                AutoPtr<CaughtException>(new CaughtExceptionOfType<NoAuthorizedDigestAlgorithm>(
                    NoAuthorizedDigestAlgorithm(name)));
            continue;
          }
          // Both checks report failure by throwing, so the entry is added only after the signature
          // and the rules on multiple signatures have passed.
          SignatureVerify(digest->Bio(), signature, signer, certificate);
          rules.VerifyMultiSignatures(signers, signer, multiSignatureAlgorithms, supporting);
          verified_.Allocate(Verified{X509Signer{certificate, supporting, signer, signature}, s, i,
                                      c, source, merged});
          // One signer information is one signer, however often its certificate is carried
          // (a signature's own copy and the document context's).
          break;
        } catch (...) {
          // The search goes on with the next certificate. Matches compares only issuer name and
          // serial number, so a later certificate may match as well and hold the right key.
          failure_ = CopyAndSettle();
        }
      }
    }
  }
}

void PKCS7SignatureSet::AuthorizeSigners(const SignerAuthorizer& authorizer) {
  authorized_.ReleaseAll();
  for (unsigned i = 0; i < verified_.Count(); ++i) {
    try {
      // An empty chain means the signer is not authorized and leaves no reason; an exception
      // leaves one, in place of any earlier failure.
      AutoX509Stack chain = authorizer.AuthorizeSigner(verified_[i].signer);
      if (!chain.IsEmpty())
        authorized_.Allocate(std::move(chain), verified_[i].signature);
    } catch (...) {
      failure_ = CopyAndSettle();
    }
  }
}

void PKCS7SignatureSet::ThrowAuthorizationError() {
  if (verified_.Count() > 0 && authorized_.Count() > 0)
    return;
  // A recorded reason takes precedence over NoVerifiedSignature, even when no signer verified,
  // because it says more about the cause.
  if (!failure_.IsNull())
    throw NoAuthorizedSignature(std::move(failure_));
  if (verified_.Count() == 0)
    throw NoVerifiedSignature();
  throw NoAuthorizedSignature();
}

// Returns each signature once, in the order of adding: authorized entries for signatures 0, 2 and
// 2 give signatures 0 and 2. The set keeps ownership of the structures.
std::vector<PKCS7*> PKCS7SignatureSet::SignaturesWithAuthorizedSigners() const {
  std::vector<PKCS7*> result;
  for (unsigned s = 0; s < signatures_.Count(); ++s) {
    for (unsigned a = 0; a < authorized_.Count(); ++a) {
      if (authorized_[a].signature == s) {
        result.push_back(signatures_[s]);
        break;
      }
    }
  }
  return result;
}

// What points into other lists is released before the lists it points into. The contextual
// certificates stay and have their own clearing method.
void PKCS7SignatureSet::Clear() {
  authorized_.ReleaseAll();
  verified_.ReleaseAll();
  merged_.ReleaseAll();
  signatures_.ReleaseAll();
  mergedOf_.clear();
}

}  // namespace orv::crypto
