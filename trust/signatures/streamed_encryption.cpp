#include "trust/signatures/streamed_encryption.h"

#include <openssl/asn1.h>
#include <openssl/obj_mac.h>

#include <cstring>
#include <string>

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::base;

namespace {

template <class T>
SizedAutoArray<unsigned char> Encode(const T* field, int (*encode)(const T*, unsigned char**)) {
  const int length = encode(field, nullptr);
  if (length <= 0)
    throw ASN1Encode_Failed();
  SizedAutoArray<unsigned char> bytes =
      CreateArray<unsigned char>(static_cast<std::size_t>(length));
  unsigned char* cursor = bytes.Start();
  if (encode(field, &cursor) <= 0)
    throw ASN1Encode_Failed();
  return bytes;
}

// The DER length octets of n at out (room for five bytes; three for n below 65,536); their
// count.
std::size_t PutLength(std::size_t n, unsigned char* out) {
  if (n < 0x80) {
    out[0] = static_cast<unsigned char>(n);
    return 1;
  }
  std::size_t digits = n <= 0xFF ? 1 : n <= 0xFFFF ? 2 : n <= 0xFFFFFF ? 3 : 4;
  out[0] = static_cast<unsigned char>(0x80 | digits);
  for (std::size_t i = 0; i < digits; ++i)
    out[1 + i] = static_cast<unsigned char>(n >> (8 * (digits - 1 - i)));
  return 1 + digits;
}

void Append(std::string& out, const SizedAutoArray<unsigned char>& bytes) {
  out.append(reinterpret_cast<const char*>(bytes.Start()), bytes.Count());
}

void Append(std::string& out, ConstData bytes) {
  out.append(reinterpret_cast<const char*>(bytes.begin()), bytes.Length());
}

const unsigned char kIndefiniteSequence[] = {0x30, 0x80};
const unsigned char kIndefiniteContext0[] = {0xA0, 0x80};
const unsigned char kEndOfContents[] = {0x00, 0x00};
const unsigned char kFourEndsOfContents[] = {0, 0, 0, 0, 0, 0, 0, 0};
const unsigned char kSignature[] = {'#', '#', 'S', 'E', '0', '0', '1', 0x00};

}  // namespace

SizedAutoArray<unsigned char> ASN1Encode(const ASN1_OBJECT* object) {
  return Encode<ASN1_OBJECT>(object, i2d_ASN1_OBJECT);
}

SizedAutoArray<unsigned char> ASN1Encode(const ASN1_INTEGER* integer) {
  return Encode<ASN1_INTEGER>(integer, i2d_ASN1_INTEGER);
}

SizedAutoArray<unsigned char> ASN1Encode(const X509_ALGOR* algorithm) {
  return Encode<X509_ALGOR>(algorithm, i2d_X509_ALGOR);
}

SizedAutoArray<unsigned char> ASN1EncodeSet(const STACK_OF(PKCS7_RECIP_INFO) * infos) {
  std::string elements;
  const int count = infos ? sk_PKCS7_RECIP_INFO_num(infos) : 0;
  for (int i = 0; i < count; ++i)
    Append(elements,
           Encode<PKCS7_RECIP_INFO>(sk_PKCS7_RECIP_INFO_value(infos, i), i2d_PKCS7_RECIP_INFO));
  unsigned char header[6] = {0x31};
  const std::size_t headerLength = 1 + PutLength(elements.size(), header + 1);
  SizedAutoArray<unsigned char> set = CreateArray<unsigned char>(headerLength + elements.size());
  std::memcpy(set.Start(), header, headerLength);
  if (!elements.empty())
    std::memcpy(set.Start() + headerLength, elements.data(), elements.size());
  return set;
}

ConstData EncryptedFileSignature() {
  return ConstData(kSignature, sizeof kSignature);
}

// ---------------------------------------------------------------------------------------

ASN1IndefiniteStringEncoder& ASN1IndefiniteStringEncoder::operator()(DataReceiver& output) {
  output_ = &output;
  full_ = 0;
  count_ = 0;
  return *this;
}

void ASN1IndefiniteStringEncoder::Start() {
  full_ = 0;
  count_ = 0;
  output_->Start();
  output_->Receive(ConstData(kIndefiniteContext0, sizeof kIndefiniteContext0));
}

void ASN1IndefiniteStringEncoder::Receive(ConstData d) {
  const unsigned char* p = d.begin();
  std::size_t left = d.Length();
  while (left > 0) {
    unsigned char* slot = area_ + full_ * kSlot;
    const std::size_t take = std::min(left, kPieceSize - count_);
    std::memcpy(slot + kFullHeader + count_, p, take);
    count_ += take;
    p += take;
    left -= take;
    if (count_ == kPieceSize) {
      PutLength(kPieceSize, slot + 1);
      slot[0] = 0x04;
      ++full_;
      count_ = 0;
      if (full_ == kSlots)
        Flush();
    }
  }
}

void ASN1IndefiniteStringEncoder::ReceiveEnd() {
  Flush();
  output_->Receive(ConstData(kEndOfContents, sizeof kEndOfContents));
  output_->ReceiveEnd();
}

void ASN1IndefiniteStringEncoder::Flush() {
  unsigned char* partial = area_ + full_ * kSlot;
  const std::size_t fullBytes = full_ * kSlot;
  const std::size_t count = count_;
  full_ = 0;
  count_ = 0;
  if (fullBytes)
    output_->Receive(ConstData(area_, fullBytes));
  if (count) {
    // The short piece's tag and length go just in front of its bytes.
    unsigned char header[1 + 5] = {0x04};  // the tag and PutLength's room
    const std::size_t headerLength = 1 + PutLength(count, header + 1);
    unsigned char* start = partial + kFullHeader - headerLength;
    std::memcpy(start, header, headerLength);
    output_->Receive(ConstData(start, headerLength + count));
  }
}

// ---------------------------------------------------------------------------------------

PKCS7Encryptor& PKCS7Encryptor::operator()(DataReceiver& output, STACK_OF(X509) * recipients,
                                           const EVP_CIPHER* cipher) {
  output_ = &output;
  recipients_ = recipients;
  cipher_ = cipher;
  return *this;
}

void PKCS7Encryptor::Start() {
  chain_.Reset();
  structure_ = CreatePKCS7();
  SetType(structure_, NID_pkcs7_enveloped);
  SetCipher(structure_, cipher_);
  AddRecipients(structure_, recipients_);

  content_ = &encoder_(appender_(*output_));
  // The library makes the content key and IV here, encrypts the key for every recipient
  // and fills the algorithm's parameters, so the header can only be written after it.
  chain_ = PKCS7DataInit(structure_, *content_);

  const PKCS7_ENVELOPE* enveloped = structure_->d.enveloped;
  std::string header;
  Append(header, ConstData(kIndefiniteSequence, sizeof kIndefiniteSequence));
  Append(header, ASN1Encode(structure_->type));
  Append(header, ConstData(kIndefiniteContext0, sizeof kIndefiniteContext0));
  Append(header, ConstData(kIndefiniteSequence, sizeof kIndefiniteSequence));
  Append(header, ASN1Encode(enveloped->version));
  Append(header, ASN1EncodeSet(enveloped->recipientinfo));
  Append(header, ConstData(kIndefiniteSequence, sizeof kIndefiniteSequence));
  Append(header, ASN1Encode(enveloped->enc_data->content_type));
  Append(header, ASN1Encode(enveloped->enc_data->algorithm));

  output_->Start();
  output_->Receive(ConstData(header.data(), header.size()));
  content_->Start();
}

void PKCS7Encryptor::Receive(ConstData d) {
  chain_.Head() << d;
}

void PKCS7Encryptor::ReceiveEnd() {
  FlushBIO(chain_.Head());
  content_->ReceiveEnd();
  output_->Receive(ConstData(kFourEndsOfContents, sizeof kFourEndsOfContents));
  output_->ReceiveEnd();
}

// ---------------------------------------------------------------------------------------

EncryptedFileWriter& EncryptedFileWriter::operator()(DataReceiver& output, X509* recipient,
                                                     const EVP_CIPHER* cipher) {
  recipients_ = CreateX509Stack();
  PushX509(recipients_, recipient);
  output_ = &output;
  head_ = &encryptor_(appender_(output), recipients_, cipher);
  return *this;
}

void EncryptedFileWriter::Start() {
  output_->Start();
  output_->Receive(EncryptedFileSignature());
  head_->Start();
}

void EncryptedFileWriter::Receive(ConstData d) {
  head_->Receive(d);
}

void EncryptedFileWriter::ReceiveEnd() {
  head_->ReceiveEnd();
  output_->ReceiveEnd();
}

}  // namespace orv::signatures
