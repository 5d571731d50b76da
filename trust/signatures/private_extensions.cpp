/*
 * Turns private signer attributes and revocation-list extensions into OpenSSL structures and back.
 * Signer checks look a value up with SignedAttribute and then judge its type and content. The
 * extension functions get their NID from SupportingCertificatesExtension or
 * ORVIndirectRevocationExtension, which register the type on first use, so the library knows the
 * method before it encodes or decodes a value. A revocation-list body travels as an X509_CRL:
 * DecodeBody wraps the bare DER to make one, and i2d_re_X509_CRL_tbs writes the bare DER out
 * again.
 */
#include "trust/signatures/private_extensions.h"

#include <openssl/x509v3.h>

#include <climits>
#include <string>
#include <vector>

#include "foundation/base/errors/caught_exception.h"
#include "foundation/base/threads/checked_locks.h"
#include "trust/crypto/private_oids.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::base;

namespace {

// The stand-in signature around a body: sha256WithRSAEncryption with NULL parameters, and an
// empty BIT STRING.
constexpr unsigned char kStandInAlgorithm[] = {0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86,
                                               0xF7, 0x0D, 0x01, 0x01, 0x0B, 0x05, 0x00};
constexpr unsigned char kStandInSignature[] = {0x03, 0x01, 0x00};

// Writes a DER length: one byte below 0x80, otherwise 0x80 plus the number of length bytes, then
// those bytes, high byte first. A length of 300 (0x12C) gives 82 01 2C.
void AppendLength(std::vector<unsigned char>& out, std::size_t length) {
  if (length < 0x80) {
    out.push_back(static_cast<unsigned char>(length));
    return;
  }
  unsigned char bytes[sizeof(std::size_t)];
  int n = 0;
  // Collects the bytes low end first, so the loop that empties the array writes them in reverse.
  // It stops at the last nonzero byte, because DER allows no leading zero bytes here.
  for (std::size_t rest = length; rest > 0; rest >>= 8)
    bytes[n++] = static_cast<unsigned char>(rest & 0xFF);
  out.push_back(static_cast<unsigned char>(0x80 | n));
  while (n > 0)
    out.push_back(bytes[--n]);
}

X509_CRL* DecodeBody(const unsigned char* der, long length) {
  if (!der || length <= 0)
    return nullptr;
  std::vector<unsigned char> whole;
  std::size_t content =
      static_cast<std::size_t>(length) + sizeof kStandInAlgorithm + sizeof kStandInSignature;
  whole.push_back(0x30);
  AppendLength(whole, content);
  whole.insert(whole.end(), der, der + length);
  whole.insert(whole.end(), std::begin(kStandInAlgorithm), std::end(kStandInAlgorithm));
  whole.insert(whole.end(), std::begin(kStandInSignature), std::end(kStandInSignature));
  const unsigned char* p = whole.data();
  X509_CRL* body = d2i_X509_CRL(nullptr, &p, static_cast<long>(whole.size()));
  // The decoder moves p past what it read. A list that does not fill the buffer is refused, and is
  // freed here because no owner holds it yet.
  if (body && p != whole.data() + whole.size()) {
    X509_CRL_free(body);
    return nullptr;
  }
  return body;
}

// The extension method functions of the indirect-revocation extension.
void* NewBody() {
  return X509_CRL_new();
}
void FreeBody(void* body) {
  X509_CRL_free(static_cast<X509_CRL*>(body));
}
// Follows the d2i convention: the input pointer moves past the value on success and stays put on
// failure. DecodeBody parses a copy, so the pointer has to be advanced by hand. The object offered
// for reuse is ignored.
void* DecodeBodyExtension(void*, const unsigned char** in, long length) {
  X509_CRL* body = DecodeBody(*in, length);
  if (body)
    *in += length;
  return body;
}
// With a null out this returns the length alone, as i2d functions do. The cast is needed because
// re-encoding takes a non-const list and marks it as changed.
int EncodeBodyExtension(const void* body, unsigned char** out) {
  return i2d_re_X509_CRL_tbs(const_cast<X509_CRL*>(static_cast<const X509_CRL*>(body)), out);
}

// OpenSSL's extension table holds pointers to its methods, so these live as long as the program.
// Where the item field is set the library works through that ASN.1 item; where it stays null it
// calls the method functions.
X509V3_EXT_METHOD supportingMethod = {};
X509V3_EXT_METHOD indirectMethod = {};

// The caller holds the lock that guards registered.
int Register(X509V3_EXT_METHOD& method, int (*nid)(), int& registered) {
  // NID_undef means not registered yet. The identifier comes as a function so that it is asked for
  // only on this path; if registration throws, registered is unchanged and the next call tries
  // again.
  if (registered == NID_undef) {
    method.ext_nid = nid();
    registered = RegisterX509ExtensionType(&method);
  }
  return registered;
}

int SupportingCertificatesExtension() {
  static base::CheckedMutex lock;
  static int registered ORV_GUARDED_BY(lock) = NID_undef;
  supportingMethod.it = X509StackItem;
  base::CheckedHold held(lock);
  return Register(supportingMethod, VelkorSupportingCertificatesNID, registered);
}

int ORVIndirectRevocationExtension() {
  static base::CheckedMutex lock;
  static int registered ORV_GUARDED_BY(lock) = NID_undef;
  indirectMethod.ext_new = NewBody;
  indirectMethod.ext_free = FreeBody;
  indirectMethod.d2i = DecodeBodyExtension;
  indirectMethod.i2d = EncodeBodyExtension;
  base::CheckedHold held(lock);
  return Register(indirectMethod, ORVIndirectRevocationNID, registered);
}

// Returns the first value of the attribute, or null when the signer has none. Only signed
// attributes are searched. The value still belongs to the signer and must not be freed.
const ASN1_TYPE* SignedAttribute(const PKCS7_SIGNER_INFO* signer, int nid) {
  return PKCS7_get_signed_attribute(signer, nid);
}

}  // namespace

void AutoX509_CRL_INFO::DisposeX509_CRL_INFO(X509_CRL* body) {
  if (body)
    X509_CRL_free(body);
}

AutoX509_CRL_INFO ReadX509_CRL_INFO(ConstData der) {
  // The cap leaves room for the wrapper DecodeBody adds before it casts the total to long. A
  // larger input becomes length 0, which ends as an empty owner.
  long length =
      der.Length() > static_cast<std::uint64_t>(LONG_MAX / 2) ? 0 : static_cast<long>(der.Length());
  return AutoX509_CRL_INFO(DecodeBody(der.Start(), length));
}

AutoX509_CRL_INFO BodyOf(X509_CRL* list) {
  // Re-encoding marks a list as changed, so the copy is re-encoded, never the list.
  AutoX509_CRL copy = DuplicateX509_CRL(list);
  // A failed encoding gives an empty string, which ReadX509_CRL_INFO turns into an empty owner.
  std::string der = WriteX509_CRL_INFO(copy);
  return ReadX509_CRL_INFO(ConstData(der.data(), der.size()));
}

// Encodes twice: the first call only measures, the second fills the string and moves p. A null
// body, a failed encoding or a length that differs between the calls gives an empty string.
std::string WriteX509_CRL_INFO(X509_CRL* body) {
  int length = body ? i2d_re_X509_CRL_tbs(body, nullptr) : 0;
  if (length <= 0)
    return std::string();
  std::string der(static_cast<std::size_t>(length), '\0');
  auto* p = reinterpret_cast<unsigned char*>(der.data());
  if (i2d_re_X509_CRL_tbs(body, &p) != length)
    return std::string();
  return der;
}

// ---------------------------------------------------------------------------------------
// Signer attributes.

AutoX509Attribute MakeIntendedSiteAttribute(const UStringRef<UTF8>& site) {
  return NewOctetStringX509Attribute(ORVIntendedSiteNID(),
                                     ConstData(site.begin(), site.SizeInUnits()));
}

void CheckORVIntendedSite(PKCS7_SIGNER_INFO* signer, const UStringRef<UTF8>& site, bool required) {
  RegisterExceptionCopier<IntendedSiteNotPresent>();
  RegisterExceptionCopier<IntendedSiteDoesNotMatch>();
  if (!signer)
    throw GetORVIntendedSiteFailed();
  const ASN1_TYPE* value = SignedAttribute(signer, ORVIntendedSiteNID());
  // The type is tested before octet_string is read, since ASN1_TYPE keeps its value in a union.
  if (!value || value->type != V_ASN1_OCTET_STRING || !value->value.octet_string) {
    if (required)
      throw IntendedSiteNotPresent();
    return;
  }
  // Reached whether or not the attribute is required: one that is present has to match in both
  // cases.
  if (AsConstData(value->value.octet_string) != ConstData(site.begin(), site.SizeInUnits()))
    throw IntendedSiteDoesNotMatch();
}

AutoX509Attribute MakeORVActionAuthorizationAttribute(bool allowed) {
  return NewBooleanX509Attribute(ORVActionAuthorizationNID(), allowed);
}

bool GetORVActionAuthorization(PKCS7_SIGNER_INFO* signer, bool fallback) {
  if (!signer)
    throw GetORVActionAuthorizationFailed();
  const ASN1_TYPE* value = SignedAttribute(signer, ORVActionAuthorizationNID());
  // Compared with 0 rather than 1, because DER encodes true as 0xFF.
  if (value && value->type == V_ASN1_BOOLEAN)
    return value->value.boolean != 0;
  return fallback;
}

void CheckORVActionAuthorization(PKCS7_SIGNER_INFO* signer, bool required) {
  RegisterExceptionCopier<ActionAuthorizationDenied>();
  if (!GetORVActionAuthorization(signer, !required))
    throw ActionAuthorizationDenied();
}

// ---------------------------------------------------------------------------------------
// Supporting certificates.

AutoX509Extension MakeSupportingCertificatesExtension(STACK_OF(X509) * certificates) {
  return MakeX509Extension(SupportingCertificatesExtension(), false, certificates);
}

// Adds beside any extension already there. Two of them make GetSupportingCertificates return
// nothing, so replacing one means calling DeleteSupportingCertificates first.
void AddSupportingCertificatesExtension(X509_CRL* list, STACK_OF(X509) * certificates) {
  AutoX509Extension extension = MakeSupportingCertificatesExtension(certificates);
  AddExtension(list, extension);
}

void DeleteSupportingCertificates(X509_CRL* list) {
  DeleteExtensionsByNID(list, SupportingCertificatesExtension());
}

AutoX509Stack GetSupportingCertificates(const X509_CRL* list) {
  if (!list)
    throw GetCRLSupportingCertificatesFailed();
  // The null index asks for the only extension of this type, which is why a second one yields
  // null. The decoded stack is a new object, so the result takes ownership.
  return AutoX509Stack(static_cast<STACK_OF(X509)*>(
      X509_CRL_get_ext_d2i(list, SupportingCertificatesExtension(), nullptr, nullptr)));
}

// ---------------------------------------------------------------------------------------
// Indirect revocation.

AutoX509Extension MakeORVIndirectRevocationExtension(X509_CRL* body) {
  return MakeX509Extension(ORVIndirectRevocationExtension(), false, body);
}

void AddORVIndirectRevocationExtension(X509_CRL* list, X509_CRL* body) {
  AutoX509Extension extension = MakeORVIndirectRevocationExtension(body);
  AddExtension(list, extension);
}

void DeleteORVIndirectRevocationExtensions(X509_CRL* list) {
  DeleteExtensionsByNID(list, ORVIndirectRevocationExtension());
}

AutoX509_CRL_INFO GetFirstORVIndirectRevocation(const X509_CRL* list, int& position) {
  // The search starts at position + 1, so -1 makes it begin with extension 0.
  position = -1;
  return GetNextORVIndirectRevocation(list, position);
}

// With matching extensions at 2 and 4, successive calls set the position to 2, 4 and then -1. An
// empty result with a position of 0 or more therefore means a value that did not decode, while -1
// means none was left. Calling again after -1 starts over at the first.
AutoX509_CRL_INFO GetNextORVIndirectRevocation(const X509_CRL* list, int& position) {
  if (!list)
    throw GetORVIndirectRevocationFailed();
  return AutoX509_CRL_INFO(static_cast<X509_CRL*>(
      X509_CRL_get_ext_d2i(list, ORVIndirectRevocationExtension(), nullptr, &position)));
}

}  // namespace orv::signatures
