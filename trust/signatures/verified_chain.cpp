/*
 * Builds a verified certificate chain under the system's own issuer lookup and decides which time
 * errors a verification may pass over. BuildVerifiedChain installs both comparisons on the store
 * before it prepares a context, verifies, and takes the chain from that context. The callback
 * works separately, on stores that have it installed.
 */
#include "trust/signatures/verified_chain.h"

#include "trust/crypto/x509_store.h"
#include "trust/signatures/client_certificate_version.h"
#include "trust/signatures/issuer_check.h"
#include "trust/signatures/name_comparison.h"

namespace orv::signatures {

using namespace orv::crypto;

AutoX509Stack BuildVerifiedChain(X509_STORE* store, X509* certificate, STACK_OF(X509) * untrusted,
                                 int purpose) {
  if (!store)
    throw NoTrustedCertificates();
  if (X509_STORE_lock(store)) {
    // Set under the store's lock, since the object list is shared with other users of the store.
    sk_X509_OBJECT_set_cmp_func(X509_STORE_get0_objects(store), ORV_x509_object_cmp);
    X509_STORE_unlock(store);
  }
  // A context takes its issuer check from its store when it is prepared.
  X509_STORE_set_check_issued(store, ORV_check_issued);
  AutoX509_STORE_CTX context(store, certificate, untrusted);
  X509_STORE_CTX_set_purpose(context, purpose);
  VerifyCertificates(context);
  return TakeVerifiedChain(context);
}

}  // namespace orv::signatures

extern "C" int IgnoreTimeErrorsWhenVerifying(int ok, X509_STORE_CTX* context) {
  using namespace orv::signatures;
  if (ok)
    return 1;
  switch (X509_STORE_CTX_get_error(context)) {
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return 1;
    case X509_V_ERR_CERT_HAS_EXPIRED:
      // The caller is C code, which an exception must not cross; a version that can't be read
      // leaves the error standing.
      try {
        return ExpirationErrorAreValidFor(X509_STORE_CTX_get_current_cert(context)) ? 0 : 1;
      } catch (...) {
        return 0;
      }
    default:
      return 0;
  }
}

namespace orv::signatures {

bool ExpirationErrorAreValidFor(X509* certificate) {
  return GetORVClientCertificateVersion(certificate) > 0;
}

}  // namespace orv::signatures
