#include "trust/signatures/site_certificates.h"

#include <openssl/obj_mac.h>

#include "foundation/base/errors/caught_exception.h"
#include "trust/crypto/small_asn1.h"
#include "trust/crypto/x509_name.h"
#include "trust/crypto/x509_stack.h"
#include "trust/mime/structured_field.h"
#include "trust/signatures/builtin_certificates.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::mime;
using namespace orv::base;

namespace {

// The certificate counted back from the root end: 1 the root, 2 the registrar, 3 the owner.
X509* FromRootEnd(STACK_OF(X509) * chain, int back) {
  int count = X509Count(chain);
  return count >= back ? X509At(chain, count - back) : nullptr;
}

// An empty value counts as the default, which grants.
bool EmptyOr(ConstData value, ConstData granting) {
  return value.IsEmpty() || value == granting;
}

// Whether the owner certificate of one chain is the same site owner as that of another: the
// same certificate, or a re-issue with the same serial number, key and gather URL.
bool SiteOwnersAreSimilar(X509* a, X509* b) {
  if (X509_cmp(a, b) == 0)
    return true;
  if (!SerialNumbersAreEqual(a, b) || !PublicKeysAreEqual(a, b))
    return false;
  return GatherURL(a) == GatherURL(b);
}

bool IssuedBy(const X509* certificate, const AutoX509& issuer) {
  return issuer.Get() &&
         SameX509Name(X509_get_issuer_name(certificate), X509_get_subject_name(issuer));
}

}  // namespace

X509* RootCertificate(STACK_OF(X509) * chain) {
  return FromRootEnd(chain, 1);
}

X509* RegistrarCertificate(STACK_OF(X509) * chain) {
  return FromRootEnd(chain, 2);
}

X509* OwnerCertificate(STACK_OF(X509) * chain) {
  return FromRootEnd(chain, 3);
}

X509* OwnerCertificate(const PKCS7SignatureSet& signatures) {
  if (signatures.AuthorizedSignerCount() == 0)
    return nullptr;
  return OwnerCertificate(signatures.AuthorizedSigner(0));
}

ConstData FirstNameWithHead(const X509_NAME* name, ConstData head) {
  if (!name)
    return ConstData();
  for (int i = -1; (i = X509_NAME_get_index_by_NID(name, NID_name, i)) >= 0;) {
    ConstData value = AsConstData(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i)));
    if (value.StartsWith(head))
      return ConstData(value.Start() + head.Length(), value.End());
  }
  return ConstData();
}

ConstData FirstNameWithHead(const X509* certificate, ConstData head) {
  return certificate ? FirstNameWithHead(X509_get_subject_name(certificate), head) : ConstData();
}

ConstData FirstNameWithHead(const X509_REQ* request, ConstData head) {
  return request ? FirstNameWithHead(X509_REQ_get_subject_name(request), head) : ConstData();
}

ConstData GatherURL(const X509* certificate) {
  return FirstNameWithHead(certificate, ConstData("GatherURL:"));
}

ConstData Server(const X509* certificate) {
  return FirstNameWithHead(certificate, ConstData("Server:"));
}

ConstData HashName(const X509* certificate) {
  return FirstNameWithHead(certificate, ConstData("Hash:"));
}

HashAlgorithmSet Hash(const X509* certificate) {
  HashAlgorithmSet set;
  HashAlgorithmReceiver names;
  StartReceiveAndEnd(names(set), HashName(certificate));
  return set;
}

ConstData SiteName(const X509* certificate) {
  return FirstNameWithHead(certificate, ConstData("Sitename:"));
}

ConstData AdministratorType(const X509* certificate) {
  return FirstNameWithHead(certificate, ConstData("Type:"));
}

ConstData CommonName(const X509* certificate) {
  return FirstCommonName(certificate);
}

bool IsAdministrator(const X509* certificate) {
  return EmptyOr(AdministratorType(certificate), ConstData("Administrator"));
}

bool CustomActions(const X509* certificate) {
  return EmptyOr(FirstNameWithHead(certificate, ConstData("CustomActions:")), ConstData("Enable"));
}

bool CustomRetrievedProperties(const X509* certificate) {
  return EmptyOr(FirstNameWithHead(certificate, ConstData("CustomRetrievedProperties:")),
                 ConstData("Enable"));
}

bool IsServerSigningCertificate(const X509* certificate) {
  return CommonName(certificate).StartsWith(ConstData("ServerSigningCertificate"));
}

bool IsCertificateAuthorizedToPublish(const PKCS7SignatureSet& mastheadSignatures,
                                      STACK_OF(X509) * chain) {
  int count = X509Count(chain);
  if (count < 3 || count > 4)
    return false;
  X509* owner = OwnerCertificate(chain);
  for (unsigned i = 0; i < mastheadSignatures.AuthorizedSignerCount(); ++i) {
    STACK_OF(X509)* mastheadChain = mastheadSignatures.AuthorizedSigner(i);
    if (X509Count(mastheadChain) < 3)
      continue;
    if (SiteOwnersAreSimilar(OwnerCertificate(mastheadChain), owner))
      return true;
  }
  return false;
}

void CheckCertificateAuthorizedToPublish(const PKCS7SignatureSet& mastheadSignatures,
                                         STACK_OF(X509) * chain) {
  RegisterExceptionCopier<CertificateNotAuthorizedToPublish>();
  if (!IsCertificateAuthorizedToPublish(mastheadSignatures, chain))
    throw CertificateNotAuthorizedToPublish();
}

ConstData ActionSiteRegistrarName() {
  return ConstData("ActionSite Registrar:");
}

ConstData EnterpriseSiteRegistrarName() {
  return ConstData("EnterpriseSite Registrar:");
}

ConstData TestRegistrarName() {
  return ConstData("Test ActionSite Registrar:");
}

ConstData TestEnterpriseSiteRegistrarName() {
  return ConstData("Test EnterpriseSite Registrar:");
}

ConstData ConsumerSiteRegistrarName() {
  return ConstData("Site Registration");
}

AutoX509 ActionSiteRegistrar(const X509* certificate) {
  if (!certificate)
    return AutoX509();
  AutoX509 registrar = ActionSiteRegistrarCertificate();
  if (IssuedBy(certificate, registrar))
    return registrar;
  registrar = ActionSiteRegistrar4096Certificate();
  if (IssuedBy(certificate, registrar))
    return registrar;
  if (TestCertificatesEnabled()) {
    registrar = TestRegistrarSha1Certificate();
    if (IssuedBy(certificate, registrar))
      return registrar;
    registrar = TestRegistrarSha256Certificate();
    if (IssuedBy(certificate, registrar))
      return registrar;
  }
  return AutoX509();
}

std::pair<bool, bool> IsCertIssuedByActionSiteRegistrarAndIs4096(const X509* certificate) {
  if (!certificate)
    return {false, false};
  if (IssuedBy(certificate, ActionSiteRegistrarCertificate()))
    return {true, false};
  if (TestCertificatesEnabled()) {
    if (IssuedBy(certificate, TestRegistrarSha1Certificate()))
      return {true, false};
    if (IssuedBy(certificate, TestRegistrarSha256Certificate()))
      return {true, true};
  }
  if (IssuedBy(certificate, ActionSiteRegistrar4096Certificate()))
    return {true, true};
  return {false, false};
}

bool TestCertificatesEnabled() {
  return false;
}

}  // namespace orv::signatures
