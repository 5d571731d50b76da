#include "trust/signatures/signer_info.h"

#include <gtest/gtest.h>

#include <openssl/obj_mac.h>

#include <string>
#include <vector>

#include "foundation/base/errors/exception_pl.h"
#include "foundation/base/text/text_receivers.h"
#include "trust/crypto/certificate.h"
#include "trust/crypto/digest_table.h"
#include "trust/crypto/x509_stack.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/trust/smime_checks.h"
#include "trust/signatures/multiple_signatures.h"
#include "trust/signatures/private_extensions.h"
#include "trust/signatures/smime_writing.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::base;

namespace {

using OpenSSLUtility::SignerList;

const char kContent[] = "signed content\r\n";

int NIDOf(const X509_ALGOR* algorithm) {
  return OBJ_obj2nid(algorithm->algorithm);
}

// The body algorithms named by the multiple-signatures attributes of a signer information.
std::vector<int> SisterAlgorithms(PKCS7_SIGNER_INFO* si) {
  std::vector<int> named;
  STACK_OF(X509_ATTRIBUTE)* attributes = PKCS7_get_signed_attributes(si);
  for (int i = 0; i < sk_X509_ATTRIBUTE_num(attributes); ++i) {
    X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(attributes, i);
    if (OBJ_cmp(X509_ATTRIBUTE_get0_object(attribute), MultipleSignaturesOBJ()) != 0)
      continue;
    ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, 0);
    AutoPKCS7MultipleSignaturesAttribute record =
        DeserializePKCS7MultipleSignaturesAttribute(value->value.octet_string);
    named.push_back(NIDOf(record->bodyDigestAlgorithm));
  }
  return named;
}

class SignerInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
    const ExampleDeployment& d = ExampleDeployment::The();
    owner = d.Certificate("owner");
    key = d.Key("owner");
    registrar = d.Certificate("registrar");
    digests(HashAlgorithmSet(NID_sha1, NID_sha256, NID_sha384));
    StartReceiveAndEnd(digests, ConstData(kContent, sizeof kContent - 1));
  }

  AutoPKCS7 Sign(const SignerList& signers, STACK_OF(X509) * extra = nullptr, const char* site = "",
                 bool omit = false) {
    const auto* p = reinterpret_cast<const uint8_t*>(site);
    return OpenSSLUtility::Sign(signers, key, digests, extra,
                                UStringRef<UTF8>(p, p + std::strlen(site)), omit);
  }

  // The signature as a document that openssl must accept.
  std::string Document(PKCS7* signature, const HashAlgorithmSet& algorithms) {
    std::string document;
    StringReceiver collect(document);
    OpenSSLUtility::WriteMIMESignedString(collect, ConstData(kContent, sizeof kContent - 1),
                                          signature, algorithms);
    return document;
  }

  PKCS7_SIGNER_INFO* SignerAt(PKCS7* signature, int i) {
    return sk_PKCS7_SIGNER_INFO_value(SignerInfos(signature), i);
  }

  AutoX509 owner, registrar;
  AutoEVP_PKEY key;
  HashSet digests;
};

TEST_F(SignerInfoTest, OneDigestGivesOneSignerInformationWithThreeAttributes) {
  AutoPKCS7 signature = Sign({{owner, HashAlgorithmSet(NID_sha256)}});
  EXPECT_TRUE(IsDetachedSignature(signature));
  ASSERT_EQ(sk_PKCS7_SIGNER_INFO_num(SignerInfos(signature)), 1);
  PKCS7_SIGNER_INFO* si = SignerAt(signature, 0);
  EXPECT_EQ(NIDOf(si->digest_alg), NID_sha256);
  EXPECT_EQ(sk_X509_ATTRIBUTE_num(PKCS7_get_signed_attributes(si)), 3);
  EXPECT_TRUE(SisterAlgorithms(si).empty());
  std::string document = Document(signature, HashAlgorithmSet(NID_sha256));
  EXPECT_EQ(OpensslVerifySMIME(document), kContent);
  EXPECT_EQ(MessageDigestOfSMIME(document), MakeString(digests.Get(NID_sha256)->Value().Digest()));
}

TEST_F(SignerInfoTest, TwoDigestsOfOneCertificateNameEachOther) {
  AutoPKCS7 signature = Sign({{owner, HashAlgorithmSet(NID_sha256, NID_sha1)}});
  ASSERT_EQ(sk_PKCS7_SIGNER_INFO_num(SignerInfos(signature)), 2);
  EXPECT_EQ(NIDOf(SignerAt(signature, 0)->digest_alg), NID_sha1);
  EXPECT_EQ(NIDOf(SignerAt(signature, 1)->digest_alg), NID_sha256);
  EXPECT_EQ(SisterAlgorithms(SignerAt(signature, 0)), std::vector<int>{NID_sha256});
  EXPECT_EQ(SisterAlgorithms(SignerAt(signature, 1)), std::vector<int>{NID_sha1});
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(VerifyMultiSignatures(SignerInfos(signature), SignerAt(signature, i),
                                      HashAlgorithmSet(NID_sha1, NID_sha256),
                                      SignatureCertificates(signature)))
        << i;
  }
  // Taking one signer information away is noticed by the other.
  AutoPKCS7 copy = DuplicatePKCS7(signature);
  PKCS7_SIGNER_INFO_free(sk_PKCS7_SIGNER_INFO_delete(SignerInfos(copy), 1));
  EXPECT_THROW(
      VerifyMultiSignatures(SignerInfos(copy), SignerAt(copy, 0),
                            HashAlgorithmSet(NID_sha1, NID_sha256), SignatureCertificates(copy)),
      VerifyMultiSignaturesFailed);

  std::string document = Document(signature, HashAlgorithmSet(NID_sha1, NID_sha256));
  EXPECT_EQ(OpensslVerifySMIME(document), kContent);
  EXPECT_NE(OpensslPrintSMIME(document).find("1.2.840.113549.1.9.16.2.28"), std::string::npos);
}

TEST_F(SignerInfoTest, AlgorithmsTheContentWasNotDigestedWithGetNoSignerInformation) {
  HashSet sha1Only;
  StartReceiveAndEnd(sha1Only(HashAlgorithmSet(NID_sha1)),
                     ConstData(kContent, sizeof kContent - 1));
  AutoPKCS7 signature = OpenSSLUtility::Sign({{owner, HashAlgorithmSet(NID_sha1, NID_sha512)}}, key,
                                             sha1Only, nullptr, U8(""), false);
  ASSERT_EQ(sk_PKCS7_SIGNER_INFO_num(SignerInfos(signature)), 1);
  EXPECT_EQ(NIDOf(SignerAt(signature, 0)->digest_alg), NID_sha1);
  EXPECT_TRUE(SisterAlgorithms(SignerAt(signature, 0)).empty());
}

TEST_F(SignerInfoTest, CertificatesAreCarriedOnceThenTheExtraOnesInTheirOrder) {
  AutoX509Stack extra = CreateX509Stack();
  PushX509(extra, registrar);
  PushX509(extra, owner);
  AutoPKCS7 signature =
      Sign({{owner, HashAlgorithmSet(NID_sha1)}, {owner, HashAlgorithmSet(NID_sha256)}}, extra);
  STACK_OF(X509)* certificates = SignatureCertificates(signature);
  ASSERT_EQ(X509Count(certificates), 3);
  EXPECT_EQ(X509_cmp(X509At(certificates, 0), owner), 0);
  EXPECT_EQ(X509_cmp(X509At(certificates, 1), registrar), 0);
  EXPECT_EQ(X509_cmp(X509At(certificates, 2), owner), 0);
  // Two pairs of one digest each: no sister refers to the other.
  ASSERT_EQ(sk_PKCS7_SIGNER_INFO_num(SignerInfos(signature)), 2);
  EXPECT_TRUE(SisterAlgorithms(SignerAt(signature, 0)).empty());
  EXPECT_TRUE(SisterAlgorithms(SignerAt(signature, 1)).empty());
}

TEST_F(SignerInfoTest, OmittedCertificatesLeaveOnlyTheSignerInformations) {
  AutoPKCS7 signature = Sign({{owner, HashAlgorithmSet(NID_sha256)}}, nullptr, "", true);
  EXPECT_EQ(X509Count(SignatureCertificates(signature)), 0);
  EXPECT_EQ(sk_PKCS7_SIGNER_INFO_num(SignerInfos(signature)), 1);
  std::string document = Document(signature, HashAlgorithmSet(NID_sha256));
  const ExampleDeployment& d = ExampleDeployment::The();
  EXPECT_EQ(OpensslVerifySMIME(document, "-certfile " + ShellQuote(d.File("owner.pem"))), kContent);
}

TEST_F(SignerInfoTest, AcrossCertificatesAnEntryNamesEverySisterThatSignsWithItsAlgorithm) {
  // A second certificate of the same key.
  OpensslFolder dir;
  const ExampleDeployment& d = ExampleDeployment::The();
  AutoX509 renewed = ReadCertificateFile(
      dir.MakeCertificate("renewed", "/CN=Renewed Owner/O=Example Org", d.File("owner.key")));
  AutoPKCS7 signature = Sign(
      {{owner, HashAlgorithmSet(NID_sha1, NID_sha256)}, {renewed, HashAlgorithmSet(NID_sha256)}});
  ASSERT_EQ(sk_PKCS7_SIGNER_INFO_num(SignerInfos(signature)), 3);
  EXPECT_EQ(SisterAlgorithms(SignerAt(signature, 0)), std::vector<int>{NID_sha256});
  EXPECT_EQ(SisterAlgorithms(SignerAt(signature, 1)), std::vector<int>{NID_sha1});
  // The renewed certificate's SHA-256 entry names the owner's SHA-1 entry, whose certificate
  // also signs with SHA-256; nobody names it, as its certificate signs with nothing else.
  EXPECT_EQ(SisterAlgorithms(SignerAt(signature, 2)), std::vector<int>{NID_sha1});
  EXPECT_EQ(X509Count(SignatureCertificates(signature)), 2);
}

TEST_F(SignerInfoTest, TheIntendedSiteIsASignedAttribute) {
  AutoPKCS7 withSite = Sign({{owner, HashAlgorithmSet(NID_sha256)}}, nullptr, "ExampleSite");
  PKCS7_SIGNER_INFO* si = SignerAt(withSite, 0);
  EXPECT_EQ(sk_X509_ATTRIBUTE_num(PKCS7_get_signed_attributes(si)), 4);
  EXPECT_NO_THROW(CheckORVIntendedSite(si, U8("ExampleSite"), true));
  EXPECT_THROW(CheckORVIntendedSite(si, U8("OtherSite"), true), IntendedSiteDoesNotMatch);
  EXPECT_EQ(OpensslVerifySMIME(Document(withSite, HashAlgorithmSet(NID_sha256))), kContent);

  AutoPKCS7 without = Sign({{owner, HashAlgorithmSet(NID_sha256)}});
  EXPECT_THROW(CheckORVIntendedSite(SignerAt(without, 0), U8("ExampleSite"), true),
               IntendedSiteNotPresent);
}

TEST_F(SignerInfoTest, AddSignerInfoSignsADigestMadeElsewhere) {
  AutoPKCS7 signature = CreatePKCS7();
  SetType(signature, NID_pkcs7_signed);
  ContentNew(signature, NID_pkcs7_data);
  SetDetached(signature, true);
  AddCertificate(signature, owner);
  OpenSSLUtility::AddSignerInfo(signature, owner, key, digests.Get(NID_sha384)->Value(),
                                GetEVP_MD(NID_sha384), U8(""));
  ASSERT_EQ(sk_PKCS7_SIGNER_INFO_num(SignerInfos(signature)), 1);
  EXPECT_EQ(NIDOf(SignerAt(signature, 0)->digest_alg), NID_sha384);
  EXPECT_EQ(OpensslVerifySMIME(Document(signature, HashAlgorithmSet(NID_sha384))), kContent);
}

TEST_F(SignerInfoTest, ASignerWithoutCertificateStopsBeforeAnythingIsBuilt) {
  try {
    Sign({{owner, HashAlgorithmSet(NID_sha256)}, {nullptr, HashAlgorithmSet(NID_sha256)}});
    FAIL() << "signed";
  } catch (const ExceptionPL& e) {
    EXPECT_STREQ(e.what(), "Could not find public keys in signing certificate.");
  }
  EXPECT_FALSE(OpenSSLUtility::CheckSigningCertsForPublicKey({{nullptr, HashAlgorithmSet()}}));
  EXPECT_TRUE(OpenSSLUtility::CheckSigningCertsForPublicKey({{owner, HashAlgorithmSet()}}));
}

TEST_F(SignerInfoTest, CollectHashAlgorithmsIsTheUnion) {
  EXPECT_EQ(
      OpenSSLUtility::CollectHashAlgorithms(
          {{owner, HashAlgorithmSet(NID_sha1)}, {owner, HashAlgorithmSet(NID_sha256, NID_sha1)}}),
      HashAlgorithmSet(NID_sha1, NID_sha256));
  EXPECT_TRUE(OpenSSLUtility::CollectHashAlgorithms({}).Empty());
}

TEST_F(SignerInfoTest, GetHashAlgorithmSetReadsAllAndSingleNames) {
  struct Case {
    const char* name;
    HashAlgorithmSet set;
  };
  const Case cases[] = {
      {"all", HashAlgorithmSet(NID_sha1, NID_sha256)},
      {"All", HashAlgorithmSet()},
      {"sha256", HashAlgorithmSet(NID_sha256)},
      {"SHA-384", HashAlgorithmSet(NID_sha384)},
      {"md5", HashAlgorithmSet(NID_md5)},
      {"sha3-256", HashAlgorithmSet()},
      {"", HashAlgorithmSet()},
  };
  for (const Case& c : cases) {
    const auto* p = reinterpret_cast<const uint8_t*>(c.name);
    EXPECT_EQ(GetHashAlgorithmSet(UStringRef<UTF8>(p, p + std::strlen(c.name))), c.set) << c.name;
  }
}

}  // namespace

}  // namespace orv::signatures
