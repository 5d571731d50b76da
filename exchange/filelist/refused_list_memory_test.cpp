// The memory a site's stored file list costs when its signature does not verify: the list is
// on disk, and refusing it should cost the reading's buffers, not its entries. Nor should a
// signature part of any size: the signature is decoded whole, so its bytes are bounded.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "exchange/filelist/multipart_reader.h"
#include "exchange/filelist/signature_policy.h"
#include "foundation/base/bytes/encoders.h"
#include "trust/signatures/signed_message.h"
#include "trust/crypto/signature_set.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/foundation/held_memory.h"
#include "testing/trust/masthead_fixtures.h"
#include "testing/trust/masthead_keys.h"
#include "testing/trust/signed_documents.h"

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

// A figure of /proc/self/status in bytes ("VmRSS", "VmHWM"); 0 when missing.
std::size_t StatusBytes(const std::string& name) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.compare(0, name.size() + 1, name + ":") == 0)
      return std::stoull(line.substr(name.size() + 1)) * 1024;
  }
  return 0;
}

// The resident set's peak is started again from what is resident now; false where the
// system does not let the process do so.
bool RestartPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return clear.good();
}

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

  // The signed list of `count` files whose signature part decodes to `bytes` bytes: the site
  // owner's signature followed by zero bytes, which the signature's decoding leaves unread,
  // so that only the size tells it from the signed list. Written a block at a time: the
  // test's own copy would hide the reading's peak.
  std::string WithSignatureBytes(int count, std::uint64_t bytes) {
    SignedMessageParts parts = SplitSignedMessage(ReadFile(Stored(count, false, false)));
    std::string der = SignaturePartDER(parts.parts.at(1));
    const std::string mark = "\x01body\x01";
    parts.parts.at(1) =
        "Content-Type: application/pkcs7-signature\nContent-Transfer-Encoding: base64\n\n" + mark;
    const std::string whole = parts.Join();
    const std::size_t at = whole.find(mark);
    // The signature and the zeros that align it to a base64 group; then every group of
    // three zero bytes is "AAAA".
    der.resize((der.size() + 2) / 3 * 3, '\0');
    std::string base64 = Base64Encode(ConstData(der.data(), der.size()));
    base64.append((bytes - der.size()) / 3 * 4, 'A');
    const std::string path = dir_.File("huge-signature");
    std::ofstream out(path, std::ios::binary);
    out << whole.substr(0, at);
    std::string block;
    for (std::size_t i = 0; i < base64.size(); i += 64) {
      block.append(base64, i, 64).push_back('\n');
      if (block.size() >= (1 << 20) || i + 64 >= base64.size()) {
        out << block;
        block.clear();
      }
    }
    out << whole.substr(at + mark.size());
    out.close();
    EXPECT_TRUE(out.good()) << path;
    return path;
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

// A signature part far past any signature's size (a damaged or hostile list, up to the list's
// bound) is refused at its bound, with the bound named, and its reading holds no more at
// once, as the resident set shows (the signature's buffer is the crypto library's), at
// 64 MiB as at 256 MiB.
TEST_F(RefusedListMemory, AHugeSignaturePartIsRefusedAtItsBound) {
  for (const std::uint64_t mib : {64, 256}) {
    const std::string what = std::to_string(mib) + " MiB of signature";
    const std::string path = WithSignatureBytes(100, mib << 20);
    Counted receiver;
    const std::size_t before = StatusBytes("VmRSS");
    if (!RestartPeakResident() || before == 0)
      GTEST_SKIP() << "the resident set's peak cannot be restarted here";
    std::string refusal;
    try {
      ReadFileList(FileLocation(path.c_str()), receiver, *policy_, nullptr, nullptr);
    } catch (const SignatureTooLong& e) {
      refusal = StringOf(e.uwhat());
    }
    const std::size_t peak = StatusBytes("VmHWM") - before;
    EXPECT_EQ(refusal,
              "signature refused: longer than the bound of 4 MiB (4194304 bytes) for a signed "
              "document's signatures")
        << what;
    EXPECT_EQ(receiver.entries, 0) << what;
    // The bound's buffer as it grows, with the sanitizer's hold on freed blocks.
    EXPECT_LT(peak, 8 * kSignatureBytesLimit) << what << ": " << peak << " bytes";
  }
}

}  // namespace

}  // namespace orv::filelist
