/*
 * Wraps the library's request calls so that a zero or null answer becomes an exception, and hands
 * each new request to an owner at once. The setters come before Sign, because the signature covers
 * the fields as they stand at that moment and a later change leaves it stale.
 */
#include "trust/signatures/certificate_request.h"

#include <openssl/pem.h>

#include "foundation/base/text/text_receivers.h"
#include "trust/crypto/bio.h"
#include "trust/crypto/startup.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::base;

void AutoX509_REQ::DisposeX509_REQ(X509_REQ* request) {
  if (request)
    X509_REQ_free(request);
}

AutoX509_REQ CreateX509_REQ() {
  X509_REQ* request = X509_REQ_new();
  if (!request)
    throw CreateX509_REQFailed();
  return AutoX509_REQ(request);
}

void SetVersion(X509_REQ* request, long version) {
  if (!X509_REQ_set_version(request, version))
    throw SetX509_REQVersion_Failed();
}

void SetSubjectName(X509_REQ* request, const X509_NAME* name) {
  if (!X509_REQ_set_subject_name(request, name))
    throw SetX509_REQSubjectName_Failed();
}

void SetPublicKey(X509_REQ* request, EVP_PKEY* key) {
  if (!X509_REQ_set_pubkey(request, key))
    throw SetX509_REQPublicKey_Failed();
}

void Sign(X509_REQ* request, EVP_PKEY* key, const EVP_MD* digest) {
  // The library answers the signature's length, 0 when it failed.
  if (X509_REQ_sign(request, key, digest) <= 0)
    throw SignX509_REQ_Failed();
}

AutoX509_REQ PEMReadX509_REQ(BIO* bio) {
  // The null arguments mean that no existing request is reused and that no password callback or
  // its data is given.
  X509_REQ* request = PEM_read_bio_X509_REQ(bio, nullptr, nullptr, nullptr);
  if (!request)
    throw PEMReadX509_REQ_Failed();
  return AutoX509_REQ(request);
}

std::string PEMWriteX509_REQString(X509_REQ* request) {
  CheckOpenSSLInitialized();
  std::string text;
  StringReceiver collect(text);
  int written = 0;
  {
    // The inner scope frees the writing stream before the text is returned, so nothing can still
    // reach the receiver afterwards. The result is kept outside the scope and judged once the
    // stream is gone.
    AutoBIO out = NewWritingBIO(collect);
    written = PEM_write_bio_X509_REQ(out, request);
  }
  if (written == 0)
    throw PEMWriteX509_REQ_Failed();
  return text;
}

AutoX509_REQ PEMReadX509_REQString(ConstData text) {
  CheckOpenSSLInitialized();
  AutoBIO in = NewBIO(text);
  return PEMReadX509_REQ(in);
}

}  // namespace orv::signatures
