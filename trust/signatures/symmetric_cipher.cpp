/*
 * Passes bytes through an OpenSSL cipher BIO into a DataReceiver. Binding checks and copies the
 * settings, Start builds a new BIO chain from them, Receive writes into its head, and ReceiveEnd
 * flushes the last block. Encrypt and Decrypt run the same filter once over a range and collect
 * the result.
 */
#include "trust/signatures/symmetric_cipher.h"

#include "trust/crypto/random.h"
#include "foundation/base/bytes/vector_appender.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::base;

SymmetricKeyAndIV::SymmetricKeyAndIV(const EVP_CIPHER* cipher)
    : cipher(cipher),
      key(SecureRandomBytes(static_cast<std::uint64_t>(EVP_CIPHER_get_key_length(cipher)))),
      iv(SecureRandomBytes(static_cast<std::uint64_t>(EVP_CIPHER_get_iv_length(cipher)))) {}

SymmetricCipher& SymmetricCipher::operator()(DataReceiver& output, const EVP_CIPHER* cipher,
                                             const std::vector<unsigned char>& key,
                                             const std::vector<unsigned char>& iv,
                                             EncryptOrDecrypt direction) {
  // The library reads exactly the cipher's lengths from the key and IV.
  if (key.size() < static_cast<std::size_t>(EVP_CIPHER_get_key_length(cipher)))
    throw SymmetricKeyTooShort();
  // A cipher without an IV has length 0 here, so an empty vector passes, and Start then hands the
  // library a null pointer. Both checks precede the assignments, so a refused call leaves the
  // earlier binding intact.
  if (iv.size() < static_cast<std::size_t>(EVP_CIPHER_get_iv_length(cipher)))
    throw SymmetricIVTooShort();
  output_ = &output;
  cipher_ = cipher;
  key_ = key;
  iv_ = iv;
  direction_ = direction;
  return *this;
}

void SymmetricCipher::Start() {
  AutoBIO sink = NewWritingBIO(*output_);
  chain_ = AutoBIODeque(NewBIO(BIO_f_cipher()));
  if (BIO_set_cipher(chain_.Head(), cipher_, key_.data(), iv_.empty() ? nullptr : iv_.data(),
                     direction_ == encrypt ? 1 : 0) != 1)
    throw SetCipherFailed();
  chain_.PushBack(sink);
  // Comes last, so a cipher the library refuses throws before the output is started.
  output_->Start();
}

void SymmetricCipher::Receive(ConstData d) {
  chain_.Head() << d;
}

void SymmetricCipher::ReceiveEnd() {
  // The flush pushes the final block into the output, so it must precede the output's end. If it
  // throws, the output is not ended.
  FlushBIO(chain_.Head());
  output_->ReceiveEnd();
}

namespace {

std::vector<unsigned char> Run(ConstData input, const SymmetricKeyAndIV& secret,
                               SymmetricCipher::EncryptOrDecrypt direction) {
  std::vector<unsigned char> result;
  VectorAppender appender;
  SymmetricCipher filter;
  StartReceiveAndEnd(filter(appender(result), secret.cipher, secret.key, secret.iv, direction),
                     input);
  return result;
}

}  // namespace

std::vector<unsigned char> Encrypt(ConstData plainText, const SymmetricKeyAndIV& secret) {
  return Run(plainText, secret, SymmetricCipher::encrypt);
}

std::vector<unsigned char> Decrypt(ConstData cipherText, const SymmetricKeyAndIV& secret) {
  return Run(cipherText, secret, SymmetricCipher::decrypt);
}

}  // namespace orv::signatures
