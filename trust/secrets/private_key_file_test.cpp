#include "trust/secrets/private_key_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "trust/crypto/bio.h"
#include "foundation/files/file_errors.h"
#include "testing/trust/crypto_fixtures.h"

namespace orv::secrets {

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;

namespace {

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir)
    return names;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..")
      names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

// The key's unencrypted PEM as the crypto layer writes it: equal texts, equal keys.
std::string Pem(EVP_PKEY* key) {
  AutoBIO out = NewBIO(BIO_s_mem());
  WritePrivateKey(out, key, nullptr, U8(""));
  return MemoryStreamBytes(out);
}

class PrivateKeyFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
    key_ = ReadKeyFile(dir_.MakeKey("made", 2048));
    folder_ = dir_.File("keys");
    ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
    file_ = folder_ + "/client.key";
  }

  OpensslFolder dir_;
  AutoEVP_PKEY key_;
  std::string folder_;
  std::string file_;
};

TEST_F(PrivateKeyFile, WrittenKeyIsOwnerOnlyPemThatOpensslChecksAndReadsBack) {
  // A mask that would take the owner's write right away must not change the mode.
  mode_t mask = ::umask(0277);
  WriteSecurePrivateKey(key_, FileLocation(file_.c_str()), true);
  ::umask(mask);

  struct stat status;
  ASSERT_EQ(::lstat(file_.c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(Names(folder_), std::vector<std::string>{"client.key"});

  const std::string check = Openssl("pkey -check -noout -in " + ShellQuote(file_) + " 2>&1");
  EXPECT_NE(check.find("Key is valid"), std::string::npos) << check;
  // Unencrypted PKCS#8 PEM and nothing else: openssl writes back the same text.
  EXPECT_EQ(Openssl("pkey -in " + ShellQuote(file_)), ReadFile(file_));

  AutoEVP_PKEY back = ReadSecurePrivateKey(FileLocation(file_.c_str()), true);
  ASSERT_FALSE(back.IsEmpty());
  EXPECT_EQ(Pem(back), Pem(key_));
}

TEST_F(PrivateKeyFile, ReplacesTheFileOrLinkThereWithoutWritingThroughIt) {
  const std::string victim = dir_.Write("victim", "not a key\n");
  ASSERT_EQ(::symlink(victim.c_str(), file_.c_str()), 0);
  WriteSecurePrivateKey(key_, FileLocation(file_.c_str()), true);
  EXPECT_EQ(ReadFile(victim), "not a key\n");
  struct stat status;
  ASSERT_EQ(::lstat(file_.c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));

  AutoEVP_PKEY other = ReadKeyFile(dir_.MakeKey("other", 2048));
  WriteSecurePrivateKey(other, FileLocation(file_.c_str()), true);
  AutoEVP_PKEY back = ReadSecurePrivateKey(FileLocation(file_.c_str()), true);
  EXPECT_EQ(Pem(back), Pem(other));
  EXPECT_EQ(Names(folder_), std::vector<std::string>{"client.key"});
}

TEST_F(PrivateKeyFile, WriteIntoAMissingFolderFailsAsAFileError) {
  const std::string missing = dir_.File("nowhere/client.key");
  EXPECT_THROW(WriteSecurePrivateKey(key_, FileLocation(missing.c_str()), true), FileIOError);
}

TEST_F(PrivateKeyFile, KeysThatDoNotReadFail) {
  EXPECT_THROW(ReadSecurePrivateKey(FileLocation(file_.c_str()), true), FileIOError);

  const std::string encrypted = dir_.File("encrypted.key");
  Openssl("pkey -in " + ShellQuote(dir_.File("made.key")) + " -aes256 -passout pass:secret -out " +
          ShellQuote(encrypted));
  EXPECT_THROW(ReadSecurePrivateKey(FileLocation(encrypted.c_str()), true), ReadPrivateKeyFailed);

  const std::string damaged = dir_.Write("damaged.key", "-----BEGIN PRIVATE KEY-----\nAAAA\n");
  EXPECT_THROW(ReadSecurePrivateKey(FileLocation(damaged.c_str()), true), ReadPrivateKeyFailed);
}

}  // namespace

}  // namespace orv::secrets
