#include "trust/signatures/issuer_check.h"

#include <openssl/x509v3.h>

#include <vector>

#include "trust/crypto/certificate.h"
#include "trust/crypto/owner.h"
#include "trust/crypto/x509_extension.h"
#include "foundation/base/numbers/owned.h"
#include "trust/signatures/name_comparison.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::base;

namespace {

using OwnedGeneralNames = Owned<GENERAL_NAMES*, DisposerFor_GENERAL_NAME>;

// The first directory name of the list, not owned, or null.
const X509_NAME* DirNameFromGeneralNames(const GENERAL_NAMES* names) {
  for (int i = 0; names && i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
    if (name && name->type == GEN_DIRNAME)
      return name->d.directoryName;
  }
  return nullptr;
}

// A list of one directory name holding a copy of name; empty when it cannot be built.
OwnedGeneralNames NewGeneralNamesFrom(const X509_NAME* name) {
  OwnedGeneralNames names(sk_GENERAL_NAME_new_null());
  GENERAL_NAME* entry = GENERAL_NAME_new();
  X509_NAME* copy = X509_NAME_dup(name);
  if (names.IsEmpty() || !entry || !copy) {
    GENERAL_NAME_free(entry);
    X509_NAME_free(copy);
    return OwnedGeneralNames();
  }
  GENERAL_NAME_set0_value(entry, GEN_DIRNAME, copy);
  if (!sk_GENERAL_NAME_push(names.Get(), entry)) {
    GENERAL_NAME_free(entry);
    return OwnedGeneralNames();
  }
  return names;
}

int AdjustAKIDAndCheckIssued(X509* working, X509* issuer, int result) {
  if (!working || !issuer)
    return result;
  // The identifier is decoded when the certificate's derived values are computed.
  CacheExtensions(working);
  auto* issuerNames = const_cast<GENERAL_NAMES*>(X509_get0_authority_issuer(working));
  if (!issuerNames)
    return result;
  const X509_NAME* named = DirNameFromGeneralNames(issuerNames);
  if (!named)
    return result;
  const X509_NAME* issuersIssuer = X509_get_issuer_name(issuer);
  if (ORV_x509_name_cmp(named, issuersIssuer) != 0)
    return result;
  OwnedGeneralNames adjusted = NewGeneralNamesFrom(issuersIssuer);
  if (adjusted.IsEmpty())
    return result;
  // The identifier's list is the library's; its entries are swapped for the adjusted one
  // for the test and put back afterwards.
  std::vector<GENERAL_NAME*> kept;
  while (sk_GENERAL_NAME_num(issuerNames) > 0)
    kept.push_back(sk_GENERAL_NAME_shift(issuerNames));
  GENERAL_NAME* stand = sk_GENERAL_NAME_value(adjusted.Get(), 0);
  int checked = result;
  if (sk_GENERAL_NAME_push(issuerNames, stand)) {
    checked = X509_check_issued(issuer, working);
    sk_GENERAL_NAME_pop(issuerNames);
  }
  for (GENERAL_NAME* name : kept) {
    if (!sk_GENERAL_NAME_push(issuerNames, name))
      GENERAL_NAME_free(name);
  }
  return checked;
}

}  // namespace

}  // namespace orv::signatures

extern "C" int ORV_check_issued(X509_STORE_CTX* /*context*/, X509* certificate, X509* issuer) {
  using namespace orv::signatures;
  try {
    if (!certificate || !issuer)
      return 0;
    const X509_NAME* subject = X509_get_subject_name(issuer);
    const X509_NAME* issuerName = X509_get_issuer_name(certificate);
    AutoX509 copy;
    X509* working = certificate;
    if (X509_NAME_cmp(subject, issuerName) != 0 && ORV_x509_name_cmp(subject, issuerName) == 0) {
      copy = DuplicateX509(certificate);
      SetIssuerName(copy, subject);
      working = copy;
    }
    int result = X509_check_issued(issuer, working);
    if (result == X509_V_OK)
      return 1;
    if (result == X509_V_ERR_AKID_ISSUER_SERIAL_MISMATCH) {
      if (copy.IsEmpty()) {
        copy = DuplicateX509(certificate);
        working = copy;
      }
      if (AdjustAKIDAndCheckIssued(working, issuer, result) == X509_V_OK)
        return 1;
    }
    return 0;
  } catch (...) {
    return 0;
  }
}
