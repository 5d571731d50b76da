/*
 * Tests the compressed file format from both sides. Small helpers write content to a file or a
 * string and read it back with a chosen buffer size, so most tests are round trips. Others compare
 * the bytes with an independent Python decoder, feed the reader slow, cut or foreign input, and
 * follow its byte count against the untrusted-byte limit. The expected counts rest on the 12 head
 * bytes and the 1,024-byte look-ahead.
 */
#include "exchange/filelist/compressed_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "foundation/base/bytes/compressed_file_signature.h"
#include "foundation/base/bytes/zlib_filters.h"
#include "foundation/base/text/text_receivers.h"
#include "foundation/files/file_location.h"
#include "foundation/files/open_file.h"
#include "testing/foundation/test_support.h"
#include "testing/exchange/file_list_bytes.h"

namespace orv::filelist {

using namespace orv::base;
using namespace orv::files;

namespace {

// The compressed form written into a file at start (the bytes before it left as they were).
std::string WriteToFile(const std::string& path, const std::string& content, std::uint64_t start,
                        std::size_t chunk = 0) {
  // The open mode must keep existing bytes, since the prefix case writes its prefix into the file
  // first.
  FileWritingPath out(LocationAt(path), OpenExistingFileOrNewFile);
  CompressedFileWriter writer;
  DataReceiver& in = writer(out, start);
  if (chunk == 0) {
    StartReceiveAndEnd(in, Bytes(content));
  } else {
    PushInPieces(in, Bytes(content), 7, chunk);
  }
  // Closed before the file is read back by path, so that the result holds the patched checksum
  // too.
  out.Close();
  return ReadFile(path);
}

std::string WriteToReceiver(const std::string& content) {
  std::string out;
  StringReceiver collect(out);
  CompressedFileWriter writer;
  StartReceiveAndEnd(writer(collect), Bytes(content));
  return out;
}

// Everything the reader gives, asking with a buffer of that size each time.
std::string ReadAll(CompressedFileReader& reader, std::size_t bufferSize) {
  std::string out;
  std::string area(bufferSize, '\0');
  while (reader.Unfinished()) {
    Buffer b(Data(area.data(), area.size()));
    reader >> b;
    // Appends only what this read produced, since the last read can leave the rest of the area
    // holding bytes of the read before.
    out.append(area.data(),
               std::size_t(b.Position() - reinterpret_cast<unsigned char*>(area.data())));
  }
  return out;
}

std::string ReadBack(const std::string& stored, std::size_t bufferSize = 4096) {
  ConstDataReader source(Bytes(stored));
  CompressedFileReader reader(source);
  return ReadAll(reader, bufferSize);
}

std::uint32_t HeadChecksum(const std::string& file, std::size_t at = 8) {
  const auto* p = reinterpret_cast<const unsigned char*>(file.data()) + at;
  // Puts the big-endian field together by hand, independent of the BigEndian class the writer
  // uses: bytes FC 89 19 18 give 0xFC891918.
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

TEST(CompressedFileWriter, ChecksumOfTheNineDigits) {
  TempFolder dir;
  std::string file = WriteToFile(dir.File("c"), "123456789", 0);
  // Stops the test here if the head is incomplete, because HeadChecksum indexes bytes 8 to 11
  // without a bounds check.
  ASSERT_GE(file.size(), 12u);
  EXPECT_EQ(file.substr(0, 8), MakeString(CompressedFileSignature()));
  // The published check value of CRC-32/BZIP2 for these nine digits, so a wrong polynomial, bit
  // order or final complement shows up.
  EXPECT_EQ(HeadChecksum(file), 0xFC891918u);
  EXPECT_EQ(ReadBack(file), "123456789");
}

// Python's zlib inflates what the writer wrote, and a CRC-32/BZIP2 written in Python (no
// reflection, polynomial 0x04C11DB7, register all ones, complemented) agrees with the head.
TEST(CompressedFileWriter, PythonReadsTheFile) {
  ORV_REQUIRE_TOOL("python3");
  TempFolder dir;
  // The script takes the stored file, the start position and an output path. It prints nothing
  // when its assertions hold, which is why the test expects empty output, and it writes out the
  // content for a byte-for-byte comparison.
  WriteFile(dir.File("check.py"),
            "import sys, zlib\n"
            "data = open(sys.argv[1], 'rb').read()\n"
            "start = int(sys.argv[2])\n"
            "assert data[start:start + 8] == b'##SC001\\0', data[:8]\n"
            "content = zlib.decompress(data[start + 12:])\n"
            "crc = 0xFFFFFFFF\n"
            "for b in content:\n"
            "    crc ^= b << 24\n"
            "    for _ in range(8):\n"
            "        crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else crc << 1\n"
            "        crc &= 0xFFFFFFFF\n"
            "crc ^= 0xFFFFFFFF\n"
            "assert crc == int.from_bytes(data[start + 8:start + 12], 'big'), hex(crc)\n"
            "open(sys.argv[3], 'wb').write(content)\n");
  // A chunk of 0 pushes the content in one call; any other value goes through PushInPieces, so the
  // compressor and checksum must carry their state from call to call.
  struct Case {
    const char* id;
    std::string content;
    std::uint64_t start;
    std::size_t chunk;
  } cases[] = {
      {"digits", "123456789", 0, 0},
      {"empty", "", 0, 0},
      {"random", RandomContent(70000, 3), 0, 3000},
      {"text", LineContent(60000), 0, 1},
      // The checksum lands 8 bytes after where the file begins, not at offset 8.
      {"after-a-prefix", LineContent(5000), 100, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string path = dir.File(std::string(c.id) + ".sc");
    if (c.start != 0)
      WriteFile(path, std::string(c.start, 'p'));
    std::string file = WriteToFile(path, c.content, c.start, c.chunk);
    // Neither the stream nor the checksum patch may touch the prefix. With start 100 the checksum
    // belongs at 108, so a patch at offset 8 would damage a 'p' here.
    EXPECT_EQ(file.substr(0, c.start), std::string(c.start, 'p'));
    ASSERT_EQ(CheckedOutput("python3 " + ShellQuote(dir.File("check.py")) + " " + ShellQuote(path) +
                            " " + std::to_string(c.start) + " " + ShellQuote(dir.File("out"))),
              "");
    EXPECT_EQ(ReadFile(dir.File("out")), c.content);
  }
}

TEST(CompressedFileWriter, EmptyContent) {
  TempFolder dir;
  std::string file = WriteToFile(dir.File("e"), "", 0);
  // The zero checksum is a real result here, not an unpatched field: with no input the all-ones
  // register is complemented at once, and 0xFFFFFFFF ^ 0xFFFFFFFF is 0.
  EXPECT_EQ(file.substr(0, 12), MakeString(CompressedFileSignature()) + std::string(4, '\0'));
  EXPECT_EQ(Decompress(Bytes(file.substr(12)), 10), "");
  ConstDataReader source(Bytes(file));
  CompressedFileReader reader(source);
  EXPECT_TRUE(reader.Finished());
  // Only the head is counted, as an empty zlib stream inflates to nothing.
  EXPECT_EQ(reader.ByteCount(), 12u);
}

// Bound to a receiver, the writer cannot go back: the checksum stays zero, and the reader
// does not mind.
TEST(CompressedFileWriter, ToAReceiverTheChecksumIsZero) {
  const std::string content = LineContent(30000);
  std::string stored = WriteToReceiver(content);
  EXPECT_EQ(stored.substr(0, 12), MakeString(CompressedFileSignature()) + std::string(4, '\0'));
  EXPECT_EQ(Decompress(Bytes(stored.substr(12)), 1 << 20), content);
  EXPECT_EQ(ReadBack(stored), content);
}

// One writer, stream after stream.
TEST(CompressedFileWriter, WritesStreamAfterStream) {
  std::string out;
  StringReceiver collect(out);
  CompressedFileWriter writer;
  writer(collect);
  // The writer is bound once and started three times, so Start has to reset the compressor and
  // checksum while the binding stays. The empty content in the middle shows that nothing is left
  // over from the stream before it.
  for (const std::string& content : {LineContent(3000), std::string(), RandomContent(5000, 2)}) {
    out.clear();
    StartReceiveAndEnd(writer, Bytes(content));
    EXPECT_EQ(ReadBack(out), content);
  }
}

TEST(CompressedFileReader, ReadsWithAnyBufferSize) {
  const std::string content = RandomContent(50000, 9) + LineContent(120000);
  const std::string stored = WriteToReceiver(content);
  // 1,023 to 1,025 lie around the look-ahead size, where a read changes from being served by held
  // bytes alone to inflating into the caller's buffer as well. 40,000 is larger than the reader's
  // input window.
  for (std::size_t size : {1u, 7u, 1023u, 1024u, 1025u, 40000u, 300000u}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(ReadBack(stored, size), content);
  }
  // Straight from an open file.
  TempFolder dir;
  WriteFile(dir.File("f"), stored);
  FileReadingPath in(LocationAt(dir.File("f")), false);
  CompressedFileReader reader(in);
  EXPECT_EQ(ReadReader(reader), content);
  // At the end every inflated byte has been counted once, even though some passed through the
  // look-ahead and others went straight to the caller.
  EXPECT_EQ(reader.ByteCount(), 12 + content.size());
}

// A source that gives at most a few bytes per read, and sometimes none, as a slow peer does.
class TricklingReader : public DataReader {
 public:
  using DataReader::operator>>;
  explicit TricklingReader(ConstData d) : bytes_(d) {}
  void Reset() override { at_ = 0; }
  bool Finished() const override { return at_ == bytes_.Length(); }
  DataReader& operator>>(Buffer& out) override {
    const std::uint64_t n =
        std::min<std::uint64_t>({(calls_++ % 4), out.RoomLength(), bytes_.Length() - at_});
    out << ConstData(bytes_.Start() + at_, n);
    at_ += n;
    return *this;
  }

 private:
  ConstData bytes_;
  std::uint64_t at_ = 0;
  std::uint64_t calls_ = 0;
};

// The 8 signature bytes cannot arrive in one read, as the source gives at most 3 at a time, and an
// empty read must not be taken for the end of the input.
TEST(CompressedFileReader, ReadsATricklingSource) {
  const std::string content = RandomContent(3000, 5) + LineContent(20000);
  const std::string stored = WriteToReceiver(content);
  for (std::size_t size : {1u, 100u, 5000u}) {
    SCOPED_TRACE(size);
    TricklingReader source(Bytes(stored));
    CompressedFileReader reader(source);
    EXPECT_EQ(ReadAll(reader, size), content);
  }
  // Cut short, it fails once the source is exhausted.
  const std::string shorter = stored.substr(0, stored.size() - 10);
  TricklingReader cut(Bytes(shorter));
  // The constructor is inside the expectation because it already reads the head and inflates the
  // look-ahead, and so may throw itself.
  EXPECT_THROW(
      {
        CompressedFileReader reader(cut);
        ReadAll(reader, 700);
      },
      ZlibException);
}

TEST(CompressedFileReader, RefusesWhatIsNotACompressedFile) {
  const std::string signature = MakeString(CompressedFileSignature());
  const std::string zlib = Compress(Bytes(LineContent(20000)));
  struct Case {
    const char* id;
    std::string stored;
    const char* failure;
  } cases[] = {
      {"signature-without-zero", "##SC0011" + std::string(4, '\0') + zlib,
       "FileStartingBytesNotRecognized"},
      {"plain", LineContent(100), "FileStartingBytesNotRecognized"},
      {"ten-bytes", signature + "ab", "NoMoreData"},
      {"seven-bytes", "##SC001", "NoMoreData"},
      {"head-only", signature + "abcd", "ZlibException"},
      {"cut-short", signature + "abcd" + zlib.substr(0, zlib.size() / 2), "ZlibException"},
      {"not-zlib", signature + "abcd" + LineContent(3000), "ZlibException"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    std::string failure = "none";
    try {
      // The result is ignored; a case that is wrongly accepted leaves failure at "none" and fails
      // the search below.
      ReadBack(c.stored);
    } catch (const DebuggableException& e) {
      failure = e.what();
    }
    // zlib's message, when it has one, comes before the class name.
    EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
  }
}

TEST(CompressedFileReader, IgnoresBytesAfterTheStream) {
  const std::string content = LineContent(4000);
  EXPECT_EQ(ReadBack(WriteToReceiver(content) + "trailing bytes"), content);
}

TEST(CompressedFileReader, UntrustedByteLimit) {
  const std::string stored = WriteToReceiver(RandomContent(10000, 4));
  struct Case {
    const char* id;
    std::uint64_t limit;
    std::uint64_t readsThatPass;  // of 4,096 bytes each; the next one fails
  } cases[] = {
      {"2000", 2000, 1},  // 1,036 after the start; 5,132 after the first read
      {"100", 100, 0},    // the read-ahead of the start is already past it
      {"1036", 1036, 1},  // equal passes
      {"1035", 1035, 0},  {"5132", 5132, 2},
      {"no-limit", 0, 3},  // 10,000 bytes in three reads, then finished
  };
  // Without a limit the count goes 1,036, 5,132, 9,228 and then 10,012 as the content runs out.
  // With limit 5,132 the tests before the first two reads see 1,036 and 5,132 and pass; the third
  // sees 9,228 and throws.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ConstDataReader source(Bytes(stored));
    CompressedFileReader reader(source);
    // Set after construction, so the look-ahead of the start is counted but not yet tested. That
    // is why even a limit of 100 fails at the first read and not in the constructor.
    reader.SetUntrustedByteLimit(c.limit);
    EXPECT_EQ(reader.ByteCount(), 1036u);
    std::string area(4096, '\0');
    std::uint64_t passed = 0;
    try {
      while (reader.Unfinished()) {
        Buffer b(Data(area.data(), area.size()));
        reader >> b;
        ++passed;
        if (passed == 1) {
          EXPECT_EQ(reader.ByteCount(), 5132u);
        }
      }
      // Only the case without a limit may leave the loop normally; the others must end in the
      // exception.
      EXPECT_EQ(c.limit, 0u);
    } catch (const UntrustedByteLimitExceeded& e) {
      EXPECT_STREQ(e.what(), "UntrustedByteLimitExceeded");
    }
    EXPECT_EQ(passed, c.readsThatPass);
  }
}

// A small stream that inflates hugely never makes the reader hold more than the caller's
// buffer and its read-ahead.
TEST(CompressedFileReader, LimitStopsAnExpandingStream) {
  const std::string stored = WriteToReceiver(std::string(50 << 20, 'a'));
  // Confirms that the input really is tiny beside the 52,428,800 bytes it expands to.
  ASSERT_LT(stored.size(), 100000u);
  ConstDataReader source(Bytes(stored));
  CompressedFileReader reader(source);
  reader.SetUntrustedByteLimit(1 << 20);
  std::string area(65536, '\0');
  EXPECT_THROW(
      while (reader.Unfinished()) {
        Buffer b(Data(area.data(), area.size()));
        reader >> b;
      },
      UntrustedByteLimitExceeded);
  // The last read that passes starts at or below the limit and adds one buffer's worth. Here the
  // count is 1,036 plus 65,536 per read: after 15 reads it is 984,076, the 16th takes it to
  // 1,049,612, past 1,048,576, and the 17th throws.
  EXPECT_LE(reader.ByteCount(), (1u << 20) + 65536 + 1024 + 12);
}

// Reset starts over from the beginning of the source: the head again, a fresh zlib stream.
TEST(CompressedFileReader, ResetReadsFromTheStartAgain) {
  const std::string content = LineContent(60000);
  const std::string stored = WriteToReceiver(content);
  ConstDataReader source(Bytes(stored));
  CompressedFileReader reader(source);
  std::string area(5000, '\0');
  Buffer b(Data(area.data(), area.size()));
  reader >> b;
  // One read must fill the whole 5,000 bytes, although the look-ahead holds only 1,024 of them.
  EXPECT_EQ(area, content.substr(0, 5000));
  reader.Reset();
  // The count stood at 6,036 before the reset. Back at 1,036, it shows that the old look-ahead was
  // dropped and a new one read.
  EXPECT_EQ(reader.ByteCount(), 1036u);
  EXPECT_EQ(ReadReader(reader), content);
}

TEST(CompressedFileReader, WithoutASourceItIsFinished) {
  CompressedFileReader reader;
  EXPECT_TRUE(reader.Finished());
  BufferOfSize<16> b;
  // With no source the read is harmless: the limit is 0, the look-ahead is empty and Inflate
  // returns at once.
  reader >> b;
  EXPECT_EQ(b.UsedLength(), 0u);
}

}  // namespace

}  // namespace orv::filelist
