#pragma once

// The chain checks of masthead signers: a masthead (the signed descriptor of a content site)
// is accepted only when one of its signers has a verified chain of the right shape whose
// site registrar and site owner certificates carry the right names and rights
// (trust/signatures/site_certificates.h). One check per kind of masthead, all behind
// CertificateChainAuthorizationPolicy:
//
//   ActionMastheadSignaturePolicy      exactly 3 certificates (owner, registrar, root); the
//                                      registrar's first common name begins with
//                                      "ActionSite Registrar:"; the owner has a Server
//                                      right equal, ignoring ASCII case, to the host of the
//                                      masthead's gather URL (which must have an authority
//                                      part), a first organization, and a serial number
//                                      other than 0
//   EnterpriseMastheadSignaturePolicy  exactly 3 certificates; "EnterpriseSite Registrar:";
//                                      the owner's SiteName, GatherURL and first organization
//                                      equal the masthead's site name, gather URL and
//                                      organization, all three non-empty, serial not 0
//   ConsumerMastheadSignaturePolicy    3 certificates, or 4 when a signer issued by the owner
//                                      comes first; the registrar's first common name is
//                                      "Site Registration" as a whole; the owner's GatherURL,
//                                      SiteName and first organization equal the masthead's
//                                      (empty values included); the serial is not examined
//
// Comparisons are byte for byte, except the action check's host. The test registrar names
// count only while TestCertificatesEnabled(), never in the agent.
//
// A policy is built unbound (all three fields empty), bound to a masthead's fields by
// operator() (which returns it as a CertificateChainAuthorizationPolicy) and asked about the
// verified chain of each signer (signer first, trusted root last). The binding copies the
// three views; the texts they show (the masthead's header set) must outlive every check made
// through the binding. Every refusal is false; failures of the
// operations it calls pass unchanged (SerialNumberFailed for an owner without a serial,
// URLInfoNonAscii for a gather URL that is not ASCII). A chain shorter than the shape is a
// refusal, never an access outside the chain.
//
// Threads: no shared state; a check reads its chain and fields only.
//
// Example:
//   MastheadHeaderFields fields = headerSet.ChainCheckFields();   // trust/masthead/header_set.h
//   bool ok = ActionMastheadSignaturePolicy()(fields).IsCertificateChainAuthorized(chain);

#include <openssl/x509.h>

#include "foundation/base/bytes/data.h"

namespace orv::signatures {

// The masthead header fields the checks compare with: the texts of "organization",
// "x-pragle-site-gather-url" and "x-pragle-site-name", each empty when the masthead lacks it.
// The masthead's header set (MastheadHeaderSet, which stands above this library) hands them
// out as views into its own fields.
struct MastheadHeaderFields {
  base::ConstData organization;
  base::ConstData gatherURL;
  base::ConstData siteName;
};

class CertificateChainAuthorizationPolicy {
 public:
  virtual ~CertificateChainAuthorizationPolicy();
  virtual bool IsCertificateChainAuthorized(STACK_OF(X509) * chain) const = 0;
};

// The three kinds' checks bind the same way: a copy of the header fields they read.
class MastheadChainPolicy : public CertificateChainAuthorizationPolicy {
 public:
  CertificateChainAuthorizationPolicy& operator()(const MastheadHeaderFields& fields) {
    fields_ = fields;
    return *this;
  }

 protected:
  MastheadHeaderFields fields_;
};

class ActionMastheadSignaturePolicy : public MastheadChainPolicy {
 public:
  ActionMastheadSignaturePolicy() = default;
  bool IsCertificateChainAuthorized(STACK_OF(X509) * chain) const override;
  bool SiteRegistrarIsAuthorized(X509* registrar) const;
  bool SiteOwnerIsAuthorized(X509* owner) const;
};

class EnterpriseMastheadSignaturePolicy : public MastheadChainPolicy {
 public:
  EnterpriseMastheadSignaturePolicy() = default;
  bool IsCertificateChainAuthorized(STACK_OF(X509) * chain) const override;
  bool SiteRegistrarIsAuthorized(X509* registrar) const;
  bool SiteOwnerIsAuthorized(X509* owner) const;
};

class ConsumerMastheadSignaturePolicy : public MastheadChainPolicy {
 public:
  ConsumerMastheadSignaturePolicy() = default;
  bool IsCertificateChainAuthorized(STACK_OF(X509) * chain) const override;
  bool SiteRegistrarIsAuthorized(X509* registrar) const;
  bool SiteOwnerIsAuthorized(X509* owner) const;
};

}  // namespace orv::signatures
