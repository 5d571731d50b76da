/*
 * Registers an INTEGER-valued extension type with the library, then writes and reads it through
 * that type. Both directions obtain the NID from the registering function, so no caller has to
 * register first.
 */
#include "trust/signatures/client_certificate_version.h"

#include <openssl/asn1t.h>
#include <openssl/x509v3.h>

#include <cstdint>

#include "foundation/base/threads/checked_locks.h"
#include "trust/crypto/certificate.h"
#include "trust/crypto/private_oids.h"

namespace orv::signatures {

using namespace orv::crypto;

namespace {

// Registered by address, hence static storage.
X509V3_EXT_METHOD versionMethod = {};

}  // namespace

int ORVClientCertificateVersionExtension() {
  static base::CheckedMutex lock;
  static int registered ORV_GUARDED_BY(lock) = NID_undef;
  base::CheckedHold held(lock);
  if (registered == NID_undef) {
    versionMethod.ext_nid = ORVClientCertificateVersionNID();
    versionMethod.it = ASN1_ITEM_ref(ASN1_INTEGER);
    // The NID is stored only once registration has returned; an exception leaves NID_undef in
    // place and the next call tries again.
    registered = RegisterX509ExtensionType(&versionMethod);
  }
  return registered;
}

AutoX509Extension MakeORVClientCertificateVersionExtension() {
  int nid = ORVClientCertificateVersionExtension();
  AutoASN1Integer one = NewASN1Integer(1);
  return MakeX509Extension(nid, false, one.Get());
}

void AddORVClientCertificateVersionExtension(X509* certificate) {
  AutoX509Extension extension = MakeORVClientCertificateVersionExtension();
  AddExtension(certificate, extension);
}

std::uint32_t GetORVClientCertificateVersion(const X509* certificate) {
  if (!certificate)
    return 0;
  // The library answers null when the extension is missing, undecodable or present more than once.
  AutoASN1Integer value(static_cast<ASN1_INTEGER*>(
      X509_get_ext_d2i(certificate, ORVClientCertificateVersionExtension(), nullptr, nullptr)));
  if (value.IsEmpty())
    return 0;
  std::int64_t number = 0;
  // The conversion fails beyond 64 bits, and the range test handles the rest: 4294967295 is
  // returned, 4294967296 gives 0.
  if (!ASN1_INTEGER_get_int64(&number, value) || number < 0 || number > UINT32_MAX)
    return 0;
  return static_cast<std::uint32_t>(number);
}

}  // namespace orv::signatures
