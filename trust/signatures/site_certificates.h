#pragma once

// What the system reads of the certificates of a site's signer chain: the positions of the
// site's root, registrar and owner certificates, the identities and rights an owner or
// registrar certificate carries as subject entries, whether a chain may publish to a site,
// the common-name heads of the registrars, and which built-in action-site registrar issued
// a certificate. Free functions without state.
//
// Every site is signed under a chain that ends in one of the deployment's roots
// (trust/signatures/builtin_certificates.h): the root issues a registrar, the registrar the site's
// owner, and the owner may issue operators who sign content.
//
// Chain positions. A signer chain runs from the signer's certificate (position 0) to the
// trusted root (the last position). Counted from the root end:
//   RootCertificate       position count - 1
//   RegistrarCertificate  position count - 2
//   OwnerCertificate      position count - 3
// Each is borrowed from the chain, or null when the chain is too short (or null). A chain of
// three is owner, registrar, root; of four, operator, owner, registrar, root.
// OwnerCertificate(set) is the owner of the set's first authorized chain, null without one.
//
// Subject entries: entries of the attribute type "name" (2.5.4.41) whose value begins with a
// head, compared byte for byte and case-sensitively on the entry's raw bytes (whatever its
// string type). Only the first entry, in subject order, that begins with a head counts:
//   GatherURL                  "GatherURL:"                  the site's gather URL
//   Server                     "Server:"                     the host an action-site owner
//                                                            serves
//   HashName                   "Hash:"                       comma-separated digest names
//   SiteName                   "Sitename:"                   the site's name
//   AdministratorType          "Type:"                       the kind of owner
//   (CustomActions)            "CustomActions:"
//   (CustomRetrievedProperties) "CustomRetrievedProperties:"
// Each reader gives the bytes after the head (a view into the certificate, valid while it
// lives), or an empty range when no entry has the head or the certificate is null.
// Hash reads the HashName list as a digest name list (trust/mime/structured_field.h:
// HashAlgorithmReceiver): the algorithms it names, unknown names left out; empty without
// the entry.
// FirstNameWithHead does the same for any head, over a certificate, a name or the subject
// of a certificate request. CommonName is the first commonName entry (2.5.4.3), raw.
//
// Rights (false never comes from a missing entry):
//   IsAdministrator             "Type:" empty or absent, or exactly "Administrator"
//   CustomActions               "CustomActions:" empty or absent, or exactly "Enable"
//   CustomRetrievedProperties   "CustomRetrievedProperties:" the same
//   IsServerSigningCertificate  the common name begins with "ServerSigningCertificate"
//
// Publishing. IsCertificateAuthorizedToPublish(masthead signatures, chain) holds when the
// chain has 3 or 4 certificates and its owner is the same site owner as the owner of one of
// the authorized chains (of at least 3) of the site's masthead signatures: the identical
// certificate, or one with the same serial number, the same public key and the same
// "GatherURL:" bytes (a re-issued owner certificate). CheckCertificateAuthorizedToPublish
// throws CertificateNotAuthorizedToPublish (text: its class name) when it does not hold;
// the exception can be copied to another thread (foundation/base/errors/caught_exception.h).
//
// Registrar names (the beginning, or for consumer sites the whole, of a registrar's first
// common name), as bytes without terminator:
//   ActionSiteRegistrarName          "ActionSite Registrar:"
//   EnterpriseSiteRegistrarName      "EnterpriseSite Registrar:"
//   TestRegistrarName                "Test ActionSite Registrar:"
//   TestEnterpriseSiteRegistrarName  "Test EnterpriseSite Registrar:"
//   ConsumerSiteRegistrarName        "Site Registration"
// The two test names count only while TestCertificatesEnabled(), which is false in every
// build of the agent: no switch makes it trust test certificates.
//
// Action-site registrars: ActionSiteRegistrar(certificate) is a new copy of the built-in
// registrar whose subject name equals the certificate's issuer name (byte for byte), tried
// ActionSiteRegistrarCertificate first, then ActionSiteRegistrar4096Certificate; empty when
// none matches or the certificate is null. IsCertIssuedByActionSiteRegistrarAndIs4096 gives
// (issued by one of them, that one is the 4096-bit registrar), (false, false) for none. The
// test registrars take part only while TestCertificatesEnabled(), so never.
//
// Failures: nothing here throws on a missing certificate, subject or entry; the built-in
// certificates' decoding and the crypto library's allocation failures pass through.
//
// Threads: no state; any thread.
//
// Example:
//   X509* owner = OwnerCertificate(chain);
//   ConstData host = Server(owner);              // "relay.example.test"
//   if (!IsAdministrator(owner)) ...
//   CheckCertificateAuthorizedToPublish(mastheadSignatures, fileListChain);

#include <openssl/x509.h>

#include <utility>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "trust/crypto/certificate.h"
#include "trust/crypto/hash_receiver.h"
#include "trust/crypto/signature_set.h"

namespace orv::signatures {

class CertificateNotAuthorizedToPublish : public base::DebuggableException {};

X509* RootCertificate(STACK_OF(X509) * chain);
X509* RegistrarCertificate(STACK_OF(X509) * chain);
X509* OwnerCertificate(STACK_OF(X509) * chain);
X509* OwnerCertificate(const crypto::PKCS7SignatureSet& signatures);

base::ConstData FirstNameWithHead(const X509* certificate, base::ConstData head);
base::ConstData FirstNameWithHead(const X509_NAME* name, base::ConstData head);
base::ConstData FirstNameWithHead(const X509_REQ* request, base::ConstData head);
base::ConstData GatherURL(const X509* certificate);
base::ConstData Server(const X509* certificate);
base::ConstData HashName(const X509* certificate);
crypto::HashAlgorithmSet Hash(const X509* certificate);
base::ConstData SiteName(const X509* certificate);
base::ConstData AdministratorType(const X509* certificate);
base::ConstData CommonName(const X509* certificate);

bool IsAdministrator(const X509* certificate);
bool CustomActions(const X509* certificate);
bool CustomRetrievedProperties(const X509* certificate);
bool IsServerSigningCertificate(const X509* certificate);

bool IsCertificateAuthorizedToPublish(const crypto::PKCS7SignatureSet& mastheadSignatures,
                                      STACK_OF(X509) * chain);
void CheckCertificateAuthorizedToPublish(const crypto::PKCS7SignatureSet& mastheadSignatures,
                                         STACK_OF(X509) * chain);

base::ConstData ActionSiteRegistrarName();
base::ConstData EnterpriseSiteRegistrarName();
base::ConstData TestRegistrarName();
base::ConstData TestEnterpriseSiteRegistrarName();
base::ConstData ConsumerSiteRegistrarName();

crypto::AutoX509 ActionSiteRegistrar(const X509* certificate);
std::pair<bool, bool> IsCertIssuedByActionSiteRegistrarAndIs4096(const X509* certificate);

bool TestCertificatesEnabled();

}  // namespace orv::signatures
