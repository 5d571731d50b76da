/*
 * Exercises the zlib stages by round trips, by exchanging streams with gzip and Python, and by
 * feeding in damaged or oversized data. Most stage tests push through PushMostlyLargePieces, whose
 * cuts follow from a seed, so a failing run repeats exactly. Outcome turns an inflation into a
 * string, its size or its kind of failure, which lets whole and cut runs be compared directly.
 * Tests that reuse one stage describe each stream as a Step, and ExpectStep runs it with the stage
 * left as the previous step left it, even in the middle of a failed stream.
 */
#include "foundation/base/bytes/zlib_filters.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/base/bytes/stream.h"
#include "foundation/base/text/text_receivers.h"
#include "foundation/base/bytes/compressed_file_signature.h"
#include "testing/foundation/test_support.h"

namespace orv::base {

namespace {

// 67,108,864 bytes, far above the largest content inflated under it (1,048,576 zero bytes), so a
// failure under this limit comes from the data and not from the size.
constexpr std::uint64_t bigLimit = 64u << 20;

// Takes the length from the string, so zero bytes inside compressed data do not end it early. A
// temporary string may be passed within a call, since it lives until the end of the full
// expression, when the one-shot forms have already returned.
ConstData Bytes(const std::string& s) {
  return ConstData(s.data(), s.size());
}

// The standard fixes the sequence of mt19937, so a seed gives the same bytes on each platform.
// Such bytes hardly compress, which keeps the deflated stream about as long as the input and
// spreads it over many pieces.
std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s)
    c = static_cast<char>(rng() & 0xFF);
  return s;
}

// Text that compresses well but not trivially.
std::string WordyText(std::size_t n) {
  // The modulus in the loop below must equal the number of entries here, ten. A larger one would
  // read past the array, and a smaller one would leave words unused.
  static const char* words[] = {"relevance ", "analysis ", "action ", "site ", "gather ",
                                "report ",    "\n",        "0123 ",   "zlib ", "\t"};
  // With a fixed seed a shorter text is a prefix of a longer one: WordyText(3000) is the first
  // 3,000 bytes of WordyText(5000).
  std::mt19937 rng(7);
  std::string s;
  while (s.size() < n)
    s += words[rng() % 10];
  // The loop may overshoot by part of a word. Cutting back to exactly n matters to the limit
  // tests, which use the length as a limit to the byte.
  s.resize(n);
  return s;
}

// A temporary folder removed with its files at the end of the test.
// Pushes data into receiver in pieces of random length (0 included), so every test of a stage
// also checks that the cut does not matter.
void PushMostlyLargePieces(DataReceiver& receiver, ConstData data, unsigned seed) {
  std::mt19937 rng(seed);
  receiver.Start();
  const unsigned char* p = data.Start();
  const unsigned char* end = p + data.Length();
  while (p < end) {
    // About a quarter of the pieces are 0 to 2 bytes long, which splits headers and trailers; the
    // others are 0 to 2,999 bytes. A length of 0 makes no progress, but the generator moves on, so
    // the loop still ends.
    std::size_t n = rng() % 4 == 0 ? rng() % 3 : rng() % 3000;
    n = std::min<std::size_t>(n, end - p);
    receiver.Receive(ConstData(p, p + n));
    p += n;
  }
  // An empty piece after the last byte must change nothing: it is not surplus data behind a
  // finished stream, and for an empty stream it is the only Receive before the end.
  receiver.Receive(ConstData());
  // Not reached when a Receive throws, so a stage that failed in mid-stream is left without its
  // ReceiveEnd. The tests that reuse a stage rely on exactly this.
  receiver.ReceiveEnd();
}

// A failure leaves as an exception and takes the partial output with it. Tests that must know how
// much got through before the failure use CountingReceiver instead.
std::string InflateInPieces(ZlibFilter::ZlibAction action, ConstData data, unsigned seed,
                            std::uint64_t limit = bigLimit) {
  std::string out;
  StringReceiver collect(out);
  ZlibDataMaker maker(action, limit);
  PushMostlyLargePieces(maker(collect), data, seed);
  return out;
}

// Counts the bytes it receives; for the limit tests.
class CountingReceiver : public DataReceiver {
 public:
  using DataReceiver::Receive;
  // Start clears the count but leaves ended as it is, so ended speaks for a single stream only
  // while the receiver is fresh, as it is in the limit tests.
  void Start() override { count = 0; }
  void Receive(ConstData d) override { count += d.Length(); }
  void ReceiveEnd() override { ended = true; }
  std::uint64_t count = 0;
  bool ended = false;
};

struct Sample {
  // Also serves as a file name between single quotes in the gzip test, so an id must hold no slash
  // or quote.
  const char* id;
  std::string bytes;
};

std::vector<Sample> Samples() {
  // The samples range from no content at all to content that inflates about a thousandfold. The
  // 1,048,576 zero bytes fill 1,024 output rounds of 1,024 bytes from roughly 1 KB of input, so a
  // stage has to keep running rounds long after it has taken in its input.
  return {{"empty", ""},
          {"one-byte", "x"},
          {"short-text", "hello, hello, hello"},
          {"random-100k", RandomBytes(100000, 1)},
          {"wordy-300k", WordyText(300000)},
          {"zeros-1m", std::string(1 << 20, '\0')}};
}

TEST(ZlibFilters, RoundTripsInBothContainers) {
  for (const Sample& s : Samples()) {
    SCOPED_TRACE(s.id);
    std::string z = Compress(Bytes(s.bytes));
    std::string g = CompressGzip(Bytes(s.bytes));
    EXPECT_EQ(Decompress(Bytes(z), bigLimit), s.bytes);
    EXPECT_EQ(DecompressGzip(Bytes(g), bigLimit), s.bytes);
    ASSERT_GE(g.size(), 2u);
    // The cast is needed where char is signed: 0x8B would otherwise compare as a negative number
    // and differ from the int 0x8B.
    EXPECT_EQ(static_cast<unsigned char>(g[0]), 0x1F);
    EXPECT_EQ(static_cast<unsigned char>(g[1]), 0x8B);
  }
}

TEST(ZlibFilters, ResultDoesNotDependOnTheCut) {
  // The random tail hardly compresses, so one stream holds densely packed stretches as well as
  // nearly verbatim ones.
  std::string data = WordyText(200000) + RandomBytes(5000, 3);
  std::string z = Compress(Bytes(data));
  std::string g = CompressGzip(Bytes(data));
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    EXPECT_EQ(InflateInPieces(ZlibFilter::ZlibInflate, Bytes(z), seed), data);
    EXPECT_EQ(InflateInPieces(ZlibFilter::GzipInflate, Bytes(g), seed), data);
    // Deflating in pieces gives a different but equivalent stream.
    std::string packed;
    StringReceiver collect(packed);
    ZlibDataMaker deflater(ZlibFilter::GzipDeflate, 0);
    // The offset of 100 keeps these cuts apart from those the inflating runs above make with the
    // same seed.
    PushMostlyLargePieces(deflater(collect), Bytes(data), seed + 100);
    EXPECT_EQ(DecompressGzip(Bytes(packed), bigLimit), data);
  }
  // Byte by byte, through a DataFilterer as well as the maker.
  std::string small = WordyText(3000);
  std::string zs = Compress(Bytes(small));
  std::string out;
  StringReceiver collect(out);
  ZlibDecompressor filter(bigLimit);
  DataFilterer filterer(collect, filter);
  filterer.Start();
  // Single bytes put a cut at each possible place, among them inside the 2-byte zlib header and
  // inside the 4-byte check value at the end.
  for (char c : zs)
    filterer.Receive(ConstData(&c, 1));
  filterer.ReceiveEnd();
  EXPECT_EQ(out, small);
}

TEST(ZlibFilters, OurGzipOutputPassesGzip) {
  ORV_REQUIRE_TOOL("gzip");
  TempFolder dir;
  for (const Sample& s : Samples()) {
    SCOPED_TRACE(s.id);
    std::string file = dir.File(std::string(s.id) + ".gz");
    WriteFile(file, CompressGzip(Bytes(s.bytes)));
    // Status 0 asks for more than readable data: gzip ends with status 2 on a warning, for example
    // about trailing garbage.
    EXPECT_EQ(RunCommand("gzip -t '" + file + "'"), 0);
    EXPECT_EQ(RunCommand("gzip -dc '" + file + "' > '" + file + ".out'"), 0);
    EXPECT_EQ(ReadFile(file + ".out"), s.bytes);
  }
}

TEST(ZlibFilters, InflatesGzipFilesAndAllMembers) {
  ORV_REQUIRE_TOOL("gzip", "cat");
  TempFolder dir;
  std::string a = WordyText(70000), b = RandomBytes(3000, 9), c = "tail";
  WriteFile(dir.File("a"), a);
  WriteFile(dir.File("b"), b);
  WriteFile(dir.File("c"), c);
  WriteFile(dir.File("e"), "");
  // -k keeps the plain files. gzip also records each file's name in the member header, so these
  // headers are longer than the fixed 10 bytes and the inflater must cope with the optional field.
  ASSERT_EQ(RunCommand("cd '" + dir.File("") + "' && gzip -9 -k a b c e"), 0);
  // The empty member sits in the middle on purpose: a member that yields no output must not be
  // taken for the end of the stream.
  ASSERT_EQ(RunCommand("cd '" + dir.File("") + "' && cat a.gz e.gz b.gz c.gz > all.gz"), 0);
  std::string one = ReadFile(dir.File("a.gz"));
  std::string all = ReadFile(dir.File("all.gz"));
  EXPECT_EQ(DecompressGzip(Bytes(one), bigLimit), a);
  EXPECT_EQ(DecompressGzip(Bytes(all), bigLimit), a + b + c);
  for (unsigned seed = 1; seed <= 4; ++seed) {
    EXPECT_EQ(InflateInPieces(ZlibFilter::GzipInflate, Bytes(all), seed), a + b + c);
  }
  // gzip itself agrees on the concatenation.
  EXPECT_EQ(RunCommand("gzip -dc '" + dir.File("all.gz") + "' > '" + dir.File("all") + "'"), 0);
  EXPECT_EQ(ReadFile(dir.File("all")), a + b + c);
}

TEST(ZlibFilters, ZlibContainerAgreesWithPython) {
  ORV_REQUIRE_TOOL("python3");
  TempFolder dir;
  std::string data = WordyText(150000) + RandomBytes(20000, 4);
  WriteFile(dir.File("data"), data);
  // Theirs into ours, at two levels.
  ASSERT_EQ(RunCommand("python3 -c \"import zlib,sys; d=open(sys.argv[1],'rb').read(); "
                       "open(sys.argv[1]+'.z1','wb').write(zlib.compress(d,1)); "
                       "open(sys.argv[1]+'.z9','wb').write(zlib.compress(d,9))\" '" +
                       dir.File("data") + "'"),
            0);
  // The level 1 stream goes through the one-shot form and the level 9 stream through a maker in
  // pieces, so data from another producer take both paths.
  EXPECT_EQ(Decompress(Bytes(ReadFile(dir.File("data.z1"))), bigLimit), data);
  EXPECT_EQ(InflateInPieces(ZlibFilter::ZlibInflate, Bytes(ReadFile(dir.File("data.z9"))), 5),
            data);
  // Ours into theirs; Python also insists that the stream is complete.
  WriteFile(dir.File("ours.z"), Compress(Bytes(data)));
  // A decompressobj returns what it can from a short stream without raising, so the script itself
  // asks for eof, and for empty unused_data to rule out surplus bytes.
  EXPECT_EQ(RunCommand("python3 -c \"import zlib,sys; o=zlib.decompressobj(); "
                       "r=o.decompress(open(sys.argv[1],'rb').read()); "
                       "sys.exit(0 if o.eof and not o.unused_data and "
                       "r==open(sys.argv[2],'rb').read() else 1)\" '" +
                       dir.File("ours.z") + "' '" + dir.File("data") + "'"),
            0);
}

TEST(ZlibFilters, WrongContainerThrows) {
  std::string data = WordyText(1000);
  std::string z = Compress(Bytes(data));
  std::string g = CompressGzip(Bytes(data));
  // Neither inflater may guess the container. Read as a zlib header, the gzip magic 1F 8B is
  // 8,075, which is no multiple of 31 and so fails the header check; a zlib stream in turn lacks
  // that magic.
  EXPECT_THROW(DecompressGzip(Bytes(z), bigLimit), ZlibException);
  EXPECT_THROW(Decompress(Bytes(g), bigLimit), ZlibException);
}

TEST(ZlibFilters, TruncatedDataThrowsAtTheEnd) {
  std::string data = WordyText(20000);
  std::string z = Compress(Bytes(data));
  std::string g = CompressGzip(Bytes(data));
  // Cut 0 shows that empty input is no valid stream, and 1 falls inside the 2-byte header. Size -
  // 4 removes just the check value: all content has come out by then, yet the stream must still
  // count as truncated.
  for (std::size_t cut :
       {std::size_t{0}, std::size_t{1}, std::size_t{5}, z.size() / 2, z.size() - 4, z.size() - 1}) {
    SCOPED_TRACE(cut);
    EXPECT_THROW(Decompress(ConstData(z.data(), cut), bigLimit), ZlibException);
  }
  // Cut 9 is one byte short of the fixed 10-byte gzip header, and size - 8 removes the whole
  // trailer of checksum and length.
  for (std::size_t cut :
       {std::size_t{0}, std::size_t{9}, g.size() / 2, g.size() - 8, g.size() - 1}) {
    SCOPED_TRACE(cut);
    EXPECT_THROW(DecompressGzip(ConstData(g.data(), cut), bigLimit), ZlibException);
  }
}

TEST(ZlibFilters, BytesAfterTheCompressedDataAreAnError) {
  std::string data = WordyText(5000);
  std::string z = Compress(Bytes(data));
  std::string g = CompressGzip(Bytes(data));
  // Each stream starts with complete, good data, so the failure comes from what follows. Zero
  // padding, which gzip(1) tolerates, is refused here as well. The lone 0x1F could still open
  // another member, so it can be judged only once the stream is ended.
  struct Case {
    const char* id;
    ZlibFilter::ZlibAction action;
    std::string stream;
  } cases[] = {
      {"zlib+byte", ZlibFilter::ZlibInflate, z + "x"},
      {"zlib+zlib", ZlibFilter::ZlibInflate, z + z},
      {"gzip+zeros", ZlibFilter::GzipInflate, g + std::string(16, '\0')},
      {"gzip+text", ZlibFilter::GzipInflate, g + "trailing garbage"},
      {"gzip+half-magic", ZlibFilter::GzipInflate, g + "\x1f"},
      {"gzip+zlib", ZlibFilter::GzipInflate, g + z},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    for (unsigned seed = 1; seed <= 3; ++seed) {
      EXPECT_THROW(InflateInPieces(c.action, Bytes(c.stream), seed), ZlibException);
    }
  }
}

TEST(ZlibFilters, InflatedSizeLimit) {
  std::string data = WordyText(50000);
  std::string z = Compress(Bytes(data));
  // The limit is inclusive: 50,000 bytes pass under a limit of 50,000 and fail under 49,999.
  EXPECT_EQ(Decompress(Bytes(z), data.size()), data);
  EXPECT_THROW(Decompress(Bytes(z), data.size() - 1), ZlibInflatedSizeLimit);
  EXPECT_THROW(Decompress(Bytes(z), 0), ZlibInflatedSizeLimit);
  // Empty content fits a limit of 0, because only a byte beyond the limit counts as a violation.
  EXPECT_EQ(Decompress(Bytes(Compress(ConstData())), 0), "");

  // A 32 MB bomb of about 32 KB: the receiver never sees more than the limit, however the
  // input is cut, and the limit covers all members of a gzip stream together.
  std::string zeros(32u << 20, '\0');
  std::string bomb = CompressGzip(Bytes(zeros));
  // Deflate packs at most about 1,032 to 1, so 33,554,432 zero bytes come to about 32.5 KB. The
  // assertion confirms that the input is small compared with the limit before the test draws on
  // that.
  ASSERT_LT(bomb.size(), 64u * 1024);
  constexpr std::uint64_t limit = 100000;
  for (unsigned seed = 1; seed <= 3; ++seed) {
    CountingReceiver count;
    ZlibDataMaker maker(ZlibFilter::GzipInflate, limit);
    EXPECT_THROW(PushMostlyLargePieces(maker(count), Bytes(bomb), seed), ZlibInflatedSizeLimit);
    // The byte that proves the overrun may be produced inside the filter, but it must not be
    // passed on.
    EXPECT_LE(count.count, limit);
    // The exception leaves before next is ended, so a receiver that acts on ReceiveEnd does not
    // mistake the cut output for a whole stream.
    EXPECT_FALSE(count.ended);
  }
  std::string member = CompressGzip(Bytes(WordyText(60000)));
  EXPECT_EQ(DecompressGzip(Bytes(member), 60000).size(), 60000u);
  // The first member uses up the 60,000 exactly, so the first byte of the second one is over. A
  // count restarted at each member would let this stream pass.
  EXPECT_THROW(DecompressGzip(Bytes(member + member), 60000), ZlibInflatedSizeLimit);
  EXPECT_EQ(DecompressGzip(Bytes(member + member), 120000).size(), 120000u);
}

// The one-shot forms grow their result far past the first guess (a thousandfold inflation
// here) and stop at the limit exactly; a gzip trailer whose stated size lies only misleads
// the guess, and zlib's own length check still refuses it.
TEST(ZlibFilters, OneShotResultsGrowToTheLimitAndNoFurther) {
  // These zeros pack to about 8 KB, so a first block of twice the input, about 16 KB, has to
  // double some nine times. Limits equal to the size, and one below it, then check that the last
  // growth stops at the right byte.
  std::string zeros(8u << 20, '\0');
  std::string z = Compress(Bytes(zeros));
  std::string g = CompressGzip(Bytes(zeros));
  EXPECT_EQ(Decompress(Bytes(z), zeros.size()), zeros);
  EXPECT_EQ(DecompressGzip(Bytes(g), zeros.size()), zeros);
  EXPECT_THROW(Decompress(Bytes(z), zeros.size() - 1), ZlibInflatedSizeLimit);
  EXPECT_THROW(DecompressGzip(Bytes(g), zeros.size() - 1), ZlibInflatedSizeLimit);

  std::string small = WordyText(3000);
  std::string lying = CompressGzip(Bytes(small));
  // A gzip member ends with its inflated size in four bytes, lowest byte first; all 0xFF states
  // 4,294,967,295.
  for (int k = 1; k <= 4; ++k)
    lying[lying.size() - size_t(k)] = '\xFF';  // claims 4 GB
  // The real content is 3,000 bytes, far below this limit, so the failure is the length check. The
  // expected type alone would not show that, since ZlibInflatedSizeLimit is also a ZlibException.
  EXPECT_THROW(DecompressGzip(Bytes(lying), 1u << 30), ZlibException);
  lying = CompressGzip(Bytes(small));
  // Changes the lowest byte of the stated size: 3,000 is 0x0BB8, and 0x0B01 is 2,817, so the first
  // block is too small for the content.
  lying[lying.size() - 4] = 1;  // claims less than there is
  EXPECT_THROW(DecompressGzip(Bytes(lying), 1u << 30), ZlibException);
}

// What inflating a stream came to: its size, or the kind of failure.
template <class Inflate>
std::string Outcome(Inflate&& inflate) {
  // The limit class derives from ZlibException, so its handler has to come first; in the other
  // order both kinds would be reported as ZlibException. Exceptions of other types pass through
  // and fail the test.
  try {
    return "inflated " + std::to_string(inflate().size());
  } catch (const ZlibInflatedSizeLimit&) {
    return "ZlibInflatedSizeLimit";
  } catch (const ZlibException&) {
    return "ZlibException";
  }
}

// The stream through a maker in two pieces, cut at the given position.
std::string InflateCutAt(ZlibFilter::ZlibAction action, const std::string& stream, std::size_t cut,
                         std::uint64_t limit) {
  std::string out;
  StringReceiver collect(out);
  ZlibDataMaker maker(action, limit);
  DataReceiver& r = maker(collect);
  r.Start();
  // The cut must not exceed the stream's size, or the length of the second piece would wrap
  // around. Cuts of 0 and of the full size are allowed and make one of the pieces empty.
  r.Receive(ConstData(stream.data(), cut));
  r.Receive(ConstData(stream.data() + cut, stream.size() - cut));
  r.ReceiveEnd();
  return out;
}

// Deflate blocks written by hand: a stored block of 16 bytes that is not the last, then a
// stored block whose length check is wrong. inflate meets the bad block right after the 16
// bytes, also when its output room is already full.
std::string StoredThenBadBlock() {
  // The first byte marks a stored block that is not the last. Then come the length 0x0010 and its
  // complement 0xFFEF, lowest byte first. The explicit count of 5 is needed because the literal
  // contains zero bytes.
  std::string block("\x00\x10\x00\xef\xff", 5);
  // Must stay exactly 16 characters long, to match the length above and the limits of 15 and 16 in
  // the test.
  block += "sixteen bytes..!";
  // States length 16 again, but 0x0000 is not the complement of 0x0010, so inflate rejects the
  // block before it yields any byte.
  block += std::string("\x00\x10\x00\x00\x00", 5);
  return block;
}

TEST(ZlibFilters, FailureKindDoesNotDependOnTheCut) {
  const std::string zlibHead("\x78\x01", 2);
  const std::string gzipHead("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
  std::string corrupt = Compress(Bytes(WordyText(3000)));
  // The XOR inverts four bits, so the byte is sure to change. Sitting in the middle, it leaves
  // enough good data before it for the limit of 10 to be passed first.
  corrupt[corrupt.size() / 2] = static_cast<char>(corrupt[corrupt.size() / 2] ^ 0x55);
  struct Case {
    const char* id;
    ZlibFilter::ZlibAction action;
    std::string stream;
    std::uint64_t limit;
    const char* expected;
  } cases[] = {
      // 16 bytes come out, one more than the limit, in the round that meets the bad block.
      {"zlib-limit-then-corrupt", ZlibFilter::ZlibInflate, zlibHead + StoredThenBadBlock(), 15,
       "ZlibInflatedSizeLimit"},
      {"gzip-limit-then-corrupt", ZlibFilter::GzipInflate, gzipHead + StoredThenBadBlock(), 15,
       "ZlibInflatedSizeLimit"},
      {"zlib-limit-reached-then-corrupt", ZlibFilter::ZlibInflate, zlibHead + StoredThenBadBlock(),
       16, "ZlibException"},
      {"zlib-corrupt-far-below-limit", ZlibFilter::ZlibInflate, zlibHead + StoredThenBadBlock(),
       1000, "ZlibException"},
      {"zlib-limit-at-once", ZlibFilter::ZlibInflate, zlibHead + StoredThenBadBlock(), 0,
       "ZlibInflatedSizeLimit"},
      {"zlib-flipped-byte-small-limit", ZlibFilter::ZlibInflate, corrupt, 10,
       "ZlibInflatedSizeLimit"},
      {"zlib-flipped-byte-large-limit", ZlibFilter::ZlibInflate, corrupt, bigLimit,
       "ZlibException"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto whole = [&] {
      return c.action == ZlibFilter::ZlibInflate ? Decompress(Bytes(c.stream), c.limit)
                                                 : DecompressGzip(Bytes(c.stream), c.limit);
    };
    EXPECT_EQ(Outcome(whole), c.expected);
    // Both ends are included, so the whole stream also arrives as one piece with an empty one
    // before or after it. ASSERT stops at the first cut that differs instead of reporting each
    // one.
    for (std::size_t cut = 0; cut <= c.stream.size(); ++cut) {
      ASSERT_EQ(Outcome([&] { return InflateCutAt(c.action, c.stream, cut, c.limit); }), c.expected)
          << "cut at " << cut;
    }
  }
  // Every limit around the point where the flipped byte goes wrong: whole and in two pieces
  // the stream fails the same way.
  for (std::uint64_t limit = 0; limit <= 3000; limit += 97) {
    SCOPED_TRACE(limit);
    // The expected kind is taken from the whole run and not written down, because the output size
    // at which the flipped byte is noticed is not known here.
    const std::string kind = Outcome([&] { return Decompress(Bytes(corrupt), limit); });
    for (std::size_t cut = 0; cut <= corrupt.size(); cut += 7) {
      ASSERT_EQ(Outcome([&] { return InflateCutAt(ZlibFilter::ZlibInflate, corrupt, cut, limit); }),
                kind)
          << "cut at " << cut;
    }
  }
}

TEST(ZlibFilters, ExceptionTextNamesZlibsMessage) {
  try {
    // A zlib header read as a big-endian number must be a multiple of 31. 0x789D is 30,877, which
    // leaves 1; 0x789C would pass.
    Decompress(ConstData("\x78\x9d\x00\x00"), bigLimit);  // check bits wrong
    FAIL() << "no exception";
  } catch (const ZlibException& e) {
    EXPECT_EQ(e.Message(), "incorrect header check");
    EXPECT_STREQ(e.what(), "incorrect header check (ZlibException)");
    EXPECT_STREQ(e.what(), "incorrect header check (ZlibException)");
    UStringRef<UTF8> u = e.uwhat();
    EXPECT_EQ(std::string(u.begin(), u.end()), "incorrect header check (ZlibException)");
    // An exception may be copied on its way to a handler, so a copy has to give the same text.
    ZlibException copy = e;
    EXPECT_STREQ(copy.what(), e.what());
  }
  // Truncation: zlib gives no message, so the text is the class name alone.
  try {
    Decompress(ConstData(), bigLimit);
    FAIL() << "no exception";
  } catch (const ZlibException& e) {
    EXPECT_STREQ(e.what(), "ZlibException");
  }
  ZlibInflatedSizeLimit limit;
  EXPECT_STREQ(limit.what(), "inflated data exceed the size limit (ZlibInflatedSizeLimit)");
}

TEST(CompressedFileSignature, IsHashHashSC001AndAZeroByte) {
  ConstData s = CompressedFileSignature();
  const unsigned char expected[] = {0x23, 0x23, 0x53, 0x43, 0x30, 0x30, 0x31, 0x00};
  EXPECT_EQ(s, ConstData(expected, sizeof expected));
  // Two calls must yield the same memory, not just equal bytes.
  EXPECT_EQ(s.Start(), CompressedFileSignature().Start());
}

std::string ThroughRemover(const std::string& stream, unsigned seed, bool* compressed = nullptr,
                           CompressionRemover::Head head = CompressionRemover::signatureOnly) {
  std::string out;
  StringReceiver collect(out);
  CompressionRemover remover(bigLimit, head);
  PushMostlyLargePieces(remover(collect), Bytes(stream), seed);
  // Asked after ReceiveEnd, so the remover's answer has to outlast the stream. When the push
  // throws, the caller's value stays untouched.
  if (compressed)
    *compressed = remover.StreamIsCompressed();
  return out;
}

TEST(CompressionRemover, InflatesSignedStreamsAndPassesOthers) {
  std::string signature = MakeString(CompressedFileSignature());
  std::string data = WordyText(40000);
  std::string signedStream = signature + Compress(Bytes(data));
  const std::string zlib = Compress(Bytes(data));
  constexpr CompressionRemover::Head longHead = CompressionRemover::signatureAndChecksum;
  // The rows sit on both sides of the head's length. "##SC001" is 7 bytes, one short of 8, and the
  // signature with "abc" is 11, one short of 12. Both pass through unchanged and count as not
  // compressed, even though the second holds the whole signature.
  struct Case {
    const char* id;
    std::string stream;
    std::string expected;
    bool compressed;
    CompressionRemover::Head head = CompressionRemover::signatureOnly;
  } cases[] = {
      {"signed", signedStream, data, true},
      {"signed-empty-content", signature + Compress(ConstData()), "", true},
      {"plain", data, data, false},
      {"empty", "", "", false},
      {"short", "##SC0", "##SC0", false},
      {"seven", "##SC001", "##SC001", false},
      {"signature-without-zero", "##SC0011" + data, "##SC0011" + data, false},
      {"plain-gzip", CompressGzip(Bytes(data)), CompressGzip(Bytes(data)), false},
      // The site files' head: the signature, four checksum bytes (any value; never
      // checked), then zlib data.
      {"long-head", signature + "\xFC\x89\x19\x18" + zlib, data, true, longHead},
      {"long-head-zero-checksum", signature + std::string(4, '\0') + zlib, data, true, longHead},
      {"long-head-empty-content", signature + "abcd" + Compress(ConstData()), "", true, longHead},
      {"long-head-plain", data, data, false, longHead},
      {"long-head-eleven", signature + "abc", signature + "abc", false, longHead},
      {"long-head-signature-without-zero", "##SC0011abcd" + data, "##SC0011abcd" + data, false,
       longHead},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    for (unsigned seed = 1; seed <= 4; ++seed) {
      bool compressed = false;
      EXPECT_EQ(ThroughRemover(c.stream, seed, &compressed, c.head), c.expected);
      EXPECT_EQ(compressed, c.compressed);
    }
  }
  // The short head takes a checksum for zlib data, which it is not.
  EXPECT_THROW(ThroughRemover(signature + "abcd" + zlib, 1), ZlibException);
  // The probe filled one byte at a time.
  std::string out;
  StringReceiver collect(out);
  CompressionRemover remover(bigLimit);
  remover(collect).Start();
  // The signature needs eight calls to arrive, so the probe has to keep its bytes from one Receive
  // to the next and decide only when it is full.
  for (char ch : signedStream)
    remover.Receive(ConstData(&ch, 1));
  remover.ReceiveEnd();
  EXPECT_EQ(out, data);
}

// The inflate limit of the stage tests: above every good stream they pass.
constexpr std::uint64_t stageLimit = 100000;

// One stream through a stage that may have taken others before.
struct Step {
  std::string stream;
  std::string expected;  // what comes out when the stream is good
  const char* failure;   // the kind of failure, or nullptr for a good stream
};

void ExpectStep(DataReceiver& stage, std::string& out, const Step& step, unsigned seed) {
  std::string got = Outcome([&] {
    // Drops whatever the previous step left, a failed one included, so that the size and text
    // checked below belong to this stream alone.
    out.clear();
    PushMostlyLargePieces(stage, Bytes(step.stream), seed);
    return out;
  });
  // For a failing stream only the kind is compared. How much output came before the failure is
  // left open.
  if (step.failure) {
    EXPECT_EQ(got, step.failure);
  } else {
    EXPECT_EQ(got, "inflated " + std::to_string(step.expected.size()));
    EXPECT_EQ(out, step.expected);
  }
}

// One stage, stream after stream: each Start begins afresh, also after a stream that failed.
TEST(ZlibDataMaker, TakesStreamAfterStream) {
  const std::vector<std::string> inputs = {WordyText(5000), "", RandomBytes(3000, 5),
                                           WordyText(70000)};
  for (ZlibFilter::ZlibAction action : {ZlibFilter::ZlibDeflate, ZlibFilter::GzipDeflate}) {
    SCOPED_TRACE(action);
    std::string out;
    StringReceiver collect(out);
    ZlibDataMaker maker(action, 0);
    // Bound once for all the streams: Start must renew the filter but keep the receiver.
    maker(collect);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      SCOPED_TRACE(i);
      out.clear();
      PushMostlyLargePieces(maker, Bytes(inputs[i]), unsigned(i) + 1);
      EXPECT_EQ(action == ZlibFilter::ZlibDeflate ? Decompress(Bytes(out), bigLimit)
                                                  : DecompressGzip(Bytes(out), bigLimit),
                inputs[i]);
    }
  }
  const std::string a = WordyText(4000), b = RandomBytes(2000, 8);
  const std::string za = Compress(Bytes(a)), zb = Compress(Bytes(b));
  const std::string ga = CompressGzip(Bytes(a)), gb = CompressGzip(Bytes(b));
  // Inflates to 100,001 bytes, one more than stageLimit.
  const std::string tooLarge = Compress(Bytes(std::string(stageLimit + 1, '\0')));
  // In the failure rows the second stream is good and shows what Start must undo. After
  // "zlib-after-limit", for example, an inflated count that did not return to 0 would make the
  // 4,000 good bytes fail too. The two-byte header of "zlib-after-corrupt" is all that is left of
  // its literal, since a std::string made from it ends at the first zero byte, and it is enough to
  // fail the header check.
  struct Case {
    const char* id;
    ZlibFilter::ZlibAction action;
    std::vector<Step> steps;
  } cases[] = {
      {"zlib", ZlibFilter::ZlibInflate, {{za, a, nullptr}, {zb, b, nullptr}, {za, a, nullptr}}},
      {"gzip",
       ZlibFilter::GzipInflate,
       {{ga, a, nullptr}, {gb, b, nullptr}, {ga + gb, a + b, nullptr}}},
      {"zlib-after-truncated",
       ZlibFilter::ZlibInflate,
       {{za.substr(0, za.size() / 2), "", "ZlibException"}, {zb, b, nullptr}}},
      {"zlib-after-corrupt",
       ZlibFilter::ZlibInflate,
       {{"\x78\x9d\x00\x00", "", "ZlibException"}, {za, a, nullptr}}},
      {"zlib-after-limit",
       ZlibFilter::ZlibInflate,
       {{tooLarge, "", "ZlibInflatedSizeLimit"}, {za, a, nullptr}}},
      {"gzip-after-trailing-bytes",
       ZlibFilter::GzipInflate,
       {{ga + "x", "", "ZlibException"}, {gb, b, nullptr}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    std::string out;
    StringReceiver collect(out);
    ZlibDataMaker maker(c.action, stageLimit);
    maker(collect);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      ExpectStep(maker, out, c.steps[i], unsigned(i) + 1);
    }
  }
}

TEST(CompressionRemover, TakesStreamAfterStream) {
  const std::string signature = MakeString(CompressedFileSignature());
  const std::string a = WordyText(6000), b = RandomBytes(3000, 2);
  const std::string signedA = signature + Compress(Bytes(a));
  const std::string signedB = signature + Compress(Bytes(b));
  const std::string tooLarge = signature + Compress(Bytes(std::string(stageLimit + 1, 'a')));
  // The order of the streams matters. A plain stream after a signed one shows that the remover no
  // longer pushes into its inflater, and a signed one after "##SC" shows that the four probed
  // bytes were dropped. The truncated stream loses 3 bytes of its check value, so it fails only at
  // its end.
  struct Case {
    const char* id;
    std::vector<Step> steps;
  } cases[] = {
      {"signed-signed", {{signedA, a, nullptr}, {signedB, b, nullptr}, {signedA, a, nullptr}}},
      {"signed-plain", {{signedA, a, nullptr}, {b, b, nullptr}}},
      {"plain-signed", {{b, b, nullptr}, {signedA, a, nullptr}}},
      {"short-signed-empty", {{"##SC", "##SC", nullptr}, {signedB, b, nullptr}, {"", "", nullptr}}},
      {"truncated-signed",
       {{signedA.substr(0, signedA.size() - 3), "", "ZlibException"}, {signedB, b, nullptr}}},
      {"bare-signature-signed", {{signature, "", "ZlibException"}, {signedA, a, nullptr}}},
      {"over-limit-signed", {{tooLarge, "", "ZlibInflatedSizeLimit"}, {signedB, b, nullptr}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    std::string out;
    StringReceiver collect(out);
    CompressionRemover remover(stageLimit);
    remover(collect);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      ExpectStep(remover, out, c.steps[i], unsigned(i) + 3);
    }
  }
}

TEST(CompressionRemover, SignatureWithoutDataIsAnError) {
  std::string signature = MakeString(CompressedFileSignature());
  // The head is complete, so the stream counts as compressed, and the inflater is then ended
  // without having had a byte.
  EXPECT_THROW(ThroughRemover(signature, 1), ZlibException);
  // "no" read as a zlib header is 0x6E6F, or 28,271, which leaves 30 when divided by 31, so the
  // header check fails.
  EXPECT_THROW(ThroughRemover(signature + "not zlib data", 1), ZlibException);
}

TEST(CompressionRemover, HonoursTheLimit) {
  std::string signedStream =
      MakeString(CompressedFileSignature()) + Compress(Bytes(std::string(1 << 20, 'a')));
  CountingReceiver count;
  // Four full rounds of 1,024 bytes reach this limit, while the content would need 1,024 rounds.
  CompressionRemover remover(4096);
  EXPECT_THROW(StartReceiveAndEnd(remover(count), Bytes(signedStream)), ZlibInflatedSizeLimit);
  EXPECT_LE(count.count, 4096u);
}

}  // namespace

}  // namespace orv::base
