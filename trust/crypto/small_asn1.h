#pragma once

// Small ASN.1 values and digest signing shared by the signing, verification and revocation
// code: octet strings, signer attributes, ASN.1 times and their conversion to the system's
// broken-down time, and signing or verifying data with a key.
//
//   AutoASN1OctetString   octet strings; AsConstData views any ASN.1 string's bytes
//   AutoX509Attribute     single-valued attributes (PKCS#7 authenticated attributes): of
//                         any type, BOOLEAN, UTCTime, OCTET STRING, and the PKCS #9
//                         content-type, signing-time and message-digest attributes. An
//                         attribute made from an owner takes the owner's value over only
//                         when it was made. A time attribute carries the time's own type
//                         (UTCTime, or GeneralizedTime from 2050 on)
//   AutoASN1UTCTime       an ASN.1 time (UTCTime for the years 1950 to 2049, else
//                         GeneralizedTime, as the library chooses)
//   ReadASN1_TIME         the time as a TimeObject in GMT: exactly YYMMDDHHMMSSZ (13 bytes;
//                         YY below 50 is 20YY, else 19YY) or YYYYMMDDHHMMSSZ (15 bytes), told
//                         by the length alone; fractions, offsets and impossible dates raise
//                         InvalidASN1_TIME
//   AutoEVP_MD_CTX        a digest context, made when constructed, freed when destroyed
//   MakeSignedHash        signs the data's digest with the key into the buffer's free room
//   VerifySignedHash      checks such a signature
//
// Failures derive from OpenSSLError and carry no data. Unlike the Duplicate functions of
// other owners, DuplicateASN1OctetString and DuplicateX509Attribute of null raise.
//
// Example:
//   AutoX509Attribute when = SigningTimeAttribute(NewASN1UTCTimeNow());
//   TimeObject t = ReadASN1_TIME(X509_get0_notAfter(cert));
//   BufferOfSize<512> signature;
//   MakeSignedHash(signature, ConstData("data"), EVP_sha256(), key);

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "foundation/base/bytes/data.h"
#include "foundation/base/time/instant.h"
#include "trust/crypto/hash_value.h"
#include "trust/crypto/openssl_error.h"
#include "trust/crypto/owner.h"

namespace orv::crypto {

class NewASN1OctetStringFailed : public OpenSSLError {};
class DuplicateASN1OctetStringFailed : public OpenSSLError {};
class ASN1OctetStringSetFailed : public OpenSSLError {};
class NewX509AttributeFailed : public OpenSSLError {};
class DuplicateX509AttributeFailed : public OpenSSLError {};
class NewASN1UTCTimeFailed : public OpenSSLError {};
class NewASN1UTCTimeNowFailed : public OpenSSLError {};
class InvalidASN1_TIME : public OpenSSLError {};
class MakeSignedHashFailed : public OpenSSLError {};
class VerifySignedHashFailed : public OpenSSLError {};

class AutoASN1OctetString : public CryptoOwner<ASN1_OCTET_STRING, AutoASN1OctetString> {
 public:
  using CryptoOwner::CryptoOwner;
  static void DisposeASN1OctetString(ASN1_OCTET_STRING* string);
  static void Dispose(ASN1_OCTET_STRING* string) { DisposeASN1OctetString(string); }
};

class AutoX509Attribute : public CryptoOwner<X509_ATTRIBUTE, AutoX509Attribute> {
 public:
  using CryptoOwner::CryptoOwner;
  static void DisposeX509Attribute(X509_ATTRIBUTE* attribute);
  static void Dispose(X509_ATTRIBUTE* attribute) { DisposeX509Attribute(attribute); }
};

class AutoASN1UTCTime : public CryptoOwner<ASN1_TIME, AutoASN1UTCTime> {
 public:
  using CryptoOwner::CryptoOwner;
  static void DisposeASN1UTCTime(ASN1_TIME* time);
  static void Dispose(ASN1_TIME* time) { DisposeASN1UTCTime(time); }
};

// Not copyable: the context belongs to one owner for its whole life.
class AutoEVP_MD_CTX {
 public:
  // std::bad_alloc when the library cannot make a context.
  AutoEVP_MD_CTX();
  AutoEVP_MD_CTX(const AutoEVP_MD_CTX&) = delete;
  AutoEVP_MD_CTX& operator=(const AutoEVP_MD_CTX&) = delete;
  ~AutoEVP_MD_CTX();

  EVP_MD_CTX* Get() const { return context_; }
  operator EVP_MD_CTX*() const { return context_; }

 private:
  EVP_MD_CTX* context_;
};

AutoASN1OctetString NewASN1OctetString();
AutoASN1OctetString NewASN1OctetString(base::ConstData bytes);
AutoASN1OctetString DuplicateASN1OctetString(const ASN1_OCTET_STRING* string);
void SetOctetString(ASN1_OCTET_STRING* string, base::ConstData bytes);
// The string's bytes, no copy; empty for null.
base::ConstData AsConstData(const ASN1_STRING* string);

AutoX509Attribute NewX509Attribute();
AutoX509Attribute NewX509Attribute(int nid, int asn1Type, void* value);
AutoX509Attribute DuplicateX509Attribute(X509_ATTRIBUTE* attribute);
AutoX509Attribute NewBooleanX509Attribute(int nid, bool value);
AutoX509Attribute NewX509Attribute(int nid, AutoASN1UTCTime time);
AutoX509Attribute NewX509Attribute(int nid, AutoASN1OctetString string);
AutoX509Attribute NewOctetStringX509Attribute(int nid, base::ConstData bytes);
// The PKCS #9 content type naming the object of nid.
AutoX509Attribute ContentTypeAttribute(int nid);
AutoX509Attribute SigningTimeAttribute(AutoASN1UTCTime time);
AutoX509Attribute MessageDigestAttribute(const OpenSSLHashValue& digest);

// Now moved by that many seconds.
AutoASN1UTCTime NewASN1UTCTime(long seconds);
AutoASN1UTCTime NewASN1UTCTime(const base::TimeObject& time);
AutoASN1UTCTime NewASN1UTCTimeNow();
base::TimeObject ReadASN1_TIME(const ASN1_TIME* time);

// The largest signature the key makes.
unsigned MaximumSignedHashSize(EVP_PKEY* key);
// MakeSignedHashFailed, writing nothing, when the buffer has less room than that or the
// library fails; otherwise the buffer advances over the signature.
void MakeSignedHash(base::Buffer& out, base::ConstData data, const EVP_MD* digest, EVP_PKEY* key);
// VerifySignedHashFailed unless the signature is the key's signature of the data.
void VerifySignedHash(base::ConstData data, base::ConstData signature, const EVP_MD* digest,
                      EVP_PKEY* key);

}  // namespace orv::crypto
