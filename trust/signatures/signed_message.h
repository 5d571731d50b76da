#pragma once

// Reading S/MIME signed messages: a header, a blank line and a multipart/signed body whose
// first part is the signed content and whose later parts carry detached PKCS#7 signatures
// (RFC 1847, RFC 5751).
//
//   SignedMessageMaker   a MessageReceiver for the whole message: checks that it is
//                        multipart/signed, passes the signed content's lines to the caller's
//                        LineReceiver while digesting the canonical signed bytes (its lines
//                        joined by CR LF) with the algorithms "micalg" names, collects the
//                        signatures into a SignatureSet and verifies them at the end
//   SignatureMaker       the MessageReceiver of one signature part: reads its Content-Type
//                        and Content-Transfer-Encoding and, for application/pkcs7-signature
//                        (or x-pkcs7-signature), hands the transfer-decoded body to a
//   PKCS7SignatureMaker  which decodes the bytes as one DER PKCS#7 structure and adds it to
//                        the set when it is signed data with detached content
//   ReadActionFile       a signed file from disk: content dropped, signers verified and
//                        authorized under a policy, or an exception
//   NotASignedMessage    the message is not multipart/signed (a NoVerifiedSignature)
//
// The chain SignedMessageMaker builds for the body, all components owned and reused:
//
//   body lines -> MultipartSplitter (the "boundary")
//                   -> SignatureSplitter
//                        first part:  the caller's LineReceiver
//                                     + HashSet over the CR LF-joined bytes (the "micalg")
//                        later parts: MessageMaker -> SignatureMaker
//                                       -> TransferDecodingDataMaker -> PKCS7SignatureMaker
//                                          -> SignatureSet::Add
//
// Order of events. Start clears the set (its signatures, verified signers and authorized
// chains; contextual certificates stay). StartBody raises NotASignedMessage, before the
// content receiver hears anything, unless the "content-type" field (names arrive lowered,
// so any letter case) gave multipart/signed. ReceiveEnd verifies the signers against the
// digests (SignatureSet::VerifySigners). The content reaches the caller while the message
// is read: nothing in it is trusted until the set has verified and the caller has
// authorized its signers.
//
// Transfer encodings: the Content-Transfer-Encoding value, as received, its first 32 bytes,
// names the decoder (trust/mime/transfer_decoding.h), which ignores ASCII case (RFC 2045):
// "Base64" is base64. Without the field, or for "7bit", "8bit" and unknown names, the body
// passes through with CR LF after each line.
//
// Bound. The decoded bytes of a message's signature parts together may reach
// kSignatureBytesLimit (4 MiB); a signature of a few certificates is kilobytes, so only a
// damaged or hostile document goes past it, and the part is refused with SignatureTooLong at
// the first byte beyond, before more of it is held (a signature is decoded whole).
//
// Dropped without a report: a signature part of another type or without a Content-Type
// field, and a body that does not decode to detached signed data (an attached signature,
// enveloped data, bytes that are not DER). A message left without a signature has no
// verified signer, which ThrowAuthorizationError reports as NoVerifiedSignature. A "micalg"
// that names none of a signer's digests leaves that signer unverified.
//
// Failures of the header and content-type parsers (InvalidMIMEData), of the caller's
// receiver, of file reading and of verification pass through and end the message.
//
// Lifetime and threads: a maker serves one message at a time on one thread and may be
// reused; its bindings (operator()) stay until changed. The bound receiver and set are
// borrowed and must outlive the message.
//
// Example:
//   SignatureSet set;
//   SignedMessageMaker maker;
//   MessageMaker message(maker(contentLines, set));
//   LineMaker lines(message);
//   StartReceiveAndEnd(lines, smimeText);
//   set.AuthorizeSigners(policy);
//   set.ThrowAuthorizationError();                 // NoAuthorizedSignature and kin
//
//   ReadActionFile(FileLocation(path), policy, set, nullptr);  // or contextual certificates

#include <openssl/x509.h>

#include <cstdint>

#include "foundation/base/bytes/buffer_filler.h"
#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/message_maker.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "trust/crypto/bio.h"
#include "trust/crypto/hash_receiver.h"
#include "foundation/base/bytes/message_receiver.h"
#include "trust/crypto/signature_set.h"
#include "foundation/files/file_location.h"
#include "trust/mime/multipart.h"
#include "trust/mime/structured_field.h"
#include "trust/mime/transfer_decoding.h"
#include "trust/signatures/signature_policy.h"

namespace orv::signatures {

class NotASignedMessage : public crypto::NoVerifiedSignature {
 public:
  NotASignedMessage() = default;
};

inline constexpr std::uint64_t kSignatureBytesLimit = std::uint64_t(4) << 20;

// The signature parts of one message decode to more than kSignatureBytesLimit bytes.
class SignatureTooLong : public crypto::NoVerifiedSignature {
 public:
  SignatureTooLong() = default;
  base::UStringRef<base::UTF8> uwhat() const noexcept override;
};

// A maker was fed before a signature set was bound to it.
class SignedMessageMakerNotBound : public base::DebuggableException {};

class PKCS7SignatureMaker : public base::DataReceiver {
 public:
  using base::DataReceiver::Receive;

  PKCS7SignatureMaker() = default;
  PKCS7SignatureMaker(const PKCS7SignatureMaker&) = delete;
  PKCS7SignatureMaker& operator=(const PKCS7SignatureMaker&) = delete;

  // Binds the set that receives the signature; returns the maker.
  base::DataReceiver& operator()(crypto::PKCS7SignatureSet& signatures);
  // A new message: its parts count against kSignatureBytesLimit together from here on.
  void StartMessage() { taken_ = 0; }

  // A new, empty memory buffer.
  void Start() override;
  // Raises SignatureTooLong before holding a byte past the message's bound.
  void Receive(base::ConstData d) override;
  // Decodes the buffer, adds a detached signed-data structure to the set, drops anything
  // else, and releases the buffer.
  void ReceiveEnd() override;

 private:
  crypto::PKCS7SignatureSet* signatures_ = nullptr;
  crypto::AutoBIO buffer_;
  std::uint64_t taken_ = 0;  // of this message's signature parts
};

class SignatureMaker : public base::MessageReceiver {
 public:
  static constexpr std::uint64_t encodingRoom = 32;

  SignatureMaker();
  SignatureMaker(const SignatureMaker&) = delete;
  SignatureMaker& operator=(const SignatureMaker&) = delete;

  // Binds the set that receives the signatures and starts a message's count against the
  // bound; returns the maker.
  base::MessageReceiver& operator()(crypto::PKCS7SignatureSet& signatures);

  // text/plain, no transfer encoding.
  void Start(std::uint64_t position) override;
  base::DataReceiver& StartField(std::uint64_t position, base::ConstData name) override;
  void EndField(std::uint64_t position) override;
  // The decoder into the PKCS#7 reader for a signature, LineReceiver::Ignore() otherwise.
  base::LineReceiver& StartBody(std::uint64_t position) override;
  void ReceiveEnd(std::uint64_t position) override;

 private:
  crypto::PKCS7SignatureSet* signatures_ = nullptr;
  mime::ContentTypeReceiver contentType_;
  mime::StructuredFieldMaker field_;
  base::BufferOfSize<encodingRoom> encoding_;
  base::BufferFiller encodingFiller_;
  PKCS7SignatureMaker pkcs7_;
  mime::TransferDecodingDataMaker decoding_;
};

class SignedMessageMaker : public base::MessageReceiver {
 public:
  SignedMessageMaker();
  SignedMessageMaker(const SignedMessageMaker&) = delete;
  SignedMessageMaker& operator=(const SignedMessageMaker&) = delete;

  // Binds the receiver of the signed content's lines and the set of the signatures;
  // returns the maker.
  base::MessageReceiver& operator()(base::LineReceiver& content, SignatureSet& signatures);

  void Start(std::uint64_t position) override;
  base::DataReceiver& StartField(std::uint64_t position, base::ConstData name) override;
  void EndField(std::uint64_t position) override;
  base::LineReceiver& StartBody(std::uint64_t position) override;
  void ReceiveEnd(std::uint64_t position) override;

 private:
  base::LineReceiver* content_ = &base::LineReceiver::Ignore();
  SignatureSet* signatures_ = nullptr;
  mime::ContentTypeReceiver contentType_;
  mime::StructuredFieldMaker field_;
  crypto::HashSet digests_;
  SignatureMaker signatureMaker_;
  base::MessageMaker signatureMessage_;
  mime::SignatureSplitter signatureSplitter_;
  mime::MultipartSplitter multipartSplitter_;
};

// Reads the signed file from its first byte, dropping its content: the contextual
// certificates (null or empty: none) join the set's, the signers are verified, authorized
// under the policy, and ThrowAuthorizationError raises unless one signer is both. On
// return the set holds the verified and authorized signers.
void ReadActionFile(const files::FileLocation& file, const SignatureAcceptancePolicy& policy,
                    SignatureSet& signatures, const STACK_OF(X509) * contextualCertificates);

}  // namespace orv::signatures
