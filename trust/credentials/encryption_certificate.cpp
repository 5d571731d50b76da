#include "trust/credentials/encryption_certificate.h"

#include <openssl/x509v3.h>

#include <string>

#include "foundation/base/text/named_encoding.h"
#include "trust/crypto/bio.h"
#include "trust/crypto/crl.h"
#include "foundation/files/text_file.h"
#include "foundation/charsets/encoding_startup.h"
#include "trust/masthead/header_set.h"
#include "trust/masthead/header_set_maker.h"
#include "trust/masthead/masthead_reading.h"
#include "trust/masthead/part_locator.h"
#include "trust/masthead/signature_policy.h"
#include "trust/mime/relevance_guard.h"
#include "trust/signatures/name_comparison.h"
#include "trust/signatures/private_extensions.h"
#include "trust/signatures/site_certificates.h"
#include "trust/signatures/verified_chain.h"

namespace orv::credentials {

using namespace orv::crypto;
using namespace orv::masthead;
using namespace orv::mime;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::charsets;
using namespace orv::files;

EncryptionCertificateRevocationPolicy::EncryptionCertificateRevocationPolicy(
    const SignatureSet& mastheadSignatures)
    : trusted_(NewX509_STORE()), owners_(CreateX509Stack()) {
  X509_STORE_set_verify_cb(trusted_, IgnoreTimeErrorsWhenVerifying);
  for (unsigned i = 0; i < mastheadSignatures.AuthorizedSignerCount(); ++i) {
    STACK_OF(X509)* chain = mastheadSignatures.AuthorizedSigner(i);
    X509* owner = OwnerCertificate(chain);
    for (X509* certificate : {RootCertificate(chain), RegistrarCertificate(chain), owner})
      if (certificate)
        AddToX509_STOREIfNecessary(trusted_, certificate);
    if (owner)
      PushX509(owners_, owner);
  }
}

bool EncryptionCertificateRevocationPolicy::IndirectRevocationIsAuthorized(
    X509*, X509_CRL* carrier) const {
  AutoX509Stack supporting = GetSupportingCertificates(carrier);
  if (supporting.IsEmpty() || X509Count(supporting) == 0)
    return false;
  X509* issuer = FindIssuingCertificate(carrier, supporting);
  if (!issuer)
    return false;
  AutoX509Stack chain = BuildVerifiedChain(trusted_, issuer, supporting, X509_PURPOSE_ANY);
  CheckRevocation(chain, X509RevocationStore::The());
  if (X509Count(chain) != 3)
    return false;
  const X509_NAME* subject = X509_get_subject_name(issuer);
  for (int i = 0; i < X509Count(owners_); ++i)
    if (ORV_x509_name_cmp(subject, X509_get_subject_name(X509At(owners_, i))) == 0)
      return true;
  return false;
}

void VerifyEncryptionCertificate(X509* certificate, const SignatureSet& mastheadSignatures,
                                 const X509RevocationStore& store) {
  EncryptionCertificateRevocationPolicy policy(mastheadSignatures);
  store.CheckIndirectRevocation(certificate, policy);
}

AutoX509 LoadEncryptionCertificateAndSignatures(const UStringRef<UTF8>& masthead,
                                                SignatureSet& signatures) {
  GuardReceiverBase guard;
  MastheadHeaderSetMaker maker(guard);
  MastheadHeaderSet headers;
  MastheadPartSet parts;
  MastheadPartLocator locator;
  MastheadSignaturePolicy policy;
  ReadMasthead(masthead, maker(headers, 2), locator(parts), signatures,
               policy(headers, MastheadTypeSet(7u)));
  const MastheadPartRange& range = parts.encryptionCertificate;
  if (range.start >= range.end || range.end > masthead.SizeInUnits())
    throw NoEncryptionCertificateFound();
  std::string body(reinterpret_cast<const char*>(masthead.begin()) + range.start,
                   range.end - range.start);
  AutoBIO in = NewBIO(ConstData(body.data(), body.size()));
  AutoX509 certificate = PEMReadX509(in);
  VerifyEncryptionCertificate(certificate, signatures, X509RevocationStore::The());
  return certificate;
}

AutoX509 LoadEncryptionCertificateAndSignatures(const FileLocation& masthead,
                                                SignatureSet& signatures) {
  AutoUString<UTF8> text = ReadFileIntoUString(masthead, GetLocalEncoding());
  return LoadEncryptionCertificateAndSignatures(text.Ref(), signatures);
}

AutoX509 LoadEncryptionCertificate(const UStringRef<UTF8>& masthead) {
  SignatureSet signatures;
  return LoadEncryptionCertificateAndSignatures(masthead, signatures);
}

AutoX509 LoadEncryptionCertificate(const FileLocation& masthead) {
  AutoUString<UTF8> text = ReadFileIntoUString(masthead, GetUTF8Encoding());
  SignatureSet signatures;
  return LoadEncryptionCertificateAndSignatures(text.Ref(), signatures);
}

}  // namespace orv::credentials
