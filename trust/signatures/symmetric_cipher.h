#pragma once

// Symmetric encryption of byte streams under a key and IV that the caller holds.
//
//   SymmetricKeyAndIV   a cipher with its key and IV; made with a cipher alone, it draws a
//                       fresh random key and IV of the cipher's lengths (SecureRandomBytes)
//   SymmetricCipher     a DataReceiver filter that encrypts or decrypts whatever passes
//                       through it into its output
//   Encrypt, Decrypt    the same over one byte range, the whole result collected
//
// The result is the cipher text (or the plain text) alone: no IV, length, header or digest
// is added; the key and IV travel separately. A block cipher in CBC mode pads in the
// library's standard way (PKCS#7 padding, always at least one byte: n bytes of AES-256-CBC
// plain text give 16 * (n / 16 + 1) bytes), and decryption checks and strips that padding.
// Nothing else checks integrity: a wrong key usually fails on the padding, and may instead
// give wrong bytes. The output is the same as `openssl enc -aes-256-cbc -K <key> -iv <iv>`
// gives, and such output decrypts here.
//
// Calling order of the filter: bind, then per stream Start, any number of Receive,
// ReceiveEnd; each Start makes a fresh cipher over the same key, IV and direction. Binding
// copies the key and IV and raises SymmetricKeyTooShort or SymmetricIVTooShort when they are
// shorter than the cipher needs (only that many bytes are used). The output is borrowed.
//
// Failures: BIOWriteFailed from Receive when the library refuses the bytes; FlushBIOFailed
// from ReceiveEnd when the cipher cannot finish, which is how wrong padding (a wrong key or
// IV, damaged or cut cipher text) shows; SetCipherFailed when the library refuses the
// cipher, key or IV; failures of the output pass unchanged.
//
// Threads: a filter serves one stream on one thread; a SymmetricKeyAndIV is a value that may
// be shared read-only.
//
// Example:
//   SymmetricKeyAndIV secret;                                   // AES-256-CBC, random
//   std::vector<unsigned char> sealed = Encrypt(ConstData("text"), secret);   // 16 bytes
//   std::vector<unsigned char> plain = Decrypt(ConstData(sealed.data(), sealed.size()), secret);
//
//   SymmetricCipher filter;                                     // a file as a stream
//   ReadFile(in, filter(sink, EVP_aes_256_cbc(), key, iv, SymmetricCipher::decrypt), 0, nullptr);

#include <openssl/evp.h>

#include <vector>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "trust/crypto/bio.h"
#include "trust/crypto/openssl_error.h"

namespace orv::signatures {

class SetCipherFailed : public crypto::OpenSSLError {};
class SymmetricKeyTooShort : public base::DebuggableException {};
class SymmetricIVTooShort : public base::DebuggableException {};

struct SymmetricKeyAndIV {
  // A fresh random key, then a fresh random IV, of the cipher's lengths.
  explicit SymmetricKeyAndIV(const EVP_CIPHER* cipher = EVP_aes_256_cbc());
  // The given key and IV (a caller that derives them).
  SymmetricKeyAndIV(const EVP_CIPHER* cipher, std::vector<unsigned char> key,
                    std::vector<unsigned char> iv)
      : cipher(cipher), key(std::move(key)), iv(std::move(iv)) {}

  const EVP_CIPHER* cipher;
  std::vector<unsigned char> key;
  std::vector<unsigned char> iv;
};

class SymmetricCipher : public base::DataReceiver {
 public:
  using base::DataReceiver::Receive;
  enum EncryptOrDecrypt { encrypt = 0, decrypt = 1 };

  SymmetricCipher() = default;
  SymmetricCipher(const SymmetricCipher&) = delete;
  SymmetricCipher& operator=(const SymmetricCipher&) = delete;

  // Builds the cipher stream over the output, then starts the output.
  void Start() override;
  void Receive(base::ConstData d) override;
  // Finishes the cipher (the last padded block, or the padding check), then ends the output.
  void ReceiveEnd() override;
  // Keeps the output and the cipher, copies the key and IV.
  virtual SymmetricCipher& operator()(base::DataReceiver& output, const EVP_CIPHER* cipher,
                                      const std::vector<unsigned char>& key,
                                      const std::vector<unsigned char>& iv,
                                      EncryptOrDecrypt direction);

 private:
  base::DataReceiver* output_ = nullptr;
  const EVP_CIPHER* cipher_ = nullptr;
  std::vector<unsigned char> key_;
  std::vector<unsigned char> iv_;
  crypto::AutoBIODeque chain_;
  EncryptOrDecrypt direction_ = encrypt;
};

std::vector<unsigned char> Encrypt(base::ConstData plainText, const SymmetricKeyAndIV& secret);
std::vector<unsigned char> Decrypt(base::ConstData cipherText, const SymmetricKeyAndIV& secret);

}  // namespace orv::signatures
