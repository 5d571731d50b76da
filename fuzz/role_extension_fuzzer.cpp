// Role extensions as they arrive in certificates from outside: the input as a DER
// certificate asked for custom-site roles, and the input as the value of a role extension
// of a certificate the fuzzer builds, decoded by the registered extension types.

#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>

#include "trust/crypto/certificate.h"
#include "trust/crypto/startup.h"
#include "trust/signatures/roles.h"

using namespace orv::crypto;
using namespace orv::signatures;
using namespace orv::base;

namespace {

void AskRoles(X509* certificate) {
  for (const ORVRole& role :
       {CustomSiteOwnerRole(U8("CustomSite_Patches")), CustomSiteUserRole(U8("CustomSite_Patches")),
        CustomSiteUserRole(U8(""))})
    (void)GrantsRole(certificate, role);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeOpenSSL(false);
  (void)ORVCustomSiteOwnerRoleExtension();
  (void)ORVCustomSiteUserRoleExtension();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    AutoX509 certificate = CreateX509(ConstData(data, size));
    AskRoles(certificate);
  } catch (...) {
  }

  try {
    // Role extensions made by the writer, whose values are then replaced by the input.
    AutoX509 holder = CreateX509();
    for (const ORVRole& role :
         {CustomSiteOwnerRole(U8("CustomSite_Patches")), CustomSiteUserRole(U8("x"))}) {
      AutoX509Extension extension = MakeRoleExtension(role);
      if (ASN1_OCTET_STRING_set(X509_EXTENSION_get_data(extension), data, static_cast<int>(size)))
        AddExtension(holder, extension);
    }
    AskRoles(holder);
  } catch (...) {
  }
  return 0;
}
