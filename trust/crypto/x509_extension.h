#pragma once

// Certificate extensions, authority key identifiers, ASN.1 integers and bit strings.
//
//   AutoX509Extension           owner of one extension
//   RegisterX509ExtensionType   makes an extension type of the system's own known to the
//                               library (so it can encode, decode and print it); the method
//                               record must live as long as the process, since the library
//                               keeps a pointer to it. Returns the record's NID
//   MakeX509Extension           an extension of a NID from the library's internal value of
//                               that type, or the authority-key-identifier extension
//   MakeKeyUsageExtension(bits) the critical key-usage extension: value bit n sets key-usage
//                               bit n in the numbering of RFC 5280 (0 digital signature,
//                               1 non-repudiation, 2 key encipherment, 3 data encipherment,
//                               4 key agreement, 5 certificate signing, 6 CRL signing,
//                               7 encipher only, 8 decipher only)
//   AutoAuthorityKeyID          owner of an authority key identifier
//   MakeAuthorityKeyID(issuer)  the identifier naming the issuer's subject key identifier
//                               (issuer names and serial left out)
//   AutoASN1Integer, NewASN1Integer, Set, AsLong
//                               ASN.1 integers and signed 64-bit values; a new integer is 0;
//                               AsLong gives 0 for null and -1 for a magnitude beyond 8 bytes
//   AutoASN1BitString, NewASN1BitString, GetBit, SetBit
//                               bit strings; bit 0 is the most significant bit of the first
//                               byte, bits beyond the string read as clear, and setting one
//                               grows the string as needed
//   CacheExtensions(cert)       makes the library compute a certificate's cached extension
//                               values (key identifiers, flags); null is ignored
//
// Failures derive from OpenSSLError and are named after the failing operation.
//
// Example:
//   AutoX509Extension usage = MakeKeyUsageExtension(0x1 | 0x20);  // signature, cert sign
//   AutoASN1Integer serial = NewASN1Integer(-1);
//   AsLong(serial);                                                 // -1

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "trust/crypto/openssl_error.h"
#include "trust/crypto/owner.h"

namespace orv::crypto {

class RegisterX509ExtensionType_Failed : public OpenSSLError {};
class MakeX509Extension_Failed : public OpenSSLError {};
class DuplicateX509Extension_Failed : public OpenSSLError {};
class NewAuthorityKeyID_Failed : public OpenSSLError {};
class MakeAuthorityKeyID_Failed : public OpenSSLError {};
class NewASN1IntegerFailed : public OpenSSLError {};
class ASN1IntegerSetFailed : public OpenSSLError {};
class NewASN1BitStringFailed : public OpenSSLError {};
class ASN1BitStringSetBitFailed : public OpenSSLError {};

class AutoX509Extension : public CryptoOwner<X509_EXTENSION, AutoX509Extension> {
 public:
  using CryptoOwner::CryptoOwner;
  static void DisposeX509Extension(X509_EXTENSION* extension);
  static void Dispose(X509_EXTENSION* extension) { DisposeX509Extension(extension); }
};

class AutoAuthorityKeyID : public CryptoOwner<AUTHORITY_KEYID, AutoAuthorityKeyID> {
 public:
  using CryptoOwner::CryptoOwner;
  static void DisposeAuthorityKeyID(AUTHORITY_KEYID* identifier);
  static void Dispose(AUTHORITY_KEYID* identifier) { DisposeAuthorityKeyID(identifier); }
};

class AutoASN1Integer : public CryptoOwner<ASN1_INTEGER, AutoASN1Integer> {
 public:
  using CryptoOwner::CryptoOwner;
  static void DisposeASN1Integer(ASN1_INTEGER* integer);
  static void Dispose(ASN1_INTEGER* integer) { DisposeASN1Integer(integer); }
};

class AutoASN1BitString : public CryptoOwner<ASN1_BIT_STRING, AutoASN1BitString> {
 public:
  using CryptoOwner::CryptoOwner;
  static void DisposeASN1BitString(ASN1_BIT_STRING* bits);
  static void Dispose(ASN1_BIT_STRING* bits) { DisposeASN1BitString(bits); }
};

int RegisterX509ExtensionType(X509V3_EXT_METHOD* method);
AutoX509Extension MakeX509Extension(int nid, bool critical, void* value);
AutoX509Extension MakeX509Extension(AUTHORITY_KEYID* identifier);
AutoX509Extension MakeKeyUsageExtension(unsigned long bits);
AutoX509Extension DuplicateX509Extension(X509_EXTENSION* extension);

AutoAuthorityKeyID NewAuthorityKeyID();
AutoAuthorityKeyID MakeAuthorityKeyID(X509* issuer);

AutoASN1Integer NewASN1Integer();
AutoASN1Integer NewASN1Integer(long value);
void Set(ASN1_INTEGER* integer, long value);
long AsLong(const ASN1_INTEGER* integer);

AutoASN1BitString NewASN1BitString();
bool GetBit(const ASN1_BIT_STRING* bits, unsigned n);
void SetBit(ASN1_BIT_STRING* bits, unsigned n, bool value);

void CacheExtensions(X509* certificate);

}  // namespace orv::crypto
