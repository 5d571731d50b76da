#pragma once

// Certificate stores (the trusted certificates and revocation lists that chains are verified
// against) and verification contexts.
//
//   AutoX509_STORE            owner of a store; the store holds its certificates and lists
//                             by reference
//   NewX509_STORE, DuplicateX509_STORE
//                             a copy shares the objects (in list order), the verification
//                             parameters and every callback of the source (verify, verify
//                             callback, get issuer, check issued, check revocation, get CRL,
//                             check CRL, certificate against CRL, look-up of CRLs, cleanup).
//                             The library keeps a store's look-up methods and application
//                             data to itself, so neither is copied: the system adds neither
//                             to its stores.
//   AddToX509_STORE           a certificate, a list, or a store object of either kind (any
//                             other kind raises). Adding a certificate the store holds
//                             already is accepted by this library and changes nothing.
//   AddToX509_STOREIfNecessary  adds a certificate unless the store holds the same one
//   X509_STOREContains        whether the store holds the very same certificate (not only
//                             one of the same subject)
//   AddLookupToX509Store, SetVerifyParam
//   AutoX509_STORE_CTX        one verification context over a store, a certificate and an
//                             untrusted stack (may be null), which it refers to without
//                             owning them: they must outlive it. Prepared when constructed,
//                             cleaned up and freed when destroyed.
//   VerifyCertificates(ctx)   the library's chain verification; a failure raises the class
//                             of the context's verification code (trust/crypto/verify_error.h).
//                             A chain of which any certificate, the trusted root included,
//                             is signed with an MD5 digest is refused as well, with
//                             X509VerifyError<68> (the library accepts such signatures
//                             outside its TLS security levels)
//   TakeVerifiedChain(ctx)    the verified chain (certificate first, trusted root last) in an
//                             owner of its own, valid after the context is gone
//
// No verification flag, depth, trust setting or time is set here: stores and contexts run
// with the library's defaults. The system's chain building with its name comparison, issuer
// check and time rule is the trust layer's (trust/signatures/verified_chain.h).
//
// The time rule: signed content outlives its certificates. Stores that verify mastheads,
// site file lists, actions and other signed content install IgnoreTimeErrorsWhenVerifying
// as their verification callback (a policy's IgnoreTimeErrors,
// trust/signatures/signature_policy.h), which every context made from the store takes over: a
// certificate that has expired or is not yet valid still chains, except an expired agent client
// certificate (one that carries the client-certificate version extension), which authenticates now
// and is refused with X509VerifyError<10>.
//
// Failures derive from OpenSSLError, except the verification classes.
//
// Threads: a store is shared by the contexts made from it and used by one thread at a time;
// stores travel to other threads as copies.
//
// Example:
//   AutoX509_STORE store = NewX509_STORE();
//   AddToX509_STOREIfNecessary(store, root);
//   AutoX509_STORE_CTX context(store, leaf, intermediates);
//   VerifyCertificates(context);
//   AutoX509Stack chain = TakeVerifiedChain(context);

#include <openssl/x509_vfy.h>

#include "trust/crypto/crl.h"
#include "trust/crypto/openssl_error.h"
#include "trust/crypto/owner.h"
#include "trust/crypto/verify_error.h"
#include "trust/crypto/x509_stack.h"

namespace orv::crypto {

class NewX509_STORE_Failed : public OpenSSLError {};
class DuplicateX509_STORE_Failed : public OpenSSLError {};
class AddToX509_STORE_Failed : public OpenSSLError {};
class AddLookupToX509StoreFailed : public OpenSSLError {};
class SetVerifyParamFailed : public OpenSSLError {};
class X509_STORE_CTX_init_Failed : public OpenSSLError {};

class AutoX509_STORE : public CryptoOwner<X509_STORE, AutoX509_STORE> {
 public:
  using CryptoOwner::CryptoOwner;
  static void DisposeX509Store(X509_STORE* store);
  static void Dispose(X509_STORE* store) { DisposeX509Store(store); }
};

class AutoX509_STORE_CTX {
 public:
  // X509_STORE_CTX_init_Failed when the context cannot be made or prepared.
  AutoX509_STORE_CTX(X509_STORE* store, X509* certificate, STACK_OF(X509) * untrusted);
  AutoX509_STORE_CTX(const AutoX509_STORE_CTX&) = delete;
  AutoX509_STORE_CTX& operator=(const AutoX509_STORE_CTX&) = delete;
  ~AutoX509_STORE_CTX();

  X509_STORE_CTX* Get() const { return context_; }
  operator X509_STORE_CTX*() const { return context_; }

 private:
  X509_STORE_CTX* context_;
};

AutoX509_STORE NewX509_STORE();
AutoX509_STORE DuplicateX509_STORE(X509_STORE* store);
void AddToX509_STORE(X509_STORE* store, X509* certificate);
void AddToX509_STORE(X509_STORE* store, X509_CRL* list);
void AddToX509_STORE(X509_STORE* store, X509_OBJECT* object);
void AddToX509_STOREIfNecessary(X509_STORE* store, X509* certificate);
bool X509_STOREContains(X509_STORE* store, X509* certificate);
void AddLookupToX509Store(X509_STORE* store, X509_LOOKUP_METHOD* method);
void SetVerifyParam(X509_STORE* store, const X509_VERIFY_PARAM* parameters);

void VerifyCertificates(X509_STORE_CTX* context);
AutoX509Stack TakeVerifiedChain(X509_STORE_CTX* context);

}  // namespace orv::crypto
