#include "trust/secrets/masthead_derived_key.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/base/bytes/encoders.h"
#include "foundation/base/bytes/hex_encoder.h"
#include "trust/secrets/text_obfuscator.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/trust/masthead_fixtures.h"

namespace orv::secrets {

using namespace orv::crypto;
using namespace orv::base;

namespace {

constexpr char kRegistrationURL[] = "http://relay.example.test:52311/sites/action/register";
constexpr char kGatherURL[] = "http://relay.example.test:52311/sites/action/gather";

class MastheadKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
    masthead_derived_key_internal::ForgetTheInstance();
  }
  void TearDown() override { masthead_derived_key_internal::ForgetTheInstance(); }

  static std::string Masthead(const std::string& name) {
    return MastheadFixtures::The().Bytes(name + ".masthead");
  }
  std::string Digest(const std::string& text, size_t hexDigits) {
    const std::string file = folder_.File("digest-input");
    WriteFile(file, text);
    return CheckedOutput("openssl dgst -sha512 -r " + ShellQuote(file)).substr(0, hexDigits);
  }

  // The action masthead's content with its registration URL changed, signed by `signer`.
  std::string Variant(const std::string& signer, const std::string& registrationURL = "") {
    const ExampleDeployment& d = ExampleDeployment::The();
    std::string content = ReadFile(MastheadFixtures::The().File("action.content"));
    if (!registrationURL.empty()) {
      const size_t at = content.find(kRegistrationURL);
      content.replace(at, sizeof(kRegistrationURL) - 1, registrationURL);
    }
    const std::string in =
        folder_.File(signer + std::to_string(registrationURL.size()) + ".content");
    const std::string out =
        folder_.File(signer + std::to_string(registrationURL.size()) + ".masthead");
    WriteFile(in, content);
    CheckedOutput("openssl smime -sign -md sha256 -in " + ShellQuote(in) + " -signer " +
                  ShellQuote(d.File(signer + ".pem")) + " -inkey " +
                  ShellQuote(d.File(signer + ".key")) + " -certfile " +
                  ShellQuote(d.File("registrar-chain.pem")) + " -out " + ShellQuote(out));
    return ReadFile(out);
  }

  TempFolder folder_;
};

TEST_F(MastheadKeys, TheKeyComesFromTheOwnerKeyAndTheTwoURLs) {
  MastheadDerivedKeysEncryptor keys(TextRef(Masthead("action")));
  const std::string pem = CheckedOutput("openssl x509 -noout -pubkey -in " +
                                        ShellQuote(ExampleDeployment::The().File("owner.pem")));
  const std::string keyBase = Base64Encode(ConstData(pem.data(), pem.data() + pem.size()));
  const std::string salt = Base64Encode(ConstData(kRegistrationURL));
  const std::string ivBase = Base64Encode(ConstData(kGatherURL));
  const auto& k = keys.KeyAndIV();
  EXPECT_EQ(HexEncode(ConstData(k.key.data(), k.key.size())), Digest(keyBase + salt, 64));
  EXPECT_EQ(HexEncode(ConstData(k.iv.data(), k.iv.size())), Digest(ivBase + salt, 32));
}

TEST_F(MastheadKeys, EncryptedTextsCarryTheMarkerAndDecryptElsewhere) {
  MastheadDerivedKeysEncryptor one(TextRef(Masthead("action")));
  MastheadDerivedKeysEncryptor another(TextRef(Masthead("action")));  // another agent
  const std::string sealed = StringOf(one.EncryptUString(U8("abc")));
  EXPECT_EQ(sealed.substr(0, 5), cMastheadKeyMarker);
  EXPECT_TRUE(MastheadDerivedKeysEncryptor::IsUStringEncrypted(TextRef(sealed)));
  EXPECT_EQ(StringOf(another.DecryptUString(TextRef(sealed))), "abc");
  EXPECT_FALSE(MastheadDerivedKeysEncryptor::IsUStringEncrypted(U8("{aes,1}abc")));
  EXPECT_THROW(another.DecryptUString(U8("{aes,1}abc")), NotEncryptedWithMastheadDerivedKeys);
  EXPECT_THROW(another.DecryptUString(U8("abc")), NotEncryptedWithMastheadDerivedKeys);
}

TEST_F(MastheadKeys, AnotherMastheadGivesAnotherKey) {
  MastheadDerivedKeysEncryptor action(TextRef(Masthead("action")));
  MastheadDerivedKeysEncryptor other(TextRef(Variant("owner", "http://elsewhere.test/r")));
  EXPECT_NE(action.KeyAndIV().key, other.KeyAndIV().key);
  EXPECT_NE(action.KeyAndIV().iv, other.KeyAndIV().iv);
  const std::string sealed = StringOf(action.EncryptUString(U8("abc")));
  EXPECT_ANY_THROW(other.DecryptUString(TextRef(sealed)));
}

TEST_F(MastheadKeys, SignersOutsideTheRegistrarGiveNoKey) {
  // Both verify; their owners were issued by other registrars.
  EXPECT_THROW(MastheadDerivedKeysEncryptor(TextRef(Masthead("enterprise"))),
               NoOwnerCertificatePublicKey);
  EXPECT_THROW(MastheadDerivedKeysEncryptor(TextRef(Masthead("older-root"))),
               NoOwnerCertificatePublicKey);
}

TEST_F(MastheadKeys, AMastheadThatDoesNotVerifyGivesNoKey) {
  EXPECT_ANY_THROW(MastheadDerivedKeysEncryptor(TextRef(Masthead("tampered"))));
  EXPECT_ANY_THROW(MastheadDerivedKeysEncryptor(TextRef(Masthead("untrusted-root"))));
}

TEST_F(MastheadKeys, AnExpiredSignerStillGivesTheKey) {
  MastheadDerivedKeysEncryptor keys(TextRef(Variant("expired-owner")));
  const std::string sealed = StringOf(keys.EncryptUString(U8("abc")));
  EXPECT_EQ(StringOf(keys.DecryptUString(TextRef(sealed))), "abc");
}

// The process-wide keys follow the current action masthead.
TEST_F(MastheadKeys, TheInstanceIsReplacedByANewMasthead) {
  auto first = MastheadDerivedKeysEncryptor::The(TextRef(Masthead("action")));
  EXPECT_EQ(MastheadDerivedKeysEncryptor::The(TextRef(Masthead("action"))), first);
  const std::string next = Variant("owner", "http://elsewhere.test/r");
  auto second = MastheadDerivedKeysEncryptor::The(TextRef(next));
  EXPECT_NE(second, first);
  EXPECT_NE(second->KeyAndIV().iv, first->KeyAndIV().iv);
  // A masthead that gives no key leaves the current one.
  EXPECT_ANY_THROW(MastheadDerivedKeysEncryptor::The(TextRef(Masthead("tampered"))));
  EXPECT_EQ(MastheadDerivedKeysEncryptor::The(TextRef(next)), second);
  auto fromFile = MastheadDerivedKeysEncryptor::The(
      LocationAt(MastheadFixtures::The().File("action.masthead")));
  EXPECT_EQ(fromFile->KeyAndIV().iv, first->KeyAndIV().iv);
}

TEST_F(MastheadKeys, IssuerCommonName) {
  AutoX509 owner = ExampleDeployment::The().Certificate("owner");
  EXPECT_EQ(StringOf(MastheadDerivedKeysEncryptor::IssuerCommonName(owner.Get())),
            "ActionSite Registrar: Example Deployment");
  EXPECT_EQ(MastheadDerivedKeysEncryptor::IssuerCommonName(nullptr).SizeInUnits(), 0u);
}

}  // namespace

}  // namespace orv::secrets
