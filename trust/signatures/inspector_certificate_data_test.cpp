#include "trust/signatures/inspector_certificate_data.h"

#include <gtest/gtest.h>

#include <string>

#include "trust/crypto/certificate.h"
#include "trust/crypto/crypto_inspector_context.h"
#include "trust/crypto/small_asn1.h"
#include "foundation/files/file_location.h"
#include "testing/trust/certificate_facts.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::types;
using namespace orv::base;

namespace {

std::string Text(const SharedUString<UTF8>& s) {
  return std::string(reinterpret_cast<const char*>(s.begin()), s.Ref().SizeInUnits());
}

std::string Text(ConstData d) {
  return std::string(d.Start(), d.End());
}

class InspectorCertificateDataTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (HaveTool("openssl"))
      fixtures_ = new CertificateFixtures;
  }
  static void TearDownTestSuite() {
    delete fixtures_;
    fixtures_ = nullptr;
  }
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
  }

  static InspectorCertificateData Data(const std::string& pem) {
    return MakeInspectorCertificateData(ReadCertificateFile(pem));
  }

  static CertificateFixtures* fixtures_;
};

CertificateFixtures* InspectorCertificateDataTest::fixtures_ = nullptr;

// Every field against what the command line prints of the same certificate.
TEST_F(InspectorCertificateDataTest, FieldsAreThoseOpensslPrints) {
  const CertificateFixtures& f = *fixtures_;
  for (const std::string* pem :
       {&f.twoNames, &f.noName, &f.zeroSerial, &f.negative, &f.oldAndFar, &f.utf8, &f.issued}) {
    SCOPED_TRACE(*pem);
    OpensslCertificateFacts facts = OpensslFacts(*pem);
    InspectorCertificateData d = Data(*pem);
    EXPECT_EQ(Text(d.subject), facts.subject);
    EXPECT_EQ(Text(d.issuer), facts.issuer);
    EXPECT_EQ(Text(d.serialNumber), facts.serial);
    EXPECT_EQ(Text(ConstData(d.sha1)), facts.sha1);
    EXPECT_EQ(d.sha1.Length(), 40u);
    EXPECT_EQ(d.notBefore.Microseconds(), facts.notBefore * 1000000);
    EXPECT_EQ(d.notAfter.Microseconds(), facts.notAfter * 1000000);
    EXPECT_EQ(d.version, facts.version);
    EXPECT_EQ(Text(d.signatureAlgorithm), facts.signatureAlgorithm);
    EXPECT_EQ(Text(d.publicKeyAlgorithm), facts.publicKeyAlgorithm);
  }
}

TEST_F(InspectorCertificateDataTest, TheFirstCommonNameCounts) {
  InspectorCertificateData two = Data(fixtures_->twoNames);
  EXPECT_TRUE(two.hasSubjectCommonName);
  EXPECT_EQ(Text(two.subjectCommonName), "First");
  EXPECT_EQ(Text(two.subject), "CN=First, O=\"Example, Inc\", CN=Second");

  InspectorCertificateData none = Data(fixtures_->noName);
  EXPECT_FALSE(none.hasSubjectCommonName);
  EXPECT_EQ(Text(none.subjectCommonName), "");
  EXPECT_EQ(Text(none.subject), "O=Example, OU=Unit");

  // Characters above 127 stay UTF-8 in the names and in the common name.
  InspectorCertificateData utf8 = Data(fixtures_->utf8);
  EXPECT_EQ(Text(utf8.subjectCommonName), "J\xc3\xbcrgen \xe2\x82\xac");
  EXPECT_EQ(Text(utf8.subject),
            "CN=J\xc3\xbcrgen \xe2\x82\xac, O=Stra\xc3\x9f"
            "e");
}

TEST_F(InspectorCertificateDataTest, SerialNumbersAndVersions) {
  EXPECT_EQ(Text(Data(fixtures_->zeroSerial).serialNumber), "8a1b");
  EXPECT_EQ(Text(Data(fixtures_->negative).serialNumber), "-5");
  InspectorCertificateData old = Data(fixtures_->oldAndFar);
  EXPECT_EQ(Text(old.serialNumber), "a1b");
  EXPECT_EQ(old.version, 1);
  EXPECT_EQ(Data(fixtures_->twoNames).version, 3);
  // 1995-01-01 (a UTCTime year of 95) and 2051-01-01 (a GeneralizedTime).
  EXPECT_EQ(old.notBefore.Microseconds(), 788918400LL * 1000000);
  EXPECT_EQ(old.notAfter.Microseconds(), 2556144000LL * 1000000);
}

// An algorithm the library has no name for leaves that field empty and the rest intact.
TEST_F(InspectorCertificateDataTest, UnknownAlgorithmsLeaveTheirNamesEmpty) {
  std::string der = fixtures_->DerOf(fixtures_->twoNames);
  const std::string sha256WithRSA("\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x01\x0b", 11);
  const std::string rsaEncryption("\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x01\x01", 11);
  // The first occurrence of the signature algorithm is the one inside the signed part.
  std::size_t signature = der.find(sha256WithRSA);
  std::size_t key = der.find(rsaEncryption);
  ASSERT_NE(signature, std::string::npos);
  ASSERT_NE(key, std::string::npos);
  std::string unknownSignature = der, unknownKey = der;
  unknownSignature[signature + 10] = '\x7f';
  unknownKey[key + 10] = '\x7e';

  AutoX509 a = CreateX509(ConstData(unknownSignature.data(), unknownSignature.size()));
  InspectorCertificateData d = MakeInspectorCertificateData(a);
  EXPECT_EQ(Text(d.signatureAlgorithm), "");
  EXPECT_EQ(Text(d.publicKeyAlgorithm), "rsaEncryption");
  EXPECT_EQ(Text(d.subjectCommonName), "First");

  AutoX509 b = CreateX509(ConstData(unknownKey.data(), unknownKey.size()));
  InspectorCertificateData e = MakeInspectorCertificateData(b);
  EXPECT_EQ(Text(e.publicKeyAlgorithm), "");
  EXPECT_EQ(Text(e.signatureAlgorithm), "sha256WithRSAEncryption");
  EXPECT_EQ(Text(e.serialNumber), Text(d.serialNumber));
}

TEST_F(InspectorCertificateDataTest, ANullCertificateIsAFailure) {
  EXPECT_THROW(MakeInspectorCertificateData(nullptr), CertificateDataError);
  // A certificate never filled in has no validity to read.
  AutoX509 empty = CreateX509();
  EXPECT_THROW(MakeInspectorCertificateData(empty), InvalidASN1_TIME);
}

// The crypto area reads certificate files through the installed maker.
TEST_F(InspectorCertificateDataTest, TheCryptoAreaReadsCertificateFiles) {
  InstallInspectorCertificateData();
  OpenSSLCryptoInspectorContext crypto;
  InspectorCertificateData d = crypto.CertificateData(LocationAt(fixtures_->issued));
  EXPECT_EQ(Text(d.subject), "CN=Leaf, O=Example");
  EXPECT_EQ(Text(d.issuer), "CN=First, O=\"Example, Inc\", CN=Second");
  EXPECT_EQ(Text(d.serialNumber), "1234");
  EXPECT_THROW(crypto.CertificateData(LocationAt(fixtures_->File("missing.pem"))),
               DebuggableException);
  SetInspectorCertificateDataMaker(nullptr);
}

}  // namespace

}  // namespace orv::signatures
