#pragma once

// PKCS#7 structures: one operation, with its own failure class, for every PKCS#7 step the
// system takes. No policy is decided here: which signers, digests and certificates are
// acceptable is the business of the signature sets (trust/crypto/signature_set.h) and the trust
// layer's policies.
//
//   AutoPKCS7, AutoPKCS7SignerInfo   owners of a structure and of one signer information
//   CreatePKCS7, SetType, ContentNew, DuplicatePKCS7 (a null structure raises), SetDetached
//   SetCipher, AddRecipient(s)       enveloped data
//   AddCertificate(s), AddRevocationList(s), AddSigner
//                                    the stack forms add one element at a time and stop at
//                                    the first failure (what was added stays); AddSigner
//                                    hands the signer over only when the library took it
//   GetSigned, GetEnveloped          the body inside the structure (the structure keeps it);
//                                    WrongPKCS7Type for another type or an empty body
//   GetSigners                       the signers' certificates among the structure's and the
//                                    extra ones, not owned (an empty owner on failure)
//   Matches(si, cert)                same serial number and issuer name; false for null
//                                    parts
//   ReadPKCS7, WritePKCS7            DER; the byte-string form collects the whole encoding
//   PKCS7DataInit, PKCS7DataDecode   the library's filter chain for the structure, with a
//                                    stream over the caller's writer or reader at its far end;
//                                    the returned deque owns the whole chain
//   SignatureVerify                  one signer's signature with the digest that a digest
//                                    stream in the chain holds over the detached content; no
//                                    flags are passed
//
// Content types: signed data 22, enveloped data 23, data 21. The signed messages the system
// makes are signed data with detached data content; a signer is identified by issuer and
// serial number only.
//
// Failures derive from OpenSSLError, carry no data and take their text from the library's
// error queue. PKCS7SignatureVerifyFailed can be carried to another thread (its copier is
// registered at static initialisation).
//
// Threads: a structure is used by one thread at a time.
//
// Example:
//   AutoPKCS7 signature = ReadPKCS7(in);
//   PKCS7_SIGNED* body = GetSigned(signature);
//   STACK_OF(PKCS7_SIGNER_INFO)* signers = SignerInfos(signature);
//   PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(signers, 0);
//   if (Matches(si, cert)) SignatureVerify(digestStream, signature, si, cert);

#include <openssl/pkcs7.h>

#include <string>

#include "foundation/base/bytes/stream.h"
#include "trust/crypto/bio.h"
#include "trust/crypto/openssl_error.h"
#include "trust/crypto/owner.h"
#include "trust/crypto/x509_stack.h"

namespace orv::crypto {

class CreatePKCS7Failed : public OpenSSLError {};
class PKCS7SetTypeFailed : public OpenSSLError {};
class PKCS7ContentNewFailed : public OpenSSLError {};
class DuplicatePKCS7Failed : public OpenSSLError {};
class PKCS7SetCipherFailed : public OpenSSLError {};
class PKCS7AddRecipientFailed : public OpenSSLError {};
class PKCS7AddCertificateFailed : public OpenSSLError {};
class PKCS7AddRevocationListFailed : public OpenSSLError {};
class PKCS7AddSignerFailed : public OpenSSLError {};
class WrongPKCS7Type : public OpenSSLError {};
class ReadPKCS7Failed : public OpenSSLError {};
class WritePKCS7Failed : public OpenSSLError {};
class PKCS7DataInitFailed : public OpenSSLError {};
class PKCS7DataDecodeFailed : public OpenSSLError {};
class PKCS7SignatureVerifyFailed : public OpenSSLError {};

class AutoPKCS7 : public CryptoOwner<PKCS7, AutoPKCS7> {
 public:
  using CryptoOwner::CryptoOwner;
  static void DisposePKCS7(PKCS7* structure);
  static void Dispose(PKCS7* structure) { DisposePKCS7(structure); }
};

class AutoPKCS7SignerInfo : public CryptoOwner<PKCS7_SIGNER_INFO, AutoPKCS7SignerInfo> {
 public:
  using CryptoOwner::CryptoOwner;
  static void DisposePKCS7SignerInfo(PKCS7_SIGNER_INFO* signer);
  static void Dispose(PKCS7_SIGNER_INFO* signer) { DisposePKCS7SignerInfo(signer); }
};

AutoPKCS7 CreatePKCS7();
void SetType(PKCS7* structure, int nid);
void ContentNew(PKCS7* structure, int nid);
AutoPKCS7 DuplicatePKCS7(PKCS7* structure);
void SetDetached(PKCS7* structure, bool detached);
void SetCipher(PKCS7* structure, const EVP_CIPHER* cipher);
void AddRecipient(PKCS7* structure, X509* certificate);
void AddRecipients(PKCS7* structure, const STACK_OF(X509) * certificates);
void AddCertificate(PKCS7* structure, X509* certificate);
void AddCertificates(PKCS7* structure, const STACK_OF(X509) * certificates);
void AddRevocationList(PKCS7* structure, X509_CRL* list);
void AddRevocationLists(PKCS7* structure, const STACK_OF(X509_CRL) * lists);
void AddSigner(PKCS7* structure, AutoPKCS7SignerInfo& signer);

PKCS7_SIGNED* GetSigned(const PKCS7* structure);
PKCS7_ENVELOPE* GetEnveloped(const PKCS7* structure);

// The signed-data body's certificates, revocation lists and signer informations (null or
// empty when the structure has none; null for a structure that is not signed data).
STACK_OF(X509) * SignatureCertificates(const PKCS7* structure);
STACK_OF(X509_CRL) * SignatureRevocationLists(const PKCS7* structure);
STACK_OF(PKCS7_SIGNER_INFO) * SignerInfos(const PKCS7* structure);
// Whether the structure is signed data whose content is detached.
bool IsDetachedSignature(PKCS7* structure);

AutoX509ReferenceStack GetSigners(PKCS7* structure, STACK_OF(X509) * extra);
bool Matches(const PKCS7_SIGNER_INFO* signer, X509* certificate);

AutoPKCS7 ReadPKCS7(BIO* bio);
void WritePKCS7(BIO* bio, const PKCS7* structure);
std::string WritePKCS7(const PKCS7* structure);

AutoBIODeque PKCS7DataInit(PKCS7* structure, base::DataWriter& writer);
AutoBIODeque PKCS7DataDecode(PKCS7* structure, EVP_PKEY* key, base::DataReader& reader,
                             X509* certificate);

void SignatureVerify(BIO* digestStream, PKCS7* structure, PKCS7_SIGNER_INFO* signer,
                     X509* certificate);

}  // namespace orv::crypto
