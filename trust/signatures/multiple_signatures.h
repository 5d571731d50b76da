#pragma once

// The multiple-signatures signed attribute and the building blocks of signer informations.
//
// A document the system signs carries, for one signer, one PKCS#7 signer information per
// digest algorithm (SHA-1 and SHA-256, say), so that each verifier checks the signature it
// understands. So that removing one of them does not go unnoticed, every signer information
// also carries, among its signed attributes, one multiple-signatures attribute for each
// other signer information of that signer: it names the other's algorithms and holds a
// digest of the other's signed attributes. A signer information whose attribute refers to
// one that is missing or altered fails verification.
//
// The attribute: OID 1.2.840.113549.1.9.16.2.28 ("id-smime-aa-multipleSignatures"). This
// crypto library already knows that OID (NID 239, under another name), so attributes are
// recognised by their OID (MultipleSignaturesOBJ), never by a NID of their own;
// MultipleSignaturesNID is the library's NID for the OID. Its value is one OCTET STRING
// holding the DER of
//     SEQUENCE { AlgorithmIdentifier bodyDigest, AlgorithmIdentifier signature,
//                OCTET STRING (DER of SEQUENCE { AlgorithmIdentifier digest,
//                                                OCTET STRING lower-case hex text }) }
// every AlgorithmIdentifier with an explicit NULL parameter. The digest is the hexadecimal
// text (64 characters for SHA-256), not the raw bytes.
//
//   NewPKCS7MultipleSignaturesAttribute(digest, bodyNID, signatureNID)   a filled record
//   Serialize..., Deserialize...       the DER above (a decoding failure raises
//                                      DeserializePKCS7MultipleSignaturesAttributeFailed; the
//                                      outer sequence must be used up exactly, bytes after the
//                                      inner sequence inside its octet string are ignored)
//   MakeX509Attribute(record)          the attribute (the record is copied)
//   HashAttributesForMultiSignature(attributes, digests, algorithms)
//                                      the digests, with each algorithm, of the attributes'
//                                      DER SET encoding, multiple-signatures attributes left
//                                      out (so the order of the stack does not matter)
//   MultiSignatureMatches(I, R, O, certificates)
//                                      the certificates of I and O (the last match of each)
//                                      have subjects equal under the system's name comparison,
//                                      and O's digest and signature algorithms are R's
//   VerifyMultiSignature(all, I, R, certificates)
//                                      the first matching O exists and the digest of its
//                                      signed attributes under R's algorithm is R's text,
//                                      byte for byte
//   VerifyMultiSignatures(all, I, algorithms, certificates)
//                                      every multiple-signatures attribute of I whose body
//                                      digest is in the set must verify, else
//                                      VerifyMultiSignaturesFailed; others are skipped; an
//                                      attribute without a string value fails to decode
//
// Signer informations and signed attributes (owners of trust/crypto/pkcs7.h and below):
//   CreatePKCS7_SIGNER_INFO, SetSignerInfo (the key must belong to the certificate),
//   CreateSignerInfo, SignAttributeStack (signs the stack's DER SET with the key and
//   makes it the signer's authenticated attributes), PKCS7SignerInfoWrittenSizeBound,
//   WritePKCS7SignerInfo, ReadPKCS7SignerInfo (advances the cursor)
//   AutoX509AttributeStack, CreateX509AttributeStack, AddAttribute (the stack takes the
//   attribute), AddAttributes (copies), DuplicateX509AttributeStack,
//   MakeSignatureAttributeStack (content type, signing time, message digest),
//   MakeCountersignatureAttributeStack (signing time, message digest),
//   X509AttributeStackWrittenSizeBound, WriteX509AttributeStack (the DER SET)
//
// Failures derive from OpenSSLError and carry no data.
//
// Threads: the attribute's object is made once; everything else works on the caller's
// objects.
//
// Example:
//   HashSet digests;
//   HashAttributesForMultiSignature(PKCS7_get_signed_attributes(other), digests,
//                                   HashAlgorithmSet(NID_sha256));
//   AutoPKCS7MultipleSignaturesAttribute record = NewPKCS7MultipleSignaturesAttribute(
//       digests.Get(NID_sha256)->Value(), NID_sha1, EVP_PKEY_RSA);
//   AddAttribute(attributes, MakeX509Attribute(record));

#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include "foundation/base/bytes/data.h"
#include "trust/crypto/hash_receiver.h"
#include "trust/crypto/hash_value.h"
#include "trust/crypto/openssl_error.h"
#include "trust/crypto/owner.h"
#include "trust/crypto/pkcs7.h"
#include "trust/crypto/small_asn1.h"

namespace orv::signatures {

class NewPKCS7MultipleSignaturesAttributeFailed : public crypto::OpenSSLError {};
class DeserializePKCS7MultipleSignaturesAttributeFailed : public crypto::OpenSSLError {};
class VerifyMultiSignaturesFailed : public crypto::OpenSSLError {};
class CreatePKCS7_SIGNER_INFOFailed : public crypto::OpenSSLError {};
class SetSignerInfoFailed : public crypto::OpenSSLError {};
class PKCS7SignerInfoWrittenSizeBoundFailed : public crypto::OpenSSLError {};
class WritePKCS7SignerInfoFailed : public crypto::OpenSSLError {};
class ReadPKCS7SignerInfoFailed : public crypto::OpenSSLError {};
class CreateX509AttributeStackFailed : public crypto::OpenSSLError {};
class X509_ATTRIBUTE_push_Failed : public crypto::OpenSSLError {};
class X509AttributeStackWrittenSizeBoundFailed : public crypto::OpenSSLError {};
class WriteX509AttributeStackFailed : public crypto::OpenSSLError {};

struct PKCS7_SIGNED_ATTRS_HASH {
  X509_ALGOR* digestAlgorithm = nullptr;
  ASN1_OCTET_STRING* digest = nullptr;
};

struct PKCS7_MULTIPLE_SIGNATURES {
  X509_ALGOR* bodyDigestAlgorithm = nullptr;
  X509_ALGOR* signatureAlgorithm = nullptr;
  PKCS7_SIGNED_ATTRS_HASH* signedAttributesDigest = nullptr;
};

class AutoPKCS7MultipleSignaturesAttribute
    : public crypto::CryptoOwner<PKCS7_MULTIPLE_SIGNATURES, AutoPKCS7MultipleSignaturesAttribute> {
 public:
  using CryptoOwner::CryptoOwner;
  static void DisposePKCS7MultipleSignaturesAttribute(PKCS7_MULTIPLE_SIGNATURES* record);
  static void Dispose(PKCS7_MULTIPLE_SIGNATURES* record) {
    DisposePKCS7MultipleSignaturesAttribute(record);
  }
};

class AutoX509AttributeStack
    : public crypto::CryptoOwner<STACK_OF(X509_ATTRIBUTE), AutoX509AttributeStack> {
 public:
  using CryptoOwner::CryptoOwner;
  static void DisposeX509AttributeStack(STACK_OF(X509_ATTRIBUTE) * stack);
  static void Dispose(STACK_OF(X509_ATTRIBUTE) * stack) { DisposeX509AttributeStack(stack); }
};

const ASN1_OBJECT* MultipleSignaturesOBJ();
int MultipleSignaturesNID();

AutoPKCS7MultipleSignaturesAttribute NewPKCS7MultipleSignaturesAttribute();
AutoPKCS7MultipleSignaturesAttribute NewPKCS7MultipleSignaturesAttribute(
    const crypto::OpenSSLHashValue& digest, int bodyDigestNID, int signatureNID);
crypto::AutoASN1OctetString SerializePKCS7MultipleSignaturesAttribute(
    const PKCS7_MULTIPLE_SIGNATURES* record);
AutoPKCS7MultipleSignaturesAttribute DeserializePKCS7MultipleSignaturesAttribute(
    const ASN1_STRING* bytes);
crypto::AutoX509Attribute MakeX509Attribute(const PKCS7_MULTIPLE_SIGNATURES* record);
void HashAttributesForMultiSignature(const STACK_OF(X509_ATTRIBUTE) * attributes,
                                     crypto::HashSet& digests,
                                     const crypto::HashAlgorithmSet& algorithms);
bool MultiSignatureMatches(const PKCS7_SIGNER_INFO* signer, const PKCS7_MULTIPLE_SIGNATURES* record,
                           const PKCS7_SIGNER_INFO* other, const STACK_OF(X509) * certificates);
bool VerifyMultiSignature(const STACK_OF(PKCS7_SIGNER_INFO) * all, const PKCS7_SIGNER_INFO* signer,
                          const PKCS7_MULTIPLE_SIGNATURES* record,
                          const STACK_OF(X509) * certificates);
bool VerifyMultiSignatures(const STACK_OF(PKCS7_SIGNER_INFO) * all, const PKCS7_SIGNER_INFO* signer,
                           const crypto::HashAlgorithmSet& algorithms,
                           const STACK_OF(X509) * certificates);

crypto::AutoPKCS7SignerInfo CreatePKCS7_SIGNER_INFO();
void SetSignerInfo(PKCS7_SIGNER_INFO* signer, X509* certificate, EVP_PKEY* key,
                   const EVP_MD* digest);
crypto::AutoPKCS7SignerInfo CreateSignerInfo(X509* certificate, EVP_PKEY* key,
                                             const EVP_MD* digest);
crypto::AutoPKCS7SignerInfo SignAttributeStack(AutoX509AttributeStack attributes, X509* certificate,
                                               EVP_PKEY* key, const EVP_MD* digest);
unsigned PKCS7SignerInfoWrittenSizeBound(const PKCS7_SIGNER_INFO* signer);
void WritePKCS7SignerInfo(base::Buffer& out, const PKCS7_SIGNER_INFO* signer);
crypto::AutoPKCS7SignerInfo ReadPKCS7SignerInfo(base::ConstBuffer& in);

AutoX509AttributeStack CreateX509AttributeStack();
void AddAttribute(AutoX509AttributeStack& stack, crypto::AutoX509Attribute attribute);
void AddAttributes(AutoX509AttributeStack& stack, const STACK_OF(X509_ATTRIBUTE) * other);
AutoX509AttributeStack DuplicateX509AttributeStack(const STACK_OF(X509_ATTRIBUTE) * stack);
AutoX509AttributeStack MakeSignatureAttributeStack(const crypto::OpenSSLHashValue& digest,
                                                   int contentType,
                                                   crypto::AutoASN1UTCTime signingTime);
AutoX509AttributeStack MakeCountersignatureAttributeStack(const crypto::OpenSSLHashValue& digest,
                                                          crypto::AutoASN1UTCTime signingTime);
unsigned X509AttributeStackWrittenSizeBound(const STACK_OF(X509_ATTRIBUTE) * stack);
void WriteX509AttributeStack(base::Buffer& out, const STACK_OF(X509_ATTRIBUTE) * stack);

}  // namespace orv::signatures
