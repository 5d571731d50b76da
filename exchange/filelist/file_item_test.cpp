/*
 * Checks how a file-list entry is held, compared and opened, from its small stores up to its
 * sealed agent record. ItemVersions and ItemText are driven through copies, moves and assignments,
 * STDFileItem is built through both constructors and compared, and WriteSTDFileMetadata and
 * ReadSTDFileMetadata are checked against each other and against records put together by hand. The
 * Decrypting tests join the two halves: a written record is sealed with the openssl command, and
 * Decrypt must read it into the agent fields or leave the entry as it was.
 */
#include "exchange/filelist/file_item.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/files/file_location.h"
#include "foundation/files/url.h"
#include "testing/foundation/test_support.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/exchange/file_list_bytes.h"

namespace orv::filelist {

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;

namespace {

ORV_START_CRYPTO_FOR_FILE_LIST_TESTS();

// The returned value outlives bytes, so this helper relies on OpenSSLHashValue holding its own
// copy. The algorithm is an OpenSSL NID: 64 is SHA-1, 672 SHA-256, 674 SHA-512 and 4 MD5. The
// length is free, which lets a test build a SHA-1 value of 16 bytes.
OpenSSLHashValue Digest(int nid, std::size_t length, unsigned char first) {
  std::vector<unsigned char> bytes = ByteSequence(length, first);
  return OpenSSLHashValue(ConstData(bytes.data(), bytes.size()), nid);
}

const OpenSSLHashValue kSha1 = Digest(64, 20, 1);
const OpenSSLHashValue kSha256 = Digest(672, 32, 2);

// The parts fill the vector from the front and the rest stay zero, so V({1, 2}) is 1, 2 and then
// 126 zeros. A caller must pass no more than 128 parts.
ManyVersionOfSize<128> V(std::initializer_list<std::uint32_t> parts) {
  ManyVersionOfSize<128> v;
  std::size_t i = 0;
  for (std::uint32_t p : parts)
    v[i++] = p;
  return v;
}

// The defaults give a complete entry of ten bytes with one SHA-1 digest, created at version 1,
// modified at version 2 and without a relay name, so a test spells out only what it is about.
STDFileItem Entry(const UStringRef<UTF8>& type, const UStringRef<UTF8>& name,
                  std::int64_t micros = 1700000000000000, std::uint64_t size = 10,
                  std::vector<OpenSSLHashValue> hashes = {kSha1}) {
  return STDFileItem(type, URL(U8("http://relay.example/files/x")), name, Instant(micros), size,
                     std::move(hashes), V({1}), V({2}), U8(""));
}

TEST(STDFileItem, SplitsTheListedName) {
  struct Case {
    const char* id;
    UStringRef<UTF8> type;
    UStringRef<UTF8> listed;
    const char* name;
    const char* path;
    const char* filePath;
  } cases[] = {
      {"path-kind", STDFileItem::NonClientFilePathType(), U8("a/b/c.txt"), "c.txt", "a/b/",
       "a/b/c.txt"},
      {"file-kind", STDFileItem::ClientFileType(), U8("a/b/c.txt"), "c.txt", "", "c.txt"},
      {"backslash", STDFileItem::NonClientFilePathType(), U8("dir\\f"), "f", "dir\\", "dir\\f"},
      {"mixed", STDFileItem::NonClientFilePathType(), U8("a\\b/c"), "c", "a\\b/", "a\\b/c"},
      {"trailing-slash", STDFileItem::NonClientFilePathType(), U8("a/b/"), "", "a/b/", "a/b/"},
      {"plain-name", STDFileItem::NonClientFilePathType(), U8("c.txt"), "c.txt", "", "c.txt"},
      // The kind is compared byte for byte.
      {"lower-case-kind", U8("nonclientfilepath"), U8("a/c"), "c", "", "c"},
      {"non-client", STDFileItem::NonClientFileType(), U8("a/c"), "c", "", "c"},
  };
  // In each row the path followed by the name gives the file path, with the separators kept as
  // listed. The folder part survives only for the exact NONCLIENTFILEPATH kind; for other kinds
  // "a/c" becomes the name "c" with an empty path.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    STDFileItem item = Entry(c.type, c.listed);
    EXPECT_EQ(StringOf(item.Name().NameURef()), c.name);
    EXPECT_EQ(StringOf(item.path), c.path);
    EXPECT_EQ(StringOf(item.FilePath()), c.filePath);
  }
}

TEST(STDFileItem, EntryConstructor) {
  ManyVersionOfSize<128> longer = V({5, 6});
  std::vector<std::uint32_t> many(130, 9);
  // The creation versions come from 130 parts and are cut to 128, so index 127 is the last one
  // held. The modification versions come from a view of just two parts and must still equal the
  // full vector that starts 5, 6.
  STDFileItem item(STDFileItem::ClientFileType(), URL(U8("http://r/x")), U8("x"), Instant(7), 99,
                   {kSha1, kSha256}, ConstManyVersionRef(many.data(), many.data() + many.size()),
                   ConstManyVersionRef(longer.begin(), longer.begin() + 2), U8("hx"));
  EXPECT_EQ(StringOf(item.type), "FILE");
  EXPECT_EQ(StringOf(item.haurlname), "hx");
  EXPECT_EQ(StringOf(item.url.Text()), "http://r/x");
  EXPECT_EQ(item.size, 99u);
  EXPECT_EQ(item.hashes.size(), 2u);
  EXPECT_EQ(item.creationVersions[127], 9u);
  EXPECT_EQ(item.modificationVersions.Ref() == V({5, 6}).Ref(), true);
  // Neither constructor argument reaches the agent fields: they start empty, zero and plain until
  // a caller or Decrypt fills them.
  EXPECT_TRUE(item.encryptedData.empty());
  EXPECT_EQ(item.agentSize, 0u);
  EXPECT_EQ(item.agentTransform, STDFileTransform::Plain());
  EXPECT_FALSE(item.decrypted);
}

// An entry's versions keep their parts without the trailing zeros, in place up to three and on
// the heap past them, and read back the same through copies, moves and assignments between
// the two kinds; parts past the kept ones are zero, and at most 128 are kept.
TEST(ItemVersions, KeepEveryPartThroughCopiesAndMoves) {
  // Parts 1 to 130 are all distinct and non-zero, so both a shifted part and a wrong cut at 128
  // would show.
  std::vector<std::uint32_t> full(130, 0);
  for (std::size_t i = 0; i < full.size(); ++i)
    full[i] = static_cast<std::uint32_t>(i + 1);
  struct Case {
    const char* id;
    std::vector<std::uint32_t> parts;
    std::size_t kept;
  } cases[] = {
      {"none", {}, 0},
      {"zeros", {0, 0, 0, 0, 0}, 0},
      {"one", {7}, 1},
      {"one, zeros", {7, 0, 0}, 1},
      {"three", {1, 0, 3}, 3},
      {"four", {1, 2, 3, 4}, 4},
      {"four, zeros", {1, 2, 3, 4, 0, 0}, 4},
      {"130", full, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const ConstManyVersionRef in(c.parts.data(), c.parts.data() + c.parts.size());
    const ItemVersions v(in);
    EXPECT_EQ(v.Ref().Size(), c.kept);
    // Reading runs to index 129, past the 128 parts that can be kept, because an index beyond the
    // kept ones must give zero. For {7, 0, 0} one part is kept and v[1] to v[129] are all zero.
    // The test on kept comes first, so c.parts is not read past its end.
    for (std::size_t i = 0; i < 130; ++i)
      EXPECT_EQ(v[i], i < c.kept ? c.parts[i] : 0u) << i;
    EXPECT_TRUE(v.Ref() == ConstManyVersionRef(c.parts.data(), c.parts.data() + c.kept));
    ItemVersions copied(v);
    ItemVersions moved(std::move(copied));
    EXPECT_TRUE(moved.Ref() == v.Ref());
    // Assignments over a value kept in place and over one kept on the heap.
    for (const ItemVersions& before : {ItemVersions(V({5})), ItemVersions(V({5, 6, 7, 8, 9}))}) {
      // The target starts with one part in place or five on the heap, and the cases bring values
      // of both kinds, so all four changes of storage are passed through.
      ItemVersions assigned(before);
      assigned = v;
      EXPECT_TRUE(assigned.Ref() == v.Ref());
      ItemVersions moveAssigned(before);
      moveAssigned = ItemVersions(v);
      EXPECT_TRUE(moveAssigned.Ref() == v.Ref());
      // Self-assignment must not release the heap parts before copying them, which the cases with
      // four or more parts would reveal.
      assigned = assigned;
      EXPECT_TRUE(assigned.Ref() == v.Ref());
    }
  }
}

// An entry's kind, path and relay name read back byte for byte whatever they hold, through
// copies, moves and assignments (over a shared kind, an empty text and a copied one), a text
// assigned from itself or from part of itself, and after the buffer they came from is gone.
TEST(ItemText, KeepEveryTextThroughCopiesAndMoves) {
  const std::string longText(300, 'p');
  // Beside the three real kinds stand near misses: a prefix, a longer word and another letter
  // case. A store that recognises kinds by anything less than an exact match would read these back
  // as the wrong text.
  struct Case {
    const char* id;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"client kind", "FILE"},
      {"non-client kind", "NONCLIENTFILE"},
      {"path kind", "NONCLIENTFILEPATH"},
      {"a kind's prefix", "NONCLIENT"},
      {"a kind longer", "FILES"},
      {"lower-case kind", "file"},
      {"a path", "a/b/"},
      {"with NUL and line break", std::string("a\0b\nc", 5)},
      {"long", longText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // The source is overwritten at its own length after t is built, so a mere view of it would now
    // read as a run of x.
    std::string source = c.text;
    ItemText t(TextRef(source));
    source.assign(source.size(), 'x');  // the text is held, not viewed
    EXPECT_EQ(StringOf(t), c.text);
    EXPECT_EQ(t.SizeInUnits(), c.text.size());
    EXPECT_EQ(StringOf(t.Ref()), c.text);
    ItemText copied(t);
    ItemText moved(std::move(copied));
    EXPECT_EQ(StringOf(moved), c.text);
    // A moved-from text must read as empty, which is more than the standard library promises for
    // its own strings.
    EXPECT_EQ(copied.SizeInUnits(), 0u);
    for (const std::string before : {"", "FILE", "other text"}) {
      SCOPED_TRACE(before);
      ItemText assigned(TextRef(before));
      assigned = t;
      EXPECT_EQ(StringOf(assigned), c.text);
      assigned = assigned;
      EXPECT_EQ(StringOf(assigned), c.text);
      // Here the right side points into the very store that is being replaced, so the assignment
      // has to secure the bytes before it lets go of the old ones.
      assigned = assigned.Ref();
      EXPECT_EQ(StringOf(assigned), c.text);
      ItemText moveAssigned(TextRef(before));
      moveAssigned = ItemText(t);
      EXPECT_EQ(StringOf(moveAssigned), c.text);
      // An empty text has no tail to point at, since begin() + 1 would lie past its end. For
      // "FILE" the tail is "ILE", which overlaps the target and is no longer a kind.
      if (c.text.size() > 1) {
        // The text's own tail, assigned over it.
        moveAssigned = UStringRef<UTF8>(moveAssigned.begin() + 1, moveAssigned.end());
        EXPECT_EQ(StringOf(moveAssigned), c.text.substr(1));
      }
    }
    // After serving as the source of every copy and assignment above, t itself must be unchanged.
    EXPECT_EQ(StringOf(t), c.text);
  }
}

TEST(STDFileItem, FileConstructor) {
  TempFolder dir;
  FileLocation location = LocationAt(dir.File("a b.txt"));
  // The URL is derived from the location and escapes the space as %20, while the name keeps the
  // space as given. No digest is passed in, so the list of hashes stays empty.
  STDFileItem item(location, U8("a b.txt"), Instant(5), 3, V({1}), V({1, 2}));
  EXPECT_EQ(StringOf(item.type), "FILE");
  EXPECT_EQ(StringOf(item.url.Text()), "file://" + dir.Path() + "/a%20b.txt");
  EXPECT_TRUE(item.hashes.empty());
  EXPECT_EQ(item.haurlname.SizeInUnits(), 0u);
  EXPECT_EQ(StringOf(item.Name().NameURef()), "a b.txt");
}

TEST(STDFileItem, Equality) {
  const STDFileItem base = Entry(STDFileItem::ClientFileType(), U8("f.txt"));
  STDFileItem other = base;
  // These are the fields that equality leaves out: kind, URL, relay name, both version vectors and
  // the agent fields. Two entries that differ in all of them at once still count as the same file
  // content under the same name.
  other.type = STDFileItem::NonClientFileType();
  other.url = URL(U8("http://elsewhere/f"));
  other.haurlname = U8("h");
  other.creationVersions = V({9});
  other.modificationVersions = V({9});
  other.encryptedData = {1, 2};
  other.agentSize = 5;
  other.agentHashes = {kSha256};
  other.agentTransform = STDFileTransform::Compressed();
  other.decrypted = true;
  EXPECT_TRUE(base == other);
  EXPECT_FALSE(base != other);

  // Each copy below changes one field that equality does look at. One microsecond is enough, and
  // "F.txt" differs from "f.txt", unlike in FileItemNameIsLess, which ignores case.
  STDFileItem later = base;
  later.modified = Instant(base.modified.Microseconds() + 1);
  STDFileItem larger = base;
  larger.size += 1;
  STDFileItem otherDigest = base;
  otherDigest.hashes = {kSha256};
  STDFileItem twoDigests = base;
  twoDigests.hashes = {kSha1, kSha256};
  STDFileItem swapped = twoDigests;
  swapped.hashes = {kSha256, kSha1};
  STDFileItem renamed = base;
  renamed.name = FileName(U8("F.txt"));
  STDFileItem moved = base;
  moved.path = U8("a/");
  for (const STDFileItem* differing : {&later, &larger, &otherDigest, &renamed, &moved}) {
    EXPECT_FALSE(base == *differing);
    EXPECT_TRUE(base != *differing);
  }
  // Digests are compared in order, so the same two in the other order make a different entry.
  EXPECT_FALSE(twoDigests == swapped);
}

TEST(STDFileItem, ClearAgentTransformKeepsTheFlag) {
  STDFileItem item = Entry(STDFileItem::ClientFileType(), U8("f"));
  item.encryptedData = {1};
  item.agentSize = 4;
  item.agentHashes = {kSha1};
  item.agentTransform = STDFileTransform::Compressed();
  item.decrypted = true;
  // The flag records that the entry was once opened, so clearing what was read from the record
  // must not reset it.
  item.ClearAgentTransform();
  EXPECT_TRUE(item.encryptedData.empty());
  EXPECT_EQ(item.agentSize, 0u);
  EXPECT_TRUE(item.agentHashes.empty());
  EXPECT_EQ(item.agentTransform, STDFileTransform::Plain());
  EXPECT_TRUE(item.decrypted);
}

// ---- The metadata record ----

std::string ReadFailure(const std::string& record) {
  STDFileTransform t;
  std::uint64_t size = 0;
  std::vector<OpenSSLHashValue> hashes;
  // Success gives "read" and a failure gives its text, so a table can compare both as strings. An
  // exception of a type other than ExceptionPL passes through and fails the test.
  try {
    ReadSTDFileMetadata(Bytes(record), t, size, hashes);
    return "read";
  } catch (const ExceptionPL& e) {
    return StringOf(e.uwhat());
  }
}

// The most significant byte goes first, matching the size field of the record: 5 becomes seven
// zero bytes and then 05.
std::string Size8(std::uint64_t n) {
  std::string s;
  for (int shift = 56; shift >= 0; shift -= 8)
    s += char((n >> shift) & 0xFF);
  return s;
}

TEST(STDFileMetadata, RoundTrips) {
  // The lengths add up the parts of a record: version, transform, size, an algorithm prefix in
  // version 2 only, and digest. The encrypted transform takes 50 bytes, 2 as for a plain one plus
  // 16 and 32 for its two sequences, so that record has 1 + 50 + 8 + 7 + 32 = 98 bytes.
  struct Case {
    const char* id;
    STDFileTransform transform;
    std::uint64_t size;
    OpenSSLHashValue hash;
    std::size_t length;
  } cases[] = {
      {"sha1-plain", STDFileTransform::Plain(), 12345, kSha1, 1 + 2 + 8 + 20},
      {"sha1-compressed", STDFileTransform::Compressed(), 0xFFFFFFFFFFFFFFFFull, kSha1, 31},
      {"sha256-encrypted", STDFileTransform::Encrypted(ByteSequence(16, 1), ByteSequence(32, 7)),
       1 << 30, kSha256, 1 + 50 + 8 + 7 + 32},
      {"sha512-plain", STDFileTransform::Plain(), 0, Digest(674, 64, 3), 1 + 2 + 8 + 7 + 64},
      {"md5-plain", STDFileTransform::Plain(), 7, Digest(4, 16, 4), 1 + 2 + 8 + 4 + 16},
      // Version 1 holds exactly 20 digest bytes: a SHA-1 value of another length is written
      // in version 2, so that it reads back.
      {"short-sha1", STDFileTransform::Plain(), 7, Digest(64, 16, 5), 1 + 2 + 8 + 5 + 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string record = WriteSTDFileMetadata(c.transform, c.size, c.hash);
    EXPECT_EQ(record.size(), c.length);
    // The SHA-1 and MD5 plain records are both 31 bytes long, so the length alone cannot tell the
    // versions apart and the first byte is checked too.
    EXPECT_EQ(record[0], c.hash.GetAlgorithm() == 64 && c.hash.Length() == 20 ? '\x01' : '\x02');
    STDFileTransform t;
    std::uint64_t size = 0;
    // The list starts with two digests so that a reader that appended to it, instead of replacing
    // it, would fail the size check below.
    std::vector<OpenSSLHashValue> hashes = {kSha1, kSha256};
    ReadSTDFileMetadata(Bytes(record), t, size, hashes);
    EXPECT_EQ(t, c.transform);
    EXPECT_EQ(size, c.size);
    ASSERT_EQ(hashes.size(), 1u);
    EXPECT_TRUE(hashes[0] == c.hash);
  }
  // The layout, byte for byte.
  const std::string v2 =
      WriteSTDFileMetadata(STDFileTransform::Plain(), 0x0102030405060708ull, kSha256);
  // The explicit length 3 keeps the two zero bytes of the plain transform, which would otherwise
  // end the literal. Byte 0 is the version, 1 and 2 the transform, 3 to 10 the size, and the
  // algorithm name starts at 11.
  EXPECT_EQ(v2.substr(0, 11), std::string("\x02\x00\x00", 3) + "\x01\x02\x03\x04\x05\x06\x07\x08");
  EXPECT_EQ(v2.substr(11, 7), "sha256:");
}

TEST(STDFileMetadata, Failures) {
  const std::string plain("\x00\x00", 2);
  // Both prefixes are complete up to the digest, 11 bytes each, so whatever a case appends is read
  // as the digest part.
  const std::string v1 = "\x01" + plain + Size8(5);
  const std::string v2 = "\x02" + plain + Size8(5);
  const std::string sha = "sha256";
  // The reader goes through version, transform, size and digest in turn, and the first part that
  // fails decides the text. That is why a lone version byte reports the transform, and why seven
  // bytes of size report the size, not the digest that is absent as well.
  struct Case {
    const char* id;
    std::string record;
    const char* text;
  } cases[] = {
      {"empty", "", "Invalid file-metadata (missing version)"},
      {"version-0", std::string(1, '\0') + plain + Size8(1),
       "Invalid file-metadata (incompatible version)"},
      {"version-3", "\x03", "Invalid file-metadata (incompatible version)"},
      {"version-only", "\x01", "Invalid agent-transform (incompatible version)"},
      {"bad-transform", std::string("\x01\x00\x07", 3), "Invalid agent-transform (unknown type)"},
      {"no-size", "\x01" + plain + "1234567",
       "Invalid file-metadata (file size is missing or invalid)"},
      {"sha1-19", v1 + std::string(19, 'd'),
       "Invalid file-metadata (file sha1 is missing or invalid)"},
      {"sha1-21", v1 + std::string(21, 'd'),
       "Invalid file-metadata (file sha1 is missing or invalid)"},
      {"sha1-none", v1, "Invalid file-metadata (file sha1 is missing or invalid)"},
      {"starts-with-colon", v2 + ":" + std::string(32, 'd'),
       "Invalid file-metadata (bad hash format))"},
      {"ends-with-colon", v2 + sha + ":", "Invalid file-metadata (bad hash format))"},
      {"no-colon", v2 + sha + std::string(32, 'd'), "Invalid file-metadata (bad hash format))"},
      {"nothing", v2, "Invalid file-metadata (bad hash format))"},
      // The digest type's own failure (OpenSSLBadHashValueAlgorithm).
      {"unknown-algorithm", v2 + "sha3:" + std::string(32, 'd'),
       "Bad OpenSSLHashValue algorithm NID (0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(ReadFailure(c.record), c.text);
  }
  // With exactly 20 bytes the same prefix reads, which shows that the 19 and 21 byte cases fail on
  // length alone.
  EXPECT_EQ(ReadFailure(v1 + std::string(20, 'd')), "read");
  // The first colon splits, later ones belong to the digest.
  EXPECT_EQ(ReadFailure(v2 + sha + ":" + std::string(31, 'd') + ":"), "read");
}

// A failing record leaves the targets as they were.
TEST(STDFileMetadata, FailureChangesNoTarget) {
  // The full record has 1 + 2 + 8 + 7 + 32 = 50 bytes. Dropping one and then 31 more leaves 18, so
  // version, transform and size are all readable and only the digest fails.
  std::string record = WriteSTDFileMetadata(STDFileTransform::Compressed(), 77, kSha256);
  record.pop_back();
  record.resize(record.size() - 31);  // "sha256:" and nothing
  // Each target starts with a value other than the one in the record, so a target written before
  // the digest was checked would be noticed.
  STDFileTransform t = STDFileTransform::Encrypted(ByteSequence(16, 1), ByteSequence(32, 1));
  std::uint64_t size = 3;
  std::vector<OpenSSLHashValue> hashes = {kSha1};
  EXPECT_THROW(ReadSTDFileMetadata(Bytes(record), t, size, hashes), InvalidSTDFileMetadata);
  EXPECT_EQ(t.Type(), STDFileTransform::encrypted);
  EXPECT_EQ(size, 3u);
  ASSERT_EQ(hashes.size(), 1u);
  EXPECT_TRUE(hashes[0] == kSha1);
}

// ---- Decrypting an entry's record with the agent's key ----

class Decrypting : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    keyPath_ = dir_.MakeKey("agent", 2048);
    key_ = ReadKeyFile(keyPath_);
  }

  // The record sealed by the openssl command: RSA OAEP, its default SHA-1 digests.
  std::vector<unsigned char> Seal(const std::string& record) {
    // The record goes through files because it holds zero bytes and other binary data that a
    // command line cannot carry. With a 2048-bit key and SHA-1, OAEP takes at most 256 - 42 = 214
    // bytes, well above the 98 of the longest record sealed here.
    WriteFile(dir_.File("record"), record);
    Openssl("pkeyutl -encrypt -inkey " + ShellQuote(keyPath_) +
            " -pkeyopt rsa_padding_mode:oaep -in " + ShellQuote(dir_.File("record")) + " -out " +
            ShellQuote(dir_.File("sealed")));
    const std::string sealed = ReadFile(dir_.File("sealed"));
    return std::vector<unsigned char>(sealed.begin(), sealed.end());
  }

  OpensslFolder dir_;
  std::string keyPath_;
  AutoEVP_PKEY key_;
};

TEST_F(Decrypting, OpensTheRecordIntoTheAgentFields) {
  const STDFileTransform secret =
      STDFileTransform::Encrypted(ByteSequence(16, 9), ByteSequence(32, 50));
  // The entry is const and yet its agent fields can be assigned: they are mutable, so that Decrypt
  // can be called on a const entry and store its result there.
  const STDFileItem item = Entry(STDFileItem::ClientFileType(), U8("f"));
  item.encryptedData = Seal(WriteSTDFileMetadata(secret, 4096, kSha256));
  item.Decrypt(key_);
  EXPECT_EQ(item.agentTransform, secret);
  EXPECT_EQ(item.agentSize, 4096u);
  ASSERT_EQ(item.agentHashes.size(), 1u);
  EXPECT_TRUE(item.agentHashes[0] == kSha256);
  EXPECT_TRUE(item.encryptedData.empty());
  EXPECT_TRUE(item.decrypted);
  // Again: nothing left to open, nothing changes.
  item.Decrypt(key_);
  EXPECT_EQ(item.agentSize, 4096u);
  EXPECT_TRUE(item.decrypted);
}

TEST_F(Decrypting, WithoutEncryptedDataNothingHappens) {
  const STDFileItem item = Entry(STDFileItem::ClientFileType(), U8("f"));
  item.Decrypt(key_);
  // The flag means that a record was opened, not that nothing is left to open, so it stays false
  // here.
  EXPECT_FALSE(item.decrypted);
  EXPECT_EQ(item.agentTransform, STDFileTransform::Plain());
}

TEST_F(Decrypting, AFailureChangesNothing) {
  const STDFileItem item = Entry(STDFileItem::ClientFileType(), U8("f"));
  item.agentSize = 11;
  item.agentHashes = {kSha1};
  // A record whose transform and size read before its digest fails.
  std::string bad = WriteSTDFileMetadata(STDFileTransform::Compressed(), 99, kSha1);
  bad.pop_back();
  item.encryptedData = Seal(bad);
  // Sealing worked, so this cipher text opens properly and the failure comes from the record
  // reader, which finds only 19 digest bytes. The copy lets the end of the test prove that the
  // cipher text was kept.
  const std::vector<unsigned char> sealed = item.encryptedData;
  EXPECT_THROW(item.Decrypt(key_), InvalidSTDFileMetadata);
  // Cipher text that is not for this key.
  item.encryptedData[5] ^= 1;
  // One flipped bit breaks the OAEP check, so the failure arises before there is a record to read,
  // and its type is left open.
  EXPECT_ANY_THROW(item.Decrypt(key_));
  // Flipping the same bit again restores the byte, so any difference from the copy would be
  // Decrypt's doing.
  item.encryptedData[5] ^= 1;
  EXPECT_EQ(item.encryptedData, sealed);
  EXPECT_FALSE(item.decrypted);
  // The size must still be 11 and not the 99 that the first record gave before its digest failed.
  EXPECT_EQ(item.agentSize, 11u);
  EXPECT_EQ(item.agentTransform, STDFileTransform::Plain());
  ASSERT_EQ(item.agentHashes.size(), 1u);
  EXPECT_TRUE(item.agentHashes[0] == kSha1);
}

}  // namespace

}  // namespace orv::filelist
