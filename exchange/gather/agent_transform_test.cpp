// Undoing the agent transform of a fetched file: compressed files written by Python's zlib
// in the compressed-file format, encrypted files made by "openssl enc -aes-256-cbc".
#include "exchange/gather/agent_transform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trust/crypto/digest_table.h"
#include "foundation/files/file_operations.h"
#include "testing/foundation/test_support.h"
#include "testing/trust/crypto_fixtures.h"

using namespace orv::filelist;
using namespace orv::http;

namespace orv::gather {

using namespace orv::crypto;
using namespace orv::base;

namespace {

// Reads two digits per byte, so "0a1" gives the single byte 0x0a and the odd last digit is
// dropped. Testing i + 1 against the size, not i against the size less one, keeps an empty string
// from wrapping round.
std::vector<unsigned char> Unhex(const std::string& hex) {
  std::vector<unsigned char> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Takes the digest from a command-line tool, so the expected value doesn't depend on the code
// being tested. The tool prints the hex digest, a space and the file name; what stands before the
// first space is used. The caller must pass the nid that belongs to the tool, as nothing here
// compares them.
OpenSSLHashValue Sha(const std::string& path, const char* tool, int nid) {
  const std::string line = CheckedOutput(std::string(tool) + " " + ShellQuote(path));
  const std::vector<unsigned char> d = Unhex(line.substr(0, line.find(' ')));
  return OpenSSLHashValue(ConstData(d.data(), d.size()), nid);
}

class AgentTransform : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("python3", "openssl", "sha256sum", "sha1sum");
    StartCryptoForTests();
    // 5000 bytes and 8 more make 5008. The long run compresses well, so stored and decoded sizes
    // differ clearly, and the distinct ending would be missing from a truncated result.
    plain_ = std::string(5000, 'p') + "the end\n";
    WriteFile(dir_.File("plain"), plain_);
    // Both algorithms are allowed by default; tests that need a refusal pass a shorter list of
    // their own.
    hashes_.push_back(U8("sha256"));
    hashes_.push_back(U8("sha1"));
  }
  // The compressed-file format as Python writes it: signature, CRC-32/BZIP2, zlib stream.
  void Compress(const std::string& to) {
    // The checksum is worked out bit by bit because Python's zlib.crc32 uses the reflected bit
    // order and would give another value. It covers the uncompressed bytes and is stored
    // big-endian after the 8-byte signature, so the zlib stream starts at byte 12.
    CheckedOutput("python3 -c " +
                  ShellQuote("import sys, zlib, struct\n"
                             "d = open(sys.argv[1], 'rb').read()\n"
                             "crc = 0xFFFFFFFF\n"
                             "for b in d:\n"
                             "  crc ^= b << 24\n"
                             "  for _ in range(8):\n"
                             "    crc = ((crc << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if crc & 0x80000000 "
                             "else (crc << 1) & 0xFFFFFFFF\n"
                             "open(sys.argv[2], 'wb').write(b'##SC001\\0' + struct.pack('>I', crc "
                             "^ 0xFFFFFFFF) + zlib.compress(d))\n") +
                  " " + ShellQuote(dir_.File("plain")) + " " + ShellQuote(to));
  }
  // Size and hashes describe the stored file, the agent fields the decoded one. The result is an
  // item that passes, and a failing test then changes one thing in it.
  STDFileItem Item(const std::string& stored, STDFileTransform transform) {
    STDFileItem item;
    item.size = ReadFile(stored).size();
    item.hashes = {Sha(stored, "sha256sum", NID_sha256)};
    item.agentTransform = std::move(transform);
    item.agentSize = plain_.size();
    item.agentHashes = {Sha(dir_.File("plain"), "sha256sum", NID_sha256)};
    return item;
  }
  static std::string Text(const TransportStatus& s) {
    return StringOf(s.TransportStatusHelperText());
  }

  TempFolder dir_;
  std::string plain_;
  HashAlgorithms hashes_;
};

TEST_F(AgentTransform, APlainItemPassesWithoutReadingTheFile) {
  // A default item has the plain transform, so the call must return before it touches the path,
  // where no file exists.
  STDFileItem item;
  item.size = 3;
  const TransportStatus s =
      AgentTransformSiteFile(LocationAt(dir_.File("never-written")), item, hashes_);
  EXPECT_TRUE(s.GetSuccess());
}

TEST_F(AgentTransform, ACompressedFileIsDecodedInPlaceThroughAThreeUnderscoreSibling) {
  const std::string staged = dir_.File("a");
  Compress(staged);
  const STDFileItem item = Item(staged, STDFileTransform::Compressed());
  EXPECT_EQ(StringOf(DecodedSiblingOf(LocationAt(staged)).PathRef()), dir_.File("___a"));
  const TransportStatus s = AgentTransformSiteFile(LocationAt(staged), item, hashes_);
  ASSERT_TRUE(s.GetSuccess()) << StringOf(s.GetText());
  EXPECT_EQ(ReadFile(staged), plain_);
  // The decoded file was moved over the staged one, not copied, so nothing is left under the
  // sibling's name.
  EXPECT_FALSE(Exists(LocationAt(dir_.File("___a"))));
}

TEST_F(AgentTransform, AnEncryptedFileMadeByOpensslIsDecrypted) {
  // 64 hex digits make a 32-byte key and 32 make a 16-byte iv, as AES-256-CBC needs. The tool
  // takes them as hex, the item as bytes. As 5008 is a multiple of 16, the padding adds a full
  // block: 5024 bytes are stored, and the decoder has to remove 16 to reach the agent size.
  const std::string key(64, '7'), iv = "00112233445566778899aabbccddeeff";
  const std::string staged = dir_.File("secret.bin");
  CheckedOutput("openssl enc -aes-256-cbc -nosalt -K " + key + " -iv " + iv + " -in " +
                ShellQuote(dir_.File("plain")) + " -out " + ShellQuote(staged));
  const STDFileItem item = Item(staged, STDFileTransform::Encrypted(Unhex(iv), Unhex(key)));
  const TransportStatus s = AgentTransformSiteFile(LocationAt(staged), item, hashes_);
  ASSERT_TRUE(s.GetSuccess()) << StringOf(s.GetText());
  EXPECT_EQ(ReadFile(staged), plain_);
}

TEST_F(AgentTransform, ASizeOrDigestThatDiffersFailsAndLeavesTheDownloadedBytes) {
  const char* kLength = "Length of transformed file doesn't match mailbox directory listing";
  const char* kHash = "Hash of transformed file doesn't match mailbox directory listing";
  struct Case {
    const char* what;
    std::int64_t sizeDelta;  // added to the agent size
    bool wrongDigest;
    bool onlyDisallowed;  // the agent digest's algorithm is not allowed
    const char* text;
  } cases[] = {
      {"one byte short of its agent size", 1, false, false, kLength},
      {"one byte more than its agent size", -1, false, false, kLength},
      {"a different digest", 0, true, false, kHash},
      {"a digest of a disallowed algorithm", 0, false, true, "No valid hash algorithm configured"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one name. Compress rewrites the staged file each time, while a "___b" left
    // by an earlier failure stays, so later cases also show that decoding over a leftover works.
    const std::string staged = dir_.File("b");
    Compress(staged);
    const std::string downloaded = ReadFile(staged);
    STDFileItem item = Item(staged, STDFileTransform::Compressed());
    // With 5009 expected, decoding runs to its end and the count of 5008 fails. With 5007, the
    // inflate limit stops the decoder first. Both give the same text.
    item.agentSize =
        static_cast<std::uint64_t>(static_cast<std::int64_t>(item.agentSize) + c.sizeDelta);
    // The digest of the compressed file is a real SHA-256 value but belongs to other bytes. The
    // length is right, so the digest comparison is reached.
    if (c.wrongDigest)
      item.agentHashes = {Sha(staged, "sha256sum", NID_sha256)};
    if (c.onlyDisallowed) {
      // The digest itself is correct for the decoded file. Only its algorithm is missing from the
      // allowed list, so the call fails before decoding starts.
      item.agentHashes = {Sha(dir_.File("plain"), "sha1sum", NID_sha1)};
      HashAlgorithms only256;
      only256.push_back(U8("sha256"));
      const TransportStatus s = AgentTransformSiteFile(LocationAt(staged), item, only256);
      EXPECT_EQ(s.Code(), TransportStatusCode::ContentChecksumError);
      EXPECT_EQ(Text(s), c.text);
      EXPECT_EQ(ReadFile(staged), downloaded);
      continue;
    }
    const TransportStatus s = AgentTransformSiteFile(LocationAt(staged), item, hashes_);
    EXPECT_EQ(s.Code(), TransportStatusCode::ContentChecksumError);
    EXPECT_EQ(Text(s), c.text);
    EXPECT_EQ(ReadFile(staged), downloaded);
  }
}

TEST_F(AgentTransform, AnOpenedRecordIsCheckedAgainstItsFirstDigest) {
  const std::string staged = dir_.File("c");
  Compress(staged);
  STDFileItem item = Item(staged, STDFileTransform::Compressed());
  // An opened record names its one digest; even an algorithm the list leaves out is used.
  item.decrypted = true;
  item.agentHashes = {Sha(dir_.File("plain"), "sha1sum", NID_sha1)};
  // The same digest and the same allowed list fail in the disallowed case of the test above; the
  // decrypted flag alone makes the difference here.
  HashAlgorithms only256;
  only256.push_back(U8("sha256"));
  const TransportStatus s = AgentTransformSiteFile(LocationAt(staged), item, only256);
  ASSERT_TRUE(s.GetSuccess()) << StringOf(s.GetText());
  EXPECT_EQ(ReadFile(staged), plain_);
}

}  // namespace

}  // namespace orv::gather
