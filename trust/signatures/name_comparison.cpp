#include "trust/signatures/name_comparison.h"

#include <openssl/asn1.h>
#include <openssl/obj_mac.h>

#include <cctype>
#include <cstring>

#include "foundation/base/bytes/encoders.h"
#include "trust/crypto/startup.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::base;

namespace {

constexpr const char* kSkippedHeads[] = {"CustomActions:", "CustomRetrievedProperties:"};

bool IsSpace(unsigned char c) {
  return std::isspace(c) != 0;
}

int Lower(unsigned char c) {
  return std::tolower(c);
}

ConstData ValueOf(const X509_NAME_ENTRY* entry) {
  const ASN1_STRING* value = X509_NAME_ENTRY_get_data(entry);
  if (!value)
    return ConstData();
  return ConstData(ASN1_STRING_get0_data(value), ASN1_STRING_length(value));
}

int TypeOf(const X509_NAME_ENTRY* entry) {
  const ASN1_STRING* value = X509_NAME_ENTRY_get_data(entry);
  return value ? ASN1_STRING_type(value) : 0;
}

ConstData Trimmed(ConstData v) {
  const unsigned char* b = v.begin();
  const unsigned char* e = v.end();
  while (b < e && IsSpace(*b))
    ++b;
  while (e > b && IsSpace(e[-1]))
    --e;
  return ConstData(b, e);
}

// Letter case ignored; where both values have white space, the runs count as one.
int nocase_spacenorm_cmp(ConstData x, ConstData y) {
  x = Trimmed(x);
  y = Trimmed(y);
  std::uint64_t i = 0, j = 0;
  const std::uint64_t xl = x.Length(), yl = y.Length();
  while (i < xl && j < yl) {
    int cx = Lower(x[i]);
    int cy = Lower(y[j]);
    if (cx != cy)
      return cx - cy;
    ++i;
    ++j;
    if (i >= xl || j >= yl)
      break;
    if (IsSpace(x[i]) && IsSpace(y[j])) {
      while (i < xl && IsSpace(x[i]))
        ++i;
      while (j < yl && IsSpace(y[j]))
        ++j;
    }
  }
  if (i == xl && j == yl)
    return 0;
  return static_cast<int>(xl - i) - static_cast<int>(yl - j);
}

int nocase_cmp(ConstData x, ConstData y) {
  if (x.Length() != y.Length())
    return static_cast<int>(x.Length()) - static_cast<int>(y.Length());
  for (std::uint64_t i = 0; i < x.Length(); ++i) {
    int d = Lower(x[i]) - Lower(y[i]);
    if (d != 0)
      return d;
  }
  return 0;
}

bool ShouldSkipEntry(const X509_NAME_ENTRY* entry) {
  if (TypeOf(entry) != V_ASN1_PRINTABLESTRING)
    return false;
  ConstData value = ValueOf(entry);
  for (const char* head : kSkippedHeads) {
    ConstData h(head, std::strlen(head));
    std::uint64_t n = std::min(value.Length(), h.Length());
    if (value.BoundedHead(n) == h.BoundedHead(n))
      return true;
  }
  return false;
}

// The entry at position count - 1 - step - skipped, passing over skippable entries (each
// adds to skipped); null once the walk would move before the first entry.
const X509_NAME_ENTRY* NextEntry(const X509_NAME* name, int count, int step, int& skipped) {
  for (;;) {
    int position = count - 1 - step - skipped;
    if (position < 0)
      return nullptr;
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, position);
    if (!entry || !ShouldSkipEntry(entry))
      return entry;
    ++skipped;
  }
}

int CompareEntries(const X509_NAME_ENTRY* ea, const X509_NAME_ENTRY* eb) {
  int typeA = TypeOf(ea);
  int d = typeA - TypeOf(eb);
  if (d != 0)
    return d;
  ConstData va = ValueOf(ea);
  ConstData vb = ValueOf(eb);
  if (typeA == V_ASN1_PRINTABLESTRING) {
    d = nocase_spacenorm_cmp(va, vb);
  } else if (typeA == V_ASN1_IA5STRING &&
             OBJ_obj2nid(X509_NAME_ENTRY_get_object(ea)) == NID_pkcs9_emailAddress) {
    d = nocase_cmp(va, vb);
  } else {
    d = static_cast<int>(va.Length()) - static_cast<int>(vb.Length());
    if (d == 0 && va.Length() > 0)
      d = std::memcmp(va.Start(), vb.Start(), va.Length());
  }
  if (d != 0)
    return d;
  d = X509_NAME_ENTRY_set(ea) - X509_NAME_ENTRY_set(eb);
  if (d != 0)
    return d;
  return OBJ_cmp(X509_NAME_ENTRY_get_object(ea), X509_NAME_ENTRY_get_object(eb));
}

const EquivalentSubjectHolder& TheEquivalentSubjectHolder() {
  static const EquivalentSubjectHolder holder(BuiltInEquivalentSubjects());
  return holder;
}

AutoX509 ReadBase64EncodedX509String(const char* text) {
  std::vector<unsigned char> der = Base64Decode(ConstData(text, std::strlen(text)));
  return CreateX509(ConstData(der.data(), der.size()));
}

}  // namespace

int ORV_x509_name_cmp_internal(const X509_NAME* a, const X509_NAME* b) {
  const int na = X509_NAME_entry_count(a);
  const int nb = X509_NAME_entry_count(b);
  int sa = 0;
  int sb = 0;
  if (na != 0) {
    for (int i = 0; i < nb - sb;) {
      const X509_NAME_ENTRY* ea = NextEntry(a, na, i, sa);
      if (!ea)
        break;
      const X509_NAME_ENTRY* eb = NextEntry(b, nb, i, sb);
      if (!eb)
        break;
      int d = CompareEntries(ea, eb);
      if (d != 0)
        return d;
      ++i;
      if (!(i < na - sa))
        break;
    }
  }
  return (na - sa) - (nb - sb);
}

EquivalentSubjectHolder::EquivalentSubjectHolder(std::span<const char* const> texts) {
  for (const char* text : texts)
    certificates_.push_back(ReadBase64EncodedX509String(text));
  for (std::size_t i = 0; i + 1 < certificates_.size(); i += 2)
    pairs_.emplace_back(X509_get_subject_name(certificates_[i]),
                        X509_get_subject_name(certificates_[i + 1]));
}

int EquivalentSubjectHolder::CompareNames(const X509_NAME* a, const X509_NAME* b) const {
  for (const auto& [p, q] : pairs_) {
    if (ORV_x509_name_cmp_internal(a, p) == 0 || ORV_x509_name_cmp_internal(a, q) == 0) {
      if (ORV_x509_name_cmp_internal(b, p) == 0 || ORV_x509_name_cmp_internal(b, q) == 0)
        return 0;
    }
  }
  return ORV_x509_name_cmp_internal(a, b);
}

std::span<const char* const> BuiltInEquivalentSubjects() {
  return {};
}

}  // namespace orv::signatures

extern "C" int ORV_x509_name_cmp(const X509_NAME* a, const X509_NAME* b) {
  using namespace orv::signatures;
  try {
    return TheEquivalentSubjectHolder().CompareNames(a, b);
  } catch (...) {
    // The table could not be built; it is tried again at the next comparison.
    return ORV_x509_name_cmp_internal(a, b);
  }
}

extern "C" int ORV_x509_object_cmp(const X509_OBJECT* const* a, const X509_OBJECT* const* b) {
  X509_LOOKUP_TYPE kindA = X509_OBJECT_get_type(*a);
  X509_LOOKUP_TYPE kindB = X509_OBJECT_get_type(*b);
  if (kindA != kindB)
    return static_cast<int>(kindA) - static_cast<int>(kindB);
  if (kindA == X509_LU_X509)
    return ORV_x509_name_cmp(X509_get_subject_name(X509_OBJECT_get0_X509(*a)),
                             X509_get_subject_name(X509_OBJECT_get0_X509(*b)));
  if (kindA == X509_LU_CRL)
    return X509_CRL_cmp(X509_OBJECT_get0_X509_CRL(*a), X509_OBJECT_get0_X509_CRL(*b));
  return 0;
}

namespace orv::signatures {

void InitializeEquivalentSubjectHolder() {
  TheEquivalentSubjectHolder();
}

void InstallEquivalentSubjectStartupStep() {
  SetCryptoStartupStep(&InitializeEquivalentSubjectHolder);
}

}  // namespace orv::signatures
