// Stored file-list documents of sites made by the test support's site maker, signed by the
// example deployment's site owner, read into the site's file list with and without a
// signature check.
#include "exchange/filelist/site_file_list_reading.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "testing/foundation/test_support.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/exchange/file_list_bytes.h"

using namespace orv::http;

namespace orv::filelist {

using namespace orv::crypto;
using namespace orv::signatures;
using namespace orv::files;

namespace {

ORV_START_CRYPTO_FOR_FILE_LIST_TESTS();

// Trusts the example deployment's root, registrar and owner and authorises every signer
// whose chain leads there.
class DeploymentPolicy : public PKCS7SignaturePolicy {
 public:
  explicit DeploymentPolicy(bool trust) {
    if (!trust)
      return;
    const ExampleDeployment& d = ExampleDeployment::The();
    for (const char* name : {"root", "registrar", "owner"}) {
      AutoX509 certificate = d.Certificate(name);
      AddTrustedCertificate(certificate);
    }
    IgnoreTimeErrors();
  }
  void CheckAuthorization(const PKCS7SignaturePolicyParameter&) const override {}
};

std::vector<std::string> Names(const STDFileList& list) {
  std::vector<std::string> names;
  for (STDFileLoop loop(list); loop.Unfinished(); ++loop)
    names.push_back(StringOf(loop.Item().Name().NameURef()) + "@" +
                    std::to_string(loop.Item().size));
  return names;
}

class StoredList : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("python3", "openssl");
    const ExampleDeployment& d = ExampleDeployment::The();
    maker_ = "python3 " + ShellQuote(std::string(ORV_SOURCE_ROOT) + "/testing/relay/site_maker.py");
    site_ = dir_.File("site");
    RunCommand("mkdir -p " + ShellQuote(dir_.File("v1")) + " " + ShellQuote(dir_.File("v2")));
    WriteFile(dir_.File("v1/b.txt"), "beta");
    WriteFile(dir_.File("v1/A.txt"), "alpha");
    WriteFile(dir_.File("v2/c.bin"), RandomContent(3000, 4));
    CheckedOutput(maker_ + " make " + ShellQuote(site_) + " --from " + ShellQuote(dir_.File("v1")) +
                  " --url http://relay.example/sites/one --signer " +
                  ShellQuote(d.File("owner.pem")) + " " + ShellQuote(d.File("owner.key")) +
                  " --chain " + ShellQuote(d.File("registrar-chain.pem")) +
                  " --display-name 'Site One' --compress b.txt");
    CheckedOutput(maker_ + " change " + ShellQuote(site_) + " --add c.bin " +
                  ShellQuote(dir_.File("v2/c.bin")));
  }

  FileLocation Document(const std::string& name = "directory") const {
    return LocationAt(site_ + "/v2/" + name);
  }

  TempFolder dir_;
  std::string maker_;
  std::string site_;
};

TEST_F(StoredList, ReadWithoutACheck) {
  STDFileList list(ClientFilesOnly, nullptr);
  FileListHeaderSet header;
  ReadSTDFileList(Document(), 1, list, header, nullptr);
  EXPECT_EQ(list.version, 2u);
  EXPECT_EQ(Names(list), (std::vector<std::string>{
                             "A.txt@5", "b.txt@" + std::to_string(list[1].size), "c.bin@3000"}));
  EXPECT_EQ(StringOf(list.siteDisplayName), "Site One");
  // The URLs come from the header: the full site, and the difference from the held version.
  EXPECT_FALSE(list.GetFullSiteURL().IsEmpty());
  EXPECT_TRUE(list.GetFullSiteURL() == header.FullSiteURL());
  EXPECT_FALSE(list.GetDiffURL().IsEmpty());
  EXPECT_TRUE(list.GetDiffURL() == header.SiteDifferenceURL(1));
  EXPECT_EQ(StringOf(list.GetDiffURL().Text()).substr(0, 7), "http://");
  EXPECT_EQ(list.fullSiteSize, header.fullSiteSize);

  STDFileList unheld(ClientFilesOnly, nullptr);
  ReadSTDFileList(Document(), 0, unheld, nullptr);
  EXPECT_TRUE(unheld.GetDiffURL().IsEmpty());
  EXPECT_EQ(Names(unheld), Names(list));
}

TEST_F(StoredList, ReadWithACheckGivesTheSameList) {
  STDFileList plain(ClientFilesOnly, nullptr);
  ReadSTDFileList(Document(), 1, plain, nullptr);
  DeploymentPolicy policy(true);
  CpuBudget budget;
  STDFileList checked(ClientFilesOnly, nullptr);
  ReadSTDFileList(Document(), 1, checked, policy, nullptr, &budget);
  EXPECT_EQ(Names(checked), Names(plain));
  EXPECT_EQ(checked.version, plain.version);
  EXPECT_TRUE(checked.GetDiffURL() == plain.GetDiffURL());
  EXPECT_TRUE(checked.GetFullSiteURL() == plain.GetFullSiteURL());
  EXPECT_TRUE(checked.sourceVersions.Ref() == plain.sourceVersions.Ref());
  FileListHeaderSet header;
  STDFileList copied(ClientFilesOnly, nullptr);
  ReadSTDFileList(Document(), 1, copied, policy, header, nullptr);
  EXPECT_EQ(header.version, 2u);
  EXPECT_EQ(Names(copied), Names(plain));
}

// A list stored in the compressed-file format reads the same.
TEST_F(StoredList, CompressedDocument) {
  CheckedOutput(maker_ + " variant " + ShellQuote(site_) + " packed --compress");
  STDFileList plain(ClientFilesOnly, nullptr), packed(ClientFilesOnly, nullptr);
  ReadSTDFileList(Document(), 1, plain, nullptr);
  DeploymentPolicy policy(true);
  ReadSTDFileList(Document("directory-packed"), 1, packed, policy, nullptr, nullptr);
  EXPECT_EQ(Names(packed), Names(plain));
}

// A failed check raises and leaves the list as it was.
TEST_F(StoredList, AFailedCheckLeavesTheList) {
  CheckedOutput(maker_ + " variant " + ShellQuote(site_) + " tampered --tamper");
  struct Case {
    const char* id;
    std::string document;
    bool trust;
  } cases[] = {{"tampered", "directory-tampered", true}, {"untrusted", "directory", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    DeploymentPolicy policy(c.trust);
    STDFileList list(ClientFilesOnly, nullptr);
    ReadSTDFileList(Document(), 1, list, nullptr);
    const std::vector<std::string> before = Names(list);
    EXPECT_ANY_THROW(ReadSTDFileList(Document(c.document), 0, list, policy, nullptr, nullptr));
    EXPECT_EQ(Names(list), before);
    EXPECT_EQ(list.version, 2u);
  }
  // Without a check the tampered list reads: its signature is not looked at.
  STDFileList unchecked(ClientFilesOnly, nullptr);
  ReadSTDFileList(Document("directory-tampered"), 1, unchecked, nullptr);
  EXPECT_FALSE(Names(unchecked).empty());
}

// A list of a few thousand entries (hundreds of the reader's blocks) is read as it streams
// from the file: its signature is checked over the same stream, and the list takes nothing
// unless the whole document verifies. A byte changed anywhere in the signed content, or a
// document cut short, leaves the list as it was.
TEST_F(StoredList, AListReadAsAStreamTakesNothingUnlessItsSignatureVerifies) {
  const ExampleDeployment& d = ExampleDeployment::The();
  const std::string many = dir_.File("many");
  RunCommand("mkdir -p " + ShellQuote(many));
  constexpr int kFiles = 3000;
  for (int n = 0; n < kFiles; ++n)
    WriteFile(many + "/item-" + std::to_string(100000 + n) + ".txt", "item " + std::to_string(n));
  const std::string big = dir_.File("big");
  CheckedOutput(maker_ + " make " + ShellQuote(big) + " --from " + ShellQuote(many) +
                " --url http://relay.example/sites/big --signer " +
                ShellQuote(d.File("owner.pem")) + " " + ShellQuote(d.File("owner.key")) +
                " --chain " + ShellQuote(d.File("registrar-chain.pem")));
  const std::string good = ReadFile(big + "/v1/directory");
  ASSERT_GT(good.size(), 500000u);
  // The signed content: from the first part's first line to the line break before the
  // signature part's boundary.
  const std::size_t boundaryLine = good.find("\n------");
  ASSERT_NE(boundaryLine, std::string::npos);
  const std::size_t contentStart = good.find('\n', boundaryLine + 1) + 1;
  const std::string boundary = good.substr(boundaryLine + 1, contentStart - boundaryLine - 2);
  const std::size_t contentEnd = good.find(boundary, contentStart);
  ASSERT_NE(contentEnd, std::string::npos);
  // Changes the first letter or digit at or after `at` to another of its kind.
  auto changedAt = [&good](std::size_t at) {
    std::string bytes = good;
    while (!std::isalnum(static_cast<unsigned char>(bytes[at])))
      ++at;
    char& c = bytes[at];
    c = std::isdigit(static_cast<unsigned char>(c)) ? (c == '9' ? '8' : c + 1)
                                                    : (c == 'z' || c == 'Z' ? c - 1 : c + 1);
    return bytes;
  };
  struct Case {
    const char* id;
    std::string document;
    bool reads;
  } cases[] = {
      {"whole", good, true},
      {"changed at the start", changedAt(good.find("\nname: ", contentStart) + 7), false},
      {"changed in the middle", changedAt((contentStart + contentEnd) / 2), false},
      {"changed at the end", changedAt(contentEnd - 40), false},
      {"cut short in the content", good.substr(0, (contentStart + contentEnd) / 2), false},
      {"cut short in the signature", good.substr(0, good.size() - 200), false},
  };
  DeploymentPolicy policy(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    WriteFile(dir_.File("read"), c.document);
    STDFileList list(ClientFilesOnly, nullptr);
    ReadSTDFileList(Document(), 1, list, nullptr);
    const std::vector<std::string> before = Names(list);
    CpuBudget budget;
    if (c.reads) {
      ReadSTDFileList(LocationAt(dir_.File("read")), 0, list, policy, nullptr, &budget);
      EXPECT_EQ(list.Count(), std::size_t{kFiles});
      EXPECT_EQ(StringOf(list[0].Name().NameURef()), "item-100000.txt");
      EXPECT_EQ(StringOf(list[kFiles - 1].Name().NameURef()),
                "item-" + std::to_string(100000 + kFiles - 1) + ".txt");
    } else {
      EXPECT_ANY_THROW(
          ReadSTDFileList(LocationAt(dir_.File("read")), 0, list, policy, nullptr, &budget));
      EXPECT_EQ(Names(list), before);
      EXPECT_EQ(list.version, 2u);
    }
  }
}

}  // namespace

}  // namespace orv::filelist
