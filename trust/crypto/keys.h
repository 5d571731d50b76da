#pragma once

// Keys: RSA private keys made, read and written in PEM, public keys read and written, a
// certificate's public key, and independent copies of private keys.
//
//   AutoEVP_PKEY            owner of one key, public or private
//   CreateEmptyPublicKey    a key object without a key
//   CreatePrivateKey(bits)  a new RSA key with public exponent 65537
//   GetPublicKey(cert)      the certificate's key; empty when it has none that decodes
//   ReadPrivateKey          the next PEM private key of a stream, decrypted with a pass
//                           phrase when it is encrypted
//   WritePrivateKey         the key as PKCS#8 PEM: encrypted under the pass phrase with a
//                           cipher, unencrypted with a null cipher (the pass phrase unused)
//   PEMReadPublicKey, PEMWritePublicKey   SubjectPublicKeyInfo PEM
//   DuplicatePrivateKey     a new key object through the DER encoding (empty for null)
//
// A wrong or missing pass phrase, one longer than the library's buffer, damaged PEM text and
// an unsupported key all raise ReadPrivateKeyFailed; DisabledForFIPSReadFailed stands for a
// key protected by an algorithm that FIPS mode does not offer (the read failed while FIPS
// mode is on because the library had no implementation of the algorithm).
//
// Every failure class derives from OpenSSLError and takes its text from the error queue.
//
// Threads: keys are used by one thread at a time, by whoever owns them.
//
// Example:
//   AutoEVP_PKEY key = CreatePrivateKey(2048);
//   AutoBIO out = NewBIO(BIO_s_mem());
//   WritePrivateKey(out, key, EVP_aes_256_cbc(), U8("secret"));
//   AutoEVP_PKEY back = ReadPrivateKey(out, U8("secret"));

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "foundation/base/bytes/data.h"
#include "foundation/base/text/ustring.h"
#include "trust/crypto/openssl_error.h"
#include "trust/crypto/owner.h"

namespace orv::crypto {

class CreateEmptyPublicKeyFailed : public OpenSSLError {};
class CreatePrivateKeyFailed : public OpenSSLError {};
class ReadPrivateKeyFailed : public OpenSSLError {};
class DisabledForFIPSReadFailed : public OpenSSLError {};
class WritePrivateKeyFailed : public OpenSSLError {};
class PEMReadPublicKeyFailed : public OpenSSLError {};
class PEMWritePublicKeyFailed : public OpenSSLError {};
class DuplicatePrivateKey_Failed : public OpenSSLError {};

class AutoEVP_PKEY : public CryptoOwner<EVP_PKEY, AutoEVP_PKEY> {
 public:
  using CryptoOwner::CryptoOwner;
  static void DisposeEVP_PKEY(EVP_PKEY* key);
  static void Dispose(EVP_PKEY* key) { DisposeEVP_PKEY(key); }
};

AutoEVP_PKEY CreateEmptyPublicKey();
AutoEVP_PKEY CreatePrivateKey(unsigned bits);
AutoEVP_PKEY GetPublicKey(X509* certificate);
AutoEVP_PKEY ReadPrivateKey(BIO* bio, base::ConstData passPhrase);
AutoEVP_PKEY ReadPrivateKey(BIO* bio, const base::UStringRef<base::UTF8>& passPhrase);
void WritePrivateKey(BIO* bio, EVP_PKEY* key, const EVP_CIPHER* cipher,
                     const base::UStringRef<base::UTF8>& passPhrase);
AutoEVP_PKEY PEMReadPublicKey(BIO* bio);
void PEMWritePublicKey(BIO* bio, EVP_PKEY* key);
AutoEVP_PKEY DuplicatePrivateKey(EVP_PKEY* key);

}  // namespace orv::crypto

// The library's pass-phrase callback over a ConstData pass phrase (user points at it):
// copies it without a NUL and answers its length, or 0 when it is longer than size.
extern "C" int PasswordCallback(char* buffer, int size, int writing, void* user);
