#pragma once

// PKCS#10 certificate requests: the owner, the operations that fill and sign a request, and
// its PEM text. Client authentication builds one when it makes a new client key:
//
//   AutoX509_REQ request = CreateX509_REQ();
//   SetVersion(request, 0);                        // the stored value: 0 is version 1
//   SetSubjectName(request, subject);              // copied; the caller frees its name
//   SetPublicKey(request, key);                    // the public part is copied
//   Sign(request, key, EVP_sha256());
//   std::string pem = PEMWriteX509_REQString(request);
//
// The text is the library's PEM block labelled CERTIFICATE REQUEST: a begin line, the DER
// request in Base64 lines of 64 characters, an end line, each line ended by one line feed
// (`openssl req -verify` reads it). No request carries extensions; requests are neither
// written nor read in DER here.
//
//   AutoX509_REQ               sole owner of one request (trust/crypto/owner.h), with swap
//   PEMReadX509_REQ(stream)    the next PEM request of a stream
//   PEMReadX509_REQString(bytes), PEMWriteX509_REQString(request)
//                              the text forms; both call CheckOpenSSLInitialized first
//
// Every operation succeeds completely or raises its own class (derived from OpenSSLError,
// text from the library's error queue): CreateX509_REQFailed, SetX509_REQVersion_Failed,
// SetX509_REQSubjectName_Failed, SetX509_REQPublicKey_Failed, SignX509_REQ_Failed,
// PEMReadX509_REQ_Failed, PEMWriteX509_REQ_Failed. A request under construction stays with
// its owner, which frees it when the failure leaves the scope.
//
// Threads: a request is used by one thread at a time.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>

#include "foundation/base/bytes/data.h"
#include "trust/crypto/openssl_error.h"
#include "trust/crypto/owner.h"

namespace orv::signatures {

class CreateX509_REQFailed : public crypto::OpenSSLError {};
class SetX509_REQVersion_Failed : public crypto::OpenSSLError {};
class SetX509_REQSubjectName_Failed : public crypto::OpenSSLError {};
class SetX509_REQPublicKey_Failed : public crypto::OpenSSLError {};
class SignX509_REQ_Failed : public crypto::OpenSSLError {};
class PEMReadX509_REQ_Failed : public crypto::OpenSSLError {};
class PEMWriteX509_REQ_Failed : public crypto::OpenSSLError {};

class AutoX509_REQ : public crypto::CryptoOwner<X509_REQ, AutoX509_REQ> {
 public:
  using CryptoOwner::CryptoOwner;
  static void DisposeX509_REQ(X509_REQ* request);
  static void Dispose(X509_REQ* request) { DisposeX509_REQ(request); }
};

AutoX509_REQ CreateX509_REQ();
void SetVersion(X509_REQ* request, long version);
void SetSubjectName(X509_REQ* request, const X509_NAME* name);
void SetPublicKey(X509_REQ* request, EVP_PKEY* key);
void Sign(X509_REQ* request, EVP_PKEY* key, const EVP_MD* digest);

AutoX509_REQ PEMReadX509_REQ(BIO* bio);
std::string PEMWriteX509_REQString(X509_REQ* request);
AutoX509_REQ PEMReadX509_REQString(base::ConstData text);

}  // namespace orv::signatures
