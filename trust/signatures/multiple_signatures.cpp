/*
 * Builds, encodes, decodes and checks the attribute that ties one signer's signer informations
 * together, and makes the signer informations and attribute stacks that carry it. For signing, a
 * digest becomes a record, the record DER and the DER an attribute, which must be in the stack
 * before SignAttributeStack signs it. For checking, VerifyMultiSignatures decodes the records of
 * one signer, and VerifyMultiSignature finds the signer information a record names and hashes its
 * attributes again. Both directions rely on HashAttributesForMultiSignature, so a change there
 * invalidates digests already recorded. The only state kept between calls is the OID object and
 * its NID.
 */
#include "trust/signatures/multiple_signatures.h"

#include <openssl/asn1t.h>
#include <openssl/objects.h>

#include <climits>
#include <mutex>
#include <string>

#include "foundation/base/bytes/stream.h"
#include "trust/crypto/certificate.h"
#include "trust/crypto/digest_table.h"
#include "trust/crypto/private_oids.h"
#include "trust/crypto/startup.h"
#include "trust/crypto/x509_stack.h"
#include "trust/signatures/name_comparison.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::base;

namespace {

// 1.2.840.113549.1.9.16.2.28
constexpr unsigned char kMultipleSignaturesContent[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D,
                                                        0x01, 0x09, 0x10, 0x02, 0x1C};

// Clamps to INT_MAX, which fits a long on every platform, because the OpenSSL decoders take signed
// lengths. A longer input is decoded as if it ended there.
long CountOf(std::uint64_t length) {
  return length > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<long>(length);
}

// Writes a DER definite length. Below 0x80 the length is its own byte; from there on, a first byte
// of 0x80 | n says how many big-endian bytes follow. A length of 300 (0x12C) is collected as 2C,
// 01 and written as 82 01 2C.
void AppendLength(std::string& out, std::size_t length) {
  if (length < 0x80) {
    out.push_back(static_cast<char>(length));
    return;
  }
  unsigned char bytes[sizeof(std::size_t)];
  int n = 0;
  // Stops at the last non-zero byte, since DER demands the shortest form; the bytes are collected
  // lowest first and written out in reverse below.
  for (std::size_t rest = length; rest > 0; rest >>= 8)
    bytes[n++] = static_cast<unsigned char>(rest & 0xFF);
  out.push_back(static_cast<char>(0x80 | n));
  while (n > 0)
    out.push_back(static_cast<char>(bytes[--n]));
}

std::string Sequence(const std::string& content) {
  std::string out(1, '\x30');
  AppendLength(out, content.size());
  return out + content;
}

// Calls the encoder twice, first with a null output to learn the size, then into a string of that
// size. A null value counts as a failure, so a record with an unset field throws rather than
// encoding without it.
template <class T>
std::string Der(const T* value, int (*encode)(const T*, unsigned char**)) {
  int length = value ? encode(value, nullptr) : -1;
  if (length <= 0)
    throw NewPKCS7MultipleSignaturesAttributeFailed();
  std::string der(static_cast<std::size_t>(length), '\0');
  // The encoder moves the pointer it is given past the bytes it wrote, hence a separate p.
  auto* p = reinterpret_cast<unsigned char*>(der.data());
  if (encode(value, &p) != length)
    throw NewPKCS7MultipleSignaturesAttributeFailed();
  return der;
}

// Der deduces T from the value and from the encoder, so both must agree on the type behind const;
// this wrapper and EncodeOctets give the library's functions that signature.
int EncodeAlgorithm(const X509_ALGOR* a, unsigned char** out) {
  return i2d_X509_ALGOR(a, out);
}
int EncodeOctets(const ASN1_OCTET_STRING* s, unsigned char** out) {
  return i2d_ASN1_OCTET_STRING(s, out);
}

// The object comes from the library's own table, so a failure leaves just the algorithm to free.
// V_ASN1_NULL writes the NULL parameter out; V_ASN1_UNDEF would omit it and change the encoded
// bytes.
X509_ALGOR* NewAlgorithm(int nid) {
  ASN1_OBJECT* object = OBJ_nid2obj(nid);
  X509_ALGOR* algorithm = object ? X509_ALGOR_new() : nullptr;
  if (!algorithm)
    throw NewPKCS7MultipleSignaturesAttributeFailed();
  if (!X509_ALGOR_set0(algorithm, object, V_ASN1_NULL, nullptr)) {
    X509_ALGOR_free(algorithm);
    throw NewPKCS7MultipleSignaturesAttributeFailed();
  }
  return algorithm;
}

// NID_undef covers a null algorithm as well as an OID the library does not know, so callers must
// rule it out before they compare two results.
int NIDOf(const X509_ALGOR* algorithm) {
  return algorithm && algorithm->algorithm ? OBJ_obj2nid(algorithm->algorithm) : NID_undef;
}

bool IsMultipleSignatures(const X509_ATTRIBUTE* attribute) {
  return attribute && OBJ_cmp(X509_ATTRIBUTE_get0_object(const_cast<X509_ATTRIBUTE*>(attribute)),
                              MultipleSignaturesOBJ()) == 0;
}

// Reads the header of a constructed element at p; its content is [p, p + length).
bool ConstructedHeader(const unsigned char*& p, long available, long& length) {
  int tag = 0;
  int kind = 0;
  // Bit 0x80 reports a malformed header or a length that runs past available. On success p has
  // moved from the header to the content.
  int flags = ASN1_get_object(&p, &length, &tag, &kind, available);
  return !(flags & 0x80) && (flags & V_ASN1_CONSTRUCTED);
}

// The DER SET encoding of signed attributes.
std::string AttributeSetDer(const STACK_OF(X509_ATTRIBUTE) * attributes) {
  // PKCS7_ATTR_SIGN encodes a SET OF sorted by encoding. The writing pass also puts the stack
  // itself into that order, which a signer information keeps when it is encoded later, so the
  // signed and the written order agree. A null stack throws, while an empty one gives the two
  // bytes 31 00.
  const auto* value = reinterpret_cast<const ASN1_VALUE*>(attributes);
  int length = ASN1_item_i2d(value, nullptr, ASN1_ITEM_rptr(PKCS7_ATTR_SIGN));
  if (length <= 0)
    throw X509AttributeStackWrittenSizeBoundFailed();
  std::string der(static_cast<std::size_t>(length), '\0');
  auto* p = reinterpret_cast<unsigned char*>(der.data());
  if (ASN1_item_i2d(value, &p, ASN1_ITEM_rptr(PKCS7_ATTR_SIGN)) != length)
    throw WriteX509AttributeStackFailed();
  return der;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Owners.

void AutoPKCS7MultipleSignaturesAttribute::DisposePKCS7MultipleSignaturesAttribute(
    PKCS7_MULTIPLE_SIGNATURES* record) {
  // Works on half-filled records too: the fields start out null and the library's free functions
  // accept null. That lets building and decoding throw at any step and leave the cleanup to the
  // owner.
  if (!record)
    return;
  X509_ALGOR_free(record->bodyDigestAlgorithm);
  X509_ALGOR_free(record->signatureAlgorithm);
  if (PKCS7_SIGNED_ATTRS_HASH* digest = record->signedAttributesDigest) {
    X509_ALGOR_free(digest->digestAlgorithm);
    ASN1_OCTET_STRING_free(digest->digest);
    delete digest;
  }
  delete record;
}

// Frees the attributes along with the stack, so an attribute in an owned stack must have no second
// owner.
void AutoX509AttributeStack::DisposeX509AttributeStack(STACK_OF(X509_ATTRIBUTE) * stack) {
  if (stack)
    sk_X509_ATTRIBUTE_pop_free(stack, X509_ATTRIBUTE_free);
}

// ---------------------------------------------------------------------------------------
// The attribute.

const ASN1_OBJECT* MultipleSignaturesOBJ() {
  // Made on the first call and shared from then on, so callers must not free it. It carries
  // NID_undef, which makes OBJ_obj2nid search by the OID's bytes instead of returning a stored
  // number.
  static ASN1_OBJECT* object = [] {
    CheckOpenSSLInitialized();
    return ASN1_OBJECT_create(NID_undef, const_cast<unsigned char*>(kMultipleSignaturesContent),
                              sizeof kMultipleSignaturesContent, "id-smime-aa-multipleSignatures",
                              "id-smime-aa-multipleSignatures");
  }();
  return object;
}

// The lookup and the possible registration run once, even with several threads, because
// registering changes the library's global tables. NID_undef is returned if registration fails.
int MultipleSignaturesNID() {
  static std::once_flag once;
  static int nid = NID_undef;
  std::call_once(once, [] {
    nid = OBJ_obj2nid(MultipleSignaturesOBJ());
    if (nid == NID_undef) {
      // A library that does not know the OID gets it under a NID of its own.
      static ASN1_OBJECT* named =
          ASN1_OBJECT_create(OBJ_new_nid(1), const_cast<unsigned char*>(kMultipleSignaturesContent),
                             sizeof kMultipleSignaturesContent, "id-smime-aa-multipleSignatures",
                             "id-smime-aa-multipleSignatures");
      nid = named ? AddObjectToOpenSSLTables(*named) : NID_undef;
    }
  });
  return nid;
}

// Allocates the nested digest part as well, so that the code filling a record can write through
// signedAttributesDigest. The outer struct already has its owner when the second allocation runs.
AutoPKCS7MultipleSignaturesAttribute NewPKCS7MultipleSignaturesAttribute() {
  AutoPKCS7MultipleSignaturesAttribute record(new PKCS7_MULTIPLE_SIGNATURES);
  record->signedAttributesDigest = new PKCS7_SIGNED_ATTRS_HASH;
  return record;
}

// The digest brings its own algorithm, while bodyDigestNID and signatureNID describe the other
// signer information. Each part is stored in the record as soon as it exists, so a later throw
// frees it with the record.
AutoPKCS7MultipleSignaturesAttribute NewPKCS7MultipleSignaturesAttribute(
    const OpenSSLHashValue& digest, int bodyDigestNID, int signatureNID) {
  AutoPKCS7MultipleSignaturesAttribute record = NewPKCS7MultipleSignaturesAttribute();
  record->bodyDigestAlgorithm = NewAlgorithm(bodyDigestNID);
  record->signatureAlgorithm = NewAlgorithm(signatureNID);
  record->signedAttributesDigest->digestAlgorithm = NewAlgorithm(digest.GetAlgorithm());
  std::string hex = digest.AsHexString();
  record->signedAttributesDigest->digest =
      NewASN1OctetString(ConstData(hex.data(), hex.size())).Release();
  return record;
}

// Works from the inside out, because a DER length must be known before its content is written.
// With SHA-256 over the attributes, the inner sequence is 15 bytes of algorithm plus 66 of hex
// text, 83 with its header. A SHA-1 body digest (11 bytes) and RSA (15) plus the wrapped 85 bytes
// make 111, so the value starts with 30 6F and is 113 bytes long.
AutoASN1OctetString SerializePKCS7MultipleSignaturesAttribute(
    const PKCS7_MULTIPLE_SIGNATURES* record) {
  if (!record || !record->signedAttributesDigest)
    throw NewPKCS7MultipleSignaturesAttributeFailed();
  const PKCS7_SIGNED_ATTRS_HASH* digest = record->signedAttributesDigest;
  std::string inner =
      Sequence(Der(digest->digestAlgorithm, EncodeAlgorithm) + Der(digest->digest, EncodeOctets));
  AutoASN1OctetString wrapped = NewASN1OctetString(ConstData(inner.data(), inner.size()));
  std::string outer =
      Sequence(Der(record->bodyDigestAlgorithm, EncodeAlgorithm) +
               Der(record->signatureAlgorithm, EncodeAlgorithm) + Der(wrapped.Get(), EncodeOctets));
  return NewASN1OctetString(ConstData(outer.data(), outer.size()));
}

// One cursor runs through the outer sequence and a second through the inner one. Each d2i call
// moves its cursor past the element it read and may read no further than the end of its sequence,
// so the order of the calls is the order of the fields.
AutoPKCS7MultipleSignaturesAttribute DeserializePKCS7MultipleSignaturesAttribute(
    const ASN1_STRING* bytes) {
  ConstData data = AsConstData(bytes);
  const unsigned char* p = data.Start();
  long length = 0;
  if (data.IsEmpty() || !ConstructedHeader(p, CountOf(data.Length()), length))
    throw DeserializePKCS7MultipleSignaturesAttributeFailed();
  const unsigned char* end = p + length;
  AutoPKCS7MultipleSignaturesAttribute record = NewPKCS7MultipleSignaturesAttribute();
  record->bodyDigestAlgorithm = d2i_X509_ALGOR(nullptr, &p, end - p);
  if (!record->bodyDigestAlgorithm)
    throw DeserializePKCS7MultipleSignaturesAttributeFailed();
  record->signatureAlgorithm = d2i_X509_ALGOR(nullptr, &p, end - p);
  if (!record->signatureAlgorithm)
    throw DeserializePKCS7MultipleSignaturesAttributeFailed();
  AutoASN1OctetString wrapped(d2i_ASN1_OCTET_STRING(nullptr, &p, end - p));
  // An element left over after the wrapped digest would leave p short of end.
  if (wrapped.IsEmpty() || p != end)
    throw DeserializePKCS7MultipleSignaturesAttributeFailed();

  ConstData inner = AsConstData(wrapped);
  const unsigned char* q = inner.Start();
  long innerLength = 0;
  if (inner.IsEmpty() || !ConstructedHeader(q, CountOf(inner.Length()), innerLength))
    throw DeserializePKCS7MultipleSignaturesAttributeFailed();
  const unsigned char* innerEnd = q + innerLength;
  PKCS7_SIGNED_ATTRS_HASH* digest = record->signedAttributesDigest;
  digest->digestAlgorithm = d2i_X509_ALGOR(nullptr, &q, innerEnd - q);
  if (!digest->digestAlgorithm)
    throw DeserializePKCS7MultipleSignaturesAttributeFailed();
  digest->digest = d2i_ASN1_OCTET_STRING(nullptr, &q, innerEnd - q);
  if (!digest->digest)
    throw DeserializePKCS7MultipleSignaturesAttributeFailed();
  return record;
}

AutoX509Attribute MakeX509Attribute(const PKCS7_MULTIPLE_SIGNATURES* record) {
  return NewX509Attribute(MultipleSignaturesNID(),
                          SerializePKCS7MultipleSignaturesAttribute(record));
}

// Filters into a copy, so the caller's stack keeps its content and order. Records have to be left
// out because two signer informations refer to each other: if records counted, each digest would
// depend on the other and neither could be computed first. Null attributes are hashed like an
// empty stack.
void HashAttributesForMultiSignature(const STACK_OF(X509_ATTRIBUTE) * attributes, HashSet& digests,
                                     const HashAlgorithmSet& algorithms) {
  AutoX509AttributeStack kept = CreateX509AttributeStack();
  for (int i = 0; attributes && i < sk_X509_ATTRIBUTE_num(attributes); ++i) {
    X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(attributes, i);
    if (!IsMultipleSignatures(attribute))
      AddAttribute(kept, DuplicateX509Attribute(attribute));
  }
  std::string der = AttributeSetDer(kept);
  StartReceiveAndEnd(digests(algorithms), ConstData(der.data(), der.size()));
}

bool MultiSignatureMatches(const PKCS7_SIGNER_INFO* signer, const PKCS7_MULTIPLE_SIGNATURES* record,
                           const PKCS7_SIGNER_INFO* other, const STACK_OF(X509) * certificates) {
  if (!record)
    return false;
  X509* signerCertificate = nullptr;
  X509* otherCertificate = nullptr;
  // There is no early exit, since a later certificate that matches replaces an earlier one. A
  // signer whose certificate is not in the stack cannot match.
  for (int i = 0; i < X509Count(certificates); ++i) {
    X509* certificate = X509At(certificates, i);
    if (Matches(signer, certificate))
      signerCertificate = certificate;
    if (Matches(other, certificate))
      otherCertificate = certificate;
  }
  if (!signerCertificate || !otherCertificate)
    return false;
  if (ORV_x509_name_cmp(X509_get_subject_name(signerCertificate),
                        X509_get_subject_name(otherCertificate)) != 0)
    return false;
  // Without the NID_undef tests, two different algorithms unknown to the library would compare as
  // equal.
  return NIDOf(other->digest_alg) != NID_undef &&
         NIDOf(other->digest_alg) == NIDOf(record->bodyDigestAlgorithm) &&
         NIDOf(other->digest_enc_alg) != NID_undef &&
         NIDOf(other->digest_enc_alg) == NIDOf(record->signatureAlgorithm);
}

// The scan covers signer itself too. With SHA-1 and SHA-256 informations, the SHA-1 one passes
// over itself because its record names SHA-256. The first match decides: if its digest differs,
// later entries are not tried. Finding no match gives false, which is how a removed signer
// information shows.
bool VerifyMultiSignature(const STACK_OF(PKCS7_SIGNER_INFO) * all, const PKCS7_SIGNER_INFO* signer,
                          const PKCS7_MULTIPLE_SIGNATURES* record,
                          const STACK_OF(X509) * certificates) {
  for (int i = 0; all && i < sk_PKCS7_SIGNER_INFO_num(all); ++i) {
    const PKCS7_SIGNER_INFO* other = sk_PKCS7_SIGNER_INFO_value(all, i);
    if (!MultiSignatureMatches(signer, record, other, certificates))
      continue;
    const PKCS7_SIGNED_ATTRS_HASH* recorded = record->signedAttributesDigest;
    int nid = recorded ? NIDOf(recorded->digestAlgorithm) : NID_undef;
    // The algorithm comes from the decoded record, so it is checked before a hash set is built
    // from it and the digest is fetched by that NID.
    if (!recorded || !recorded->digest || !IsValidHashAlgorithmNID(nid))
      return false;
    HashSet digests;
    HashAttributesForMultiSignature(other->auth_attr, digests, HashAlgorithmSet(nid));
    std::string hex = digests.Get(nid)->Value().AsHexString();
    // The comparison is between texts, so the recorded digest must have the same letter case as
    // AsHexString gives.
    return AsConstData(recorded->digest) == ConstData(hex.data(), hex.size());
  }
  return false;
}

// Either returns true or throws, never false. A null signer, or one without signed attributes, has
// nothing to check and gives true.
bool VerifyMultiSignatures(const STACK_OF(PKCS7_SIGNER_INFO) * all, const PKCS7_SIGNER_INFO* signer,
                           const HashAlgorithmSet& algorithms,
                           const STACK_OF(X509) * certificates) {
  const STACK_OF(X509_ATTRIBUTE)* attributes = signer ? signer->auth_attr : nullptr;
  for (int i = 0; attributes && i < sk_X509_ATTRIBUTE_num(attributes); ++i) {
    X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(attributes, i);
    if (!IsMultipleSignatures(attribute))
      continue;
    const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, 0);
    // ASN1_TYPE holds a union, and for these three types asn1_string is not its active member.
    // They must be refused before the pointer is used as a string.
    if (!value || value->type == V_ASN1_BOOLEAN || value->type == V_ASN1_OBJECT ||
        value->type == V_ASN1_NULL || !value->value.asn1_string)
      throw DeserializePKCS7MultipleSignaturesAttributeFailed();
    AutoPKCS7MultipleSignaturesAttribute record =
        DeserializePKCS7MultipleSignaturesAttribute(value->value.asn1_string);
    // The record is decoded before this test, so a malformed attribute throws even if its body
    // digest would have been skipped.
    if (!algorithms.Contains(NIDOf(record->bodyDigestAlgorithm)))
      continue;
    if (!VerifyMultiSignature(all, signer, record, certificates))
      throw VerifyMultiSignaturesFailed();
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Signer informations and attribute stacks.

AutoPKCS7SignerInfo CreatePKCS7_SIGNER_INFO() {
  PKCS7_SIGNER_INFO* signer = PKCS7_SIGNER_INFO_new();
  if (!signer)
    throw CreatePKCS7_SIGNER_INFOFailed();
  return AutoPKCS7SignerInfo(signer);
}

void SetSignerInfo(PKCS7_SIGNER_INFO* signer, X509* certificate, EVP_PKEY* key,
                   const EVP_MD* digest) {
  // Must come first: PKCS7_SIGNER_INFO_set takes issuer and serial number from the certificate but
  // does not compare its key with the one given.
  CheckCertificateMatchesPrivateKey(certificate, key);
  if (!PKCS7_SIGNER_INFO_set(signer, certificate, key, digest))
    throw SetSignerInfoFailed();
}

AutoPKCS7SignerInfo CreateSignerInfo(X509* certificate, EVP_PKEY* key, const EVP_MD* digest) {
  AutoPKCS7SignerInfo signer = CreatePKCS7_SIGNER_INFO();
  SetSignerInfo(signer, certificate, key, digest);
  return signer;
}

// The stack must be complete on entry, as the signature covers its encoding at this moment. The
// stack is released to the signer information only after the steps before it have succeeded; until
// then attributes still frees it.
AutoPKCS7SignerInfo SignAttributeStack(AutoX509AttributeStack attributes, X509* certificate,
                                       EVP_PKEY* key, const EVP_MD* digest) {
  std::string der = AttributeSetDer(attributes);
  // The size is an upper limit for this key; out.Used() later takes just the bytes that were
  // written.
  std::string signature(MaximumSignedHashSize(key), '\0');
  BufferMaster out(Data(signature.data(), signature.size()));
  MakeSignedHash(out, ConstData(der.data(), der.size()), digest, key);
  AutoPKCS7SignerInfo signer = CreateSignerInfo(certificate, key, digest);
  sk_X509_ATTRIBUTE_pop_free(signer->auth_attr, X509_ATTRIBUTE_free);
  signer->auth_attr = attributes.Release();
  SetOctetString(signer->enc_digest, out.Used());
  return signer;
}

// With a null output the encoder only counts, so the result is the exact size. A null signer
// throws.
unsigned PKCS7SignerInfoWrittenSizeBound(const PKCS7_SIGNER_INFO* signer) {
  int length = signer ? i2d_PKCS7_SIGNER_INFO(signer, nullptr) : 0;
  if (length <= 0)
    throw PKCS7SignerInfoWrittenSizeBoundFailed();
  return static_cast<unsigned>(length);
}

void WritePKCS7SignerInfo(Buffer& out, const PKCS7_SIGNER_INFO* signer) {
  unsigned bound = PKCS7SignerInfoWrittenSizeBound(signer);
  // The library's encoder is not told how much room there is, so this test has to come before it
  // writes.
  if (out.RoomLength() < bound)
    throw DataOverflow();
  unsigned char* p = out.Position();
  int written = i2d_PKCS7_SIGNER_INFO(signer, &p);
  if (written <= 0)
    throw WritePKCS7SignerInfoFailed();
  out.Advance(static_cast<std::uint64_t>(written));
}

AutoPKCS7SignerInfo ReadPKCS7SignerInfo(ConstBuffer& in) {
  const unsigned char* p = in.Position();
  PKCS7_SIGNER_INFO* signer =
      in.IsEmpty() ? nullptr : d2i_PKCS7_SIGNER_INFO(nullptr, &p, CountOf(in.RestLength()));
  if (!signer)
    throw ReadPKCS7SignerInfoFailed();
  // The cursor moves only after a successful decode and stops behind the structure, leaving
  // following bytes for the next read. A failure leaves it where it was.
  in.SetPosition(p);
  return AutoPKCS7SignerInfo(signer);
}

AutoX509AttributeStack CreateX509AttributeStack() {
  STACK_OF(X509_ATTRIBUTE)* stack = sk_X509_ATTRIBUTE_new_null();
  if (!stack)
    throw CreateX509AttributeStackFailed();
  return AutoX509AttributeStack(stack);
}

// If the push fails, attribute still owns the object and frees it during the throw. Releasing it
// earlier would leak it; not releasing it would free it twice.
void AddAttribute(AutoX509AttributeStack& stack, AutoX509Attribute attribute) {
  if (!sk_X509_ATTRIBUTE_push(stack, attribute))
    throw X509_ATTRIBUTE_push_Failed();
  attribute.Release();
}

void AddAttributes(AutoX509AttributeStack& stack, const STACK_OF(X509_ATTRIBUTE) * other) {
  for (int i = 0; other && i < sk_X509_ATTRIBUTE_num(other); ++i)
    AddAttribute(stack, DuplicateX509Attribute(sk_X509_ATTRIBUTE_value(other, i)));
}

// A null stack gives an empty copy, not a null one.
AutoX509AttributeStack DuplicateX509AttributeStack(const STACK_OF(X509_ATTRIBUTE) * stack) {
  AutoX509AttributeStack copy = CreateX509AttributeStack();
  AddAttributes(copy, stack);
  return copy;
}

// The order added here does not affect the signature, since AttributeSetDer sorts.
AutoX509AttributeStack MakeSignatureAttributeStack(const OpenSSLHashValue& digest, int contentType,
                                                   AutoASN1UTCTime signingTime) {
  AutoX509AttributeStack stack = CreateX509AttributeStack();
  AddAttribute(stack, ContentTypeAttribute(contentType));
  AddAttribute(stack, SigningTimeAttribute(signingTime));
  AddAttribute(stack, MessageDigestAttribute(digest));
  return stack;
}

// Has no content type, which PKCS #9 does not allow in a countersignature.
AutoX509AttributeStack MakeCountersignatureAttributeStack(const OpenSSLHashValue& digest,
                                                          AutoASN1UTCTime signingTime) {
  AutoX509AttributeStack stack = CreateX509AttributeStack();
  AddAttribute(stack, SigningTimeAttribute(signingTime));
  AddAttribute(stack, MessageDigestAttribute(digest));
  return stack;
}

unsigned X509AttributeStackWrittenSizeBound(const STACK_OF(X509_ATTRIBUTE) * stack) {
  return static_cast<unsigned>(AttributeSetDer(stack).size());
}

// Encodes before it looks at the room, so a buffer that is too small gets nothing written to it.
void WriteX509AttributeStack(Buffer& out, const STACK_OF(X509_ATTRIBUTE) * stack) {
  std::string der = AttributeSetDer(stack);
  if (out.RoomLength() < der.size())
    throw DataOverflow();
  out << ConstData(der.data(), der.size());
}

}  // namespace orv::signatures
