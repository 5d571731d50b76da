#pragma once

// SystemDerivedKeyEncryptor: encrypts and decrypts short UTF-8 texts (passwords and other
// secret settings) with AES-256-CBC under a key and a vector that are never stored. Both are
// derived at run time from three texts, a salt s, a key base k and a vector base v:
//
//   key    = the first 32 bytes of SHA-512 over k followed by s
//   vector = the first 16 bytes of SHA-512 over v followed by s
//
// The default inputs are the computer's (trust/secrets/key_inputs.h): the salt files, the
// fixed key base and the host name, read in that order (reading the host name records it in
// the host-name history). The masthead-derived encryptor (trust/secrets/
// masthead_derived_key.h) gives its own three texts.
//
// Stored form: the Base64 text (padded, one line) of the AES-256-CBC cipher text (PKCS#7
// padding) of the plain text
//   bytes 0-3    the marker "ORV1": proves only that the right key was used
//   bytes 4-15   the Base64 text of 9 fresh random bytes, so that two encryptions differ
//   bytes 16-    the UTF-8 bytes of the secret (maybe none)
// The empty secret thus has 16 plain bytes, 32 cipher bytes and a stored form of 44
// characters. The same is `openssl enc -aes-256-cbc -K <key> -iv <vector> -a -A`.
//
// Constructors: the default one reads the computer's three inputs through the virtual
// GetSalt, GetKeyBase and GetIVBase; the one given a vector base uses it in place of the
// host name (GetIVBase is still called, and so still records the current name); the one
// given all three texts calls none of the virtual operations.
//
// Failures: the input operations' errors pass out of the constructor. Decryption under a
// wrong key or vector fails on the padding (FlushBIOFailed, trust/signatures/symmetric_cipher.h)
// or, when the padding happens to be valid, with PlainTextPrefixDoesNotMatch; a decrypted text
// shorter than 4 bytes is NoPrefixInDecryptedString, shorter than 16
// DecryptedStringHasNoSaltAndPrefix.
//
// The process-wide instance (The) is built on first use from the computer's inputs and keeps
// its key for the life of the process, even if the host name changes meanwhile; a build that
// throws leaves none, and the next call tries again. Its first build is safe against two
// threads; encryption and decryption only read the object, from any thread.
//
// Example:
//   AutoUString<UTF8> stored = SystemDerivedKeyEncryptor::The().EncryptUString(U8("pw"));
//   AutoUString<UTF8> plain = SystemDerivedKeyEncryptor::The().DecryptUString(stored.Ref());

#include "foundation/base/text/ustring.h"
#include "trust/crypto/openssl_error.h"
#include "trust/signatures/symmetric_cipher.h"

namespace orv::secrets {

class NoPrefixInDecryptedString : public crypto::OpenSSLError {};
class DecryptedStringHasNoSaltAndPrefix : public crypto::OpenSSLError {};
class PlainTextPrefixDoesNotMatch : public crypto::OpenSSLError {};

inline constexpr char cSystemDerivedPlainTextMarker[] = "ORV1";

class SystemDerivedKeyEncryptor {
 public:
  SystemDerivedKeyEncryptor();
  explicit SystemDerivedKeyEncryptor(const base::UStringRef<base::UTF8>& ivBase);
  SystemDerivedKeyEncryptor(const base::UStringRef<base::UTF8>& salt,
                            const base::UStringRef<base::UTF8>& keyBase,
                            const base::UStringRef<base::UTF8>& ivBase);
  SystemDerivedKeyEncryptor(const SystemDerivedKeyEncryptor&) = default;
  SystemDerivedKeyEncryptor& operator=(const SystemDerivedKeyEncryptor&) = default;
  virtual ~SystemDerivedKeyEncryptor();

  virtual base::AutoUString<base::UTF8> EncryptUString(
      const base::UStringRef<base::UTF8>& text) const;
  virtual base::AutoUString<base::UTF8> DecryptUString(
      const base::UStringRef<base::UTF8>& text) const;
  virtual base::AutoUString<base::UTF8> GetSalt();
  virtual base::AutoUString<base::UTF8> GetKeyBase();
  virtual base::AutoUString<base::UTF8> GetIVBase();

  static base::AutoUString<base::UTF8> EncryptUString(
      const base::UStringRef<base::UTF8>& text, const signatures::SymmetricKeyAndIV& keyAndIV);
  static base::AutoUString<base::UTF8> DecryptUString(
      const base::UStringRef<base::UTF8>& text, const signatures::SymmetricKeyAndIV& keyAndIV);

  const signatures::SymmetricKeyAndIV& KeyAndIV() const { return keyAndIV_; }
  // The exact text hashed into the vector (the vector base with the salt appended).
  base::UStringRef<base::UTF8> IVText() const { return ivOverride_.Ref(); }

  static SystemDerivedKeyEncryptor& The();

 protected:
  void CreateSystemDerivedKey(const base::UStringRef<base::UTF8>& salt,
                              const base::UStringRef<base::UTF8>& keyBase,
                              const base::UStringRef<base::UTF8>& ivBase);

  bool initialized_ = false;

 private:
  void DeriveFromComputer();

  signatures::SymmetricKeyAndIV keyAndIV_;
  base::CopiedUString<base::UTF8> ivOverride_;
};

namespace system_derived_key_internal {
// Drops the process-wide instance so that the next The() builds anew (tests between cases
// that change the common key folder's root). Not while another thread uses it.
void ForgetTheInstance();
}  // namespace system_derived_key_internal

}  // namespace orv::secrets
