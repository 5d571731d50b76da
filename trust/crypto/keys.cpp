#include "trust/crypto/keys.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstring>

#include "foundation/base/numbers/owned.h"
#include "foundation/base/text/encoding_cast.h"
#include "trust/crypto/startup.h"

namespace orv::crypto {

using namespace orv::base;

namespace {

struct DisposePKEYContext {
  static void Dispose(EVP_PKEY_CTX* context) { EVP_PKEY_CTX_free(context); }
};

// Whether the failure of a key read means that FIPS mode offers no implementation of the
// algorithm protecting the key. The library no longer reports a failing function, so the
// mode and the kind of failure decide.
bool FailedForFips() {
  unsigned long code = ERR_peek_error();
  if (code == 0 || !CurrentFIPSMode())
    return false;
  int reason = ERR_GET_REASON(code);
  return reason == ERR_R_UNSUPPORTED || reason == ERR_R_FETCH_FAILED ||
         (ERR_GET_LIB(code) == ERR_LIB_EVP && reason == EVP_R_UNSUPPORTED_ALGORITHM);
}

}  // namespace

void AutoEVP_PKEY::DisposeEVP_PKEY(EVP_PKEY* key) {
  if (key)
    EVP_PKEY_free(key);
}

}  // namespace orv::crypto

extern "C" int PasswordCallback(char* buffer, int size, int /*writing*/, void* user) {
  const auto* passPhrase = static_cast<const orv::base::ConstData*>(user);
  if (!passPhrase || size < 0 || passPhrase->Length() > static_cast<std::uint64_t>(size))
    return 0;
  // An empty pass phrase may have no bytes behind it at all.
  if (passPhrase->Length() > 0)
    std::memcpy(buffer, passPhrase->Start(), passPhrase->Length());
  return static_cast<int>(passPhrase->Length());
}

namespace orv::crypto {

AutoEVP_PKEY CreateEmptyPublicKey() {
  EVP_PKEY* key = EVP_PKEY_new();
  if (!key)
    throw CreateEmptyPublicKeyFailed();
  return AutoEVP_PKEY(key);
}

AutoEVP_PKEY CreatePrivateKey(unsigned bits) {
  // The public exponent is the library's default, 65537; no progress callback.
  Owned<EVP_PKEY_CTX*, DisposePKEYContext> context(EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr));
  if (context.IsEmpty() || EVP_PKEY_keygen_init(context) <= 0 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(context, static_cast<int>(bits)) <= 0)
    throw CreatePrivateKeyFailed();
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_keygen(context, &key) <= 0 || !key)
    throw CreatePrivateKeyFailed();
  return AutoEVP_PKEY(key);
}

AutoEVP_PKEY GetPublicKey(X509* certificate) {
  return AutoEVP_PKEY(certificate ? X509_get_pubkey(certificate) : nullptr);
}

AutoEVP_PKEY ReadPrivateKey(BIO* bio, ConstData passPhrase) {
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, PasswordCallback, &passPhrase);
  if (!key) {
    if (FailedForFips())
      throw DisabledForFIPSReadFailed();
    throw ReadPrivateKeyFailed();
  }
  return AutoEVP_PKEY(key);
}

AutoEVP_PKEY ReadPrivateKey(BIO* bio, const UStringRef<UTF8>& passPhrase) {
  return ReadPrivateKey(bio, EncodingCast<ConstData>(passPhrase));
}

void WritePrivateKey(BIO* bio, EVP_PKEY* key, const EVP_CIPHER* cipher,
                     const UStringRef<UTF8>& passPhrase) {
  ConstData bytes = EncodingCast<ConstData>(passPhrase);
  // The library takes the pass phrase as a writable text it does not change.
  char* text = const_cast<char*>(reinterpret_cast<const char*>(bytes.Start()));
  if (PEM_write_bio_PKCS8PrivateKey(bio, key, cipher, cipher ? text : nullptr,
                                    cipher ? static_cast<int>(bytes.Length()) : 0, nullptr,
                                    nullptr) != 1)
    throw WritePrivateKeyFailed();
}

AutoEVP_PKEY PEMReadPublicKey(BIO* bio) {
  EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  if (!key)
    throw PEMReadPublicKeyFailed();
  return AutoEVP_PKEY(key);
}

void PEMWritePublicKey(BIO* bio, EVP_PKEY* key) {
  if (!PEM_write_bio_PUBKEY(bio, key))
    throw PEMWritePublicKeyFailed();
}

AutoEVP_PKEY DuplicatePrivateKey(EVP_PKEY* key) {
  if (!key)
    return AutoEVP_PKEY();
  void* copy = ASN1_dup(reinterpret_cast<i2d_of_void*>(i2d_PrivateKey),
                        reinterpret_cast<d2i_of_void*>(d2i_AutoPrivateKey), key);
  if (!copy)
    throw DuplicatePrivateKey_Failed();
  return AutoEVP_PKEY(static_cast<EVP_PKEY*>(copy));
}

}  // namespace orv::crypto
