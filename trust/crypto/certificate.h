#pragma once

// X.509 certificates: AutoX509 and the operations the system performs on certificates.
// All are free functions over raw certificate pointers (an owner converts to its pointer)
// and follow the owner and failure rules of crypto/owner.h.
//
// Creation and fields
//   CreateX509()                  an empty certificate; CreateX509(der) the first
//                                 certificate of DER bytes (bytes after it are ignored)
//   DuplicateX509(cert)           an independent copy; empty for null
//   GetVersion(cert)              the version as people count it (1 for a certificate
//                                 without version field, 3 for a version 3 certificate);
//                                 SetVersion takes the stored form (2 for version 3)
//   SetSerialNumber, SetIssuerName, SetSubjectName, SetNotBefore, SetNotAfter, SetPublicKey
//   NotAfter(cert)                the end of validity as an Instant
//   CertificateValidityInterval   notAfter minus notBefore
//   AddExtension                  appends a copy of the extension
//   AddKeyUsageExtension(bits)    appends the critical key usage (trust/crypto/x509_extension.h);
//                                 the library learns it when it first computes the
//                                 certificate's cached values (CacheExtensions)
//   DeleteExtensionsByNID(nid)    removes every extension of that NID, last to first
//   Sign, IsSignedBy, CertificateMatchesPrivateKey, CheckCertificateMatchesPrivateKey
//   IsSignedWithMD5(cert)         its signature's digest is MD5 (or MD5 with SHA-1): refused in
//                                 every chain and grant
//   SerialNumber(cert)            the serial as a signed 64-bit value (-1 beyond 8 bytes)
//   RandomSerialNumber()          8 random bytes read as one signed 64-bit value
//   FirstNameEntry(cert, nid), FirstCommonName, FirstOrganization
//                                 the stored bytes of the first subject entry, unconverted;
//                                 a view into the certificate, empty for null or none
//   SHA1Hash(cert)                the SHA-1 digest of the certificate's DER encoding
//
// Comparisons (never throw, false for null)
//   SerialNumbersAreEqual, PublicKeysAreEqual (key info byte for byte),
//   IdenticalForCertificateLookup (subject, issuer, serial, and the subject key
//   identifiers when both carry one)
//
// Encoding
//   X509WrittenSizeBound, WriteX509 (DER), PEMReadX509, PEMTryReadX509 (empty instead of a
//   failure), PEMWriteX509, PEMWriteX509WithText (a readable dump, then the PEM block)
//   SubjectAltName(cert)          "DNS:name,IP:address,..." in stored order; other kinds of
//                                 name are left out; empty without the extension
//
// RSA with OAEP padding (SHA-1): a message is cut into chunks of at most modulus size - 42
// bytes, each encrypted into one block of the modulus size and appended to the output;
// decryption expects the same cut. The key is a certificate's public key or a private key.
//
// Failures derive from OpenSSLError, except the size and kind checks NotAnRSAPublicKey,
// NotAnRSAPrivateKey, RSAEncryptInputTooLong, RSAEncryptOutputTooShort and
// RSADecryptOutputTooShort, which derive from DebuggableException.
//
// Threads: certificates are reference counted by the library; an owner is used by one thread
// at a time.
//
// Example:
//   AutoBIO in = NewBIO(ConstData(pemText));
//   AutoX509 cert = PEMReadX509(in);
//   FirstCommonName(cert);                    // the subject's CN bytes
//   std::vector<unsigned char> secret;
//   RSAEncryptWithPublicKey(ConstData("key"), secret, GetPublicKey(cert));

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <vector>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/time/instant.h"
#include "trust/crypto/hash_value.h"
#include "trust/crypto/openssl_error.h"
#include "trust/crypto/owner.h"

namespace orv::crypto {

class CreateX509Failed : public OpenSSLError {};
class DuplicateX509_Failed : public OpenSSLError {};
class SetX509Version_Failed : public OpenSSLError {};
class SetX509SerialNumber_Failed : public OpenSSLError {};
class SetX509IssuerName_Failed : public OpenSSLError {};
class SetX509SubjectName_Failed : public OpenSSLError {};
class SetX509NotBefore_Failed : public OpenSSLError {};
class SetX509NotAfter_Failed : public OpenSSLError {};
class SetX509PublicKey_Failed : public OpenSSLError {};
class MissingNotBeforeValue : public OpenSSLError {};
class MissingNotAfterValue : public OpenSSLError {};
class AddCertificateExtension_Failed : public OpenSSLError {};
class DeleteCertificateExtensionsByNID_Failed : public OpenSSLError {};
class SignX509_Failed : public OpenSSLError {};
class CertificateDoesNotMatchPrivateKey : public OpenSSLError {};
class SerialNumberFailed : public OpenSSLError {};
class RandomSerialNumberFailed : public OpenSSLError {};
class PEMReadX509Failed : public OpenSSLError {};
class PEMWriteX509Failed : public OpenSSLError {};
class GetSubjectAltName_Failed : public OpenSSLError {};
class RSA_public_encrypt_failed : public OpenSSLError {};
class RSA_private_decrypt_failed : public OpenSSLError {};
class NotAnRSAPublicKey : public base::DebuggableException {};
class NotAnRSAPrivateKey : public base::DebuggableException {};
class RSAEncryptInputTooLong : public base::DebuggableException {};
class RSAEncryptOutputTooShort : public base::DebuggableException {};
class RSADecryptOutputTooShort : public base::DebuggableException {};

class AutoX509 : public CryptoOwner<X509, AutoX509> {
 public:
  using CryptoOwner::CryptoOwner;
  static void DisposeX509(X509* certificate);
  static void Dispose(X509* certificate) { DisposeX509(certificate); }
};

AutoX509 CreateX509();
AutoX509 CreateX509(base::ConstData der);
AutoX509 DuplicateX509(X509* certificate);

long GetVersion(const X509* certificate);
void SetVersion(X509* certificate, long version);
void SetSerialNumber(X509* certificate, ASN1_INTEGER* serial);
void SetIssuerName(X509* certificate, const X509_NAME* name);
void SetSubjectName(X509* certificate, const X509_NAME* name);
void SetNotBefore(X509* certificate, const ASN1_TIME* time);
void SetNotAfter(X509* certificate, const ASN1_TIME* time);
void SetPublicKey(X509* certificate, EVP_PKEY* key);
base::Instant NotAfter(const X509* certificate);
base::TimeInterval CertificateValidityInterval(const X509* certificate);

void AddExtension(X509* certificate, X509_EXTENSION* extension);
void AddKeyUsageExtension(X509* certificate, unsigned long bits);
void DeleteExtensionsByNID(X509* certificate, int nid);

void Sign(X509* certificate, EVP_PKEY* key, const EVP_MD* digest);
bool IsSignedBy(X509* certificate, EVP_PKEY* key);
bool IsSignedWithMD5(const X509* certificate);
bool CertificateMatchesPrivateKey(const X509* certificate, const EVP_PKEY* key);
void CheckCertificateMatchesPrivateKey(const X509* certificate, const EVP_PKEY* key);

long SerialNumber(X509* certificate);
long RandomSerialNumber();

base::ConstData FirstNameEntry(const X509* certificate, int nid);
base::ConstData FirstCommonName(const X509* certificate);
base::ConstData FirstOrganization(const X509* certificate);
OpenSSLHashValue SHA1Hash(X509* certificate);

bool SerialNumbersAreEqual(X509* a, X509* b);
bool PublicKeysAreEqual(X509* a, X509* b);
// Both must be certificates (not null).
bool IdenticalForCertificateLookup(X509* a, X509* b);

int X509WrittenSizeBound(const X509* certificate);
// DataOverflow, writing nothing, when the buffer has less room than the bound.
void WriteX509(base::Buffer& out, const X509* certificate);
base::SizedAutoArray<unsigned char> WriteX509(const X509* certificate);
AutoX509 PEMReadX509(BIO* bio);
AutoX509 PEMTryReadX509(BIO* bio);
void PEMWriteX509(BIO* bio, X509* certificate);
void PEMWriteX509WithText(BIO* bio, X509* certificate);

base::AutoUString<base::UTF8> SubjectAltName(const X509* certificate);

void RSAEncryptWithPublicKey(base::ConstData plain, std::vector<unsigned char>& out, EVP_PKEY* key);
void RSADecryptWithPrivateKey(base::ConstData cipher, std::vector<unsigned char>& out,
                              EVP_PKEY* key);
// One block each, written at the buffer's cursor.
void RSAEncryptWithPublicKeyInternal(base::ConstData plain, base::Buffer& out, EVP_PKEY* key);
void RSADecryptWithPrivateKeyInternal(base::ConstData cipher, base::Buffer& out, EVP_PKEY* key);

}  // namespace orv::crypto
