/*
 * Checks the stored record that describes how a file was transformed, and the filters that undo
 * and apply that transform. The record tests parse and write short byte strings. The filter tests
 * go through Decode and Encode, which build a fresh decoder or encoder per call and collect its
 * output in a string. Expected bytes come from the content itself, from hand-built compressed
 * files and from the openssl command, so reader and writer are not merely checked against each
 * other.
 */
#include "exchange/filelist/file_transform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "foundation/base/bytes/compressed_file_signature.h"
#include "foundation/base/bytes/zlib_filters.h"
#include "foundation/base/text/text_receivers.h"
#include "exchange/filelist/compressed_file.h"
#include "testing/foundation/test_support.h"
#include "testing/exchange/file_list_bytes.h"

namespace orv::filelist {

using namespace orv::signatures;
using namespace orv::base;

namespace {

ORV_START_CRYPTO_FOR_FILE_LIST_TESTS();  // the cipher filters run in the crypto library

// Takes unsigned bytes, so the shift gives an index from 0 to 15: 0x41 becomes "41" and 0x05
// becomes "05", the leading zero kept as openssl needs two digits per byte.
std::string Hex(const std::vector<unsigned char>& v) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : v) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

// Returns "read" when the record is accepted, so a missing failure shows up as a text mismatch.
// Another exception type is not caught here and fails the test.
std::string RecordFailure(const std::string& record) {
  ConstBuffer in(Bytes(record));
  try {
    ReadSTDFileTransform(in);
    return "read";
  } catch (const InvalidSTDFileTransform& e) {
    return StringOf(e.uwhat());
  }
}

TEST(STDFileTransformRecord, Failures) {
  // Built by count because the literal "\0" converts to an empty string.
  const std::string zero(1, '\0');
  // The first byte is the version and the second the type. An encrypted record needs 48 more
  // bytes, 16 for the IV and 32 for the key, so 47 is the longest that still fails. An empty
  // record is reported as a wrong version, not as a missing type.
  struct Case {
    const char* id;
    std::string record;
    const char* text;
  } cases[] = {
      {"empty", "", "Invalid agent-transform (incompatible version)"},
      {"version-only", zero, "Invalid agent-transform (type is missing)"},
      {"version-1", std::string("\x01\x00", 2), "Invalid agent-transform (incompatible version)"},
      {"type-3", zero + "\x03", "Invalid agent-transform (unknown type)"},
      {"type-255", zero + "\xFF", "Invalid agent-transform (unknown type)"},
      {"encrypted-47", zero + "\x02" + std::string(47, 'k'),
       "Invalid agent-transform (encryption key size is too short)"},
      {"encrypted-none", zero + "\x02",
       "Invalid agent-transform (encryption key size is too short)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(RecordFailure(c.record), c.text);
  }
}

TEST(STDFileTransformRecord, ReadsOneRecordFromTheFront) {
  std::string record = std::string("\x00\x02", 2) + std::string(60, 'k');
  // Counting bytes make each offset recognisable: the IV must be 0 to 15 and the key 16 to 47, so
  // a shifted or swapped read cannot pass.
  for (std::size_t i = 0; i < 60; ++i)
    record[2 + i] = char(i);
  ConstBuffer in(Bytes(record));
  STDFileTransform t = ReadSTDFileTransform(in);
  EXPECT_EQ(t.Type(), STDFileTransform::encrypted);
  EXPECT_EQ(t.IV(), std::vector<unsigned char>(record.begin() + 2, record.begin() + 18));
  EXPECT_EQ(t.Key(), std::vector<unsigned char>(record.begin() + 18, record.begin() + 50));
  // Of the 62 bytes the record takes 2 + 16 + 32 = 50; the other 12 stay in the buffer for the
  // next reader.
  EXPECT_EQ(in.RestLength(), 12u);

  // The explicit length keeps the zero bytes, at which a plain literal would end.
  std::string two = std::string("\x00\x01\x00\x00", 4);
  ConstBuffer both(Bytes(two));
  EXPECT_EQ(ReadSTDFileTransform(both), STDFileTransform::Compressed());
  EXPECT_EQ(ReadSTDFileTransform(both), STDFileTransform::Plain());
  EXPECT_TRUE(both.IsEmpty());
}

TEST(STDFileTransformRecord, RoundTrips) {
  const STDFileTransform kinds[] = {
      STDFileTransform::Plain(), STDFileTransform::Compressed(),
      STDFileTransform::Encrypted(ByteSequence(16, 1), ByteSequence(32, 100))};
  // A plain or compressed record is its two header bytes; an encrypted one adds 48.
  const std::size_t sizes[] = {2, 2, 50};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    std::string record = WriteSTDFileTransform(kinds[i]);
    EXPECT_EQ(record.size(), sizes[i]);
    EXPECT_EQ(record[0], '\0');
    // The index doubles as the expected type byte, so the order of kinds must follow the type
    // values 0, 1 and 2.
    EXPECT_EQ(record[1], char(i));
    ConstBuffer in(Bytes(record));
    EXPECT_EQ(ReadSTDFileTransform(in), kinds[i]);
    EXPECT_TRUE(in.IsEmpty());
  }
}

// The default limit of 16777216 bytes lies far above the contents used here, so it matters only to
// tests that pass their own. The cut chooses how the stored bytes are split into blocks, which
// must not change the result.
std::string Decode(const STDFileTransform& t, const std::string& stored, Cut cut = Cut::whole,
                   std::uint64_t limit = 1 << 24) {
  std::string out;
  StringReceiver collect(out);
  STDFileDecoder decoder(limit);
  PushCut(decoder(collect, t), Bytes(stored), cut, 5, 700);
  return out;
}

std::string Encode(const STDFileTransform& t, const std::string& file) {
  std::string out;
  StringReceiver collect(out);
  STDFileEncoder encoder;
  StartReceiveAndEnd(encoder(collect, t), Bytes(file));
  return out;
}

TEST(STDFileDecoder, CompressedFiles) {
  // The checksum field after the signature holds arbitrary bytes in withChecksum; the content must
  // come out all the same, since the decoder does not compare them.
  const std::string content = LineContent(40000);
  const std::string signature = MakeString(CompressedFileSignature());
  const std::string withChecksum = signature + "\x12\x34\x56\x78" + Compress(Bytes(content));
  // Input without a whole 12-byte header, 8 of signature and 4 of checksum, passes unchanged. The
  // eleven-byte case ends one byte short of it, so the decoder has to give back the signature
  // bytes it held while deciding.
  struct Case {
    const char* id;
    std::string stored;
    std::string expected;
  } cases[] = {
      {"written", Encode(STDFileTransform::Compressed(), content), content},
      {"any-checksum", withChecksum, content},
      {"not-compressed", content, content},
      {"five-bytes", "abcde", "abcde"},
      {"eleven-bytes", signature + "abc", signature + "abc"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    for (Cut cut : allCuts)
      EXPECT_EQ(Decode(STDFileTransform::Compressed(), c.stored, cut), c.expected);
  }
  // The limit is inclusive: 40000 bytes of output pass a limit of 40000 and fail one of 39999.
  EXPECT_THROW(Decode(STDFileTransform::Compressed(), withChecksum, Cut::whole, 39999),
               ZlibInflatedSizeLimit);
  EXPECT_EQ(Decode(STDFileTransform::Compressed(), withChecksum, Cut::whole, 40000), content);
}

TEST(STDFileDecoder, PlainAndUnknownKindsPassUnchanged) {
  const std::string content = LineContent(3000);
  EXPECT_EQ(Decode(STDFileTransform::Plain(), content), content);
  EXPECT_EQ(Decode(STDFileTransform(STDFileTransform::TransformType(7), {}, {}), content), content);
  // Plain decoding is the caller's own receiver.
  std::string out;
  StringReceiver collect(out);
  // Compares addresses: no filter is put in between, so even a limit of 1 cannot affect a plain
  // file.
  STDFileDecoder decoder(1);
  EXPECT_EQ(&decoder(collect, STDFileTransform::Plain()), &collect);
  // An encrypted file is not inflated after decryption, even when it holds a compressed file.
  const STDFileTransform secret =
      STDFileTransform::Encrypted(ByteSequence(16, 3), ByteSequence(32, 9));
  // Compressed first, then encrypted. Decoding removes the encryption alone, so the result is
  // still the compressed form.
  const std::string inner = Encode(STDFileTransform::Compressed(), content);
  EXPECT_EQ(Decode(secret, Encode(secret, inner)), inner);
}

// The relay's encrypted files are what `openssl enc -aes-256-cbc -K -iv -nosalt` makes.
TEST(STDFileDecoder, EncryptedFilesOfTheOpensslCommand) {
  ORV_REQUIRE_TOOL("openssl");
  TempFolder dir;
  const std::vector<unsigned char> iv = ByteSequence(16, 0x41), key = ByteSequence(32, 0x90);
  const STDFileTransform t = STDFileTransform::Encrypted(iv, key);
  // The fixed seed gives the same bytes on every run.
  std::mt19937 random(11);
  std::string binary(5000, '\0');
  for (char& ch : binary)
    ch = char(random());
  // The lengths cover the padding of 16-byte blocks: empty content is sealed to 16 bytes, "x" also
  // to 16, and exactly 16 bytes to 32, because a full block of padding is added.
  const std::string contents[] = {"", "x", std::string(16, 'b'), LineContent(100000), binary};
  int i = 0;
  for (const std::string& content : contents) {
    SCOPED_TRACE(i++);
    WriteFile(dir.File("plain"), content);
    ASSERT_EQ(
        RunCommand("openssl enc -aes-256-cbc -nosalt -K " + Hex(key) + " -iv " + Hex(iv) + " -in " +
                   ShellQuote(dir.File("plain")) + " -out " + ShellQuote(dir.File("sealed"))),
        0);
    const std::string sealed = ReadFile(dir.File("sealed"));
    for (Cut cut : allCuts)
      EXPECT_EQ(Decode(t, sealed, cut), content);
    // Key and IV are given and no salt header is written, so the encoder must match the command
    // byte for byte.
    EXPECT_EQ(Encode(t, content), sealed);
  }
}

TEST(STDFileDecoder, WrongKeyOrCutCipherTextFails) {
  const std::vector<unsigned char> iv = ByteSequence(16, 1), key = ByteSequence(32, 2);
  const std::string content = LineContent(1000);
  const std::string sealed = Encode(STDFileTransform::Encrypted(iv, key), content);
  EXPECT_ANY_THROW(Decode(STDFileTransform::Encrypted(iv, ByteSequence(32, 3)), sealed));
  // 1001 bytes are 62 whole blocks and 9 bytes over, which cannot be the end of a CBC text.
  EXPECT_ANY_THROW(Decode(STDFileTransform::Encrypted(iv, key), sealed.substr(0, 1001)));
  // 31 bytes is one less than AES-256 needs. This is refused for the key's length, hence the exact
  // exception type.
  EXPECT_THROW(Decode(STDFileTransform::Encrypted(iv, ByteSequence(31, 2)), sealed),
               SymmetricKeyTooShort);
}

TEST(STDFileEncoder, RoundTripsEveryKind) {
  const std::string content = LineContent(20000);
  for (const STDFileTransform& t :
       {STDFileTransform::Plain(), STDFileTransform::Compressed(),
        STDFileTransform::Encrypted(ByteSequence(16, 5), ByteSequence(32, 6))}) {
    SCOPED_TRACE(int(t.Type()));
    const std::string stored = Encode(t, content);
    // Plain storage is the content itself, so only the other kinds must differ from it.
    if (t.Type() != STDFileTransform::plain) {
      EXPECT_NE(stored, content);
    }
    EXPECT_EQ(Decode(t, stored, Cut::random), content);
  }
  // The compressed form is the compressed-file format, its checksum field zero.
  const std::string stored = Encode(STDFileTransform::Compressed(), content);
  EXPECT_EQ(stored.substr(0, 12), MakeString(CompressedFileSignature()) + std::string(4, '\0'));
}

}  // namespace

}  // namespace orv::filelist
