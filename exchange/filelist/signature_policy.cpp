/*
 * Ties a file list to the masthead of its site: the masthead's signature set supplies the trusted
 * certificates, and each signer of a list is measured against that same set. SetKeys has to run
 * before a chain is built or authorization is checked, because both throw while keys_ is null. The
 * set is held by pointer and read again in CheckAuthorization, so it must stay alive until
 * ClearKeys or the last check. ValidFileList runs the whole sequence on two stored files and turns
 * the outcome into a bool.
 */
#include "exchange/filelist/signature_policy.h"

#include <openssl/x509.h>

#include "foundation/base/errors/caught_exception.h"
#include "trust/crypto/certificate.h"
#include "exchange/filelist/site_file_list.h"
#include "exchange/filelist/site_file_list_reading.h"
#include "trust/masthead/header_set_maker.h"
#include "trust/masthead/masthead_reading.h"
#include "trust/masthead/signature_policy.h"
#include "trust/mime/relevance_guard.h"
#include "trust/signatures/builtin_certificates.h"
#include "trust/signatures/private_extensions.h"
#include "trust/signatures/site_certificates.h"
#include "trust/signatures/verified_chain.h"

using namespace orv::http;

namespace orv::filelist {

using namespace orv::crypto;
using namespace orv::masthead;
using namespace orv::mime;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::files;

// Operator rules apply only within an action site, so both values are dropped for a content site:
// (false, 42, true) is stored as operatorSite_ false and sequenceNumber_ 0.
FileListSignaturePolicy::FileListSignaturePolicy(bool actionSite, std::uint32_t sequenceNumber,
                                                 bool operatorSite, bool checkActionAuthorization,
                                                 const UStringRef<UTF8>& intendedSite)
    : actionSite_(actionSite),
      operatorSite_(actionSite && operatorSite),
      sequenceNumber_(actionSite ? sequenceNumber : 0),
      checkActionAuthorization_(checkActionAuthorization),
      intendedSite_(intendedSite) {}

void FileListSignaturePolicy::SetKeys(const PKCS7SignatureSet& mastheadSignatures) {
  // Adding is cumulative, so without this a second call would go on trusting the certificates of
  // the earlier masthead.
  ClearTrustedCertificates();
  keys_ = &mastheadSignatures;
  const unsigned signers = mastheadSignatures.AuthorizedSignerCount();
  for (unsigned i = 0; i < signers; ++i) {
    STACK_OF(X509)* chain = mastheadSignatures.AuthorizedSigner(i);
    for (X509* trusted :
         {RootCertificate(chain), RegistrarCertificate(chain), OwnerCertificate(chain)}) {
      // A role the chain does not fill comes back null and is skipped; the other certificates of
      // that signer are still trusted.
      if (trusted != nullptr)
        AddTrustedCertificate(trusted);
    }
  }
  IgnoreTimeErrors();
  if (actionSite_ && signers == 1) {
    X509* registrar = RegistrarCertificate(mastheadSignatures.AuthorizedSigner(0));
    AutoX509 builtin = ActionSiteRegistrarCertificate();
    // X509_cmp needs two real certificates, so nulls are ruled out first; 0 means the same
    // certificate, not merely the same name.
    if (registrar != nullptr && builtin.Get() != nullptr &&
        X509_cmp(registrar, builtin.Get()) == 0) {
      AutoX509 registrar4096 = ActionSiteRegistrar4096Certificate();
      AutoX509 root4096 = Velkor4096Certificate();
      AddTrustedCertificate(registrar4096.Get());
      AddTrustedCertificate(root4096.Get());
    }
  }
}

void FileListSignaturePolicy::ClearKeys() {
  keys_ = nullptr;
  ClearTrustedCertificates();
}

AutoX509Stack FileListSignaturePolicy::BuildCertificateChain(X509_STORE* store,
                                                             const X509Signer& signer) const {
  // Without keys nothing can be trusted; say so rather than how the empty store failed.
  if (keys_ == nullptr) {
    RegisterExceptionCopier<NoMastheadSignatureAvailable>();
    throw NoMastheadSignatureAvailable();
  }
  return BuildVerifiedChain(store, signer.certificate, signer.supportingCertificates,
                            X509_PURPOSE_SMIME_SIGN);
}

void FileListSignaturePolicy::CheckIntent(PKCS7_SIGNER_INFO* signerInfo) const {
  // An absent attribute counts as "not authorized" here.
  if (checkActionAuthorization_)
    CheckORVActionAuthorization(signerInfo, true);
  if (intendedSite_.SizeInUnits() != 0)
    CheckORVIntendedSite(signerInfo, intendedSite_.Ref(), false);
}

void FileListSignaturePolicy::CheckAuthorization(
    const PKCS7SignaturePolicyParameter& parameter) const {
  RegisterExceptionCopier<NoMastheadSignatureAvailable>();
  RegisterExceptionCopier<FileListSignatureAuthorizationDenied>();
  if (keys_ == nullptr)
    throw NoMastheadSignatureAvailable();
  // Throws unless the chain holds 3 or 4 certificates, which the length test and the use of index
  // 0 below rely on.
  CheckCertificateAuthorizedToPublish(*keys_, parameter.chain);
  if (!actionSite_)
    return;
  // Three certificates are owner, registrar and root; a fourth means that someone certified by the
  // owner signed, and that signer is examined below.
  if (sk_X509_num(parameter.chain) == 3)
    return;
  X509* signer = sk_X509_value(parameter.chain, 0);
  if (operatorSite_) {
    const long value = SerialNumber(signer);
    // The sign is tested before the cast, since -1 would become a huge unsigned value. With
    // sequenceNumber_ 7, serial number 7 is accepted here, while 8 falls through to the
    // administrator tests.
    if (value > 0 && static_cast<unsigned long>(value) == sequenceNumber_)
      return;
  }
  if (AdministratorType(signer).Length() == 0)
    return;
  if (IsAdministrator(signer))
    return;
  throw FileListSignatureAuthorizationDenied();
}

bool ValidFileList(const FileLocation& masthead, const FileLocation& fileList) {
  try {
    MastheadHeaderSet headers;
    GuardReceiverBase guard;
    MastheadHeaderSetMaker maker(guard);
    // Declared ahead of the policy, which keeps a pointer to it, so the set is destroyed after the
    // policy.
    SignatureSet mastheadSignatures;
    MastheadSignaturePolicy mastheadPolicy;
    ReadMasthead(
        masthead, maker(headers, 2), MessageReceiver::Ignore(), mastheadSignatures,
        mastheadPolicy(headers, MastheadTypeSet(MastheadTypeEnterprise | MastheadTypeAction |
                                                MastheadTypeConsumer)));
    STDFileList list(ClientFilesOnly, nullptr);
    // With the operator flag false the sequence number is never compared, and with neither the
    // authorization check nor an intended site CheckIntent passes every signer.
    FileListSignaturePolicy policy(true, 0, false, false, UStringRef<UTF8>());
    policy.SetKeys(mastheadSignatures);
    ReadSTDFileList(fileList, 0, list, policy, nullptr, nullptr);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace orv::filelist
