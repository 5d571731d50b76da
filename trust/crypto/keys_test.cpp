#include "trust/crypto/keys.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstring>
#include <string>

#include "foundation/base/text/encoding_cast.h"
#include "trust/crypto/bio.h"
#include "trust/crypto/certificate.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/foundation/test_support.h"

namespace orv::crypto {

using namespace orv::base;

namespace {

class CryptoKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
  }

  // The key as PEM text written by WritePrivateKey.
  static std::string Written(EVP_PKEY* key, const EVP_CIPHER* cipher, const char* passPhrase) {
    AutoBIO out = NewBIO(BIO_s_mem());
    WritePrivateKey(out, key, cipher,
                    EncodingCast<UStringRef<UTF8>>(ConstData(passPhrase, std::strlen(passPhrase))));
    return MemoryStreamBytes(out);
  }

  static AutoEVP_PKEY Read(const std::string& pem, const std::string& passPhrase) {
    AutoBIO in = NewBIO(ConstData(pem.data(), pem.size()));
    return ReadPrivateKey(in, ConstData(passPhrase.data(), passPhrase.size()));
  }

  static std::string Der(EVP_PKEY* key) {
    int n = i2d_PrivateKey(key, nullptr);
    std::string der(static_cast<std::size_t>(n), '\0');
    unsigned char* p = reinterpret_cast<unsigned char*>(der.data());
    i2d_PrivateKey(key, &p);
    return der;
  }

  OpensslFolder dir;
};

TEST_F(CryptoKeys, ANewKeyIsAnRSAKeyOfTheGivenSizeWithExponent65537) {
  AutoEVP_PKEY key = CreatePrivateKey(2048);
  std::string path = dir.Write("new.key", Written(key, nullptr, ""));
  EXPECT_NO_THROW(Openssl("pkey -check -noout -in " + ShellQuote(path)));
  std::string text = Openssl("pkey -text -noout -in " + ShellQuote(path));
  EXPECT_NE(text.find("Private-Key: (2048 bit"), std::string::npos) << text;
  EXPECT_NE(text.find("publicExponent: 65537"), std::string::npos) << text;
}

TEST_F(CryptoKeys, AnUnencryptedKeyIsPKCS8AndReadsBackWithAnEmptyPassPhrase) {
  AutoEVP_PKEY key = CreatePrivateKey(1024);
  std::string pem = Written(key, nullptr, "ignored");
  EXPECT_EQ(pem.rfind("-----BEGIN PRIVATE KEY-----", 0), 0u) << pem;
  AutoEVP_PKEY back = Read(pem, "");
  EXPECT_EQ(Der(back), Der(key));
}

TEST_F(CryptoKeys, AnEncryptedKeyNeedsItsPassPhrase) {
  AutoEVP_PKEY key = CreatePrivateKey(2048);
  std::string pem = Written(key, EVP_aes_256_cbc(), "correct horse");
  EXPECT_EQ(pem.rfind("-----BEGIN ENCRYPTED PRIVATE KEY-----", 0), 0u) << pem;
  std::string path = dir.Write("encrypted.key", pem);
  EXPECT_NO_THROW(
      Openssl("pkey -check -noout -passin 'pass:correct horse' -in " + ShellQuote(path)));
  EXPECT_EQ(Der(Read(pem, "correct horse")), Der(key));
  EXPECT_THROW(Read(pem, "wrong horse"), ReadPrivateKeyFailed);
  EXPECT_THROW(Read(pem, ""), ReadPrivateKeyFailed);
  // A pass phrase longer than the library's buffer is no pass phrase at all.
  EXPECT_THROW(Read(pem, std::string(5000, 'x')), ReadPrivateKeyFailed);
}

TEST_F(CryptoKeys, ReadsKeysTheCommandLineWrote) {
  std::string plain = dir.MakeKey("made", 2048);
  std::string encrypted = dir.File("made.enc");
  Openssl("pkey -in " + ShellQuote(plain) + " -aes-256-cbc -passout pass:s3cret -out " +
          ShellQuote(encrypted));
  AutoEVP_PKEY a = ReadKeyFile(plain);
  AutoEVP_PKEY b = ReadKeyFile(encrypted, "s3cret");
  EXPECT_EQ(Der(a), Der(b));
  EXPECT_THROW(Read("not a key", ""), ReadPrivateKeyFailed);
}

TEST_F(CryptoKeys, PublicKeysAreSubjectPublicKeyInfo) {
  std::string keyPath = dir.MakeKey("pub", 2048);
  AutoEVP_PKEY key = ReadKeyFile(keyPath);
  AutoBIO out = NewBIO(BIO_s_mem());
  PEMWritePublicKey(out, key);
  EXPECT_EQ(MemoryStreamBytes(out), Openssl("pkey -pubout -in " + ShellQuote(keyPath)));

  std::string pem = MemoryStreamBytes(out);
  AutoBIO in = NewBIO(ConstData(pem.data(), pem.size()));
  AutoEVP_PKEY pub = PEMReadPublicKey(in);
  EXPECT_EQ(EVP_PKEY_get_base_id(pub), EVP_PKEY_RSA);
  AutoBIO garbage = NewBIO(ConstData("-----BEGIN NOTHING-----\n"));
  EXPECT_THROW(PEMReadPublicKey(garbage), PEMReadPublicKeyFailed);
}

TEST_F(CryptoKeys, ACopyIsANewKeyWithTheSameEncoding) {
  EXPECT_TRUE(DuplicatePrivateKey(nullptr).IsEmpty());
  AutoEVP_PKEY key = CreatePrivateKey(1024);
  AutoEVP_PKEY copy = DuplicatePrivateKey(key);
  EXPECT_NE(copy.Get(), key.Get());
  EXPECT_EQ(Der(copy), Der(key));
}

TEST_F(CryptoKeys, ACertificateWithoutAKeyGivesAnEmptyOwner) {
  AutoX509 bare = CreateX509();
  EXPECT_TRUE(GetPublicKey(bare).IsEmpty());
  EXPECT_TRUE(GetPublicKey(nullptr).IsEmpty());
  std::string keyPath = dir.MakeKey("owner", 2048);
  AutoX509 cert = ReadCertificateFile(dir.MakeCertificate("owner", "/CN=Owner", keyPath));
  EXPECT_FALSE(GetPublicKey(cert).IsEmpty());
}

TEST(CryptoPassPhrase, TheCallbackCopiesWithoutTerminatorOrRefusesWhenTooLong) {
  ConstData phrase("abc");
  char buffer[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(PasswordCallback(buffer, 4, 0, &phrase), 3);
  EXPECT_EQ(std::string(buffer, 4), "abcx");
  EXPECT_EQ(PasswordCallback(buffer, 2, 0, &phrase), 0);
}

TEST(CryptoPassPhrase, AnEmptyPassPhraseWithNoBytesBehindItGivesNothing) {
  ConstData empty;
  char buffer[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(PasswordCallback(buffer, 4, 0, &empty), 0);
  EXPECT_EQ(std::string(buffer, 4), "xxxx");
}

}  // namespace

}  // namespace orv::crypto
