#pragma once

// The system's comparison of certificate names, used when issuers are looked up in trusted
// stores. It relaxes the library's byte-for-byte comparison in three ways:
//   - PrintableString values compare without letter case, with leading and trailing white
//     space ignored and runs of white space equal where both values have white space;
//     e-mail addresses (PKCS #9, IA5String) compare without letter case;
//   - PrintableString entries whose values begin "CustomActions:" or
//     "CustomRetrievedProperties:" (the custom rights of a site owner certificate), or are
//     a beginning of those heads (the empty value too), are left out, so a certificate
//     re-issued with other rights names the same subject;
//   - a table of equivalent subjects lets pairs of differently named site owner
//     certificates count as one subject.
// Everything else must match: string types, entry order, relative-name numbers, attribute
// types.
//
//   ORV_x509_name_cmp_internal(a, b)   the relaxed comparison: 0 when equal, else the sign
//                                      orders the names (entries are compared from the last
//                                      one back)
//   ORV_x509_name_cmp(a, b)            0 also when a and b are the subjects of one pair of
//                                      the process's table
//   ORV_x509_object_cmp(a, b)          the comparison of a store's object list: kinds first,
//                                      then certificate subjects by ORV_x509_name_cmp and
//                                      revocation lists by issuer
//   EquivalentSubjectHolder            a table of pairs, built from Base64 texts of DER
//                                      certificates, two per pair in order
//
// The process's table is built from the deployment's data, BuiltInEquivalentSubjects(),
// once (InitializeEquivalentSubjectHolder, or the first comparison). This build ships no
// deployment data, so its table is empty and only the relaxed comparison applies.
//
// The comparisons never throw and never change their arguments (the library calls them
// back); they keep no state. Any thread may call them; the table is built under a once-guard
// and only read afterwards.
//
// Example:
//   // "/CN=Site  Owner/O=Example" and "/O=example/CN=site owner" differ (entry order), but
//   // "/O=Example/CN=Site  Owner" and "/O=EXAMPLE/CN=site owner" are equal.
//   ORV_x509_name_cmp_internal(X509_get_subject_name(a), X509_get_subject_name(b));   // 0

#include <openssl/x509.h>

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "trust/crypto/certificate.h"

extern "C" {
int ORV_x509_name_cmp(const X509_NAME* a, const X509_NAME* b);
int ORV_x509_object_cmp(const X509_OBJECT* const* a, const X509_OBJECT* const* b);
}

namespace orv::signatures {

int ORV_x509_name_cmp_internal(const X509_NAME* a, const X509_NAME* b);

class EquivalentSubjectHolder {
 public:
  // Decodes the texts in order (CreateX509Failed for one that is not a certificate) and
  // pairs them: texts 0 and 1, 2 and 3, ...; a last unpaired text is decoded but pairs with
  // nothing.
  explicit EquivalentSubjectHolder(std::span<const char* const> base64Certificates);
  EquivalentSubjectHolder(const EquivalentSubjectHolder&) = delete;
  EquivalentSubjectHolder& operator=(const EquivalentSubjectHolder&) = delete;

  // 0 when a and b are the subjects of one pair (each equal to a member under the relaxed
  // comparison) or are equal under it; else the relaxed comparison's result.
  int CompareNames(const X509_NAME* a, const X509_NAME* b) const;
  std::size_t PairCount() const { return pairs_.size(); }

 private:
  std::vector<crypto::AutoX509> certificates_;
  std::vector<std::pair<const X509_NAME*, const X509_NAME*>> pairs_;
};

// The deployment's equivalent-subject certificates: none in this build.
std::span<const char* const> BuiltInEquivalentSubjects();

// Builds the process's table now unless it is built; raises what its construction raises.
void InitializeEquivalentSubjectHolder();
// Makes the crypto start-up build the table when it switches the FIPS mode; called once at
// program start.
void InstallEquivalentSubjectStartupStep();

}  // namespace orv::signatures
