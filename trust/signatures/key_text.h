#pragma once

// Keys and certificates to and from their text forms, as byte strings and key files.
//
//   WritePrivateKeyString, ReadPrivateKeyString   PKCS#8 PEM, unencrypted
//   WritePrivateKey(key, file, passPhrase)        PKCS#8 PEM encrypted with AES-256-CBC under
//                                                 the pass phrase; the file is created with
//                                                 permissions 0600 when missing, else emptied
//   ReadEVP_PKEY(file, passPhrase)                the key of such a file; when the UTF-8 pass
//                                                 phrase fails it is tried once more in the
//                                                 local 8-bit encoding, whose failure passes
//                                                 through (ReadPrivateKeyFailed for a wrong
//                                                 pass phrase; the file errors of files/)
//   OpenSSLUtility::IsValidPrivateKeyPassword     whether ReadEVP_PKEY gives a key; its
//                                                 failures pass through
//   OpenSSLUtility::TryIsValidPrivateKeyPassword  the same, false for any failure
//   OpenSSLUtility::ChangePrivateKeyPassword      rewrites the key file under a new pass
//                                                 phrase through a temporary file in its
//                                                 folder (removed in every case); the file is
//                                                 unchanged when the old pass phrase or the
//                                                 temporary file fails
//   PEMWritePublicKeyString, PEMReadPublicKeyString    SubjectPublicKeyInfo PEM
//   PEMWriteX509String, PEMReadX509String (the first certificate),
//   PEMReadMultipleX509FromString (every certificate, at least one)
//   PEMWriteX509WithTextString                    the library's readable dump, then the PEM
//   PEMWriteX509Stack(stream, stack, writer, range), PEMWriteX509StackString(stack, range),
//   PEMWriteX509WithTextString(stack, range)
//        the certificates of the index range [first, last), each followed by one line feed;
//        a first below 0 counts as 0, a last below 0 means the end, a last beyond the end is
//        the end, and an empty range writes nothing: (1, -1) of three certificates writes the
//        second and the third, (5, 2) nothing
//
// Every operation raises the failure class of the crypto-layer call it makes (trust/crypto/keys.h,
// trust/crypto/certificate.h, trust/crypto/x509_stack.h, trust/crypto/bio.h); before crypto
// start-up OpenSSLNotInitialized.
//
// Threads: no state; the keys and certificates passed in must not change during a call.
//
// Example:
//   WritePrivateKey(key, keyFile, U8("pass"));
//   AutoEVP_PKEY back = ReadEVP_PKEY(keyFile, U8("pass"));
//   OpenSSLUtility::ChangePrivateKeyPassword(keyFile, U8("pass"), U8("new"));
//   std::string pem = PEMWriteX509StackString(chain, {0, -1});

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>
#include <utility>

#include "foundation/base/bytes/data.h"
#include "foundation/base/text/ustring.h"
#include "trust/crypto/certificate.h"
#include "trust/crypto/keys.h"
#include "trust/crypto/x509_stack.h"
#include "foundation/files/file_location.h"

namespace orv::signatures {

// Certificates [first, last) of a stack.
using X509StackRange = std::pair<int, int>;
using PEMX509Writer = void (*)(BIO* stream, X509* certificate);

std::string WritePrivateKeyString(EVP_PKEY* key);
crypto::AutoEVP_PKEY ReadPrivateKeyString(base::ConstData pem);
crypto::AutoEVP_PKEY ReadEVP_PKEY(const files::FileLocation& keyFile,
                                  const base::UStringRef<base::UTF8>& passPhrase);
void WritePrivateKey(EVP_PKEY* key, const files::FileLocation& keyFile,
                     const base::UStringRef<base::UTF8>& passPhrase);

namespace OpenSSLUtility {

bool IsValidPrivateKeyPassword(const files::FileLocation& keyFile,
                               const base::UStringRef<base::UTF8>& passPhrase);
bool TryIsValidPrivateKeyPassword(const files::FileLocation& keyFile,
                                  const base::UStringRef<base::UTF8>& passPhrase);
void ChangePrivateKeyPassword(const files::FileLocation& keyFile,
                              const base::UStringRef<base::UTF8>& oldPassPhrase,
                              const base::UStringRef<base::UTF8>& newPassPhrase);

}  // namespace OpenSSLUtility

std::string PEMWritePublicKeyString(EVP_PKEY* key);
crypto::AutoEVP_PKEY PEMReadPublicKeyString(base::ConstData pem);
std::string PEMWriteX509String(X509* certificate);
std::string PEMWriteX509WithTextString(X509* certificate);
crypto::AutoX509 PEMReadX509String(base::ConstData pem);
crypto::AutoX509Stack PEMReadMultipleX509FromString(base::ConstData pem);

void PEMWriteX509Stack(BIO* stream, const STACK_OF(X509) * stack, PEMX509Writer writer,
                       X509StackRange range);
std::string PEMWriteX509StackString(const STACK_OF(X509) * stack, X509StackRange range);
std::string PEMWriteX509WithTextString(const STACK_OF(X509) * stack, X509StackRange range);

}  // namespace orv::signatures
