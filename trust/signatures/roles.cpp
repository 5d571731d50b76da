/*
 * Turns custom-site roles into certificate extensions and back. The accessors register an
 * extension type with OpenSSL at first use and give out its NID. The two role constructors go
 * through them, so the type is registered before GrantsRole asks OpenSSL to decode it.
 * MakeRoleExtension wraps the context's bytes in an OCTET STRING, and GrantsRole compares the
 * decoded bytes with the context.
 */
#include "trust/signatures/roles.h"

#include <openssl/asn1t.h>
#include <openssl/x509v3.h>

#include <cstring>

#include "foundation/base/threads/checked_locks.h"
#include "trust/crypto/certificate.h"
#include "trust/crypto/owner.h"
#include "trust/crypto/private_oids.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::base;

namespace {

// The library keeps pointers to these records: they live as long as the process.
X509V3_EXT_METHOD ownerMethod = {};
X509V3_EXT_METHOD userMethod = {};

// The caller holds the lock that guards registered.
int Register(X509V3_EXT_METHOD& method, int (*nid)(), int& registered) {
  // NID_undef means not registered yet. If nid() or the registration throws, the value stays as it
  // is and the next call tries again.
  if (registered == NID_undef) {
    method.ext_nid = nid();
    method.it = ASN1_ITEM_ref(ASN1_OCTET_STRING);
    registered = RegisterX509ExtensionType(&method);
  }
  return registered;
}

bool SameBytes(const UStringRef<UTF8>& a, const UStringRef<UTF8>& b) {
  std::size_t n = a.SizeInUnits();
  // The test for n == 0 keeps memcmp away from the pointers of empty strings, which may be null.
  return n == b.SizeInUnits() && (n == 0 || std::memcmp(a.begin(), b.begin(), n) == 0);
}

// Frees the string on each way out of a scope: return, throw or the continue in GrantsRole. A null
// value is fine.
struct OctetStringOwner {
  ASN1_OCTET_STRING* value;
  ~OctetStringOwner() { ASN1_OCTET_STRING_free(value); }
};

}  // namespace

bool ORVRole::operator==(const ORVRole& other) const {
  return kind_ == other.kind_ && SameBytes(Context(), other.Context());
}

int ORVCustomSiteOwnerRoleExtension() {
  static base::CheckedMutex lock;
  static int registered ORV_GUARDED_BY(lock) = NID_undef;
  base::CheckedHold held(lock);
  return Register(ownerMethod, ORVRoleCustomSiteOwnerNID, registered);
}

int ORVCustomSiteUserRoleExtension() {
  static base::CheckedMutex lock;
  static int registered ORV_GUARDED_BY(lock) = NID_undef;
  base::CheckedHold held(lock);
  return Register(userMethod, ORVRoleCustomSiteUserNID, registered);
}

ORVRole CustomSiteOwnerRole(const UStringRef<UTF8>& tag) {
  return ORVRole(ORVCustomSiteOwnerRoleExtension(), tag);
}

ORVRole CustomSiteUserRole(const UStringRef<UTF8>& tag) {
  return ORVRole(ORVCustomSiteUserRoleExtension(), tag);
}

AutoX509Extension MakeRoleExtension(const ORVRole& role) {
  OctetStringOwner value{ASN1_OCTET_STRING_new()};
  UStringRef<UTF8> context = role.Context();
  if (!value.value ||
      !ASN1_OCTET_STRING_set(value.value, context.begin(), static_cast<int>(context.SizeInUnits())))
    throw MakeX509Extension_Failed();
  return MakeX509Extension(role.Kind(), false, value.value);
}

void AddRoleExtension(X509* certificate, const ORVRole& role) {
  AutoX509Extension extension = MakeRoleExtension(role);
  AddExtension(certificate, extension);
}

bool GrantsRole(X509* certificate, const ORVRole& role) {
  if (!certificate)
    return false;
  UStringRef<UTF8> context = role.Context();
  // With a position passed in, X509_get_ext_d2i searches behind that index and stores the new one,
  // so -1 starts at extension 0. Without it, a kind that occurs twice would yield null.
  for (int position = -1;;) {
    OctetStringOwner value{static_cast<ASN1_OCTET_STRING*>(
        X509_get_ext_d2i(certificate, role.Kind(), nullptr, &position))};
    if (!value.value)
      return false;
    if (ASN1_STRING_type(value.value) != V_ASN1_OCTET_STRING)
      continue;
    const unsigned char* bytes = ASN1_STRING_get0_data(value.value);
    // Points into value, so it is good for this pass of the loop only.
    UStringRef<UTF8> granted(bytes, bytes + ASN1_STRING_length(value.value));
    if (SameBytes(granted, context))
      return true;
  }
}

}  // namespace orv::signatures
