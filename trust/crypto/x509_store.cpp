#include "trust/crypto/x509_store.h"

#include "trust/crypto/certificate.h"

namespace orv::crypto {

void AutoX509_STORE::DisposeX509Store(X509_STORE* store) {
  if (store)
    X509_STORE_free(store);
}

AutoX509_STORE_CTX::AutoX509_STORE_CTX(X509_STORE* store, X509* certificate,
                                       STACK_OF(X509) * untrusted)
    : context_(X509_STORE_CTX_new()) {
  if (!context_)
    throw X509_STORE_CTX_init_Failed();
  if (!X509_STORE_CTX_init(context_, store, certificate, untrusted)) {
    X509_STORE_CTX_free(context_);
    throw X509_STORE_CTX_init_Failed();
  }
}

AutoX509_STORE_CTX::~AutoX509_STORE_CTX() {
  // Freeing cleans the context up first.
  X509_STORE_CTX_free(context_);
}

AutoX509_STORE NewX509_STORE() {
  X509_STORE* store = X509_STORE_new();
  if (!store)
    throw NewX509_STORE_Failed();
  return AutoX509_STORE(store);
}

AutoX509_STORE DuplicateX509_STORE(X509_STORE* source) {
  if (!source)
    throw DuplicateX509_STORE_Failed();
  AutoX509_STORE copy = NewX509_STORE();
  if (!X509_STORE_lock(source))
    throw DuplicateX509_STORE_Failed();
  try {
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(source);
    for (int i = 0; objects && i < sk_X509_OBJECT_num(objects); ++i)
      AddToX509_STORE(copy, sk_X509_OBJECT_value(objects, i));
  } catch (...) {
    X509_STORE_unlock(source);
    throw;
  }
  X509_STORE_unlock(source);
  SetVerifyParam(copy, X509_STORE_get0_param(source));
  X509_STORE_set_verify(copy, X509_STORE_get_verify(source));
  X509_STORE_set_verify_cb(copy, X509_STORE_get_verify_cb(source));
  X509_STORE_set_get_issuer(copy, X509_STORE_get_get_issuer(source));
  X509_STORE_set_check_issued(copy, X509_STORE_get_check_issued(source));
  X509_STORE_set_check_revocation(copy, X509_STORE_get_check_revocation(source));
  X509_STORE_set_get_crl(copy, X509_STORE_get_get_crl(source));
  X509_STORE_set_check_crl(copy, X509_STORE_get_check_crl(source));
  X509_STORE_set_cert_crl(copy, X509_STORE_get_cert_crl(source));
  X509_STORE_set_lookup_crls(copy, X509_STORE_get_lookup_crls(source));
  X509_STORE_set_cleanup(copy, X509_STORE_get_cleanup(source));
  return copy;
}

void AddToX509_STORE(X509_STORE* store, X509* certificate) {
  if (!X509_STORE_add_cert(store, certificate))
    throw AddToX509_STORE_Failed();
}

void AddToX509_STORE(X509_STORE* store, X509_CRL* list) {
  if (!X509_STORE_add_crl(store, list))
    throw AddToX509_STORE_Failed();
}

void AddToX509_STORE(X509_STORE* store, X509_OBJECT* object) {
  switch (object ? X509_OBJECT_get_type(object) : X509_LU_NONE) {
    case X509_LU_X509:
      AddToX509_STORE(store, X509_OBJECT_get0_X509(object));
      return;
    case X509_LU_CRL:
      AddToX509_STORE(store, X509_OBJECT_get0_X509_CRL(object));
      return;
    default:
      throw AddToX509_STORE_Failed();
  }
}

void AddToX509_STOREIfNecessary(X509_STORE* store, X509* certificate) {
  if (!X509_STOREContains(store, certificate))
    AddToX509_STORE(store, certificate);
}

bool X509_STOREContains(X509_STORE* store, X509* certificate) {
  if (!store || !certificate)
    return false;
  X509_OBJECT* probe = X509_OBJECT_new();
  if (!probe)
    return false;
  bool found = false;
  if (X509_OBJECT_set1_X509(probe, certificate) && X509_STORE_lock(store)) {
    found = X509_OBJECT_retrieve_match(X509_STORE_get0_objects(store), probe) != nullptr;
    X509_STORE_unlock(store);
  }
  X509_OBJECT_free(probe);
  return found;
}

void AddLookupToX509Store(X509_STORE* store, X509_LOOKUP_METHOD* method) {
  if (!X509_STORE_add_lookup(store, method))
    throw AddLookupToX509StoreFailed();
}

void SetVerifyParam(X509_STORE* store, const X509_VERIFY_PARAM* parameters) {
  if (!X509_STORE_set1_param(store, parameters))
    throw SetVerifyParamFailed();
}

void VerifyCertificates(X509_STORE_CTX* context) {
  if (X509_verify_cert(context) < 1)
    ThrowX509VerifyError(X509_STORE_CTX_get_error(context));
  AutoX509Stack chain = TakeVerifiedChain(context);
  for (int i = 0; i < X509Count(chain); ++i) {
    if (IsSignedWithMD5(X509At(chain, i)))
      ThrowX509VerifyError(X509_V_ERR_CA_MD_TOO_WEAK);
  }
}

AutoX509Stack TakeVerifiedChain(X509_STORE_CTX* context) {
  STACK_OF(X509)* chain = X509_STORE_CTX_get1_chain(context);
  if (!chain)
    return CreateX509Stack();
  return AutoX509Stack(chain);
}

}  // namespace orv::crypto
