#include "foundation/files/read_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/base/bytes/message_receiver.h"
#include "foundation/files/file_errors.h"
#include "testing/foundation/test_support.h"

namespace orv::files {

using namespace orv::base;

namespace {

FileLocation Loc(const std::string& path) {
  auto p = reinterpret_cast<const uint8_t*>(path.data());
  return FileLocation(UStringRef<UTF8>(p, p + path.size()));
}

// Records the calls a receiver gets.
class Recorder : public DataReceiver {
 public:
  using DataReceiver::Receive;
  void Start() override { events.push_back("start"); }
  void Receive(ConstData d) override {
    chunks.push_back(d.Length());
    bytes.append(reinterpret_cast<const char*>(d.Start()), d.Length());
  }
  void ReceiveEnd() override { events.push_back("end"); }

  std::vector<std::string> events;
  std::vector<uint64_t> chunks;
  std::string bytes;
};

class CountingBudget : public CpuBudget {
 public:
  void Balance() override { ++calls; }
  int calls = 0;
};

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i)
    s[i] = char((i * 131 + 7) & 0xFF);
  return s;
}

uint32_t Crc(const std::string& bytes) {
  ChecksumReceiver crc;
  crc << ConstData(bytes.data(), bytes.size());
  return crc.Checksum();
}

}  // namespace

TEST(ChecksumReceiver, KnownValues) {
  EXPECT_EQ(Crc("123456789"), 0xFC891918u);
  EXPECT_EQ(Crc(""), 0u);
  const uint32_t* table = ChecksumReceiver::Table();
  EXPECT_EQ(table[0], 0u);
  EXPECT_EQ(table[1], 0x04C11DB7u);
  ChecksumReceiver a, b;
  EXPECT_EQ(a.Register(), 0xFFFFFFFFu);
  EXPECT_EQ(ChecksumReceiver::Table(), ChecksumReceiver::Table());
}

TEST(ChecksumReceiver, PiecesDoNotMatterAndStartResets) {
  const std::string data = Pattern(10000);
  const uint32_t whole = Crc(data);
  for (unsigned seed = 1; seed <= 5; ++seed) {
    ChecksumReceiver crc;
    PushInPieces(crc, ConstData(data.data(), data.size()), seed, 300);
    EXPECT_EQ(crc.Checksum(), whole);
  }
  ChecksumReceiver crc;
  crc.Receive(ConstData("garbage"));
  crc.Start();
  crc.Receive(ConstData(data.data(), data.size()));
  EXPECT_EQ(crc.Checksum(), whole);
  // Without Start the register carries on.
  ChecksumReceiver parts;
  parts.Start();
  parts.Receive(ConstData("1234"));
  parts.Receive(ConstData("56789"));
  EXPECT_EQ(parts.Checksum(), 0xFC891918u);
}

// POSIX cksum is this CRC with the register starting at 0 instead of 0xFFFFFFFF, over the
// data followed by its length (least significant byte first, as few bytes as it takes).
// Starting at 0xFFFFFFFF is the same as starting at 0 with the first four bytes inverted, so
// cksum of the data with its first four bytes inverted is our checksum of the data and its
// length.
TEST(ChecksumReceiver, MatchesCksum) {
  ORV_REQUIRE_TOOL("cksum");
  TempFolder dir;
  for (size_t n : {size_t(4), size_t(9), size_t(2048), size_t(100000)}) {
    std::string data = n == 9 ? std::string("123456789") : Pattern(n);
    std::string inverted = data;
    for (int i = 0; i < 4; ++i)
      inverted[size_t(i)] = char(~inverted[size_t(i)]);
    WriteFile(dir.File("f"), inverted);
    std::string out = CheckedOutput("cksum < " + ShellQuote(dir.File("f")));
    uint32_t expected = uint32_t(std::stoul(out.substr(0, out.find(' '))));
    ChecksumReceiver crc;
    crc.Start();
    crc.Receive(ConstData(data.data(), data.size()));
    for (uint64_t len = n; len != 0; len >>= 8) {
      unsigned char byte = uint8_t(len & 0xFF);
      crc.Receive(ConstData(&byte, 1));
    }
    EXPECT_EQ(crc.Checksum(), expected) << n;
  }
}

// A bzip2 stream carries the block CRC right after the first block's magic, at bytes 10-13
// (big-endian); for input of one block it is the CRC of the whole input.
TEST(ChecksumReceiver, MatchesTheBlockCRCOfBzip2) {
  ORV_REQUIRE_TOOL("bzip2");
  TempFolder dir;
  for (size_t n : {size_t(1), size_t(9), size_t(5000), size_t(200000)}) {
    std::string data = n == 9 ? std::string("123456789") : Pattern(n);
    WriteFile(dir.File("f"), data);
    ASSERT_EQ(RunCommand("bzip2 -kf " + ShellQuote(dir.File("f"))), 0);
    std::string z = ::ReadFile(dir.File("f.bz2"));
    ASSERT_GE(z.size(), 14u);
    ASSERT_EQ(z.substr(4, 6), std::string("\x31\x41\x59\x26\x53\x59"));
    uint32_t expected = 0;
    for (int i = 10; i < 14; ++i)
      expected = (expected << 8) | uint8_t(z[size_t(i)]);
    EXPECT_EQ(Crc(data), expected) << n;
  }
}

TEST(ReadFile, ChunksOf2048WithTheBudgetAfterEach) {
  TempFolder dir;
  const std::string data = Pattern(5000);
  WriteFile(dir.File("f"), data);
  Recorder r;
  CountingBudget budget;
  ReadFile(Loc(dir.File("f")), r, 0, &budget);
  EXPECT_EQ(r.chunks, (std::vector<uint64_t>{2048, 2048, 904}));
  EXPECT_EQ(r.events, (std::vector<std::string>{"start", "end"}));
  EXPECT_EQ(r.bytes, data);
  EXPECT_EQ(budget.calls, 3);

  Recorder part;
  ReadFile(Loc(dir.File("f")), part, 100, 4200, nullptr);
  EXPECT_EQ(part.bytes, data.substr(100, 4100));
  EXPECT_EQ(part.chunks, (std::vector<uint64_t>{2048, 2048, 4}));
}

// Long files are read in blocks far larger than a chunk; the receiver must still get the
// bytes of the range in file order, in chunks of 2048 bytes but the last, with the budget
// after each, wherever the range starts and ends against the blocks.
TEST(ReadFile, LongRangesComeInChunksOf2048FromAnyOffset) {
  struct Case {
    size_t size;
    uint64_t from;
    uint64_t to;  // 0: to the end of the file
  };
  const Case cases[] = {
      {65536, 0, 0},
      {65537, 0, 0},
      {65535, 0, 0},
      {65536 * 3 + 17, 0, 0},
      {65536 * 3 + 17, 1, 0},
      {65536 * 3 + 17, 2047, 0},
      {65536 * 3 + 17, 2048, 0},
      {65536 * 3 + 17, 65535, 0},
      {65536 * 3 + 17, 65537, 0},
      {65536 * 3 + 17, 100, 65536},
      {65536 * 3 + 17, 65535, 65537},
      {65536 * 3 + 17, 3, 65536 * 2 + 5},
      {65536 * 3 + 17, 65536 * 3, 65536 * 3 + 17},
      {300000, 70001, 299999},
  };
  TempFolder dir;
  for (const Case& c : cases) {
    const std::string data = Pattern(c.size);
    WriteFile(dir.File("f"), data);
    const uint64_t to = c.to == 0 ? c.size : c.to;
    Recorder r;
    CountingBudget budget;
    if (c.to == 0)
      ReadFile(Loc(dir.File("f")), r, c.from, &budget);
    else
      ReadFile(Loc(dir.File("f")), r, c.from, c.to, &budget);
    const std::string what =
        std::to_string(c.size) + " [" + std::to_string(c.from) + ", " + std::to_string(to) + ")";
    EXPECT_EQ(r.bytes, data.substr(c.from, to - c.from)) << what;
    ASSERT_FALSE(r.chunks.empty()) << what;
    for (size_t i = 0; i + 1 < r.chunks.size(); ++i)
      ASSERT_EQ(r.chunks[i], 2048u) << what << " chunk " << i;
    EXPECT_GE(r.chunks.back(), 1u) << what;
    EXPECT_LE(r.chunks.back(), 2048u) << what;
    EXPECT_EQ(budget.calls, int(r.chunks.size())) << what;
    EXPECT_EQ(r.events, (std::vector<std::string>{"start", "end"})) << what;
  }
}

namespace {
// A recorder that changes the file it is fed from once, at its first chunk.
class ChangingRecorder : public Recorder {
 public:
  using Recorder::Receive;
  ChangingRecorder(std::string path, long newLength) : path_(std::move(path)), length_(newLength) {}
  void Receive(ConstData d) override {
    if (chunks.empty()) {
      if (length_ < 0) {
        FILE* f = fopen(path_.c_str(), "ab");
        const std::string more(size_t(-length_), 'G');
        fwrite(more.data(), 1, more.size(), f);
        fclose(f);
      } else if (truncate(path_.c_str(), off_t(length_)) != 0) {
        ADD_FAILURE() << "truncate";
      }
    }
    Recorder::Receive(d);
  }

 private:
  std::string path_;
  long length_;  // below 0: grow the file by that many bytes
};
}  // namespace

TEST(ReadFile, AFileThatGrowsWhileReadIsReadToItsOldLength) {
  TempFolder dir;
  const std::string data = Pattern(200000);
  WriteFile(dir.File("f"), data);
  ChangingRecorder r(dir.File("f"), -100000);
  ReadFile(Loc(dir.File("f")), r, 0, nullptr);
  EXPECT_EQ(r.bytes, data);
  EXPECT_EQ(r.events, (std::vector<std::string>{"start", "end"}));
}

// Cut short under the reader, the file gives a short read in the middle of a block and then
// none: every chunk still holds at most 2048 bytes, the bytes are the file's from the start,
// and the read ends as a file that ended early.
TEST(ReadFile, AFileThatShrinksWhileReadEndsEarly) {
  for (long cut : {70000L, 65536L, 140001L}) {
    TempFolder dir;
    const std::string data = Pattern(300000);
    WriteFile(dir.File("f"), data);
    ChangingRecorder r(dir.File("f"), cut);
    EXPECT_THROW(ReadFile(Loc(dir.File("f")), r, 0, nullptr), FileReadingLoopEndOfFileError) << cut;
    EXPECT_GE(r.bytes.size(), size_t(cut)) << cut;
    EXPECT_LT(r.bytes.size(), data.size()) << cut;
    EXPECT_EQ(r.bytes, data.substr(0, r.bytes.size())) << cut;
    for (uint64_t n : r.chunks) {
      EXPECT_GE(n, 1u) << cut;
      EXPECT_LE(n, 2048u) << cut;
    }
    EXPECT_EQ(r.events, (std::vector<std::string>{"start"})) << cut;
  }
}

TEST(ReadFile, RangesAtAndBeyondTheEnd) {
  TempFolder dir;
  const std::string data = Pattern(15);
  WriteFile(dir.File("f"), data);
  {
    Recorder r;
    EXPECT_THROW(ReadFile(Loc(dir.File("f")), r, 10, 20, nullptr), FileReadingLoopEndOfFileError);
    EXPECT_EQ(r.bytes, data.substr(10));
    EXPECT_EQ(r.events, (std::vector<std::string>{"start"}));
  }
  {
    Recorder r;
    ReadFile(Loc(dir.File("f")), r, 15, nullptr);
    EXPECT_EQ(r.events, (std::vector<std::string>{"start", "end"}));
    EXPECT_TRUE(r.chunks.empty());
  }
  {
    Recorder r;
    EXPECT_THROW(ReadFile(Loc(dir.File("f")), r, 16, nullptr), FileReadingLoopEndOfFileError);
    EXPECT_EQ(r.events, (std::vector<std::string>{"start"}));
  }
}

// Files of the kernel whose length is not told (0, or an end that cannot be sought) are
// read whole, as the C library's stream reads them, and end like any file.
TEST(ReadFile, FilesThatDoNotTellTheirLengthAreReadToTheirEnd) {
  for (const char* path : {"/proc/version", "/proc/self/cmdline", "/proc/sys/kernel/ostype"}) {
    std::string expected;
    FILE* stream = std::fopen(path, "rb");
    ASSERT_NE(stream, nullptr) << path;
    char area[512];
    for (size_t n; (n = std::fread(area, 1, sizeof area, stream)) > 0;)
      expected.append(area, n);
    std::fclose(stream);
    ASSERT_FALSE(expected.empty()) << path;
    Recorder r;
    ReadFile(Loc(path), r, 0, nullptr);
    EXPECT_EQ(r.bytes, expected) << path;
    EXPECT_EQ(r.events, (std::vector<std::string>{"start", "end"})) << path;
    Recorder tail;
    ReadFile(Loc(path), tail, 2, nullptr);
    EXPECT_EQ(tail.bytes, expected.substr(2)) << path;
  }
}

TEST(ReadFile, MissingFileStartsAndRaises) {
  TempFolder dir;
  Recorder r;
  EXPECT_THROW(ReadFile(Loc(dir.File("missing")), r, 0, nullptr), FileNotFoundError);
  EXPECT_EQ(r.events, (std::vector<std::string>{"start"}));
}

TEST(ReadFile, EmptyFileChecksumIsZero) {
  TempFolder dir;
  WriteFile(dir.File("empty"), "");
  ChecksumReceiver crc;
  ReadFile(Loc(dir.File("empty")), crc, 0, nullptr);
  EXPECT_EQ(crc.Checksum(), 0u);
}

namespace {
class LineRecorder : public LineReceiver {
 public:
  void Start(uint64_t offset) override { start = offset; }
  void Receive(ConstData text) override {
    current.append(reinterpret_cast<const char*>(text.Start()), text.Length());
  }
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override {
    lines.push_back(current);
    breaks.push_back(lineBreak.Begin());
    current.clear();
  }
  void ReceiveEnd(uint64_t offset) override {
    lines.push_back(current);
    end = offset;
  }
  uint64_t start = 99, end = 0;
  std::string current;
  std::vector<std::string> lines;
  std::vector<unsigned long long> breaks;
};
}  // namespace

TEST(ReadFile, LineOffsetsCountFromTheFirstByteRead) {
  TempFolder dir;
  std::string data(100, 'x');
  data += "first\nsecond\r\nthird";
  WriteFile(dir.File("f"), data);
  LineRecorder lines;
  ReadFile(Loc(dir.File("f")), lines, 100);
  EXPECT_EQ(lines.start, 0u);
  EXPECT_EQ(lines.lines, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(lines.breaks, (std::vector<unsigned long long>{5, 12}));
  EXPECT_EQ(lines.end, 19u);

  LineRecorder some;
  ReadFile(Loc(dir.File("f")), some, 106, 112);
  EXPECT_EQ(some.lines, (std::vector<std::string>{"second"}));
}

namespace {
class FieldRecorder : public MessageReceiver {
 public:
  void Start(uint64_t) override {}
  DataReceiver& StartField(uint64_t, ConstData name) override {
    names.push_back(MakeString(name));
    return DataReceiver::Ignore();
  }
  void EndField(uint64_t) override {}
  LineReceiver& StartBody(uint64_t) override {
    body = true;
    return LineReceiver::Ignore();
  }
  void ReceiveEnd(uint64_t) override { ended = true; }
  std::vector<std::string> names;
  bool body = false, ended = false;
};
}  // namespace

TEST(ReadFile, MessageForm) {
  TempFolder dir;
  WriteFile(dir.File("m"), "junk\nSubject: hi\nX-Two: 2\n\nbody\n");
  FieldRecorder message;
  ReadFile(Loc(dir.File("m")), message, 5);
  // The message maker hands field names over in lower case.
  EXPECT_EQ(message.names, (std::vector<std::string>{"subject", "x-two"}));
  EXPECT_TRUE(message.body);
  EXPECT_TRUE(message.ended);
}

}  // namespace orv::files
