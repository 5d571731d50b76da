#pragma once

// Chain building with the system's rules, and the time rule of signed content.
//
//   BuildVerifiedChain(store, certificate, untrusted, purpose)
//       verifies the certificate's chain against the store and returns it (certificate
//       first, trusted root last, an owner of its own). Before verifying it makes the store
//       look issuers up by the system's name comparison (ORV_x509_object_cmp on the store's
//       object list) and test them with the system's issuer check (ORV_check_issued): both
//       stay installed on the store afterwards, so two threads must not build chains
//       against one store at once. The purpose is the library's (7: any); a null store
//       raises NoTrustedCertificates before anything else; a failed verification raises the
//       class of its code (trust/crypto/verify_error.h).
//
//   IgnoreTimeErrorsWhenVerifying(ok, context)
//       a verification callback that makes a store tolerate time errors. Signed content
//       outlives its certificates: a masthead, a site file list or an action stays genuine
//       after its signer's certificate has expired, and may arrive before a new certificate's
//       validity begins. So "not yet valid" (9) is always accepted and "expired" (10) is
//       accepted unless the certificate is an agent's client certificate (one that carries
//       a client-certificate version above 0, trust/signatures/client_certificate_version.h): a
//       client certificate authenticates now, and an expired one is refused. Every other error
//       stands. Installed as a store's verification callback (copied into each context made
//       from the store).
//   ExpirationErrorAreValidFor(certificate)
//       whether an expiry of the certificate stands: it carries a client-certificate version
//       above 0.
//
// Threads: see BuildVerifiedChain; the callback runs on the verifying thread.
//
// Example:
//   X509_STORE_set_verify_cb(store, IgnoreTimeErrorsWhenVerifying);
//   AutoX509Stack chain = BuildVerifiedChain(store, leaf, intermediates, X509_PURPOSE_ANY);

#include <openssl/x509_vfy.h>

#include "trust/crypto/openssl_error.h"
#include "trust/crypto/x509_stack.h"

namespace orv::signatures {

class NoTrustedCertificates : public crypto::OpenSSLError {};

crypto::AutoX509Stack BuildVerifiedChain(X509_STORE* store, X509* certificate,
                                         STACK_OF(X509) * untrusted, int purpose);

}  // namespace orv::signatures

extern "C" int IgnoreTimeErrorsWhenVerifying(int ok, X509_STORE_CTX* context);

namespace orv::signatures {

bool ExpirationErrorAreValidFor(X509* certificate);

}  // namespace orv::signatures
