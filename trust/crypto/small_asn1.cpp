/*
 * Wraps the OpenSSL objects needed for signed attributes, times and signatures in owning types,
 * and turns the library's failure results into exceptions. The attribute makers all end in the
 * general one taking a type and a raw value; those given an owned string or time release it only
 * once the attribute holds it. Times are made by the library but read back by a strict parser
 * here. Signing appends to a caller's buffer that must have room for the key's largest signature,
 * and verification reports a mismatch by throwing.
 */
#include "trust/crypto/small_asn1.h"

#include <openssl/asn1.h>
#include <openssl/obj_mac.h>

#include <climits>
#include <new>

namespace orv::crypto {

using namespace orv::base;

namespace {

// OpenSSL takes many lengths as int, and a plain cast could turn a large one negative. A length of
// 3000000000 gives 2147483647 here.
int CountOf(ConstData bytes) {
  return bytes.Length() > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX
                                                              : static_cast<int>(bytes.Length());
}

bool IsDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}

// Both characters must already be known to be digits, as nothing is checked here: "47" gives 4 *
// 10 + 7 = 47.
unsigned TwoDigits(const unsigned char* p) {
  return (p[0] - '0') * 10u + (p[1] - '0');
}

}  // namespace

void AutoASN1OctetString::DisposeASN1OctetString(ASN1_OCTET_STRING* string) {
  if (string)
    ASN1_OCTET_STRING_free(string);
}

void AutoX509Attribute::DisposeX509Attribute(X509_ATTRIBUTE* attribute) {
  if (attribute)
    X509_ATTRIBUTE_free(attribute);
}

void AutoASN1UTCTime::DisposeASN1UTCTime(ASN1_TIME* time) {
  if (time)
    ASN1_TIME_free(time);
}

// When the allocation fails the constructor throws, so an existing object always has a context and
// its users need no null check.
AutoEVP_MD_CTX::AutoEVP_MD_CTX() : context_(EVP_MD_CTX_new()) {
  if (!context_)
    throw std::bad_alloc();
}

AutoEVP_MD_CTX::~AutoEVP_MD_CTX() {
  EVP_MD_CTX_free(context_);
}

// ---------------------------------------------------------------------------------------
// Octet strings.

AutoASN1OctetString NewASN1OctetString() {
  ASN1_OCTET_STRING* string = ASN1_OCTET_STRING_new();
  if (!string)
    throw NewASN1OctetStringFailed();
  return AutoASN1OctetString(string);
}

AutoASN1OctetString NewASN1OctetString(ConstData bytes) {
  AutoASN1OctetString string = NewASN1OctetString();
  SetOctetString(string, bytes);
  return string;
}

// A null source ends in the same exception as a failed copy, so the result is never empty.
AutoASN1OctetString DuplicateASN1OctetString(const ASN1_OCTET_STRING* string) {
  ASN1_OCTET_STRING* copy = string ? ASN1_OCTET_STRING_dup(string) : nullptr;
  if (!copy)
    throw DuplicateASN1OctetStringFailed();
  return AutoASN1OctetString(copy);
}

void SetOctetString(ASN1_OCTET_STRING* string, ConstData bytes) {
  if (!ASN1_OCTET_STRING_set(string, bytes.Start(), CountOf(bytes)))
    throw ASN1OctetStringSetFailed();
}

// The result points into the string and is valid only while that string lives unchanged. Null
// gives empty data, so a caller cannot tell a missing string from an empty one.
ConstData AsConstData(const ASN1_STRING* string) {
  if (!string)
    return ConstData();
  return ConstData(ASN1_STRING_get0_data(string), ASN1_STRING_length(string));
}

// ---------------------------------------------------------------------------------------
// Attributes.

AutoX509Attribute NewX509Attribute() {
  X509_ATTRIBUTE* attribute = X509_ATTRIBUTE_new();
  if (!attribute)
    throw NewX509AttributeFailed();
  return AutoX509Attribute(attribute);
}

AutoX509Attribute NewX509Attribute(int nid, int asn1Type, void* value) {
  X509_ATTRIBUTE* attribute = X509_ATTRIBUTE_create(nid, asn1Type, value);
  if (!attribute)
    throw NewX509AttributeFailed();
  return AutoX509Attribute(attribute);
}

AutoX509Attribute DuplicateX509Attribute(X509_ATTRIBUTE* attribute) {
  X509_ATTRIBUTE* copy = attribute ? X509_ATTRIBUTE_dup(attribute) : nullptr;
  if (!copy)
    throw DuplicateX509AttributeFailed();
  return AutoX509Attribute(copy);
}

AutoX509Attribute NewBooleanX509Attribute(int nid, bool value) {
  // The library stores a BOOLEAN's value in the pointer itself.
  return NewX509Attribute(nid, V_ASN1_BOOLEAN, reinterpret_cast<void*>(value ? 0xFF : 0));
}

AutoX509Attribute NewX509Attribute(int nid, AutoASN1UTCTime time) {
  // A time from 2050 on is a GeneralizedTime; tagging it as UTCTime would make the
  // attribute undecodable.
  int type = time.IsEmpty() ? V_ASN1_UTCTIME : ASN1_STRING_type(time);
  AutoX509Attribute attribute = NewX509Attribute(nid, type, time.Get());
  // On success the attribute owns the time, and keeping it here as well would free it twice.
  // Releasing only afterwards means that a throw from the call above still frees it.
  time.Release();
  return attribute;
}

AutoX509Attribute NewX509Attribute(int nid, AutoASN1OctetString string) {
  AutoX509Attribute attribute = NewX509Attribute(nid, V_ASN1_OCTET_STRING, string.Get());
  string.Release();
  return attribute;
}

AutoX509Attribute NewOctetStringX509Attribute(int nid, ConstData bytes) {
  return NewX509Attribute(nid, NewASN1OctetString(bytes));
}

AutoX509Attribute ContentTypeAttribute(int nid) {
  // The object comes from the library's own table and freeing the attribute does not free it, so
  // there is nothing to release as with strings and times.
  return NewX509Attribute(NID_pkcs9_contentType, V_ASN1_OBJECT, OBJ_nid2obj(nid));
}

AutoX509Attribute SigningTimeAttribute(AutoASN1UTCTime time) {
  return NewX509Attribute(NID_pkcs9_signingTime, time);
}

AutoX509Attribute MessageDigestAttribute(const OpenSSLHashValue& digest) {
  return NewOctetStringX509Attribute(NID_pkcs9_messageDigest, digest.Digest());
}

// ---------------------------------------------------------------------------------------
// Times.

AutoASN1UTCTime NewASN1UTCTime(long seconds) {
  // The offset counts from the current time, so 3600 means an hour from now and a negative value
  // lies in the past.
  ASN1_TIME* time = X509_gmtime_adj(nullptr, seconds);
  if (!time)
    throw NewASN1UTCTimeFailed();
  return AutoASN1UTCTime(time);
}

AutoASN1UTCTime NewASN1UTCTime(const TimeObject& when) {
  // ASN1_TIME_set wants seconds since the start of 1970, so this relies on a default TimeObject
  // being that moment.
  ASN1_TIME* time = ASN1_TIME_set(nullptr, static_cast<time_t>(when - TimeObject()));
  if (!time)
    throw NewASN1UTCTimeFailed();
  return AutoASN1UTCTime(time);
}

AutoASN1UTCTime NewASN1UTCTimeNow() {
  ASN1_TIME* time = X509_gmtime_adj(nullptr, 0);
  if (!time)
    throw NewASN1UTCTimeNowFailed();
  return AutoASN1UTCTime(time);
}

// Accepts just two forms, told apart by length: YYMMDDHHMMSSZ with 13 characters and
// YYYYMMDDHHMMSSZ with 15. Fractions of a second, numeric zone offsets and missing seconds are
// refused with InvalidASN1_TIME, as is null.
TimeObject ReadASN1_TIME(const ASN1_TIME* time) {
  if (!time)
    throw InvalidASN1_TIME();
  const unsigned char* text = ASN1_STRING_get0_data(time);
  int length = ASN1_STRING_length(time);
  if (!text || (length != 13 && length != 15) || text[length - 1] != 'Z')
    throw InvalidASN1_TIME();
  for (int i = 0; i < length - 1; ++i) {
    if (!IsDigit(text[i]))
      throw InvalidASN1_TIME();
  }
  uint32_t year;
  if (length == 13) {
    unsigned yy = TwoDigits(text);
    // Two-digit years follow the X.509 rule: "49" means 2049 and "50" means 1950.
    year = (text[0] < '5' ? 2000 : 1900) + yy;
  } else {
    year = TwoDigits(text) * 100 + TwoDigits(text + 2);
  }
  // Month to second are the six pairs before the "Z".
  const unsigned char* fields = text + length - 13;
  // For "20300415093000Z" the year is 20 * 100 + 30 = 2030 and fields starts at the "30", so month
  // 04, day 15 and 09:30:00 lie at the same offsets as in the short form.
  DateRecord date{static_cast<uint8_t>(TwoDigits(fields + 4)), Month(TwoDigits(fields + 2)), year};
  TimeOfDay clock{static_cast<uint8_t>(TwoDigits(fields + 6)),
                  static_cast<uint8_t>(TwoDigits(fields + 8)),
                  static_cast<uint8_t>(TwoDigits(fields + 10))};
  TimeObject result(date, clock, TimeZone());
  // The digit test lets a month of 13 through, so the ranges are judged here.
  if (!result.Valid())
    throw InvalidASN1_TIME();
  return result;
}

// ---------------------------------------------------------------------------------------
// Signing.

unsigned MaximumSignedHashSize(EVP_PKEY* key) {
  int size = EVP_PKEY_get_size(key);
  return size > 0 ? static_cast<unsigned>(size) : 0;
}

void MakeSignedHash(Buffer& out, ConstData data, const EVP_MD* digest, EVP_PKEY* key) {
  // Room for the largest signature is demanded even if the actual one turns out shorter. A refusal
  // here leaves the buffer untouched.
  if (out.RoomLength() < MaximumSignedHashSize(key))
    throw MakeSignedHashFailed();
  // The digest-sign calls choose the signing digest of DSA and EC keys themselves.
  AutoEVP_MD_CTX context;
  if (EVP_DigestSignInit(context, nullptr, digest, nullptr, key) != 1 ||
      EVP_DigestSignUpdate(context, data.Start(), data.Length()) != 1)
    throw MakeSignedHashFailed();
  std::size_t length = out.RoomLength();
  // The length goes in as the available room and comes back as the bytes written. DSA and EC
  // signatures vary in size, so the buffer advances by the returned length, and only after
  // success.
  if (EVP_DigestSignFinal(context, out.Position(), &length) != 1)
    throw MakeSignedHashFailed();
  out.Advance(length);
}

void VerifySignedHash(ConstData data, ConstData signature, const EVP_MD* digest, EVP_PKEY* key) {
  AutoEVP_MD_CTX context;
  // Compared with 1 because the final call can return a negative value for an error besides 0 for
  // a mismatch, and a test for non-zero would take that error for a valid signature.
  if (EVP_DigestVerifyInit(context, nullptr, digest, nullptr, key) != 1 ||
      EVP_DigestVerifyUpdate(context, data.Start(), data.Length()) != 1 ||
      EVP_DigestVerifyFinal(context, signature.Start(),
                            static_cast<std::size_t>(CountOf(signature))) != 1)
    throw VerifySignedHashFailed();
}

}  // namespace orv::crypto
