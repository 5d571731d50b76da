#include "trust/site_certificates.h"

#include <openssl/obj_mac.h>

#include "crypto/small_asn1.h"
#include "crypto/x509_stack.h"

namespace {

// The certificate counted back from the root end: 1 the root, 2 the registrar, 3 the owner.
X509* FromRootEnd(STACK_OF(X509) * chain, int back) {
  int count = X509Count(chain);
  return count >= back ? X509At(chain, count - back) : nullptr;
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

ConstData FirstNameWithHead(const X509* certificate, ConstData head) {
  if (!certificate)
    return ConstData();
  const X509_NAME* subject = X509_get_subject_name(certificate);
  for (int i = -1; (i = X509_NAME_get_index_by_NID(subject, NID_name, i)) >= 0;) {
    ConstData value = AsConstData(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, i)));
    if (value.StartsWith(head))
      return ConstData(value.Start() + head.Length(), value.End());
  }
  return ConstData();
}

ConstData Server(const X509* certificate) {
  return FirstNameWithHead(certificate, ConstData("Server:"));
}

ConstData GatherURL(const X509* certificate) {
  return FirstNameWithHead(certificate, ConstData("GatherURL:"));
}

ConstData SiteName(const X509* certificate) {
  return FirstNameWithHead(certificate, ConstData("Sitename:"));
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

bool TestCertificatesEnabled() {
  return false;
}
