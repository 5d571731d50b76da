#include "trust/signatures/name_comparison.h"

#include <gtest/gtest.h>

#include <openssl/obj_mac.h>

#include <string>
#include <vector>

#include "foundation/base/text/encoding_cast.h"
#include "trust/crypto/bio.h"
#include "trust/crypto/x509_name.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/foundation/test_support.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::base;

namespace {

UStringRef<USAscii> Ascii(const char* s) {
  return EncodingCast<UStringRef<USAscii>>(ConstData(s, std::strlen(s)));
}

int Sign(int v) {
  return v < 0 ? -1 : v > 0 ? 1 : 0;
}

class NameComparison : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
  }

  // The subject of a certificate the command line made for that -subj text.
  X509_NAME* Subject(const std::string& subject, const std::string& extra = "", bool utf8 = false) {
    std::string name = "c" + std::to_string(kept.size());
    kept.push_back(ReadCertificateFile(
        dir.MakeCertificate(name, subject, Key(), extra, utf8 ? dir.Utf8Config() : "")));
    return X509_get_subject_name(kept.back());
  }

  const std::string& Key() {
    if (key.empty())
      key = dir.MakeKey("subject");
    return key;
  }

  // The Base64 text of a certificate's DER bytes, as the command line writes it.
  std::string Base64Of(const std::string& pem) {
    return Openssl("x509 -outform DER -in " + ShellQuote(pem) + " | openssl base64 -A");
  }

  OpensslFolder dir;
  std::string key;
  std::vector<AutoX509> kept;
};

TEST_F(NameComparison, TheRulesOverCertificateSubjects) {
  struct Case {
    const char* id;
    const char* a;
    const char* b;
    bool equal;
    const char* extraB;  // extra arguments for b's certificate
    bool utf8A, utf8B;
  } cases[] = {
      {"case", "/CN=Site Owner/O=Example", "/CN=sITE oWNER/O=EXAMPLE", true, "", false, false},
      {"outer-space", "/CN=Site Owner", "/CN=  Site Owner  ", true, "", false, false},
      {"inner-space", "/CN=Site Owner", "/CN=Site    Owner", true, "", false, false},
      {"space-only-one-side", "/CN=Site Owner", "/CN=SiteOwner", false, "", false, false},
      {"order", "/CN=Site Owner/O=Example", "/O=Example/CN=Site Owner", false, "", false, false},
      {"email-case", "/CN=Ops/emailAddress=Ops@Example.COM", "/CN=Ops/emailAddress=ops@example.com",
       true, "", false, false},
      {"email-differs", "/CN=Ops/emailAddress=ops@example.com",
       "/CN=Ops/emailAddress=ops@example.org", false, "", false, false},
      {"printable-vs-utf8", "/CN=Site Owner", "/CN=Site Owner", false, "", false, true},
      {"utf8-case", "/CN=Site Owner", "/CN=site owner", false, "", true, true},
      {"utf8-same", "/CN=Site Owner", "/CN=Site Owner", true, "", true, true},
      {"custom-rights", "/CN=Owner/O=Example",
       "/CN=Owner/O=Example/OU=CustomActions: restart/OU=CustomRetrievedProperties: all", true, "",
       false, false},
      {"custom-rights-any-type", "/CN=Owner", "/CN=Owner/L=CustomActions:x", true, "", false,
       false},
      {"head-beginning", "/CN=Owner", "/CN=Owner/OU=Custom", true, "", false, false},
      {"custom-rights-utf8", "/CN=Owner", "/CN=Owner/OU=CustomActions:x", false, "", true, true},
      {"extra-entry", "/CN=Owner/O=Example/OU=Ops", "/O=Example/OU=Ops", false, "", false, false},
      {"multi-valued", "/CN=Owner+O=Example", "/CN=Owner/O=Example", false, "", false, false},
  };
  for (const Case& c : cases) {
    X509_NAME* a =
        Subject(c.a, c.id == std::string("multi-valued") ? "-multivalue-rdn" : "", c.utf8A);
    X509_NAME* b = Subject(c.b, c.extraB, c.utf8B);
    int ab = ORV_x509_name_cmp_internal(a, b);
    int ba = ORV_x509_name_cmp_internal(b, a);
    EXPECT_EQ(ab == 0, c.equal) << c.id;
    EXPECT_EQ(Sign(ab), -Sign(ba)) << c.id;
    EXPECT_EQ(ORV_x509_name_cmp(a, b), ab) << c.id << ": the built-in table is empty";
  }
}

TEST_F(NameComparison, TheFixturesHoldWhatTheRulesAreAbout) {
  // The white space survives the command line, and the entries are PrintableStrings.
  X509_NAME* spaced = Subject("/CN=Site    Owner");
  EXPECT_EQ(MakeString(FirstNameEntry(spaced, NID_commonName)), "Site    Owner");
  const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(spaced, 0));
  EXPECT_EQ(ASN1_STRING_type(value), V_ASN1_PRINTABLESTRING);
  X509_NAME* utf8 = Subject("/CN=Site Owner", "", true);
  EXPECT_EQ(ASN1_STRING_type(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(utf8, 0))),
            V_ASN1_UTF8STRING);
}

TEST_F(NameComparison, NamesOfUnequalLengthDifferByTheirEntryCounts) {
  X509_NAME* three = Subject("/CN=Owner/O=Example/OU=Ops");
  X509_NAME* two = Subject("/O=Example/OU=Ops");
  EXPECT_EQ(ORV_x509_name_cmp_internal(three, two), 1);
  EXPECT_EQ(ORV_x509_name_cmp_internal(two, three), -1);
}

TEST_F(NameComparison, EmptyAndHeadOnlyValuesAreSkipped) {
  // The command line refuses empty values, so these names are built here.
  AutoX509_NAME plain = CreateX509_NAME();
  AddEntry(plain, NID_commonName, Ascii("Owner"), 0);
  AutoX509_NAME extended = CreateX509_NAME();
  AddEntry(extended, NID_commonName, Ascii("Owner"), 0);
  // The library's limits apply to ASCII input, so the empty value is stored as it is.
  ASSERT_EQ(X509_NAME_add_entry_by_NID(extended, NID_organizationalUnitName, V_ASN1_PRINTABLESTRING,
                                       reinterpret_cast<const unsigned char*>(""), 0, -1, 0),
            1);
  AddEntry(extended, NID_organizationalUnitName, Ascii("Custom"), 0);
  EXPECT_EQ(ORV_x509_name_cmp_internal(plain, extended), 0);
  EXPECT_EQ(ORV_x509_name_cmp_internal(extended, plain), 0);
  // A walk that meets only skippable entries stops at the first entry, and the counts of
  // the entries left decide; entries the walk never reaches count as ordinary ones.
  AutoX509_NAME skippable = CreateX509_NAME();
  AddEntry(skippable, NID_organizationalUnitName, Ascii("CustomActions: all"), 0);
  AddEntry(skippable, NID_organizationalUnitName, Ascii("CustomRetrievedProperties: all"), 0);
  EXPECT_EQ(ORV_x509_name_cmp_internal(skippable, plain), -1);
  EXPECT_EQ(ORV_x509_name_cmp_internal(plain, skippable), 1);
  AutoX509_NAME empty = CreateX509_NAME();
  EXPECT_EQ(ORV_x509_name_cmp_internal(skippable, empty), 2);
  EXPECT_EQ(ORV_x509_name_cmp_internal(empty, skippable), -2);
}

TEST_F(NameComparison, AnEquivalentPairCountsAsOneSubject) {
  std::string first = dir.MakeCertificate("owner-first", "/CN=Owner One/O=Deployment", Key());
  std::string second =
      dir.MakeCertificate("owner-second", "/CN=Owner Renamed/O=Deployment/L=Elsewhere", Key());
  std::string stranger = dir.MakeCertificate("stranger", "/CN=Stranger", Key());
  std::vector<std::string> texts = {Base64Of(first), Base64Of(second), Base64Of(stranger)};
  std::vector<const char*> table;
  for (const std::string& t : texts)
    table.push_back(t.c_str());
  EquivalentSubjectHolder holder(table);
  EXPECT_EQ(holder.PairCount(), 1u) << "a last unpaired certificate pairs with nothing";

  X509_NAME* a = Subject("/CN=Owner One/O=Deployment");
  X509_NAME* b = Subject("/CN=owner renamed/O=DEPLOYMENT/L=Elsewhere");
  X509_NAME* other = Subject("/CN=Stranger");
  EXPECT_EQ(holder.CompareNames(a, b), 0);
  EXPECT_EQ(holder.CompareNames(b, a), 0);
  EXPECT_NE(ORV_x509_name_cmp_internal(a, b), 0);
  EXPECT_NE(holder.CompareNames(a, other), 0);
  EXPECT_NE(holder.CompareNames(other, a), 0);
  EXPECT_EQ(holder.CompareNames(a, a), 0);
}

TEST_F(NameComparison, ATableTextThatIsNoCertificateFailsTheTable) {
  const char* texts[] = {"bm90IGEgY2VydGlmaWNhdGU="};
  EXPECT_THROW(EquivalentSubjectHolder holder(texts), CreateX509Failed);
  EXPECT_EQ(BuiltInEquivalentSubjects().size(), 0u);
  EXPECT_NO_THROW(InitializeEquivalentSubjectHolder());
}

TEST_F(NameComparison, StoreObjectsCompareByKindThenByName) {
  // A revocation list of a small authority, made by the command line.
  std::string ca = dir.MakeCertificate("ca", "/CN=Authority", Key());
  std::string index = dir.Write("index.txt", "");
  std::string config = dir.Write("ca.cnf",
                                 "[ca]\ndefault_ca = authority\n[authority]\n"
                                 "database = " +
                                     index +
                                     "\n"
                                     "default_md = sha256\ndefault_crl_days = 30\n");
  std::string crlPath = dir.File("ca.crl");
  Openssl("ca -gencrl -config " + ShellQuote(config) + " -keyfile " + ShellQuote(Key()) +
          " -cert " + ShellQuote(ca) + " -out " + ShellQuote(crlPath));
  std::string crlText = ReadFile(crlPath);
  AutoBIO in = NewBIO(ConstData(crlText.data(), crlText.size()));
  X509_CRL* crl = PEM_read_bio_X509_CRL(in, nullptr, nullptr, nullptr);
  ASSERT_NE(crl, nullptr);

  AutoX509 upper = ReadCertificateFile(dir.MakeCertificate("upper", "/CN=AUTHORITY", Key()));
  AutoX509 lower = ReadCertificateFile(dir.MakeCertificate("lower", "/CN=authority", Key()));
  X509_OBJECT* certA = X509_OBJECT_new();
  X509_OBJECT* certB = X509_OBJECT_new();
  X509_OBJECT* list = X509_OBJECT_new();
  X509_OBJECT* list2 = X509_OBJECT_new();
  X509_OBJECT_set1_X509(certA, upper);
  X509_OBJECT_set1_X509(certB, lower);
  X509_OBJECT_set1_X509_CRL(list, crl);
  X509_OBJECT_set1_X509_CRL(list2, crl);
  EXPECT_EQ(ORV_x509_object_cmp(&certA, &certB), 0);
  EXPECT_EQ(ORV_x509_object_cmp(&certA, &list), X509_LU_X509 - X509_LU_CRL);
  EXPECT_EQ(ORV_x509_object_cmp(&list, &certA), X509_LU_CRL - X509_LU_X509);
  EXPECT_EQ(ORV_x509_object_cmp(&list, &list2), 0);
  X509_OBJECT_free(certA);
  X509_OBJECT_free(certB);
  X509_OBJECT_free(list);
  X509_OBJECT_free(list2);
  X509_CRL_free(crl);
}

}  // namespace

}  // namespace orv::signatures
