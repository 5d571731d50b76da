#include "trust/secrets/system_derived_key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/base/bytes/encoders.h"
#include "foundation/base/bytes/hex_encoder.h"
#include "trust/secrets/key_inputs.h"
#include "testing/trust/secrets_test_root.h"

namespace orv::secrets {

using namespace orv::signatures;
using namespace orv::base;

namespace {

std::string Hex(const std::vector<unsigned char>& bytes) {
  return HexEncode(ConstData(bytes.data(), bytes.size()));
}

class SystemDerivedKey : public ::testing::Test {
 protected:
  // The first `hexDigits` of `openssl dgst -sha512` over the text.
  std::string Digest(const std::string& text, size_t hexDigits) {
    const std::string file = root_.Path("digest-input");
    WriteFile(file, text);
    const std::string out = CheckedOutput("openssl dgst -sha512 -r " + ShellQuote(file));
    return out.substr(0, hexDigits);
  }
  // `openssl enc` over the bytes, with the key and vector in hexadecimal.
  std::string Openssl(const std::string& direction, const std::string& input,
                      const SymmetricKeyAndIV& keyAndIV) {
    const std::string file = root_.Path("enc-input");
    WriteFile(file, input);
    return CheckedOutput("openssl enc " + direction + " -aes-256-cbc -K " + Hex(keyAndIV.key) +
                         " -iv " + Hex(keyAndIV.iv) + " -a -A -in " + ShellQuote(file));
  }

  SecretsTestRoot root_;
};

TEST_F(SystemDerivedKey, KeyAndVectorAreTheDigestsOfTheInputs) {
  ORV_REQUIRE_ROOT_TO_WRITE_THE_COMMON_FOLDER();
  ORV_REQUIRE_TOOL("openssl");
  root_.SetHostName("host-a");
  SystemDerivedKeyEncryptor encryptor;
  const std::string salt = StringOf(UnixPlatform::GetSystemDerivedSalt());
  const std::string keyBase = StringOf(UnixPlatform::GetSystemDerivedKeyBase());
  EXPECT_EQ(Hex(encryptor.KeyAndIV().key), Digest(keyBase + salt, 64));
  EXPECT_EQ(Hex(encryptor.KeyAndIV().iv), Digest("host-a" + salt, 32));
  EXPECT_EQ(StringOf(encryptor.IVText()), "host-a" + salt);
  // Building the key recorded the host name.
  EXPECT_TRUE(root_.Exists(root_.Common("ORVHostname.id")));
}

TEST_F(SystemDerivedKey, AGivenVectorBaseReplacesTheHostName) {
  ORV_REQUIRE_ROOT_TO_WRITE_THE_COMMON_FOLDER();
  ORV_REQUIRE_TOOL("openssl");
  root_.SetHostName("current");
  SystemDerivedKeyEncryptor encryptor(U8("earlier"));
  const std::string salt = StringOf(UnixPlatform::GetSystemDerivedSalt());
  EXPECT_EQ(Hex(encryptor.KeyAndIV().iv), Digest("earlier" + salt, 32));
  SystemDerivedKeyEncryptor given(U8("s"), U8("k"), U8("v"));
  EXPECT_EQ(Hex(given.KeyAndIV().key), Digest("ks", 64));
  EXPECT_EQ(Hex(given.KeyAndIV().iv), Digest("vs", 32));
}

TEST_F(SystemDerivedKey, TheStoredFormIsWhatOpensslReadsAndWrites) {
  ORV_REQUIRE_TOOL("openssl");
  SystemDerivedKeyEncryptor encryptor(U8("salt"), U8("key base"), U8("vector base"));
  const std::string stored = StringOf(encryptor.EncryptUString(U8("caf\xc3\xa9 & more")));
  const std::string plain = Openssl("-d", stored, encryptor.KeyAndIV());
  ASSERT_EQ(plain.size(), 16u + 12u);
  EXPECT_EQ(plain.substr(0, 4), cSystemDerivedPlainTextMarker);
  EXPECT_EQ(Base64Decode(ConstData(plain.data() + 4, plain.data() + 16)).size(), 9u);
  EXPECT_EQ(plain.substr(16), "caf\xc3\xa9 & more");

  const std::string made = Openssl("-e", "ORV1abcdefghijklsecret", encryptor.KeyAndIV());
  EXPECT_EQ(StringOf(encryptor.DecryptUString(TextRef(made))), "secret");
}

TEST_F(SystemDerivedKey, TheEmptyTextHas44Characters) {
  SystemDerivedKeyEncryptor encryptor(U8("s"), U8("k"), U8("v"));
  const std::string stored = StringOf(encryptor.EncryptUString(U8("")));
  EXPECT_EQ(stored.size(), 44u);
  EXPECT_EQ(StringOf(encryptor.DecryptUString(TextRef(stored))), "");
}

TEST_F(SystemDerivedKey, TwoEncryptionsDifferAndBothDecrypt) {
  SystemDerivedKeyEncryptor encryptor(U8("s"), U8("k"), U8("v"));
  const std::string a = StringOf(encryptor.EncryptUString(U8("abc")));
  const std::string b = StringOf(encryptor.EncryptUString(U8("abc")));
  EXPECT_NE(a, b);
  EXPECT_EQ(StringOf(encryptor.DecryptUString(TextRef(a))), "abc");
  EXPECT_EQ(StringOf(encryptor.DecryptUString(TextRef(b))), "abc");
}

TEST_F(SystemDerivedKey, OtherInputsDoNotDecrypt) {
  SystemDerivedKeyEncryptor encryptor(U8("s"), U8("k"), U8("v"));
  const std::string stored = StringOf(encryptor.EncryptUString(U8("abc")));
  for (const SystemDerivedKeyEncryptor& other :
       {SystemDerivedKeyEncryptor(U8("t"), U8("k"), U8("v")),
        SystemDerivedKeyEncryptor(U8("s"), U8("K"), U8("v")),
        SystemDerivedKeyEncryptor(U8("s"), U8("k"), U8("w"))}) {
    EXPECT_ANY_THROW(other.DecryptUString(TextRef(stored)));
  }
  EXPECT_ANY_THROW(encryptor.DecryptUString(U8("not base64 at all")));
  EXPECT_ANY_THROW(encryptor.DecryptUString(U8("")));
}

TEST_F(SystemDerivedKey, ShortOrUnmarkedPlainTextsAreRefused) {
  SystemDerivedKeyEncryptor encryptor(U8("s"), U8("k"), U8("v"));
  auto sealed = [&](const std::string& plain) {
    std::vector<unsigned char> bytes =
        Encrypt(ConstData(plain.data(), plain.data() + plain.size()), encryptor.KeyAndIV());
    return Base64Encode(ConstData(bytes.data(), bytes.size()));
  };
  EXPECT_THROW(encryptor.DecryptUString(TextRef(sealed("ORV"))), NoPrefixInDecryptedString);
  EXPECT_THROW(encryptor.DecryptUString(TextRef(sealed("ORV1"))),
               DecryptedStringHasNoSaltAndPrefix);
  EXPECT_THROW(encryptor.DecryptUString(TextRef(sealed("XRV1abcdefghijklsecret"))),
               PlainTextPrefixDoesNotMatch);
}

TEST_F(SystemDerivedKey, TheProcessWideInstanceKeepsItsKey) {
  ORV_REQUIRE_ROOT_TO_WRITE_THE_COMMON_FOLDER();
  root_.SetHostName("first");
  SystemDerivedKeyEncryptor& the = SystemDerivedKeyEncryptor::The();
  const std::vector<unsigned char> iv = the.KeyAndIV().iv;
  root_.SetHostName("second");
  EXPECT_EQ(&SystemDerivedKeyEncryptor::The(), &the);
  EXPECT_EQ(SystemDerivedKeyEncryptor::The().KeyAndIV().iv, iv);
}

}  // namespace

}  // namespace orv::secrets
