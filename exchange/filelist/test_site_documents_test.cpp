// The signed directories of the test sites (testing/relay/site_maker.py) read as the agent
// reads them: every entry with its digests and agent fields, the header values, and the
// refused variants.
#include <gtest/gtest.h>

#include "testing/foundation/test_support.h"

#include <map>
#include <string>
#include <vector>

#include <openssl/obj_mac.h>

#include "trust/crypto/signature_set.h"
#include "exchange/filelist/file_item.h"
#include "exchange/filelist/multipart_reader.h"
#include "exchange/filelist/signature_policy.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/relay/test_site.h"
#include "testing/trust/masthead_fixtures.h"
#include "testing/trust/masthead_keys.h"

namespace orv::filelist {

using namespace orv::crypto;
using namespace orv::masthead;
using namespace orv::mime;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::files;

namespace {

// Keeps a copy of what a reading delivers, so it can be examined after the reader has gone. The
// two counters show whether the document came through as exactly one list.
struct Collected : FileListReceiver {
  void Start(const FileListHeaderSet& h) override {
    ++starts;
    header = h;
  }
  void ReceiveFileListEntry(const STDFileItem& item) override {
    // Keyed by the entry's path. A second entry with the same path is ignored by emplace, so the
    // map's size counts distinct paths.
    items.emplace(StringOf(item.FilePath().Ref()), item);
  }
  void ReceiveEnd() override { ++ends; }
  int starts = 0, ends = 0;
  FileListHeaderSet header;
  std::map<std::string, STDFileItem> items;
};

// Each test gets its own folder and the keys read from the action masthead, against which the
// documents' signatures are judged.
class TestSiteDocuments : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl", "python3");
    StartCryptoForTests();
    ReadActionMastheadKeys(MastheadFixtures::The().File("action.masthead"), keys_);
  }

  // Builds a new policy and a new collector on each call, so no result carries over between
  // documents. A refused signature leaves here as an exception, and then nothing is returned.
  Collected Read(const std::string& path) {
    FileListSignaturePolicy policy(true, 0, false, false, U8(""));
    policy.SetKeys(keys_);
    Collected c;
    ReadFileList(FileLocation(path.c_str()), c, policy, nullptr, nullptr);
    return c;
  }

  // The counter gives each document its own name, "doc1", "doc2" and so on, so a test can store
  // several without overwriting one.
  std::string Store(const std::string& bytes) {
    const std::string path = dir_.File("doc" + std::to_string(++count_));
    WriteFile(path, bytes);
    return path;
  }

  SignatureSet keys_;
  TempFolder dir_;
  int count_ = 0;
};

TEST_F(TestSiteDocuments, EveryEntryOfAMadeSiteReads) {
  TestRelay relay;
  // One file for each transform: a.txt stays plain, b.txt is compressed and c.bin encrypted.
  TestSite site(relay, "example",
                {{"a.txt", "alpha"}, {"b.txt", std::string(3000, 'b')}, {"c.bin", "gamma"}},
                {"--compress", "b.txt", "--encrypt", "c.bin", "--display-name", "Caf\xc3\xa9",
                 "--source-versions", "1,0,2"});
  Collected c = Read(Store(site.Directory()));
  ASSERT_EQ(c.starts, 1);
  ASSERT_EQ(c.ends, 1);
  EXPECT_EQ(c.header.version, static_cast<std::uint32_t>(site.Version()));
  EXPECT_EQ(StringOf(c.header.displayName.Ref()), "Caf\xc3\xa9");
  // The option "1,0,2" fills the slots from 0 upward, so slot 2 holds 2.
  EXPECT_EQ(c.header.sourceVersions[2], 2u);
  ASSERT_EQ(c.items.size(), 3u);

  const STDFileItem& a = c.items.at("a.txt");
  EXPECT_EQ(a.size, 5u);
  // Stops the test before the first digest is read from an empty vector.
  ASSERT_FALSE(a.hashes.empty());
  EXPECT_EQ(a.hashes[0].Algorithm(), NID_sha256);
  EXPECT_EQ(a.agentTransform.Type(), STDFileTransform::plain);

  const STDFileItem& b = c.items.at("b.txt");
  EXPECT_EQ(b.agentTransform.Type(), STDFileTransform::compressed);
  // The agent size is that of the content before the transform: 3000 bytes here, however short the
  // compressed file is, and five for "gamma" below.
  EXPECT_EQ(b.agentSize, 3000u);
  EXPECT_FALSE(b.agentHashes.empty());

  const STDFileItem& e = c.items.at("c.bin");
  EXPECT_EQ(e.agentTransform.Type(), STDFileTransform::encrypted);
  EXPECT_EQ(e.agentTransform.Key().size(), 32u);
  EXPECT_EQ(e.agentSize, 5u);
}

TEST_F(TestSiteDocuments, RefusedVariantsDeliverNothing) {
  TestRelay relay;
  TestSite site(relay, "example", {{"a.txt", "alpha"}});
  const ExampleDeployment& d = ExampleDeployment::The();
  // One variant is made with the tamper option. The other is signed by a different owner with that
  // owner's chain, which the masthead's keys don't authorise. Both must end in the same exception.
  const std::string tampered = site.Variant("tampered", {"--tamper"});
  const std::string other =
      site.Variant("other", {"--signer", d.File("other-owner.pem"), d.File("other-owner.key"),
                             "--chain", d.File("other-chain.pem")});
  for (const std::string& path : {tampered, other}) {
    Collected c;
    EXPECT_THROW(c = Read(path), NoAuthorizedSignature) << path;
    EXPECT_EQ(c.starts, 0);
  }
}

TEST_F(TestSiteDocuments, ChangedSiteAndCollections) {
  TestRelay relay;
  TestSite site(relay, "example", {{"a.txt", "alpha"}, {"b.txt", "beta"}});
  // Adds c.txt and removes a.txt, which makes version 2; b.txt stays as it was. Directory(1) below
  // still gives the list as it was before the change.
  site.Change({{"c.txt", "new"}}, {"a.txt"});
  Collected now = Read(Store(site.Directory()));
  EXPECT_EQ(now.items.count("a.txt"), 0u);
  EXPECT_EQ(now.items.count("c.txt"), 1u);
  EXPECT_EQ(now.header.version, 2u);
  Collected first = Read(Store(site.Directory(1)));
  EXPECT_EQ(first.items.count("a.txt"), 1u);
  EXPECT_EQ(first.header.version, 1u);

  const std::string compressed = site.Variant("compressed", {"--compress"});
  // Compressing the directory document must not change what is read from it, so the entry count
  // equals that of the uncompressed one.
  EXPECT_EQ(Read(compressed).items.size(), now.items.size());

  // Both versions' signed lists in one collection: one merged list (lists without version
  // vectors cannot tell a removal, so the merger keeps a.txt).
  Collected both = Read(site.Variant("both", {"--collection", "1,2"}));
  // Two lists go in, but the receiver sees one start and one end, because they are merged before
  // delivery. The header carries the later version, 2.
  EXPECT_EQ(both.starts, 1);
  EXPECT_EQ(both.ends, 1);
  EXPECT_EQ(both.header.version, 2u);
  EXPECT_EQ(both.items.count("b.txt"), 1u);
  EXPECT_EQ(both.items.count("c.txt"), 1u);
}

}  // namespace

}  // namespace orv::filelist
