#include "trust/signatures/inspector_certificate_data.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/objects.h>

#include <cstring>
#include <string>

#include "trust/crypto/bio.h"
#include "trust/crypto/certificate.h"
#include "trust/crypto/crypto_inspector_context.h"
#include "trust/crypto/small_asn1.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::types;
using namespace orv::base;

namespace {

// XN_FLAG_ONELINE less the blanks around "=" and the escaping of bytes above 127.
constexpr unsigned long kNameFlags = 0x2031b;
// ASN1_STRFLGS_ESC_2253 | ASN1_STRFLGS_ESC_QUOTE | ASN1_STRFLGS_UTF8_CONVERT.
constexpr unsigned long kCommonNameFlags = 0x19;

struct BignumOwner {
  BIGNUM* bn;
  ~BignumOwner() { BN_free(bn); }
};

// What was printed into the memory stream, as text.
SharedUString<UTF8> Printed(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  if (n <= 0 || data == nullptr)
    return SharedUString<UTF8>();
  const auto* p = reinterpret_cast<const std::uint8_t*>(data);
  return SharedUString<UTF8>(UStringRef<UTF8>(p, p + n));
}

SharedUString<UTF8> SerialNumberText(X509* certificate) {
  const ASN1_INTEGER* serial = X509_get_serialNumber(certificate);
  if (serial == nullptr)
    throw CertificateDataError();
  BignumOwner number{ASN1_INTEGER_to_BN(serial, nullptr)};
  if (number.bn == nullptr)
    throw CertificateDataError();
  AutoBIO out = NewBIO(BIO_s_mem());
  if (BN_print(out, number.bn) <= 0)
    throw CertificateDataError();
  char* data = nullptr;
  long n = BIO_get_mem_data(static_cast<BIO*>(out), &data);
  AutoUString<UTF8> text;
  for (long i = 0; i < n; ++i) {
    std::uint8_t c = static_cast<std::uint8_t>(data[i]);
    if (c >= 'A' && c <= 'Z')
      c = static_cast<std::uint8_t>(c - 'A' + 'a');
    text += UStringRef<UTF8>(&c, &c + 1);
  }
  return SharedUString<UTF8>(text);
}

SharedUString<UTF8> NameText(const X509_NAME* name) {
  if (name == nullptr)
    throw CertificateDataError();
  AutoBIO out = NewBIO(BIO_s_mem());
  if (X509_NAME_print_ex(out, name, 0, kNameFlags) < 0)
    throw CertificateDataError();
  return Printed(out);
}

SharedUString<UTF8> LongName(const ASN1_OBJECT* object) {
  if (object == nullptr)
    throw CertificateDataError();
  int nid = OBJ_obj2nid(object);
  if (nid == NID_undef)
    throw CertificateDataError();
  const char* name = OBJ_nid2ln(nid);
  if (name == nullptr)
    throw CertificateDataError();
  const auto* p = reinterpret_cast<const std::uint8_t*>(name);
  return SharedUString<UTF8>(UStringRef<UTF8>(p, p + std::strlen(name)));
}

// An algorithm the library cannot name leaves its field empty; nothing else is lost.
template <class Lookup>
SharedUString<UTF8> OptionalLongName(Lookup lookup) {
  try {
    return LongName(lookup());
  } catch (const CertificateDataError&) {
    return SharedUString<UTF8>();
  }
}

const ASN1_OBJECT* SignatureAlgorithmObject(const X509* certificate) {
  const X509_ALGOR* algorithm = X509_get0_tbs_sigalg(certificate);
  if (algorithm == nullptr)
    return nullptr;
  const ASN1_OBJECT* object = nullptr;
  X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
  return object;
}

const ASN1_OBJECT* PublicKeyAlgorithmObject(X509* certificate) {
  X509_PUBKEY* key = X509_get_X509_PUBKEY(certificate);
  if (key == nullptr)
    return nullptr;
  ASN1_OBJECT* object = nullptr;
  if (!X509_PUBKEY_get0_param(&object, nullptr, nullptr, nullptr, key))
    return nullptr;
  return object;
}

void FillCommonName(X509* certificate, InspectorCertificateData& data) {
  const X509_NAME* subject = X509_get_subject_name(certificate);
  if (subject == nullptr)
    return;
  int count = X509_NAME_entry_count(subject);
  for (int i = 0; i < count; ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(subject, i);
    if (entry == nullptr || OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)) != NID_commonName)
      continue;
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(entry);
    if (value == nullptr)
      return;
    AutoBIO out = NewBIO(BIO_s_mem());
    if (ASN1_STRING_print_ex(out, value, kCommonNameFlags) < 0)
      return;
    data.subjectCommonName = Printed(out);
    data.hasSubjectCommonName = true;
    return;
  }
}

}  // namespace

InspectorCertificateData MakeInspectorCertificateData(X509* certificate) {
  if (certificate == nullptr)
    throw CertificateDataError();
  InspectorCertificateData data;
  data.version = GetVersion(certificate);
  std::string sha1 = SHA1Hash(certificate).AsHexString();
  data.sha1 = ConstDataOfCapacity<40>(ConstData(sha1.data(), sha1.size()));
  data.notBefore = Instant(ReadASN1_TIME(X509_get0_notBefore(certificate)));
  data.notAfter = Instant(ReadASN1_TIME(X509_get0_notAfter(certificate)));
  data.serialNumber = SerialNumberText(certificate);
  data.subject = NameText(X509_get_subject_name(certificate));
  data.issuer = NameText(X509_get_issuer_name(certificate));
  data.signatureAlgorithm = OptionalLongName([&] { return SignatureAlgorithmObject(certificate); });
  data.publicKeyAlgorithm = OptionalLongName([&] { return PublicKeyAlgorithmObject(certificate); });
  FillCommonName(certificate, data);
  return data;
}

void InstallInspectorCertificateData() {
  SetInspectorCertificateDataMaker(&MakeInspectorCertificateData);
}

}  // namespace orv::signatures
