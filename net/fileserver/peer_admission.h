#pragma once
// Which peers the agent's file server serves: agents of this deployment, told by the client
// certificate each presents in its TLS handshake.
//
//   PeerTrust          the root, registrar and owner certificate of every authorized signer
//                      of the action-site masthead: each once in a trusted store, and all of
//                      them in signer order as untrusted chain material. Built once per run
//                      of the server, from the masthead file (FromMasthead) or from the
//                      certificates themselves (three per signer: root, registrar, owner).
//   IsValidPeer        the admission of one certificate (and the further certificates the
//                      peer presented):
//                        1. a certificate is present;
//                        2. it is within its validity period now: an expired or not yet
//                           valid client certificate authenticates nobody;
//                        3. it is not revoked through an indirect list that ComputersRevoked
//                           Policy authorizes (looked at only while the revocation store
//                           holds lists);
//                        4. it chains to a trusted certificate, under the system's issuer
//                           check, for the TLS client purpose (a certificate whose extended
//                           key usage leaves out client authentication is refused);
//                        5. no certificate of the verified chain but the root is revoked by
//                           its issuer's list in the revocation store (the site's
//                           "ComputersRevoked.crl" among them).
//   ComputersRevokedPolicy  an indirect revocation list counts only when the list was issued
//                      by one of the certificates it carries, whose chain verifies against
//                      the given store and holds no revoked certificate.
//   IsComputerIndirectlyRevoked(certificate, store)  never raises.
//
// Threads: a PeerTrust is used by the serving thread alone (verification installs the
// system's issuer check on its store); the revocation store locks for itself.
//
// Example:
//   PeerTrust trust = PeerTrust::FromMasthead(mastheadLocation);
//   bool admitted = trust.IsValidPeer(peerCertificate, presentedChain);

#include <openssl/x509.h>

#include "trust/crypto/x509_stack.h"
#include "trust/crypto/x509_store.h"
#include "foundation/files/file_location.h"
#include "trust/signatures/indirect_revocation.h"

namespace orv::fileserver {

class ComputersRevokedPolicy : public signatures::IndirectRevocationPolicy {
 public:
  explicit ComputersRevokedPolicy(X509_STORE* trusted) : trusted_(trusted) {}
  bool IndirectRevocationIsAuthorized(X509* certificate, X509_CRL* carrier) const override;

 private:
  X509_STORE* trusted_;  // borrowed
};

bool IsComputerIndirectlyRevoked(X509* certificate, X509_STORE* trusted);

class PeerTrust {
 public:
  // signers: root, registrar, owner, root, registrar, owner, ...
  explicit PeerTrust(const STACK_OF(X509) * signers);
  // Raises the masthead reader's errors: no file, no verified or authorized signature.
  static PeerTrust FromMasthead(const files::FileLocation& masthead);

  bool IsValidPeer(X509* certificate, const STACK_OF(X509) * presented) const;
  X509_STORE* Store() const { return store_.Get(); }
  const STACK_OF(X509) * Certificates() const { return certificates_.Get(); }

 private:
  crypto::AutoX509_STORE store_;
  crypto::AutoX509Stack certificates_;
};

}  // namespace orv::fileserver
