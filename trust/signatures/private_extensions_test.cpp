/*
 * Exercises the attribute and extension functions on certificates, keys and lists from the shared
 * ExampleDeployment. Attribute tests sign a fresh signer information and run the checks on it;
 * extension tests add to a list, read back and delete. Malformed cases come from putting another
 * ASN.1 type under the private identifier, or from overwriting an extension's bytes after the Make
 * function built it.
 */
#include "trust/signatures/private_extensions.h"

#include <gtest/gtest.h>

#include <openssl/obj_mac.h>
#include <openssl/x509v3.h>

#include <string>

#include "trust/crypto/digest_table.h"
#include "trust/crypto/private_oids.h"
#include "testing/trust/crypto_fixtures.h"
#include "trust/signatures/multiple_signatures.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::base;

namespace {

class PrivateExtensions : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
  }

  // A signed signer information of the owner whose attributes hold the usual three and, when
  // given, one more.
  static AutoPKCS7SignerInfo Signer(AutoX509Attribute extra) {
    const ExampleDeployment& d = ExampleDeployment::The();
    AutoX509 owner = d.Certificate("owner");
    AutoEVP_PKEY key = d.Key("owner");
    AutoX509AttributeStack attributes = MakeSignatureAttributeStack(
        HashData(ConstData("content"), NID_sha256), NID_pkcs7_data, NewASN1UTCTimeNow());
    // The extra attribute has to join before SignAttributeStack runs, because the checks look only
    // at signed attributes.
    if (!extra.IsEmpty())
      AddAttribute(attributes, extra);
    return SignAttributeStack(attributes, owner, key, SHA256());
  }

  // Gives the DER as a std::string, whose comparison goes by unsigned byte value, as the DER order
  // of a SET OF does.
  static std::string DerOf(X509* certificate) {
    SizedAutoArray<unsigned char> der = WriteX509(certificate);
    return std::string(reinterpret_cast<const char*>(der.Start()), der.Count());
  }
};

TEST_F(PrivateExtensions, IntendedSite) {
  AutoPKCS7SignerInfo without = Signer(AutoX509Attribute());
  EXPECT_NO_THROW(CheckORVIntendedSite(without, U8("http://example.test/site"), false));
  EXPECT_THROW(CheckORVIntendedSite(without, U8("http://example.test/site"), true),
               IntendedSiteNotPresent);
  EXPECT_THROW(CheckORVIntendedSite(nullptr, U8("x"), false), GetORVIntendedSiteFailed);

  AutoPKCS7SignerInfo with = Signer(MakeIntendedSiteAttribute(U8("http://example.test/site")));
  EXPECT_NO_THROW(CheckORVIntendedSite(with, U8("http://example.test/site"), true));
  // These mismatches pass required = false, so they also show that an attribute that is present
  // binds even when none is demanded. Letter case and a trailing slash both count as differences.
  EXPECT_THROW(CheckORVIntendedSite(with, U8("HTTP://EXAMPLE.TEST/SITE"), false),
               IntendedSiteDoesNotMatch);
  EXPECT_THROW(CheckORVIntendedSite(with, U8("http://example.test/site/"), false),
               IntendedSiteDoesNotMatch);

  // A value of another type counts as absent.
  AutoPKCS7SignerInfo boolean = Signer(NewBooleanX509Attribute(ORVIntendedSiteNID(), true));
  EXPECT_NO_THROW(CheckORVIntendedSite(boolean, U8("http://example.test/site"), false));
  EXPECT_THROW(CheckORVIntendedSite(boolean, U8("http://example.test/site"), true),
               IntendedSiteNotPresent);
}

TEST_F(PrivateExtensions, ActionAuthorization) {
  AutoPKCS7SignerInfo without = Signer(AutoX509Attribute());
  EXPECT_NO_THROW(CheckORVActionAuthorization(without, false));
  EXPECT_THROW(CheckORVActionAuthorization(without, true), ActionAuthorizationDenied);
  AutoPKCS7SignerInfo denied = Signer(MakeORVActionAuthorizationAttribute(false));
  // The fallback here is !false = true, but it applies only without a usable attribute, so the
  // signed false still denies.
  EXPECT_THROW(CheckORVActionAuthorization(denied, false), ActionAuthorizationDenied);
  AutoPKCS7SignerInfo allowed = Signer(MakeORVActionAuthorizationAttribute(true));
  EXPECT_NO_THROW(CheckORVActionAuthorization(allowed, true));
  AutoPKCS7SignerInfo text =
      Signer(NewOctetStringX509Attribute(ORVActionAuthorizationNID(), ConstData("yes")));
  // An OCTET STRING is not a boolean, so its text has no say and the answer follows the fallback
  // both ways.
  EXPECT_TRUE(GetORVActionAuthorization(text, true));
  EXPECT_FALSE(GetORVActionAuthorization(text, false));
  EXPECT_THROW(GetORVActionAuthorization(nullptr, true), GetORVActionAuthorizationFailed);
}

TEST_F(PrivateExtensions, SupportingCertificates) {
  const ExampleDeployment& d = ExampleDeployment::The();
  AutoX509_CRL list = d.List("root");
  EXPECT_TRUE(GetSupportingCertificates(list).IsEmpty());
  EXPECT_THROW(GetSupportingCertificates(nullptr), GetCRLSupportingCertificatesFailed);

  AutoX509 root = d.Certificate("root");
  AutoX509 registrar = d.Certificate("registrar");
  AutoX509Stack certificates = CreateX509Stack();
  PushX509(certificates, registrar);
  PushX509(certificates, root);
  AddSupportingCertificatesExtension(list, certificates);
  AutoX509Stack back = GetSupportingCertificates(list);
  ASSERT_EQ(X509Count(back), 2);
  // DER encoding sorts the members of a SET OF, so the order read back is that of the encoded
  // bytes and not the order of the pushes.
  EXPECT_LT(DerOf(X509At(back, 0)), DerOf(X509At(back, 1)));
  int at = X509_CRL_get_ext_by_NID(list, VelkorSupportingCertificatesNID(), -1);
  ASSERT_GE(at, 0);
  ConstData value = AsConstData(X509_EXTENSION_get_data(X509_CRL_get_ext(list, at)));
  // 0xA1 is the context-specific class (0x80) plus the constructed bit (0x20) plus tag number 1.
  EXPECT_EQ(value[0], 0xA1);
  EXPECT_EQ(X509_EXTENSION_get_critical(X509_CRL_get_ext(list, at)), 0);

  // Two such extensions, or an untagged SET, give nothing.
  AddSupportingCertificatesExtension(list, certificates);
  EXPECT_TRUE(GetSupportingCertificates(list).IsEmpty());
  DeleteSupportingCertificates(list);
  // Searching from -1 covers the whole list, so this shows that the single delete removed both
  // extensions.
  EXPECT_EQ(X509_CRL_get_ext_by_NID(list, VelkorSupportingCertificatesNID(), -1), -1);
  // A fresh list makes the altered extension the only one of its type; otherwise the empty result
  // could come from a duplicate instead of the tag.
  AutoX509_CRL other = d.List("root");
  AutoX509Extension made = MakeSupportingCertificatesExtension(certificates);
  std::string bytes = MakeString(AsConstData(X509_EXTENSION_get_data(made)));
  // 0x31 is the universal tag of a SET. Length and content stay intact, so the tag alone is what
  // makes decoding fail.
  bytes[0] = '\x31';
  SetOctetString(X509_EXTENSION_get_data(made), ConstData(bytes.data(), bytes.size()));
  AddExtension(other, made);
  EXPECT_TRUE(GetSupportingCertificates(other).IsEmpty());
}

TEST_F(PrivateExtensions, IndirectRevocationBodiesAreWalkedInOrder) {
  const ExampleDeployment& d = ExampleDeployment::The();
  AutoX509_CRL carrier = d.List("root");
  // The body is decoded from its own encoding, so it outlives the temporary list it was taken
  // from.
  AutoX509_CRL_INFO first = BodyOf(d.List("registrar"));
  AutoX509_CRL_INFO second = BodyOf(d.List("impostor-registrar"));
  ASSERT_FALSE(first.IsEmpty());
  AddORVIndirectRevocationExtension(carrier, first);
  AddORVIndirectRevocationExtension(carrier, second);
  // Counted with both bodies in place; the check after the delete expects exactly two fewer, so
  // the list's other extensions must survive.
  int before = X509_CRL_get_ext_count(carrier);

  // GetFirstORVIndirectRevocation resets this to -1, so the starting value has no effect.
  int position = 0;
  AutoX509_CRL_INFO walked = GetFirstORVIndirectRevocation(carrier, position);
  ASSERT_FALSE(walked.IsEmpty());
  EXPECT_EQ(WriteX509_CRL_INFO(walked), WriteX509_CRL_INFO(first));
  walked = GetNextORVIndirectRevocation(carrier, position);
  ASSERT_FALSE(walked.IsEmpty());
  EXPECT_EQ(WriteX509_CRL_INFO(walked), WriteX509_CRL_INFO(second));
  EXPECT_TRUE(GetNextORVIndirectRevocation(carrier, position).IsEmpty());
  EXPECT_THROW(GetFirstORVIndirectRevocation(nullptr, position), GetORVIndirectRevocationFailed);

  // The body is the list's own TBSCertList: the revoked serial reads through it.
  STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(first);
  ASSERT_EQ(sk_X509_REVOKED_num(revoked), 1);

  // A value that does not decode ends the walk there.
  AutoX509_CRL damaged = d.List("root");
  AutoX509Extension bad = MakeORVIndirectRevocationExtension(first);
  // The Make function encodes a real body, so the value is overwritten afterwards to get one that
  // DecodeBody refuses.
  SetOctetString(X509_EXTENSION_get_data(bad), ConstData("\x30\x03\x02\x01\x01"));
  AddExtension(damaged, bad);
  AddORVIndirectRevocationExtension(damaged, second);
  // A good body follows the damaged one, yet the result is empty: the walk does not skip over a
  // bad value. A loop that stops at the first empty owner never sees the second body.
  EXPECT_TRUE(GetFirstORVIndirectRevocation(damaged, position).IsEmpty());

  DeleteORVIndirectRevocationExtensions(carrier);
  EXPECT_EQ(X509_CRL_get_ext_count(carrier), before - 2);
  EXPECT_TRUE(GetFirstORVIndirectRevocation(carrier, position).IsEmpty());
}

}  // namespace

}  // namespace orv::signatures
