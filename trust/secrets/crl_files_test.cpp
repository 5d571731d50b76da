#include "trust/secrets/crl_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trust/crypto/file_bio.h"
#include "trust/crypto/x509_stack.h"
#include "testing/trust/crypto_fixtures.h"
#include "trust/signatures/revocation_store.h"

namespace orv::secrets {

using namespace orv::crypto;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::files;

namespace {

std::string Der(X509_CRL* list) {
  unsigned char* bytes = nullptr;
  int size = i2d_X509_CRL(list, &bytes);
  if (size < 0)
    return "";
  std::string der(reinterpret_cast<char*>(bytes), std::size_t(size));
  OPENSSL_free(bytes);
  return der;
}

bool IsEmptyList(X509_CRL* list) {
  return list && X509_NAME_entry_count(X509_CRL_get_issuer(list)) == 0 &&
         sk_X509_REVOKED_num(X509_CRL_get_REVOKED(list)) <= 0;
}

class CRLFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
  }
  FileLocation At(const std::string& path) { return FileLocation(path.c_str()); }
  // The DER that openssl makes of a list file in the given form.
  std::string OpensslDer(const std::string& file, const char* form) {
    return Openssl(std::string("crl -inform ") + form + " -outform DER -in " + ShellQuote(file));
  }
  AutoX509_CRL ReadRevoked(const std::string& file) {
    return ReadComputersRevokedCRLFile(At(file), [this](const UStringRef<UTF8>& text) {
      logged_.emplace_back(text.begin(), text.end());
    });
  }

  OpensslFolder dir_;
  std::vector<std::string> logged_;
};

TEST_F(CRLFiles, PemListsReadAsOpensslReadsThem) {
  const ExampleDeployment& d = ExampleDeployment::The();
  for (const char* name : {"registrar.crl", "root.crl", "root-self.crl"}) {
    AutoX509_CRL list = ReadCRLFile(At(d.File(name)));
    EXPECT_EQ(Der(list), OpensslDer(d.File(name), "PEM")) << name;
  }
}

TEST_F(CRLFiles, OnlyTheFirstPemListOfAFileIsRead) {
  const ExampleDeployment& d = ExampleDeployment::The();
  const std::string both =
      dir_.Write("site_crl.dat", "leading text\n" + d.Bytes("registrar.crl") + d.Bytes("root.crl"));
  EXPECT_EQ(Der(ReadCRLFile(At(both))), OpensslDer(d.File("registrar.crl"), "PEM"));
}

TEST_F(CRLFiles, PemReaderRefusesWhatIsNoPemList) {
  const ExampleDeployment& d = ExampleDeployment::The();
  EXPECT_THROW(ReadCRLFile(At(d.File("registrar.crl.der"))), ReadCRLFile_Failed);
  EXPECT_THROW(ReadCRLFile(At(dir_.Write("empty_crl.dat", ""))), ReadCRLFile_Failed);
  EXPECT_THROW(ReadCRLFile(At(dir_.File("missing_crl.dat"))), BIO_read_filenameFailed);
  // An encrypted block is refused without asking for a pass phrase.
  std::string pem = d.Bytes("registrar.crl");
  pem.insert(pem.find('\n') + 1,
             "Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00112233445566778899AABBCCDDEEFF\n\n");
  EXPECT_THROW(ReadCRLFile(At(dir_.Write("encrypted_crl.dat", pem))), ReadCRLFile_Failed);
}

TEST_F(CRLFiles, ComputersRevokedReadsDerAsOpensslReadsIt) {
  const ExampleDeployment& d = ExampleDeployment::The();
  const std::string file = dir_.Write("ComputersRevoked.crl", d.Bytes("registrar.crl.der"));
  AutoX509_CRL list = ReadRevoked(file);
  EXPECT_EQ(Der(list), OpensslDer(file, "DER"));
  EXPECT_TRUE(logged_.empty());
}

TEST_F(CRLFiles, ComputersRevokedFailuresGiveAnEmptyList) {
  const ExampleDeployment& d = ExampleDeployment::The();
  const std::string der = d.Bytes("registrar.crl.der");
  struct Case {
    const char* name;
    std::string content;  // none: the file is missing
    bool exists;
    std::size_t logs;
  } cases[] = {
      {"missing", "", false, 0},
      {"empty", "", true, 1},
      {"PEM", d.Bytes("registrar.crl"), true, 1},
      {"truncated", der.substr(0, der.size() / 2), true, 1},
      {"garbage", std::string(100, '\x30'), true, 1},
  };
  for (const Case& c : cases) {
    logged_.clear();
    const std::string file = dir_.File(std::string(c.name) + ".crl");
    if (c.exists)
      dir_.Write(std::string(c.name) + ".crl", c.content);
    AutoX509_CRL list = ReadRevoked(file);
    EXPECT_TRUE(IsEmptyList(list)) << c.name;
    ASSERT_EQ(logged_.size(), c.logs) << c.name;
    if (c.logs) {
      EXPECT_EQ(logged_[0], "Failed to read the ComputersRevoked.crl.") << c.name;
    }
    EXPECT_TRUE(IsEmptyList(ReadComputersRevokedCRLFile(At(file), nullptr))) << c.name;
  }
  // A folder in the file's place cannot be read either.
  logged_.clear();
  EXPECT_TRUE(IsEmptyList(ReadRevoked(dir_.Path())));
  EXPECT_EQ(logged_.size(), 1u);
}

TEST_F(CRLFiles, ADamagedComputersRevokedFileKeepsWhatWasLoaded) {
  const ExampleDeployment& d = ExampleDeployment::The();
  AutoX509 registrar = d.Certificate("registrar");
  AutoX509 revoked = d.Certificate("revoked-owner");
  AutoX509Stack issuers = CreateX509Stack();
  PushX509(issuers, registrar);
  X509RevocationStore store;

  const std::string file = dir_.Write("ComputersRevoked.crl", d.Bytes("registrar.crl.der"));
  store.Add(ReadRevoked(file), issuers);
  ASSERT_EQ(store.Count(), 1u);
  ASSERT_TRUE(store.IsRevoked(revoked, registrar));

  dir_.Write("ComputersRevoked.crl", "damaged");
  AutoX509_CRL damaged = ReadRevoked(file);
  EXPECT_EQ(logged_, std::vector<std::string>{"Failed to read the ComputersRevoked.crl."});
  store.Add(damaged, issuers);
  EXPECT_EQ(store.Count(), 1u);
  EXPECT_TRUE(store.IsRevoked(revoked, registrar));
}

}  // namespace

}  // namespace orv::secrets
