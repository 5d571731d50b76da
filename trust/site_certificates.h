#pragma once

// What the system reads of the certificates of a site's signer chain: the positions of the
// site's root, registrar and owner certificates, the rights an owner certificate carries as
// subject entries, and the common-name heads of the registrars.
//
// A signer chain runs from the signer's certificate (position 0) to the trusted root (the
// last position). Counted from the root end:
//   RootCertificate       position count - 1
//   RegistrarCertificate  position count - 2
//   OwnerCertificate      position count - 3
// Each is borrowed from the chain, or null when the chain is too short (or null).
//
// Rights: subject entries of the attribute type "name" (2.5.4.41) whose value begins with a
// head, compared byte for byte:
//   Server     "Server:"        the host the site's content is gathered from
//   GatherURL  "GatherURL:"     the site's gather URL
//   SiteName   "Sitename:"      the site's name
// Each gives the bytes after the head in the first entry that has it (a view into the
// certificate), or an empty range when none has it or the certificate is null.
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
// Example:
//   X509* owner = OwnerCertificate(chain);
//   ConstData host = Server(owner);              // "relay.example.test"

#include <openssl/x509.h>

#include "base/bytes/data.h"

X509* RootCertificate(STACK_OF(X509) * chain);
X509* RegistrarCertificate(STACK_OF(X509) * chain);
X509* OwnerCertificate(STACK_OF(X509) * chain);

ConstData FirstNameWithHead(const X509* certificate, ConstData head);
ConstData Server(const X509* certificate);
ConstData GatherURL(const X509* certificate);
ConstData SiteName(const X509* certificate);

ConstData ActionSiteRegistrarName();
ConstData EnterpriseSiteRegistrarName();
ConstData TestRegistrarName();
ConstData TestEnterpriseSiteRegistrarName();
ConstData ConsumerSiteRegistrarName();

bool TestCertificatesEnabled();
