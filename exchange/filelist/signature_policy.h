#pragma once

// FileListSignaturePolicy: when a site's file list is genuine. A file list is trusted only
// when its signer's chain leads to the keys that signed the site's masthead, and the signer
// may publish to the site.
//
// Keys (SetKeys, with the masthead's signature set, which must outlive the policy's use):
// the root, registrar and owner certificates of every authorized masthead signer become
// the trusted certificates; for an action site whose masthead has exactly one authorized
// signer under the built-in action-site registrar, the built-in 4096-bit registrar and root
// are trusted too, so a list signed under the stronger registrar passes. Certificate time
// errors are ignored: content stays genuine after its signer's certificate has expired (an
// expired agent client certificate still fails, see trust/signatures/verified_chain.h).
// Every other chain check holds.
//
// For each signer, in this order (the first failure stops it):
//   1. intent: with check-action-authorization, the signer's action-authorized attribute
//      must be present and true (ActionAuthorizationDenied); with an intended site, the
//      signer's intended-site attribute, when present, must name it
//      (IntendedSiteDoesNotMatch);
//   2. the chain is built for S/MIME signing with the system's name comparison and issuer
//      check (NoMastheadSignatureAvailable without keys, never set or cleared; the
//      verification error otherwise);
//   3. authorization: no keys raise NoMastheadSignatureAvailable; the chain must hold 3 or
//      4 certificates and its owner must be the owner of one of the masthead's signers
//      (CertificateNotAuthorizedToPublish); a content site then accepts; an action site
//      accepts a chain of 3 (the owner signed), an operator whose serial number (above 0)
//      is the operator site's sequence number, and a signer without an administrator type
//      or with one that names an administrator; any other raises
//      FileListSignatureAuthorizationDenied.
//
// ValidFileList(masthead, list) answers whether a stored list belongs to a masthead file:
// the masthead's own signature is checked, then the list read under this policy (action
// site rules); every failure is false.
//
// Threads: built, used and destroyed on one thread; chain building changes the store.
//
// Example:
//   FileListSignaturePolicy policy(type.IsActionSite(), type.GetSequenceNumber(),
//                                  type.IsOperatorSite(), false, U8(""));
//   policy.SetKeys(masthead.Signatures());
//   ReadFileList(listFile, receiver, policy, &transcoding, &budget);

#include <cstdint>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"
#include "trust/signatures/signature_policy.h"

namespace orv::filelist {

class NoMastheadSignatureAvailable : public base::DebuggableException {};
class FileListSignatureAuthorizationDenied : public base::DebuggableException {};

class FileListSignaturePolicy : public signatures::PKCS7SignaturePolicy {
 public:
  FileListSignaturePolicy(bool actionSite, std::uint32_t sequenceNumber, bool operatorSite,
                          bool checkActionAuthorization,
                          const base::UStringRef<base::UTF8>& intendedSite);

  // Trusts the certificates of the masthead's authorized signers (borrowed set).
  void SetKeys(const crypto::PKCS7SignatureSet& mastheadSignatures);
  // Forgets the keys and every trusted certificate.
  void ClearKeys();

  crypto::AutoX509Stack BuildCertificateChain(X509_STORE* store,
                                              const crypto::X509Signer& signer) const override;
  void CheckIntent(PKCS7_SIGNER_INFO* signerInfo) const override;
  void CheckAuthorization(
      const signatures::PKCS7SignaturePolicyParameter& parameter) const override;

 private:
  const crypto::PKCS7SignatureSet* keys_ = nullptr;
  bool actionSite_;
  bool operatorSite_;
  std::uint32_t sequenceNumber_;
  bool checkActionAuthorization_;
  base::CopiedUString<base::UTF8> intendedSite_;
};

bool ValidFileList(const files::FileLocation& masthead, const files::FileLocation& fileList);

}  // namespace orv::filelist
