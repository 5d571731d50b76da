/*
 * Checks the one-shot and the stream transcoders against hand-written tables, against each other
 * and against the iconv command line tool. Texts are held as plain vectors of units; OneShot and
 * Streamed run one conversion and turn a refusal into nullopt, so a single EXPECT_EQ compares both
 * the verdict and the output. Random texts come from MixedUtf8, may be altered by Damage, and are
 * split at the offsets given by EveryUnit or RandomCuts. The Utf8Cases table feeds the one-shot,
 * stream and iconv tests alike, so a new row has to hold in all three.
 */
#include "foundation/base/text/transcode.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "testing/foundation/test_support.h"

namespace orv::base {

namespace {

template <class E>
using Units = std::vector<typename E::Unit>;

template <class E>
UStringRef<E> View(const Units<E>& u) {
  return UStringRef<E>(u.data(), u.data() + u.size());
}

// Copies the units out, so the result does not depend on the string behind r. OneShot relies on
// this: the AutoUString it reads from is a temporary that is gone at the end of the statement.
template <class E>
Units<E> Of(const UStringRef<E>& r) {
  return Units<E>(r.begin(), r.begin() + r.SizeInUnits());
}

// Picks the encoding from the unit size alone. One-byte units therefore mean UTF8, and a test of
// USAscii or Latin1 has to name From itself.
template <class U>
using EncodingOf =
    std::conditional_t<sizeof(U) == 1, UTF8, std::conditional_t<sizeof(U) == 2, UTF16, UTF32>>;

// One-shot result, or nullopt when refused. From defaults by the unit size.
template <class To, class From = void, class U>
std::optional<Units<To>> OneShot(const std::vector<U>& in) {
  using F = std::conditional_t<std::is_void_v<From>, EncodingOf<U>, From>;
  // Only InvalidTextEncoding counts as a refusal. Another exception, such as
  // std::bad_array_new_length for an oversized input, leaves the helper and fails the test instead
  // of passing for nullopt.
  try {
    return Of<To>(Transcode<To, F>(View<F>(in)));
  } catch (const InvalidTextEncoding&) {
    return std::nullopt;
  }
}

// Records each chunk that reaches it.
template <class E>
class Recorder : public UTextReceiver<E> {
 public:
  void Start(const E&) override {
    // Forgets the previous run, so after a second Start the recorder holds the output of that run
    // alone.
    chunks.clear();
    ended = false;
  }
  void Receive(ConstArrayOf<typename E::Unit> u) override {
    // The units must be copied here: a converting transcoder passes on a view of its stack area,
    // which it overwrites after the call or leaves behind when Receive returns.
    chunks.emplace_back(u.begin(), u.begin() + u.Length());
  }
  void ReceiveEnd() override { ended = true; }
  Units<E> All() const {
    Units<E> all;
    for (const auto& c : chunks)
      all.insert(all.end(), c.begin(), c.end());
    return all;
  }
  std::vector<Units<E>> chunks;
  bool ended = false;
};

// The stream result of feeding in cut at the given offsets, or nullopt when refused.
template <class To, class From>
std::optional<Units<To>> Streamed(const Units<From>& in, const std::vector<size_t>& cuts) {
  // The cuts must be in ascending order and no larger than in.size(), since each Receive gets the
  // units from the previous cut up to the next. With no cuts the whole input goes in as one chunk.
  // On a refusal the chunks that already reached the recorder are dropped, so callers compare the
  // verdict and not the partial output.
  Recorder<To> out;
  StreamTranscoder<To, From> t(out);
  try {
    t.Start(From());
    size_t at = 0;
    for (size_t cut : cuts) {
      t.Receive(ConstArrayOf<typename From::Unit>(in.data() + at, in.data() + cut));
      at = cut;
    }
    // The rest after the last cut. For an empty input this is a Receive of no units, which must
    // neither fail nor pass anything on.
    t.Receive(ConstArrayOf<typename From::Unit>(in.data() + at, in.data() + in.size()));
    t.ReceiveEnd();
  } catch (const InvalidTextEncoding&) {
    return std::nullopt;
  }
  // A stream that was accepted must also have handed its end on to the next receiver.
  EXPECT_TRUE(out.ended);
  return out.All();
}

Units<UTF8> Bytes(std::initializer_list<int> b) {
  Units<UTF8> u;
  for (int x : b)
    u.push_back(uint8_t(x));
  return u;
}

TEST(InvalidTextEncoding, TextIsClassName) {
  InvalidTextEncoding e;
  EXPECT_STREQ(e.what(), "InvalidTextEncoding");
  UStringRef<UTF8> u = e.uwhat();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(u.begin()), u.SizeInUnits()),
            "InvalidTextEncoding");
}

// One input with its expected result for each target. The two expectations are separate because
// UTF16 refuses encoded surrogates and values above 10FFFF while UTF32 lets them through.
struct Utf8Case {
  const char* id;
  std::vector<int> in;
  std::optional<std::vector<uint16_t>> utf16;  // nullopt: refused
  std::optional<std::vector<uint32_t>> utf32;
};

const std::vector<Utf8Case>& Utf8Cases() {
  static const std::vector<Utf8Case> cases = {
      {"ascii", {0x61, 0x2F}, {{0x61, 0x2F}}, {{0x61, 0x2F}}},
      {"two", {0xC3, 0xA9}, {{0xE9}}, {{0xE9}}},
      {"three", {0xE2, 0x82, 0xAC}, {{0x20AC}}, {{0x20AC}}},
      {"four", {0xF0, 0x9F, 0x98, 0x80}, {{0xD83D, 0xDE00}}, {{0x1F600}}},
      {"max", {0xF4, 0x8F, 0xBF, 0xBF}, {{0xDBFF, 0xDFFF}}, {{0x10FFFF}}},
      {"bom", {0xEF, 0xBB, 0xBF, 0x41}, {{0xFEFF, 0x41}}, {{0xFEFF, 0x41}}},
      {"nul", {0x00}, {{0x00}}, {{0x00}}},
      {"empty", {}, {{}}, {{}}},
      // Every overlong form is refused: no second spelling of "/" or NUL.
      {"overlong-c0-slash", {0xC0, 0xAF}, std::nullopt, std::nullopt},
      {"overlong-c0-nul", {0xC0, 0x80}, std::nullopt, std::nullopt},
      {"overlong-c1", {0xC1, 0xBF}, std::nullopt, std::nullopt},
      {"overlong-e0", {0xE0, 0x80, 0xAF}, std::nullopt, std::nullopt},
      {"overlong-e0-9f", {0xE0, 0x9F, 0xBF}, std::nullopt, std::nullopt},
      {"overlong-f0", {0xF0, 0x80, 0x80, 0xAF}, std::nullopt, std::nullopt},
      {"overlong-f0-8f", {0xF0, 0x8F, 0xBF, 0xBF}, std::nullopt, std::nullopt},
      {"min-three", {0xE0, 0xA0, 0x80}, {{0x800}}, {{0x800}}},
      {"min-four", {0xF0, 0x90, 0x80, 0x80}, {{0xD800, 0xDC00}}, {{0x10000}}},
      // Encoded surrogates and values above 10FFFF are refused into UTF16 only.
      {"surrogate", {0xED, 0xA0, 0x80}, std::nullopt, {{0xD800}}},
      {"below-surrogates", {0xED, 0x9F, 0xBF}, {{0xD7FF}}, {{0xD7FF}}},
      {"above-max", {0xF4, 0x90, 0x80, 0x80}, std::nullopt, {{0x110000}}},
      {"f7", {0xF7, 0xBF, 0xBF, 0xBF}, std::nullopt, {{0x1FFFFF}}},
      {"f8", {0xF8, 0x88, 0x80, 0x80, 0x80}, std::nullopt, std::nullopt},
      {"ff", {0xFF}, std::nullopt, std::nullopt},
      {"lone-continuation", {0x80}, std::nullopt, std::nullopt},
      {"truncated-two", {0x41, 0xC3}, std::nullopt, std::nullopt},
      {"truncated-four", {0xF0, 0x9F, 0x98}, std::nullopt, std::nullopt},
      {"lead-then-ascii", {0xE2, 0x82, 0x41}, std::nullopt, std::nullopt},
      {"lead-then-lead", {0xC3, 0xC3, 0xA9}, std::nullopt, std::nullopt},
      {"extra-continuation", {0xC3, 0xA9, 0xA9}, std::nullopt, std::nullopt},
  };
  return cases;
}

TEST(Transcode, Utf8Table) {
  for (const Utf8Case& c : Utf8Cases()) {
    Units<UTF8> in;
    for (int b : c.in)
      in.push_back(uint8_t(b));
    EXPECT_EQ(OneShot<UTF16>(in), c.utf16) << c.id;
    EXPECT_EQ(OneShot<UTF32>(in), c.utf32) << c.id;
  }
}

// Covers both lengths of a UTF-16 character and each way a surrogate can stand wrongly. In
// "high-then-high" the last two units would form a pair, but the first unit is already refused
// because another high surrogate follows it.
TEST(Transcode, Utf16Table) {
  struct Case {
    const char* id;
    std::vector<uint16_t> in;
    std::optional<std::vector<int>> utf8;
    std::optional<std::vector<uint32_t>> utf32;
  } cases[] = {
      {"pair", {0xD83D, 0xDE00}, {{0xF0, 0x9F, 0x98, 0x80}}, {{0x1F600}}},
      {"bmp",
       {0x41, 0xE9, 0x20AC, 0xFFFF},
       {{0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xEF, 0xBF, 0xBF}},
       {{0x41, 0xE9, 0x20AC, 0xFFFF}}},
      {"lone-low", {0xDE00}, std::nullopt, std::nullopt},
      {"high-then-ascii", {0xD83D, 0x41}, std::nullopt, std::nullopt},
      {"high-then-high", {0xD83D, 0xD83D, 0xDE00}, std::nullopt, std::nullopt},
      {"high-at-end", {0x41, 0xD83D}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // The table spells bytes as int, so they are narrowed here; a refused row stays nullopt.
    std::optional<Units<UTF8>> utf8;
    if (c.utf8) {
      utf8.emplace();
      for (int b : *c.utf8)
        utf8->push_back(uint8_t(b));
    }
    EXPECT_EQ(OneShot<UTF8>(Units<UTF16>(c.in)), utf8) << c.id;
    EXPECT_EQ(OneShot<UTF32>(Units<UTF16>(c.in)), c.utf32) << c.id;
  }
}

TEST(Transcode, Utf32Ascii8BitTable) {
  EXPECT_EQ(OneShot<UTF8>(Units<UTF32>{0x1F600}), Bytes({0xF0, 0x9F, 0x98, 0x80}));
  EXPECT_EQ(OneShot<UTF16>(Units<UTF32>{0x10FFFF, 0x41}), (Units<UTF16>{0xDBFF, 0xDFFF, 0x41}));
  // Both ends of the surrogate range, the first value above 10FFFF and the largest unit. Into UTF8
  // a good character comes first, which shows that one bad unit refuses the whole text and not
  // only the part after it.
  for (uint32_t bad : {0xD800u, 0xDFFFu, 0x110000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(OneShot<UTF8>(Units<UTF32>{0x41, bad}), std::nullopt) << bad;
    EXPECT_EQ(OneShot<UTF16>(Units<UTF32>{bad}), std::nullopt) << bad;
  }
  EXPECT_EQ((OneShot<UTF8, USAscii>(Bytes({0x41, 0x7F}))), Bytes({0x41, 0x7F}));
  EXPECT_EQ((OneShot<UTF8, USAscii>(Bytes({0x41, 0x80}))), std::nullopt);
  EXPECT_EQ((OneShot<UTF8, Latin1>(Bytes({0x41, 0xE9, 0xFF}))),
            Bytes({0x41, 0xC3, 0xA9, 0xC3, 0xBF}));
}

// When To and From are the same, Transcoder copies the units and the stream hands each chunk on
// without decoding. Bytes that a converting pair would refuse must therefore come out as they went
// in, and a cut inside them holds nothing back.
TEST(Transcode, CopiesAreUnchecked) {
  Units<UTF8> junk = Bytes({0xC0, 0xAF, 0xFF, 0x80});
  EXPECT_EQ((OneShot<UTF8, UTF8>(junk)), junk);
  Units<UTF32> high = {0xD800, 0x7FFFFFFF};
  EXPECT_EQ((OneShot<UTF32, UTF32>(high)), high);
  EXPECT_EQ((Streamed<UTF8, UTF8>(junk, {1, 3})), junk);
}

// The one-shot result is sized once from the input length, for the worst case of the pair.
TEST(Transcode, CapacityIsTheWorstCase) {
  // The capacity shows which factor of kMaxUnitsPerInputUnit was used. From UTF16 to UTF8 the
  // factor is 3 and not 4: a four-byte character takes two UTF-16 units, so it needs only 2 bytes
  // per unit, while 20AC takes 3 bytes for one unit. Hence 100 units reserve 300 bytes. The
  // conversion writes without checking for room, so a factor that is too small would overrun the
  // result.
  Units<UTF8> in(100, 'a');
  AutoUString<UTF16> wide = Transcode<UTF16>(View<UTF8>(in));
  EXPECT_EQ(wide.SizeInUnits(), 100u);
  EXPECT_EQ(wide.CapacityInUnits(), 100u);
  AutoUString<UTF8> narrow = Transcode<UTF8>(wide);
  EXPECT_EQ(narrow.CapacityInUnits(), 300u);
  AutoUString<UTF32> cps = Transcode<UTF32>(wide);
  EXPECT_EQ(cps.CapacityInUnits(), 100u);
  EXPECT_EQ(Transcode<UTF8>(cps).CapacityInUnits(), 400u);
  EXPECT_EQ(Transcode<UTF16>(cps).CapacityInUnits(), 200u);
  // Two input units ask for room for 2, yet the capacity is 64: a short string gets more room than
  // the worst case needs.
  EXPECT_EQ(Transcode<UTF32>(U8("ab")).CapacityInUnits(), 64u);
  CopiedUString<UTF8> copied(View<UTF8>(in));
  EXPECT_EQ(Transcode<UTF8>(copied).CapacityInUnits(), 100u);
  // The worst cases themselves fit: every unit of the input at its longest.
  Units<UTF16> threes(100, 0x20AC);
  EXPECT_EQ(Transcode<UTF8>(View<UTF16>(threes)).SizeInUnits(), 300u);
  Units<UTF32> fours(100, 0x1F600);
  EXPECT_EQ(Transcode<UTF8>(View<UTF32>(fours)).SizeInUnits(), 400u);
  EXPECT_EQ(Transcode<UTF16>(View<UTF32>(fours)).SizeInUnits(), 200u);
  Units<UTF8> latin(100, 0xFF);
  EXPECT_EQ((Transcode<UTF8, Latin1>(View<Latin1>(latin))).SizeInUnits(), 200u);
}

// A mix of every character length, with ASCII runs long enough for the wide copy loops.
Units<UTF8> MixedUtf8(std::mt19937& rng, size_t chars) {
  // Each piece is a sequence of whole characters, so any concatenation is well-formed. The phrase
  // has 26 characters, more than the 16 units that CopyAscii handles per step, and the short
  // pieces around it make runs end at varying offsets within such a step. The argument chars
  // counts pieces, not characters.
  static const char* const pieces[] = {"a",
                                       "The quick brown fox jumps ",
                                       "\xC3\xA9",
                                       "\xD0\x96",
                                       "\xE2\x82\xAC",
                                       "\xE4\xB8\xAD",
                                       "\xF0\x9F\x98\x80",
                                       "\xF4\x8F\xBF\xBF",
                                       "\n",
                                       "\x7F"};
  Units<UTF8> out;
  for (size_t i = 0; i < chars; ++i) {
    const char* p = pieces[rng() % (sizeof(pieces) / sizeof(pieces[0]))];
    out.insert(out.end(), p, p + std::strlen(p));
  }
  return out;
}

// Ill-formed variants of a valid text: a byte changed, dropped, inserted or cut off.
Units<UTF8> Damage(std::mt19937& rng, Units<UTF8> in) {
  // Leads and continuation bytes near the limits the decoder tests: C0 and C1 are overlong leads,
  // F5 and F8 lie above the accepted ones, and 8F, 90 and A0 are second bytes on either side of
  // the bounds after E0, ED, F0 and F4. The result can still be well-formed, for example when 41
  // replaces another ASCII byte, so callers compare verdicts and do not expect a refusal.
  static const uint8_t bytes[] = {0x80, 0xBF, 0xC0, 0xC1, 0xC2, 0xE0, 0xED, 0xF0,
                                  0xF4, 0xF5, 0xF8, 0xFF, 0x41, 0xA0, 0x90, 0x8F};
  // An empty text would make the modulo below divide by zero.
  if (in.empty())
    in.push_back('x');
  size_t at = rng() % in.size();
  switch (rng() % 4) {
    case 0:
      in[at] = bytes[rng() % sizeof(bytes)];
      break;
    case 1:
      in.erase(in.begin() + at);
      break;
    case 2:
      in.insert(in.begin() + at, bytes[rng() % sizeof(bytes)]);
      break;
    default:
      // Since at is below the size, at least one byte goes; at 0 leaves an empty text, which is
      // accepted.
      in.resize(at);
      break;
  }
  return in;
}

// Chunks of 1 to 7 units, so that some characters are cut and others arrive whole within one
// chunk. An offset that reaches the end is not recorded, so for a non-empty input the last chunk
// has at least one unit.
std::vector<size_t> RandomCuts(std::mt19937& rng, size_t size) {
  std::vector<size_t> cuts;
  size_t at = 0;
  while (size > 0 && at < size) {
    at += 1 + rng() % 7;
    if (at < size)
      cuts.push_back(at);
  }
  return cuts;
}

// Cuts between all neighbouring units, which gives chunks of one unit. Every character of several
// units then has to go through the held units of the transcoder.
std::vector<size_t> EveryUnit(size_t size) {
  std::vector<size_t> cuts;
  for (size_t i = 1; i < size; ++i)
    cuts.push_back(i);
  return cuts;
}

// The verdict and the output never depend on how the input is cut.
TEST(StreamTranscoder, SameResultHoweverCut) {
  // The seed is constant, so a round that fails can be run again with the same input.
  std::mt19937 rng(20240611);
  for (const Utf8Case& c : Utf8Cases()) {
    Units<UTF8> in;
    for (int b : c.in)
      in.push_back(uint8_t(b));
    // The same row takes two paths: unit by unit the character is put together from held units,
    // while in one chunk DecodeCommonUtf8 may take it whole if at least four bytes are left.
    for (const auto& cuts : {EveryUnit(in.size()), std::vector<size_t>{}}) {
      EXPECT_EQ((Streamed<UTF16, UTF8>(in, cuts)), c.utf16) << c.id;
      EXPECT_EQ((Streamed<UTF32, UTF8>(in, cuts)), c.utf32) << c.id;
    }
  }
  for (int round = 0; round < 400; ++round) {
    Units<UTF8> in = MixedUtf8(rng, 1 + rng() % 40);
    if (round % 2)
      in = Damage(rng, in);
    auto u16 = OneShot<UTF16>(in);
    auto u32 = OneShot<UTF32>(in);
    // Even rounds are not damaged, so a refusal there is an error of the decoder. Without this
    // check the comparisons below would also accept a refusal shared by both forms.
    if (round % 2 == 0) {
      ASSERT_TRUE(u16.has_value());
    }
    EXPECT_EQ((Streamed<UTF16, UTF8>(in, EveryUnit(in.size()))), u16) << round;
    EXPECT_EQ((Streamed<UTF16, UTF8>(in, RandomCuts(rng, in.size()))), u16) << round;
    EXPECT_EQ((Streamed<UTF32, UTF8>(in, EveryUnit(in.size()))), u32) << round;
    EXPECT_EQ((Streamed<UTF32, UTF8>(in, RandomCuts(rng, in.size()))), u32) << round;
    if (!u16)
      continue;
    // Damage the UTF-16 form too: lone and swapped surrogates.
    Units<UTF16> w = *u16;
    if (round % 4 == 0 && !w.empty()) {
      static const uint16_t bad[] = {0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0x41};
      w.insert(w.begin() + rng() % w.size(), bad[rng() % 5]);
    }
    auto u8 = OneShot<UTF8>(w);
    EXPECT_EQ((Streamed<UTF8, UTF16>(w, EveryUnit(w.size()))), u8) << round;
    EXPECT_EQ((Streamed<UTF8, UTF16>(w, RandomCuts(rng, w.size()))), u8) << round;
    EXPECT_EQ((Streamed<UTF32, UTF16>(w, RandomCuts(rng, w.size()))), (OneShot<UTF32>(w)));
    // Where w was not altered, going to UTF-16 and back must give the same bytes. This holds for
    // damaged rounds that were still accepted too: overlong forms are refused, so an accepted text
    // has only one spelling.
    if (round % 4 != 0) {
      EXPECT_EQ(u8, in) << round;
    }
  }
}

TEST(StreamTranscoder, PairAcrossReceives) {
  Units<UTF16> in = {0xD83D, 0xDE00};
  EXPECT_EQ((Streamed<UTF8, UTF16>(in, {1})), Bytes({0xF0, 0x9F, 0x98, 0x80}));
  // A high surrogate as the very last unit is refused at ReceiveEnd.
  Recorder<UTF8> out;
  StreamTranscoder<UTF8, UTF16> t(out);
  t.Start(UTF16());
  const uint16_t high = 0xD83D;
  t.Receive(ConstArrayOf<uint16_t>(&high, &high + 1));
  EXPECT_THROW(t.ReceiveEnd(), InvalidTextEncoding);
  // ReceiveEnd throws before it calls the next receiver, so a consumer never takes a broken stream
  // for a finished one.
  EXPECT_FALSE(out.ended);
  // Start makes it reusable.
  t.Start(UTF16());
  // An ordinary character shows that Start dropped the held surrogate. Were D83D still held, 41
  // would be judged as its second half and refused.
  const uint16_t a = 0x41;
  t.Receive(ConstArrayOf<uint16_t>(&a, &a + 1));
  t.ReceiveEnd();
  EXPECT_EQ(out.All(), Bytes({0x41}));
}

TEST(StreamTranscoder, AreaIsPassedOnWhenTooFullForALongCharacter) {
  Units<UTF16> in(10000, 0x61);
  Recorder<UTF8> out;
  StreamTranscoder<UTF8, UTF16> t(out);
  StartReceiveAndEnd<UTF16>(t, View<UTF16>(in));
  ASSERT_EQ(out.chunks.size(), 3u);
  // The area has 4096 bytes and is passed on once fewer than 4 are free. An ASCII run may thus
  // fill it up to 4093, leaving 3. Two such chunks take 8186 of the 10000 units, and 1814 remain
  // for the last.
  EXPECT_EQ(out.chunks[0].size(), 4093u);
  EXPECT_EQ(out.chunks[1].size(), 4093u);
  EXPECT_EQ(out.chunks[2].size(), 1814u);

  Units<UTF8> narrow(5000, 0x61);
  Recorder<UTF16> wide;
  StreamTranscoder<UTF16, UTF8> t2(wide);
  StartReceiveAndEnd<UTF8>(t2, View<UTF8>(narrow));
  ASSERT_EQ(wide.chunks.size(), 3u);
  // For UTF16 the area has 4096 / 2 = 2048 units and a character needs up to 2, so it is passed on
  // with 1 unit free, at 2047.
  EXPECT_EQ(wide.chunks[0].size(), 2047u);
  EXPECT_EQ(wide.chunks[2].size(), 5000u - 2 * 2047u);
}

TEST(StreamTranscoder, RefusalKeepsWhatWasPassedOn) {
  Recorder<UTF16> out;
  StreamTranscoder<UTF16, UTF8> t(out);
  t.Start(UTF8());
  Units<UTF8> good = Bytes({0x41, 0x42});
  t.Receive(View<UTF8>(good));
  Units<UTF8> bad = Bytes({0x43, 0xC0, 0xAF, 0x44});
  EXPECT_THROW(t.Receive(View<UTF8>(bad)), InvalidTextEncoding);
  // The 43 before the bad byte was already converted, but only into the area of the Receive that
  // threw, so it never arrives. The output of the earlier Receive stays.
  EXPECT_EQ(out.All(), (Units<UTF16>{0x41, 0x42}));
}

// The transcoder does not catch what the next receiver throws. One unit is enough to show it,
// because the area is passed on at the end of each Receive and not only when it is full.
TEST(StreamTranscoder, NextReceiverFailurePassesThrough) {
  struct Failing : UTextReceiver<UTF8> {
    void Receive(ConstArrayOf<uint8_t>) override { throw std::runtime_error("full"); }
  } failing;
  StreamTranscoder<UTF8, UTF32> t(failing);
  t.Start(UTF32());
  const uint32_t c = 0x41;
  EXPECT_THROW(t.Receive(ConstArrayOf<uint32_t>(&c, &c + 1)), std::runtime_error);
}

// --- Against the iconv command line --------------------------------------------------------

class IconvTest : public ::testing::Test {
 protected:
  void SetUp() override { ORV_REQUIRE_TOOL("iconv"); }

  // iconv's output, or nullopt when it refuses the input.
  std::optional<std::string> Iconv(const std::string& in, const char* from, const char* to) {
    // Input and output go through files because the texts contain NUL and other arbitrary bytes.
    // Each call overwrites the same two files. Any non-zero exit status counts as a refusal, and
    // output written before it is ignored.
    WriteFile(dir_.File("in"), in);
    std::string cmd = std::string("iconv -f ") + from + " -t " + to + " " +
                      ShellQuote(dir_.File("in")) + " > " + ShellQuote(dir_.File("out")) +
                      " 2>/dev/null";
    if (RunCommand(cmd) != 0)
      return std::nullopt;
    return ReadFile(dir_.File("out"));
  }

  template <class E>
  static std::string Raw(const Units<E>& u) {
    // The bytes as they lie in memory, to be compared with what iconv writes. An empty vector is
    // fine, since sizeof does not evaluate u[0].
    return std::string(reinterpret_cast<const char*>(u.data()), u.size() * sizeof(u[0]));
  }
  template <class E>
  static std::optional<std::string> Raw(const std::optional<Units<E>>& u) {
    if (!u)
      return std::nullopt;
    return Raw<E>(*u);
  }

  TempFolder dir_;
};

// The units of UTF16 and UTF32 are in machine byte order.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);

TEST_F(IconvTest, Utf8ToUtf16AndUtf32) {
  std::mt19937 rng(7);
  std::vector<Units<UTF8>> inputs;
  for (const Utf8Case& c : Utf8Cases()) {
    Units<UTF8> in;
    for (int b : c.in)
      in.push_back(uint8_t(b));
    inputs.push_back(in);
  }
  for (int i = 0; i < 60; ++i)
    inputs.push_back(MixedUtf8(rng, 1 + rng() % 60));
  for (int i = 0; i < 60; ++i)
    inputs.push_back(Damage(rng, MixedUtf8(rng, 1 + rng() % 20)));
  for (size_t i = 0; i < inputs.size(); ++i) {
    const Units<UTF8>& in = inputs[i];
    // The names ending in LE state the byte order, so iconv writes no byte-order mark of its own
    // and its output can be compared byte for byte.
    std::optional<std::string> ref16 = Iconv(Raw<UTF8>(in), "UTF-8", "UTF-16LE");
    EXPECT_EQ(Raw<UTF16>(OneShot<UTF16>(in)), ref16) << "input " << i;
    std::optional<std::string> ref32 = Iconv(Raw<UTF8>(in), "UTF-8", "UTF-32LE");
    auto ours32 = OneShot<UTF32>(in);
    // If iconv accepts the text or ours is refused, the two must agree. What is left is a text
    // that only ours accepts, such as ED A0 80, which becomes D800.
    if (ref32 || !ours32) {
      EXPECT_EQ(Raw<UTF32>(ours32), ref32) << "input " << i;
    } else {
      // Into UTF32 encoded surrogates and values above 10FFFF stand; nothing else may differ.
      bool beyondUnicode = false;
      for (uint32_t c : *ours32)
        beyondUnicode |= (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF;
      EXPECT_TRUE(beyondUnicode) << "input " << i;
    }
  }
}

TEST_F(IconvTest, Utf16AndUtf32ToUtf8) {
  std::mt19937 rng(11);
  for (int i = 0; i < 80; ++i) {
    auto wide = OneShot<UTF16>(MixedUtf8(rng, 1 + rng() % 40));
    ASSERT_TRUE(wide);
    Units<UTF16> w = *wide;
    if (i % 2) {
      // Well-formed text has an even number of surrogates, so one more always leaves one without a
      // partner, wherever it lands. The + 1 in the position also allows the very end, where a high
      // surrogate leaves the text unfinished.
      static const uint16_t bad[] = {0xD800, 0xDBFF, 0xDC00, 0xDFFF};
      w.insert(w.begin() + rng() % (w.size() + 1), bad[rng() % 4]);
    }
    EXPECT_EQ(Raw<UTF8>(OneShot<UTF8>(w)), Iconv(Raw<UTF16>(w), "UTF-16LE", "UTF-8")) << i;
    auto u32 = OneShot<UTF32>(w);
    EXPECT_EQ(Raw<UTF32>(u32), Iconv(Raw<UTF16>(w), "UTF-16LE", "UTF-32LE")) << i;
    if (!u32)
      continue;
    Units<UTF32> c = *u32;
    if (i % 4 == 0) {
      // Each of these values is refused on its own, so every fourth round checks a refusal and the
      // other rounds that get here check the output.
      static const uint32_t bad[] = {0xD800, 0xDFFF, 0x110000, 0x7FFFFFFF};
      c.insert(c.begin() + rng() % (c.size() + 1), bad[rng() % 4]);
    }
    EXPECT_EQ(Raw<UTF8>(OneShot<UTF8>(c)), Iconv(Raw<UTF32>(c), "UTF-32LE", "UTF-8")) << i;
    EXPECT_EQ(Raw<UTF16>(OneShot<UTF16>(c)), Iconv(Raw<UTF32>(c), "UTF-32LE", "UTF-16LE")) << i;
  }
}

TEST_F(IconvTest, Latin1AndAscii) {
  Units<UTF8> all;
  for (int b = 0; b < 256; ++b)
    all.push_back(uint8_t(b));
  EXPECT_EQ(Raw<UTF8>((OneShot<UTF8, Latin1>(all))), Iconv(Raw<UTF8>(all), "ISO-8859-1", "UTF-8"));
  Units<UTF8> ascii(all.begin(), all.begin() + 128);
  EXPECT_EQ(Raw<UTF8>((OneShot<UTF8, USAscii>(ascii))), Iconv(Raw<UTF8>(ascii), "ASCII", "UTF-8"));
  // Takes four bytes from the upper half: 128, 165, 202 and 239. Each one runs iconv as a separate
  // process, so not all 128 are tried.
  for (int b = 128; b < 256; b += 37) {
    Units<UTF8> one = {0x41, uint8_t(b)};
    EXPECT_EQ(Raw<UTF8>((OneShot<UTF8, USAscii>(one))), Iconv(Raw<UTF8>(one), "ASCII", "UTF-8"));
  }
}

TEST(Examples, TranscodeHeader) {
  AutoUString<UTF16> wide = Transcode<UTF16>(U8("caf\xc3\xa9"));
  // Five bytes give four units, since C3 A9 is the single character E9.
  EXPECT_EQ(wide.SizeInUnits(), 4u);
  UStringBuilder<UTF8> builder;
  StreamTranscoder<UTF8, UTF16> toUtf8(builder);
  StartReceiveAndEnd<UTF16>(toUtf8, wide);
  AutoUString<UTF8> back = builder.Finish();
  EXPECT_EQ(Of<UTF8>(back), Of<UTF8>(U8("caf\xc3\xa9")));
}

}  // namespace

}  // namespace orv::base
