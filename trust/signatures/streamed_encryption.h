#pragma once

// Streamed PKCS#7 encryption: a byte stream of any length encrypted into PKCS#7 enveloped
// data (RFC 2315) for one or more recipient certificates while it passes, in constant
// memory, and the encrypted report and archive file format built on it.
//
// Design note. The output is BER with indefinite lengths, so it can be written before the
// length of the content is known:
//
//   30 80                          ContentInfo
//     06 09 2A864886F70D010703       enveloped-data
//     A0 80                          [0] EXPLICIT
//       30 80                          EnvelopedData
//         02 01 00                       version 0
//         31 len RecipientInfo...        one per recipient, in the order given (not sorted)
//         30 80                          EncryptedContentInfo
//           06 09 2A864886F70D010701       data
//           30 .. AlgorithmIdentifier      the cipher with its IV as parameter
//           A0 80                          [0] IMPLICIT encryptedContent, constructed
//             04 len ciphertext ...          OCTET STRING pieces of at most 1,024 bytes
//           00 00
//         00 00  00 00  00 00  00 00     ends of the four outer indefinite lengths
//
// Every stream gets its own content key and IV, made by the crypto library
// (PKCS7DataInit, trust/crypto/pkcs7.h), which also encrypts the key to each recipient. The
// header is written once the library has filled them, before the first ciphertext byte.
//
//   PKCS7Encryptor          a DataReceiver that writes the above into its output; it starts
//                           and ends the output itself
//   ASN1IndefiniteStringEncoder
//                           the [0] IMPLICIT constructed OCTET STRING of the ciphertext:
//                           A0 80, full pieces 04 82 04 00 + 1,024 bytes, one shorter last
//                           piece (with its DER length) when bytes are left, 00 00;
//                           it holds at most 16 pieces (16 KB) before they go out
//   EncryptedFileWriter     the encrypted report and archive file: the 8 marker bytes
//                           "##SE001" and 00 (EncryptedFileSignature()), then the
//                           encryptor's output, for one recipient certificate
//   ASN1Encode, ASN1EncodeSet
//                           the DER of one header field, and of the recipient-info SET
//
// Calling order of every receiver here: bind with operator(), then per stream Start, any
// number of Receive, ReceiveEnd; a bound object may be started again after ReceiveEnd. The
// output, the recipients (for PKCS7Encryptor) and the certificate's owner (for
// EncryptedFileWriter, which takes a reference of its own) are borrowed for the stream.
//
// Failures (each derived from OpenSSLError; they carry no data): ASN1Encode_Failed; the
// PKCS#7 classes of trust/crypto/pkcs7.h (CreatePKCS7Failed, PKCS7SetTypeFailed,
// PKCS7SetCipherFailed, PKCS7AddRecipientFailed, PKCS7DataInitFailed); BIOWriteFailed and
// FlushBIOFailed of trust/crypto/bio.h; failures of the output pass unchanged. A failure in Start
// before the output was started leaves it unstarted; a later failure leaves a partial
// stream in the output.
//
// Threads: each object serves one stream at a time on the thread that drives it.
//
// Example (a report encrypted to the deployment's certificate):
//   FileWritingPath file(location, OpenNewFileOrAsNewFile);
//   FileDataSink sink;
//   EncryptedFileWriter writer;
//   StartReceiveAndEnd(writer(sink(file, 0), certificate, EVP_aes_256_cbc()), report);
//   // openssl cms -decrypt -inform DER reads the file from its ninth byte on

#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstddef>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"
#include "trust/crypto/bio.h"
#include "trust/crypto/openssl_error.h"
#include "trust/crypto/pkcs7.h"
#include "trust/crypto/x509_stack.h"
#include "trust/signatures/data_appender.h"

namespace orv::signatures {

class ASN1Encode_Failed : public crypto::OpenSSLError {};

// The DER of one field: call the library once to learn the length, then once into exactly
// that many bytes. ASN1Encode_Failed when either call answers 0 or below.
base::SizedAutoArray<unsigned char> ASN1Encode(const ASN1_OBJECT* object);
base::SizedAutoArray<unsigned char> ASN1Encode(const ASN1_INTEGER* integer);
base::SizedAutoArray<unsigned char> ASN1Encode(const X509_ALGOR* algorithm);
// The DER of a SET (tag 17, universal) of the recipient infos, in stack order: DER does not
// sort them here, so they stay in the order the recipients were added.
base::SizedAutoArray<unsigned char> ASN1EncodeSet(const STACK_OF(PKCS7_RECIP_INFO) * infos);

// The 8 bytes "##SE001" and 00 at the start of an encrypted report or archive file.
base::ConstData EncryptedFileSignature();

class ASN1IndefiniteStringEncoder : public base::DataReceiver {
 public:
  using base::DataReceiver::Receive;
  static constexpr std::size_t kPieceSize = 1024;

  ASN1IndefiniteStringEncoder() = default;
  ASN1IndefiniteStringEncoder(const ASN1IndefiniteStringEncoder&) = delete;
  ASN1IndefiniteStringEncoder& operator=(const ASN1IndefiniteStringEncoder&) = delete;
  ASN1IndefiniteStringEncoder& operator()(base::DataReceiver& output);

  // Empties the buffer, starts the output, writes A0 80.
  void Start() override;
  void Receive(base::ConstData d) override;
  // The last piece, 00 00, and the output's end.
  void ReceiveEnd() override;

 private:
  // Writes the complete pieces held, then the short piece being filled, if any.
  void Flush();

  // Complete pieces are kept, each behind its tag and length (04 82 04 00), until a few
  // of them go out as one range: a sink that writes every range to a file then makes one
  // write for many pieces. Bytes and order are those of one piece at a time.
  static constexpr std::size_t kFullHeader = 4;
  static constexpr std::size_t kSlot = kFullHeader + kPieceSize;
  static constexpr std::size_t kSlots = 16;

  base::DataReceiver* output_ = nullptr;
  std::size_t full_ = 0;   // complete pieces held
  std::size_t count_ = 0;  // bytes of the piece being filled, in slot full_
  unsigned char area_[kSlots * kSlot];
};

class PKCS7Encryptor : public base::DataReceiver {
 public:
  using base::DataReceiver::Receive;

  PKCS7Encryptor() = default;
  PKCS7Encryptor(const PKCS7Encryptor&) = delete;
  PKCS7Encryptor& operator=(const PKCS7Encryptor&) = delete;
  // The recipients must outlive the stream; the cipher is a static description of the
  // library (EVP_aes_256_cbc()).
  PKCS7Encryptor& operator()(base::DataReceiver& output, STACK_OF(X509) * recipients,
                             const EVP_CIPHER* cipher);

  // A new structure, content key and IV; starts the output and writes the header.
  void Start() override;
  // Encrypts the bytes; ciphertext reaches the output as the cipher produces it.
  void Receive(base::ConstData d) override;
  // The last cipher block, the end of the content and of the structure, the output's end.
  void ReceiveEnd() override;

 private:
  STACK_OF(X509) * recipients_ = nullptr;
  const EVP_CIPHER* cipher_ = nullptr;
  crypto::AutoPKCS7 structure_;
  base::DataReceiver* output_ = nullptr;
  base::DataReceiver* content_ = nullptr;
  DataAppender appender_;
  ASN1IndefiniteStringEncoder encoder_;
  crypto::AutoBIODeque chain_;
};

class EncryptedFileWriter : public base::DataReceiver {
 public:
  using base::DataReceiver::Receive;

  EncryptedFileWriter() = default;
  EncryptedFileWriter(const EncryptedFileWriter&) = delete;
  EncryptedFileWriter& operator=(const EncryptedFileWriter&) = delete;
  // Keeps a reference of its own to the recipient; returns the writer as the stage to push
  // into.
  EncryptedFileWriter& operator()(base::DataReceiver& output, X509* recipient,
                                  const EVP_CIPHER* cipher);

  // The output's start, the marker, the encryptor's start.
  void Start() override;
  void Receive(base::ConstData d) override;
  // The encryptor's end, then the output's end.
  void ReceiveEnd() override;

 private:
  crypto::AutoX509Stack recipients_;
  PKCS7Encryptor encryptor_;
  DataAppender appender_;
  base::DataReceiver* output_ = nullptr;
  base::DataReceiver* head_ = nullptr;
};

}  // namespace orv::signatures
