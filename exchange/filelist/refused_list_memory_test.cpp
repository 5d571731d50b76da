// The memory a site's stored file list costs when its signature does not verify: the list is
// on disk, and refusing it should cost the reading's buffers, not its entries.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "exchange/filelist/multipart_reader.h"
#include "exchange/filelist/signature_policy.h"
#include "trust/crypto/signature_set.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/foundation/held_memory.h"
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

// What a refusal may hold at once whatever the list's size: the reader's and the
// signature's buffers (a list of 10,000 one-item files is a megabyte).
constexpr std::size_t kRefusalBound = 256 * 1024;

struct Counted : FileListReceiver {
  void Start(const FileListHeaderSet&) override {}
  void ReceiveFileListEntry(const STDFileItem&) override { ++entries; }
  void ReceiveEnd() override {}
  int entries = 0;
};

// A site list of `count` one-item files as the site's signer writes it.
std::string List(int count) {
  std::string d = "Content-Type: multipart/x-directory2; boundary=\"e\"\r\nVersion: 4\r\n\r\n";
  for (int i = 0; i < count; ++i) {
    const std::string name = "item-" + std::to_string(100000 + i) + ".zqf";
    d += "--e\r\n\r\nURL: http://site/" + name + "\r\nName: " + name +
         "\r\nType: FILE\r\nModified: 06 Nov 1994 08:49:37 GMT\r\nSize: 1\r\n\r\n";
  }
  return d + "--e--\r\n";
}

class RefusedListMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl", "python3");
    StartCryptoForTests();
    ReadActionMastheadKeys(MastheadFixtures::The().File("action.masthead"), masthead_);
    policy_.emplace(true, 0, false, false, U8(""));
    policy_->SetKeys(masthead_);
  }

  // The list signed by the deployment's site owner; with `changed`, its last entry is
  // changed after signing, so that the signature no longer verifies; with `compressed`,
  // stored in the compressed form (the 8-byte signature, a checksum, one zlib stream).
  std::string Stored(int count, bool changed, bool compressed) {
    const ExampleDeployment& d = ExampleDeployment::The();
    const std::string in = dir_.File("content");
    WriteFile(in, List(count));
    std::string document =
        Openssl("smime -sign -md sha256 -in " + ShellQuote(in) + " -signer " +
                ShellQuote(d.File("owner.pem")) + " -inkey " + ShellQuote(d.File("owner.key")) +
                " -certfile " + ShellQuote(d.File("registrar-chain.pem")));
    if (changed)
      document.replace(document.rfind("Size: 1"), 7, "Size: 2");
    const std::string plain = dir_.File("list");
    WriteFile(plain, document);
    if (!compressed)
      return plain;
    const std::string packed = dir_.File("packed");
    EXPECT_EQ(
        RunCommand("python3 -c \"import sys,zlib; d=open(sys.argv[1],'rb').read(); "
                   "open(sys.argv[2],'wb').write(b'##SC001\\\\0'+bytes(4)+zlib.compress(d))\" " +
                   ShellQuote(plain) + " " + ShellQuote(packed)),
        0);
    return packed;
  }

  struct Reading {
    bool refused = false;
    int entries = 0;
    std::size_t peak = 0;  // the most held at once beyond what was held before
  };
  Reading Read(const std::string& path) {
    Reading r;
    Counted receiver;
    const std::size_t before = HeldBytes();
    RestartPeakHeldBytes();
    try {
      ReadFileList(FileLocation(path.c_str()), receiver, *policy_, nullptr, nullptr);
    } catch (const NoAuthorizedSignature&) {
      r.refused = true;
    }
    r.peak = PeakHeldBytes() - before;
    r.entries = receiver.entries;
    return r;
  }

  TempFolder dir_;
  SignatureSet masthead_;
  std::optional<FileListSignaturePolicy> policy_;  // made once the crypto library has started
};

TEST_F(RefusedListMemory, AListWhoseSignatureFailsCostsTheSameAtAnySize) {
  for (const bool compressed : {false, true}) {
    for (const int count : {10000, 40000}) {
      const std::string what =
          std::to_string(count) + " files" + (compressed ? ", compressed" : "");
      // The list as signed is taken, and its entries cost well beyond the bound: the count
      // sees them.
      const Reading taken = Read(Stored(count, false, compressed));
      EXPECT_FALSE(taken.refused) << what;
      EXPECT_EQ(taken.entries, count) << what;
      EXPECT_GT(taken.peak, 4 * kRefusalBound) << what;

      const Reading refused = Read(Stored(count, true, compressed));
      EXPECT_TRUE(refused.refused) << what;
      EXPECT_EQ(refused.entries, 0) << what;
      EXPECT_LT(refused.peak, kRefusalBound) << what << ": " << refused.peak << " bytes";
    }
  }
}

}  // namespace

}  // namespace orv::filelist
