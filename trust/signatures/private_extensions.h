#pragma once

// The private items the system carries inside standard structures, under its private
// object identifiers (trust/crypto/private_oids.h):
//
//   intended site            a signed attribute of a PKCS#7 signer: an OCTET STRING holding
//                            the UTF-8 text of the site the signed content is meant for
//   action authorization     a signed attribute of a PKCS#7 signer: a BOOLEAN, whether the
//                            signer authorizes actions
//   supporting certificates  a revocation-list extension, not critical: the DER of a [1]
//                            IMPLICIT SET OF Certificate (certificates that vouch for the
//                            list's issuer), in DER order
//   indirect revocation      a revocation-list extension, not critical, possibly several: the
//                            DER of one TBSCertList, the unsigned body of another issuer's
//                            list, protected only by the outer list's signature
//
// Intended site and action authorization:
//   MakeIntendedSiteAttribute(site)          the attribute
//   CheckORVIntendedSite(si, site, required) passes when the attribute's bytes equal the text
//                            exactly (no case folding); without a usable attribute (absent,
//                            not an OCTET STRING) it passes unless required
//                            (IntendedSiteNotPresent); different bytes raise
//                            IntendedSiteDoesNotMatch; a null signer GetORVIntendedSiteFailed
//   MakeORVActionAuthorizationAttribute(allowed), GetORVActionAuthorization(si, fallback)
//                            the attribute's boolean, or fallback without a usable one
//   CheckORVActionAuthorization(si, required)   raises ActionAuthorizationDenied unless the
//                            answer, with the fallback !required, is true
// Every caller passes required = false: the attributes restrict the signers that carry them.
//
// Supporting certificates:
//   MakeSupportingCertificatesExtension(stack), AddSupportingCertificatesExtension(list,
//   stack) (appends a copy), DeleteSupportingCertificates(list),
//   GetSupportingCertificates(list)   the decoded stack, or an empty owner when the list has
//                            none, has more than one, or its value does not decode
//
// Indirect revocation:
//   AutoX509_CRL_INFO        one revocation-list body. The library keeps its body type
//                            opaque, so the body is held as a revocation list made of it and
//                            a stand-in signature: issuer, times, entries and extensions
//                            read through the list accessors, and encoding writes the body
//                            alone. The stand-in signature is never checked.
//   MakeORVIndirectRevocationExtension(body), AddORVIndirectRevocationExtension(list, body),
//   DeleteORVIndirectRevocationExtensions(list)
//   GetFirstORVIndirectRevocation(list, position), GetNextORVIndirectRevocation(list,
//   position)                the next body after the position (which is updated), or an empty
//                            owner when there is none or it does not decode
//
// The two extension types are registered with the library once, at their first use, so it
// encodes, decodes and prints them like its own.
//
// Failures derive from DebuggableException and carry no data; those of the make and add
// operations are the crypto layer's.
//
// Threads: the first registration is guarded; everything else works on the caller's
// objects.
//
// Example:
//   AddSupportingCertificatesExtension(list, issuerCertificates);
//   AutoX509Stack certificates = GetSupportingCertificates(list);
//   int at;
//   for (AutoX509_CRL_INFO body = GetFirstORVIndirectRevocation(list, at); !body.IsEmpty();
//        body = GetNextORVIndirectRevocation(list, at)) { ... }

#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "trust/crypto/crl.h"
#include "trust/crypto/owner.h"
#include "trust/crypto/small_asn1.h"
#include "trust/crypto/x509_extension.h"
#include "trust/crypto/x509_stack.h"

namespace orv::signatures {

class GetORVIntendedSiteFailed : public base::DebuggableException {};
class IntendedSiteNotPresent : public base::DebuggableException {};
class IntendedSiteDoesNotMatch : public base::DebuggableException {};
class GetORVActionAuthorizationFailed : public base::DebuggableException {};
class ActionAuthorizationDenied : public base::DebuggableException {};
class GetCRLSupportingCertificatesFailed : public base::DebuggableException {};
class GetORVIndirectRevocationFailed : public base::DebuggableException {};

class AutoX509_CRL_INFO : public crypto::CryptoOwner<X509_CRL, AutoX509_CRL_INFO> {
 public:
  using CryptoOwner::CryptoOwner;
  static void DisposeX509_CRL_INFO(X509_CRL* body);
  static void Dispose(X509_CRL* body) { DisposeX509_CRL_INFO(body); }
};

// A body from its DER (a TBSCertList); empty when it does not decode.
AutoX509_CRL_INFO ReadX509_CRL_INFO(base::ConstData der);
// The body of a whole revocation list (its TBSCertList), as a body of its own.
AutoX509_CRL_INFO BodyOf(X509_CRL* list);
// The DER of a body.
std::string WriteX509_CRL_INFO(X509_CRL* body);

crypto::AutoX509Attribute MakeIntendedSiteAttribute(const base::UStringRef<base::UTF8>& site);
void CheckORVIntendedSite(PKCS7_SIGNER_INFO* signer, const base::UStringRef<base::UTF8>& site,
                          bool required);

crypto::AutoX509Attribute MakeORVActionAuthorizationAttribute(bool allowed);
bool GetORVActionAuthorization(PKCS7_SIGNER_INFO* signer, bool fallback);
void CheckORVActionAuthorization(PKCS7_SIGNER_INFO* signer, bool required);

crypto::AutoX509Extension MakeSupportingCertificatesExtension(STACK_OF(X509) * certificates);
void AddSupportingCertificatesExtension(X509_CRL* list, STACK_OF(X509) * certificates);
void DeleteSupportingCertificates(X509_CRL* list);
crypto::AutoX509Stack GetSupportingCertificates(const X509_CRL* list);

crypto::AutoX509Extension MakeORVIndirectRevocationExtension(X509_CRL* body);
void AddORVIndirectRevocationExtension(X509_CRL* list, X509_CRL* body);
void DeleteORVIndirectRevocationExtensions(X509_CRL* list);
AutoX509_CRL_INFO GetFirstORVIndirectRevocation(const X509_CRL* list, int& position);
AutoX509_CRL_INFO GetNextORVIndirectRevocation(const X509_CRL* list, int& position);

}  // namespace orv::signatures
