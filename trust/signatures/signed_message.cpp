/*
 * Reads an S/MIME multipart/signed message in a single pass and checks its signatures. The body is
 * split so that the content goes to the caller's receiver and to the digests, while the signature
 * part is parsed as a MIME message of its own, decoded and turned into PKCS#7 signatures. Signers
 * are verified at the end of the message, once digests and signatures are both complete. Each
 * maker must be bound through operator() before its Start, which throws otherwise.
 */
#include "trust/signatures/signed_message.h"

#include <openssl/err.h>
#include <openssl/obj_mac.h>
#include <openssl/pkcs7.h>

#include "trust/crypto/pkcs7.h"
#include "foundation/files/read_file.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::mime;
using namespace orv::base;
using namespace orv::files;

// ---------------------------------------------------------------------------------------
// One PKCS#7 signature.

static_assert(kSignatureBytesLimit == 4194304, "the refusal names the bound");

UStringRef<UTF8> SignatureTooLong::uwhat() const noexcept {
  return U8(
      "signature refused: longer than the bound of 4 MiB (4194304 bytes) for a signed "
      "document's signatures");
}

DataReceiver& PKCS7SignatureMaker::operator()(PKCS7SignatureSet& signatures) {
  signatures_ = &signatures;
  return *this;
}

void PKCS7SignatureMaker::Start() {
  if (!signatures_)
    throw SignedMessageMakerNotBound();
  buffer_ = NewBIO(BIO_s_mem());
}

void PKCS7SignatureMaker::Receive(ConstData d) {
  // Compared by subtraction so that a huge length cannot wrap the sum; taken_ never exceeds the
  // limit, so the difference cannot wrap either. With 4194300 bytes taken, 4 more pass and 5 are
  // refused. Start leaves the count alone, so it runs on from one signature body to the next.
  if (d.Length() > kSignatureBytesLimit - taken_) {
    buffer_.Reset(nullptr);  // what was held of the part goes at once
    throw SignatureTooLong();
  }
  taken_ += d.Length();
  buffer_ << d;
}

void PKCS7SignatureMaker::ReceiveEnd() {
  AutoBIO buffer = buffer_;
  if (!buffer.Get())
    return;  // never started
  AutoPKCS7 signature(d2i_PKCS7_bio(buffer, nullptr));
  if (!signature.Get()) {
    // Undecodable bytes add no signature and leave no reason behind for a later failure's
    // text.
    ERR_clear_error();
    return;
  }
  // Only detached signed data is kept; a signature that encloses its own content is dropped
  // without an error. The type is tested first because the library reports an error when other
  // types are asked about detachment.
  if (OBJ_obj2nid(signature.Get()->type) != NID_pkcs7_signed ||
      PKCS7_ctrl(signature, PKCS7_OP_GET_DETACHED_SIGNATURE, 0, nullptr) == 0)
    return;
  signatures_->Add(signature);
}

// ---------------------------------------------------------------------------------------
// The signature part.

SignatureMaker::SignatureMaker() : field_(contentType_) {}

MessageReceiver& SignatureMaker::operator()(PKCS7SignatureSet& signatures) {
  signatures_ = &signatures;
  pkcs7_.StartMessage();
  return *this;
}

void SignatureMaker::Start(std::uint64_t) {
  if (!signatures_)
    throw SignedMessageMakerNotBound();
  // A part without a Content-Type field keeps this default, so StartBody ignores its body.
  contentType_.Reset(MIMEType::TextPlain);
  encoding_.Clear();
}

DataReceiver& SignatureMaker::StartField(std::uint64_t, ConstData name) {
  if (name == ConstData("content-type"))
    return field_(contentType_);
  if (name == ConstData("content-transfer-encoding"))
    return encodingFiller_(encoding_, DataFilter::copy);
  return DataReceiver::Ignore();
}

void SignatureMaker::EndField(std::uint64_t) {}

LineReceiver& SignatureMaker::StartBody(std::uint64_t) {
  if (contentType_.Type() != MIMEType::ApplicationPKCS7Signature)
    return LineReceiver::Ignore();
  return decoding_(encoding_.Used(), pkcs7_(*signatures_));
}

void SignatureMaker::ReceiveEnd(std::uint64_t) {}

// ---------------------------------------------------------------------------------------
// The message.

SignedMessageMaker::SignedMessageMaker() : field_(contentType_) {}

MessageReceiver& SignedMessageMaker::operator()(LineReceiver& content, SignatureSet& signatures) {
  content_ = &content;
  signatures_ = &signatures;
  return *this;
}

void SignedMessageMaker::Start(std::uint64_t) {
  if (!signatures_)
    throw SignedMessageMakerNotBound();
  signatures_->Clear();
  // Without a Content-Type field this default makes StartBody throw NotASignedMessage.
  contentType_.Reset(MIMEType::TextPlain);
}

DataReceiver& SignedMessageMaker::StartField(std::uint64_t, ConstData name) {
  if (name == ConstData("content-type"))
    return field_(contentType_);
  return DataReceiver::Ignore();
}

void SignedMessageMaker::EndField(std::uint64_t) {}

LineReceiver& SignedMessageMaker::StartBody(std::uint64_t) {
  if (contentType_.Type() != MIMEType::MultipartSigned)
    throw NotASignedMessage();
  // The digests are chosen from micalg before the content arrives, since the signatures that use
  // them come after it and the content is not read twice.
  DataReceiver& signedBytes = digests_(contentType_.Micalg());
  LineReceiver& signaturePart = signatureMessage_(signatureMaker_(*signatures_));
  LineReceiver& parts = signatureSplitter_(*content_, signedBytes, signaturePart);
  return multipartSplitter_(parts, contentType_.Boundary());
}

void SignedMessageMaker::ReceiveEnd(std::uint64_t) {
  // By now the caller's receiver has already had the content, so it must not rely on it before
  // this step is done.
  signatures_->VerifySigners(digests_);
}

// ---------------------------------------------------------------------------------------

void ReadActionFile(const FileLocation& file, const SignatureAcceptancePolicy& policy,
                    SignatureSet& signatures, const STACK_OF(X509) * contextualCertificates) {
  SignedMessageMaker maker;
  // The content is discarded here; the caller gets only the verdict on its signatures.
  MessageReceiver& message = maker(LineReceiver::Ignore(), signatures);
  signatures.AddContextualCertificates(contextualCertificates);
  ReadFile(file, message, 0);
  signatures.AuthorizeSigners(policy);
  signatures.ThrowAuthorizationError();
}

}  // namespace orv::signatures
