/*
 * Builds distinguished names, reads their entries and compares them. Both comparisons work on the
 * DER bytes from X509NameBytes, where an empty string stands for a name that is null or does not
 * encode.
 */
#include "trust/crypto/x509_name.h"

#include <openssl/asn1.h>
#include <openssl/obj_mac.h>

#include <climits>
#include <string>

#include "foundation/base/text/encoding_cast.h"

namespace orv::crypto {

using namespace orv::base;

void AutoX509_NAME::DisposeX509_NAME(X509_NAME* name) {
  if (name)
    X509_NAME_free(name);
}

AutoX509_NAME CreateX509_NAME() {
  X509_NAME* name = X509_NAME_new();
  if (!name)
    throw CreateX509_NAME_Failed();
  return AutoX509_NAME(name);
}

void AddEntry(X509_NAME* name, int nid, const UStringRef<USAscii>& text, int set) {
  std::size_t length = text.SizeInUnits();
  if (length > static_cast<std::size_t>(INT_MAX) ||
      !X509_NAME_add_entry_by_NID(name, nid, MBSTRING_ASC, text.begin(), static_cast<int>(length),
                                  -1, set))
    throw AddX509_NAME_Entry_Failed();
}

ConstData FirstNameEntry(const X509_NAME* name, int nid) {
  if (!name)
    return ConstData();
  // Starting after index -1 searches from the first entry. A negative result covers both a kind
  // the name lacks and a NID the library does not know.
  int index = X509_NAME_get_index_by_NID(name, nid, -1);
  if (index < 0)
    return ConstData();
  const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
  if (!value)
    return ConstData();
  return ConstData(ASN1_STRING_get0_data(value), ASN1_STRING_length(value));
}

bool CanCreateASCIIOnlySubjectNames() {
  AutoX509_NAME name = CreateX509_NAME();
  // Both letters fit PrintableString, so the type read back depends on which string types the
  // library is set to use.
  AddEntry(name, NID_commonName, EncodingCast<UStringRef<USAscii>>(ConstData("ab")), 0);
  int index = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
  const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
  return value && ASN1_STRING_type(value) == V_ASN1_PRINTABLESTRING;
}

std::string X509NameBytes(const X509_NAME* name) {
  if (!name)
    return std::string();
  int length = i2d_X509_NAME(name, nullptr);
  if (length <= 0)
    return std::string();
  std::string bytes(static_cast<std::size_t>(length), '\0');
  auto* p = reinterpret_cast<unsigned char*>(bytes.data());
  if (i2d_X509_NAME(name, &p) != length)
    return std::string();
  return bytes;
}

bool SameX509Name(const X509_NAME* a, const X509_NAME* b) {
  std::string first = X509NameBytes(a);
  // Without the emptiness test two null names would match. Two names without entries do match, as
  // each encodes to the two bytes 30 00.
  return !first.empty() && first == X509NameBytes(b);
}

// Null names sort first, as empty strings, and give 0 against each other.
int CompareX509Names(const X509_NAME* a, const X509_NAME* b) {
  return X509NameBytes(a).compare(X509NameBytes(b));
}

}  // namespace orv::crypto
