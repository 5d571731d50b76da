/*
 * Checks names built entry by entry: finding an entry again, comparing whole names byte for byte
 * and refusing an unknown kind of entry. The fixture starts the crypto library before each test,
 * and Ascii turns a C string into the text type that AddEntry takes.
 */
#include "trust/crypto/x509_name.h"

#include <gtest/gtest.h>

#include <openssl/obj_mac.h>

#include <string>

#include "foundation/base/text/encoding_cast.h"
#include "testing/trust/crypto_fixtures.h"

namespace orv::crypto {

using namespace orv::base;

namespace {

UStringRef<USAscii> Ascii(const char* s) {
  return EncodingCast<UStringRef<USAscii>>(ConstData(s, std::strlen(s)));
}

class DistinguishedNames : public ::testing::Test {
 protected:
  void SetUp() override { StartCryptoForTests(); }
};

TEST_F(DistinguishedNames, AnEntryAddedIsTheFirstOfItsKind) {
  AutoX509_NAME name = CreateX509_NAME();
  EXPECT_TRUE(FirstNameEntry(name, NID_commonName).IsEmpty());
  AddEntry(name, NID_commonName, Ascii("Relay One"), 0);
  AddEntry(name, NID_organizationName, Ascii("Example"), 0);
  // A second common name must not hide the first, which the lookup below still has to return.
  AddEntry(name, NID_commonName, Ascii("Second"), 0);
  EXPECT_EQ(MakeString(FirstNameEntry(name, NID_commonName)), "Relay One");
  EXPECT_EQ(MakeString(FirstNameEntry(name, NID_organizationName)), "Example");
  EXPECT_TRUE(FirstNameEntry(name, NID_localityName).IsEmpty());
  EXPECT_TRUE(FirstNameEntry(static_cast<const X509_NAME*>(nullptr), NID_commonName).IsEmpty());
  // The repeated common name counts as an entry of its own.
  EXPECT_EQ(X509_NAME_entry_count(name), 3);
}

TEST_F(DistinguishedNames, NamesAreTheSameOnlyByteForByte) {
  auto name = [](const char* common, const char* organization) {
    AutoX509_NAME made = CreateX509_NAME();
    AddEntry(made, NID_commonName, Ascii(common), 0);
    AddEntry(made, NID_organizationName, Ascii(organization), 0);
    return made;
  };
  AutoX509_NAME registrar = name("ActionSite Registrar: Example", "Example Deployment");
  struct Row {
    const char* common;
    const char* organization;
    bool same;
  };
  // Each row that differs does so in one way: letter case in the common name, a doubled space, a
  // trailing space, letter case in the organization, a missing last letter. The organization row
  // shows that the comparison goes past the first entry.
  const Row rows[] = {
      {"ActionSite Registrar: Example", "Example Deployment", true},
      {"actionsite registrar: example", "Example Deployment", false},
      {"ActionSite  Registrar: Example", "Example Deployment", false},
      {"ActionSite Registrar: Example ", "Example Deployment", false},
      {"ActionSite Registrar: Example", "EXAMPLE DEPLOYMENT", false},
      {"ActionSite Registrar: Exampl", "Example Deployment", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.common) + "/" + row.organization);
    AutoX509_NAME other = name(row.common, row.organization);
    EXPECT_EQ(SameX509Name(registrar, other), row.same);
    EXPECT_EQ(CompareX509Names(registrar, other) == 0, row.same);
    // Swapping the names must flip the sign, as an order used for sorting needs.
    EXPECT_EQ(CompareX509Names(registrar, other), -CompareX509Names(other, registrar));
  }
  EXPECT_FALSE(SameX509Name(registrar, nullptr));
  // Null does not match even another null.
  EXPECT_FALSE(SameX509Name(nullptr, nullptr));
  EXPECT_TRUE(X509NameBytes(nullptr).empty());
  // 0x30 is the DER tag of a SEQUENCE, the outer form of a name.
  EXPECT_EQ(X509NameBytes(registrar).substr(0, 1), "\x30");
}

TEST_F(DistinguishedNames, AnEntryOfAnUnknownKindIsRefused) {
  AutoX509_NAME name = CreateX509_NAME();
  EXPECT_THROW(AddEntry(name, -7, Ascii("x"), 0), AddX509_NAME_Entry_Failed);
}

}  // namespace

}  // namespace orv::crypto
