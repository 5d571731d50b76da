#include "trust/signatures/key_text.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "trust/crypto/bio.h"
#include "foundation/files/file_location.h"
#include "testing/trust/crypto_fixtures.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;

namespace {

ConstData View(const std::string& s) {
  return ConstData(s.data(), s.size());
}

// The file names of a folder.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  while (dirent* entry = dir ? readdir(dir) : nullptr) {
    std::string name = entry->d_name;
    if (name != "." && name != "..")
      names.push_back(name);
  }
  if (dir)
    closedir(dir);
  return names;
}

class KeyTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
    const ExampleDeployment& d = ExampleDeployment::The();
    key = d.Key("owner");
    owner = d.Certificate("owner");
    chain = CreateX509Stack();
    PushX509(chain, owner);
    PushX509(chain, d.Certificate("registrar"));
    PushX509(chain, d.Certificate("root"));
  }

  // The modulus of the key openssl reads from a PEM file.
  std::string OpensslModulus(const std::string& path, const std::string& passPhrase = "") {
    std::string pass = passPhrase.empty() ? "" : " -passin pass:" + ShellQuote(passPhrase);
    return Openssl("rsa -noout -modulus -in " + ShellQuote(path) + pass);
  }

  AutoEVP_PKEY key;
  AutoX509 owner;
  AutoX509Stack chain;
  TempFolder dir;
};

TEST_F(KeyTextTest, AnEncryptedKeyFileIsPrivateAndReadByOpenssl) {
  FileLocation file = LocationAt(dir.File("client.pvk"));
  WritePrivateKey(key, file, U8("pass phrase"));
  struct stat info;
  ASSERT_EQ(stat(dir.File("client.pvk").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::string text = ReadFile(dir.File("client.pvk"));
  EXPECT_TRUE(text.starts_with("-----BEGIN ENCRYPTED PRIVATE KEY-----\n")) << text;
  const ExampleDeployment& d = ExampleDeployment::The();
  EXPECT_EQ(OpensslModulus(dir.File("client.pvk"), "pass phrase"),
            OpensslModulus(d.File("owner.key")));
  EXPECT_NE(ReadEVP_PKEY(file, U8("pass phrase")).Get(), nullptr);
  EXPECT_THROW(ReadEVP_PKEY(file, U8("wrong")), ReadPrivateKeyFailed);
}

TEST_F(KeyTextTest, ChangingThePassPhraseRewritesTheFile) {
  FileLocation file = LocationAt(dir.File("client.pvk"));
  WritePrivateKey(key, file, U8("old"));
  OpenSSLUtility::ChangePrivateKeyPassword(file, U8("old"), U8("n\xc3\xa9w"));
  EXPECT_TRUE(OpenSSLUtility::IsValidPrivateKeyPassword(file, U8("n\xc3\xa9w")));
  EXPECT_FALSE(OpenSSLUtility::TryIsValidPrivateKeyPassword(file, U8("old")));
  EXPECT_THROW(OpenSSLUtility::IsValidPrivateKeyPassword(file, U8("old")), ReadPrivateKeyFailed);
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"client.pvk"});
  EXPECT_EQ(PEMWritePublicKeyString(ReadEVP_PKEY(file, U8("n\xc3\xa9w"))),
            PEMWritePublicKeyString(key));
}

TEST_F(KeyTextTest, AWrongOldPassPhraseLeavesTheFileAsItWas) {
  FileLocation file = LocationAt(dir.File("client.pvk"));
  WritePrivateKey(key, file, U8("old"));
  std::string before = ReadFile(dir.File("client.pvk"));
  EXPECT_THROW(OpenSSLUtility::ChangePrivateKeyPassword(file, U8("wrong"), U8("new")),
               ReadPrivateKeyFailed);
  EXPECT_EQ(ReadFile(dir.File("client.pvk")), before);
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"client.pvk"});
  EXPECT_FALSE(
      OpenSSLUtility::TryIsValidPrivateKeyPassword(LocationAt(dir.File("missing")), U8("old")));
}

TEST_F(KeyTextTest, PrivateKeyStringsAreUnencryptedPkcs8) {
  std::string pem = WritePrivateKeyString(key);
  EXPECT_TRUE(pem.starts_with("-----BEGIN PRIVATE KEY-----\n")) << pem;
  WriteFile(dir.File("plain.key"), pem);
  const ExampleDeployment& d = ExampleDeployment::The();
  EXPECT_EQ(OpensslModulus(dir.File("plain.key")), OpensslModulus(d.File("owner.key")));
  AutoEVP_PKEY back = ReadPrivateKeyString(View(pem));
  EXPECT_EQ(PEMWritePublicKeyString(back), PEMWritePublicKeyString(key));
  EXPECT_THROW(ReadPrivateKeyString(ConstData("not a key")), ReadPrivateKeyFailed);
}

TEST_F(KeyTextTest, PublicKeysAndCertificatesMatchOpenssl) {
  const ExampleDeployment& d = ExampleDeployment::The();
  EXPECT_EQ(PEMWritePublicKeyString(key),
            Openssl("pkey -pubout -in " + ShellQuote(d.File("owner.key"))));
  EXPECT_EQ(PEMWriteX509String(owner), Openssl("x509 -in " + ShellQuote(d.File("owner.pem"))));
  std::string pub = PEMWritePublicKeyString(key);
  EXPECT_EQ(PEMWritePublicKeyString(PEMReadPublicKeyString(View(pub))), pub);
  std::string pem = PEMWriteX509String(owner);
  EXPECT_EQ(X509_cmp(PEMReadX509String(View(pem)), owner), 0);

  std::string dump = PEMWriteX509WithTextString(owner);
  EXPECT_TRUE(dump.starts_with("Certificate:\n")) << dump;
  EXPECT_TRUE(dump.ends_with(pem)) << dump;
}

TEST_F(KeyTextTest, ManyCertificatesAreReadInTheirOrder) {
  std::string text = "leading text\n" + PEMWriteX509StackString(chain, {0, -1});
  AutoX509Stack back = PEMReadMultipleX509FromString(View(text));
  ASSERT_EQ(X509Count(back), 3);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(X509_cmp(X509At(back, i), X509At(chain, i)), 0) << i;
  EXPECT_THROW(PEMReadMultipleX509FromString(ConstData("none")), OpenSSLError);
}

TEST_F(KeyTextTest, StackRangesPickTheCertificatesAndEndEachWithALineFeed) {
  std::string pem[3];
  for (int i = 0; i < 3; ++i)
    pem[i] = PEMWriteX509String(X509At(chain, i));
  struct Case {
    X509StackRange range;
    std::string expected;
  };
  const Case cases[] = {
      {{0, -1}, pem[0] + "\n" + pem[1] + "\n" + pem[2] + "\n"},
      {{1, -1}, pem[1] + "\n" + pem[2] + "\n"},
      {{-4, 1}, pem[0] + "\n"},
      {{2, 10}, pem[2] + "\n"},
      {{5, 2}, ""},
      {{1, 1}, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PEMWriteX509StackString(chain, c.range), c.expected)
        << c.range.first << "," << c.range.second;
  std::string dumps = PEMWriteX509WithTextString(chain, {1, 2});
  EXPECT_TRUE(dumps.starts_with("Certificate:\n"));
  EXPECT_TRUE(dumps.ends_with(pem[1] + "\n"));
  EXPECT_EQ(PEMWriteX509StackString(nullptr, {0, -1}), "");
}

}  // namespace

}  // namespace orv::signatures
