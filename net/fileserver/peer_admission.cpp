/*
 * Decides whether a peer's certificate admits it to the file server. FromMasthead collects the
 * certificates of the masthead's authorized signers, and the constructor turns them into a trust
 * store and a list of chain-building material. IsValidPeer then checks the dates, indirect
 * revocation, the chain and the chain's revocation, and a single refusal is final.
 */
#include "net/fileserver/peer_admission.h"

#include <openssl/x509v3.h>

#include "foundation/base/bytes/message_receiver.h"
#include "trust/crypto/crl.h"
#include "trust/masthead/header_set.h"
#include "trust/masthead/header_set_maker.h"
#include "trust/masthead/masthead_reading.h"
#include "trust/masthead/signature_policy.h"
#include "trust/mime/relevance_guard.h"
#include "trust/signatures/issuer_check.h"
#include "trust/signatures/private_extensions.h"
#include "trust/signatures/revocation_store.h"
#include "trust/signatures/site_certificates.h"
#include "trust/signatures/verified_chain.h"

namespace orv::fileserver {

using namespace orv::crypto;
using namespace orv::masthead;
using namespace orv::mime;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::files;

// Looks for the CRL's issuer among the certificates the CRL carries, then requires a chain from
// that issuer to the trusted store. Without supporting certificates or an issuer the answer is no.
bool ComputersRevokedPolicy::IndirectRevocationIsAuthorized(X509*, X509_CRL* carrier) const {
  AutoX509Stack supporting = GetSupportingCertificates(carrier);
  if (!supporting)
    return false;
  X509* issuer = FindIssuingCertificate(carrier, supporting);
  if (!issuer)
    return false;
  // No result is tested from here on, so only an exception from one of these steps prevents the
  // true below.
  AutoX509Stack chain = BuildVerifiedChain(trusted_, issuer, supporting, X509_PURPOSE_ANY);
  CheckRevocation(chain, X509RevocationStore::The());
  return true;
}

bool IsComputerIndirectlyRevoked(X509* certificate, X509_STORE* trusted) {
  try {
    ComputersRevokedPolicy policy(trusted);
    return X509RevocationStore::The().IsIndirectlyRevoked(certificate, policy);
  } catch (...) {
    return false;
  }
}

// Signers that share a root list it more than once; the store takes a certificate only if
// necessary, while the list keeps the repeats.
PeerTrust::PeerTrust(const STACK_OF(X509) * signers)
    : store_(NewX509_STORE()), certificates_(CreateX509Stack()) {
  for (int i = 0; i < sk_X509_num(signers); ++i) {
    X509* c = sk_X509_value(signers, i);
    AddToX509_STOREIfNecessary(store_, c);
    PushX509(certificates_, c);
  }
  // OpenSSL contexts inherit these callbacks from the store, so they apply to each verification
  // made with it.
  X509_STORE_set_verify_cb(store_, IgnoreTimeErrorsWhenVerifying);
  X509_STORE_set_check_issued(store_, ORV_check_issued);
}

PeerTrust PeerTrust::FromMasthead(const FileLocation& masthead) {
  MastheadHeaderSet headers;
  GuardReceiverBase guard;
  MastheadHeaderSetMaker maker(guard);
  SignatureSet signatures;
  MastheadSignaturePolicy policy;
  // The two action-site kinds only: an enterprise site's signer admits no peer.
  ReadMasthead(masthead, maker(headers, 2), MessageReceiver::Ignore(), signatures,
               policy(headers, MastheadTypeSet(6)));
  AutoX509Stack signers = CreateX509Stack();
  for (unsigned i = 0; i < signatures.AuthorizedSignerCount(); ++i) {
    STACK_OF(X509)* chain = signatures.AuthorizedSigner(i);
    // A chain may lack one of the three roles; a null is skipped so that it never reaches the
    // store.
    for (X509* c : {RootCertificate(chain), RegistrarCertificate(chain), OwnerCertificate(chain)})
      if (c)
        PushX509(signers, c);
  }
  return PeerTrust(signers);
}

bool PeerTrust::IsValidPeer(X509* certificate, const STACK_OF(X509) * presented) const {
  if (!certificate)
    return false;
  // The store forgives time errors of signed content; a peer authenticates now.
  if (X509_cmp_current_time(X509_get0_notBefore(certificate)) >= 0 ||
      X509_cmp_current_time(X509_get0_notAfter(certificate)) <= 0)
    return false;
  if (!X509RevocationStore::The().IsEmpty() && IsComputerIndirectlyRevoked(certificate, store_))
    return false;
  // Merged certificates only help to build the path; what the peer presents gains no trust from
  // it, as the anchors come from store_.
  AutoX509Stack untrusted = Merge(certificates_, presented);
  AutoX509_STORE_CTX context(store_, certificate, untrusted);
  // A certificate whose extensions rule out TLS client use fails the verification.
  X509_STORE_CTX_set_purpose(context, X509_PURPOSE_SSL_CLIENT);
  // Zero means the chain did not verify and a negative value means an error; both refuse the peer.
  if (X509_verify_cert(context) <= 0)
    return false;
  // get1 hands over a chain the caller must free, which the wrapper does. Revocation is checked on
  // the whole chain, not just the peer's certificate.
  AutoX509Stack chain(X509_STORE_CTX_get1_chain(context));
  return !IsRevoked(chain, X509RevocationStore::The());
}

}  // namespace orv::fileserver
