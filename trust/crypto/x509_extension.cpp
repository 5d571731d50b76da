/*
 * Builds certificate extensions and the ASN.1 values inside them with the crypto library, handing
 * each new object to an owner that frees it. A caller makes a value, such as a bit string or an
 * authority key identifier, and passes it to MakeX509Extension, which encodes it, so the value can
 * be dropped afterwards. When a creating call of the library gives null, the exception is thrown
 * before an owner is made.
 */
#include "trust/crypto/x509_extension.h"

#include <openssl/obj_mac.h>

#include <climits>

namespace orv::crypto {

void AutoX509Extension::DisposeX509Extension(X509_EXTENSION* extension) {
  if (extension)
    X509_EXTENSION_free(extension);
}

void AutoAuthorityKeyID::DisposeAuthorityKeyID(AUTHORITY_KEYID* identifier) {
  if (identifier)
    AUTHORITY_KEYID_free(identifier);
}

void AutoASN1Integer::DisposeASN1Integer(ASN1_INTEGER* integer) {
  if (integer)
    ASN1_INTEGER_free(integer);
}

void AutoASN1BitString::DisposeASN1BitString(ASN1_BIT_STRING* bits) {
  if (bits)
    ASN1_BIT_STRING_free(bits);
}

int RegisterX509ExtensionType(X509V3_EXT_METHOD* method) {
  if (!X509V3_EXT_add(method))
    throw RegisterX509ExtensionType_Failed();
  return method->ext_nid;
}

// The void pointer hides the value's type: it must be the structure that the NID's method encodes,
// such as an ASN1_BIT_STRING for key usage.
AutoX509Extension MakeX509Extension(int nid, bool critical, void* value) {
  X509_EXTENSION* extension = X509V3_EXT_i2d(nid, critical ? 1 : 0, value);
  if (!extension)
    throw MakeX509Extension_Failed();
  return AutoX509Extension(extension);
}

AutoX509Extension MakeX509Extension(AUTHORITY_KEYID* identifier) {
  return MakeX509Extension(NID_authority_key_identifier, false, identifier);
}

AutoX509Extension MakeKeyUsageExtension(unsigned long bits) {
  AutoASN1BitString usage = NewASN1BitString();
  // Going from bit 63 down sets the highest bit first, so the string gets its full length at once:
  // for 0x21, bit 5 and then bit 0.
  for (unsigned n = 64; n-- > 0;) {
    if (bits & (1UL << n))
      SetBit(usage, n, true);
  }
  return MakeX509Extension(NID_key_usage, true, usage.Get());
}

AutoX509Extension DuplicateX509Extension(X509_EXTENSION* extension) {
  X509_EXTENSION* copy = extension ? X509_EXTENSION_dup(extension) : nullptr;
  if (!copy)
    throw DuplicateX509Extension_Failed();
  return AutoX509Extension(copy);
}

AutoAuthorityKeyID NewAuthorityKeyID() {
  AUTHORITY_KEYID* identifier = AUTHORITY_KEYID_new();
  if (!identifier)
    throw NewAuthorityKeyID_Failed();
  return AutoAuthorityKeyID(identifier);
}

AutoAuthorityKeyID MakeAuthorityKeyID(X509* issuer) {
  if (!issuer)
    throw MakeAuthorityKeyID_Failed();
  CacheExtensions(issuer);
  const ASN1_OCTET_STRING* keyId = X509_get0_subject_key_id(issuer);
  if (!keyId)
    throw MakeAuthorityKeyID_Failed();
  AutoAuthorityKeyID identifier = NewAuthorityKeyID();
  // The identifier read above belongs to the issuer, while freeing an AUTHORITY_KEYID frees its
  // keyid too; without a copy both would free the same bytes.
  identifier->keyid = ASN1_OCTET_STRING_dup(keyId);
  if (!identifier->keyid)
    throw MakeAuthorityKeyID_Failed();
  return identifier;
}

AutoASN1Integer NewASN1Integer() {
  ASN1_INTEGER* integer = ASN1_INTEGER_new();
  if (!integer)
    throw NewASN1IntegerFailed();
  // Owned before Set, which can throw, so that a failure frees the integer.
  AutoASN1Integer owner(integer);
  // A new integer of the library has no content bytes at all, which reads as an error and
  // does not encode as DER; the system's new integer is 0.
  Set(owner, 0);
  return owner;
}

AutoASN1Integer NewASN1Integer(long value) {
  AutoASN1Integer integer = NewASN1Integer();
  Set(integer, value);
  return integer;
}

void Set(ASN1_INTEGER* integer, long value) {
  if (!ASN1_INTEGER_set(integer, value))
    throw ASN1IntegerSetFailed();
}

long AsLong(const ASN1_INTEGER* integer) {
  return ASN1_INTEGER_get(integer);
}

AutoASN1BitString NewASN1BitString() {
  ASN1_BIT_STRING* bits = ASN1_BIT_STRING_new();
  if (!bits)
    throw NewASN1BitStringFailed();
  return AutoASN1BitString(bits);
}

// The library takes an int, so an n above INT_MAX reads as clear here and is not cast to a
// negative number.
bool GetBit(const ASN1_BIT_STRING* bits, unsigned n) {
  return bits && n <= static_cast<unsigned>(INT_MAX) &&
         ASN1_BIT_STRING_get_bit(bits, static_cast<int>(n)) == 1;
}

// Clearing a bit beyond the string changes nothing, and the library drops trailing zero bytes, so
// clearing the last set bit can shorten the string.
void SetBit(ASN1_BIT_STRING* bits, unsigned n, bool value) {
  if (!ASN1_BIT_STRING_set_bit(bits, static_cast<int>(n), value ? 1 : 0))
    throw ASN1BitStringSetBitFailed();
}

void CacheExtensions(X509* certificate) {
  // Purpose -1 asks for no check, so the call serves only to fill the cache and its result is
  // ignored.
  if (certificate)
    X509_check_purpose(certificate, -1, 0);
}

}  // namespace orv::crypto
