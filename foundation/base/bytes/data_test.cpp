/*
 * Pins down the edge rules of the byte ranges, the cursors over them and the owning buffers. The
 * range tests cover searching, splitting, comparing and trimming, including empty, null and
 * reversed input. The cursor tests show that bulk copies move what fits and advance both sides,
 * while a single Put into a full buffer throws. The last tests check that contents survive
 * copying, moving and growing of the storage that holds them.
 */
#include "foundation/base/bytes/data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace orv::base {

namespace {

// Copies each piece to a string, so that a split result compares by content with a list of
// literals.
std::vector<std::string> Strings(const std::vector<ConstData>& pieces) {
  std::vector<std::string> out;
  for (ConstData p : pieces)
    out.push_back(MakeString(p));
  return out;
}

TEST(ConstData, ReversedRangeIsEmptyEverywhere) {
  const char text[] = "abcdef";
  // The end lies 3 bytes before the start. Taken as an unsigned difference that would be a huge
  // length, so each operation below has to treat the range as empty.
  ConstData reversed(text + 4, text + 1);
  EXPECT_EQ(reversed.Length(), 0u);
  EXPECT_TRUE(reversed.IsEmpty());
  EXPECT_EQ(MakeString(reversed), "");
  EXPECT_EQ(reversed, ConstData());
  EXPECT_FALSE(reversed.Contains('b'));
  EXPECT_EQ(reversed.PositionOf('b'), ConstData::notFound);
  EXPECT_TRUE(reversed.PositionsOf("b").empty());
  EXPECT_EQ(reversed.BoundedHead(3).Length(), 0u);
  EXPECT_EQ(Compare(reversed, ConstData("")), 0);
  EXPECT_EQ(TrimAsciiWhitespace(reversed).Length(), 0u);
  unsigned char out[4] = {'x', 'x', 'x', 'x'};
  ConstData rest = reversed >> Data(out, sizeof out);
  EXPECT_EQ(rest.Length(), 0u);
  // The first byte still holds its fill value, which shows that nothing was copied.
  EXPECT_EQ(out[0], 'x');
}

TEST(ConstData, LiteralDropsTerminatorAndLengthConstructor) {
  ConstData lit("abc");
  EXPECT_EQ(lit.Length(), 3u);
  // The explicit 3 keeps the inner NUL; a string built from the bare literal would stop after "a".
  std::string s("a\0b", 3);
  ConstData withNul(s.data(), s.size());
  EXPECT_EQ(withNul.Length(), 3u);
  EXPECT_EQ(withNul[1], 0);
  ConstData null;
  EXPECT_EQ(null.Start(), nullptr);
  EXPECT_EQ(MakeString(null), "");
}

// An empty pattern is contained in the range, starts it and ends it, yet has no position. Contains
// therefore cannot be replaced by a test of PositionOf against notFound when the pattern may be
// empty.
TEST(ConstData, EmptyPatternRules) {
  ConstData d("abc");
  EXPECT_EQ(d.PositionOf(ConstData()), ConstData::notFound);
  EXPECT_TRUE(d.Contains(ConstData()));
  EXPECT_TRUE(d.StartsWith(ConstData()));
  EXPECT_TRUE(d.EndsWith(ConstData()));
  EXPECT_TRUE(ConstData().StartsWith(ConstData()));
  EXPECT_TRUE(d.PositionsOf(ConstData()).empty());
}

TEST(ConstData, Search) {
  struct Case {
    const char* id;
    ConstData range;
    ConstData pattern;
    std::uint64_t position;
  } cases[] = {
      {"first", "abcabc", "bc", 1},
      {"whole", "abc", "abc", 0},
      {"longer", "ab", "abc", ConstData::notFound},
      {"absent", "abcabd", "abe", ConstData::notFound},
      {"at end", "xxxab", "ab", 3},
      {"partial at end", "xxxa", "ab", ConstData::notFound},
      {"high bytes", "\x01\xff\x80", "\xff\x80", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.range.PositionOf(c.pattern), c.position) << c.id;
    // The two searches agree in this table because none of its patterns is empty.
    EXPECT_EQ(c.range.Contains(c.pattern), c.position != ConstData::notFound) << c.id;
  }
  EXPECT_EQ(ConstData("abc").PositionOf('c'), 2u);
  EXPECT_EQ(ConstData("abc").PositionOf('\xff'), ConstData::notFound);
  // Bytes from 0x80 up must match by their unsigned value, whether or not plain char is signed.
  EXPECT_TRUE(ConstData("a\xff").Contains(static_cast<unsigned char>(0xff)));
}

TEST(ConstData, PositionsOfDoesNotOverlap) {
  // The search resumes behind a match, not one byte after its start: the hit at 0 is followed by
  // 2, and the overlapping one at 1 is not reported.
  EXPECT_EQ(ConstData("aaaa").PositionsOf("aa"), (std::vector<std::uint64_t>{0, 2}));
  EXPECT_EQ(ConstData("aaa").PositionsOf("aa"), (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(ConstData("a,b,,c").PositionsOf(","), (std::vector<std::uint64_t>{1, 3, 4}));
  EXPECT_TRUE(ConstData("a").PositionsOf("ab").empty());
}

TEST(ConstData, StartsEndsWith) {
  EXPECT_TRUE(ConstData("abc").StartsWith("ab"));
  EXPECT_FALSE(ConstData("abc").StartsWith("abcd"));
  EXPECT_FALSE(ConstData("abc").StartsWith("b"));
  EXPECT_TRUE(ConstData("abc").EndsWith("bc"));
  EXPECT_FALSE(ConstData("abc").EndsWith("ab"));
  EXPECT_FALSE(ConstData("bc").EndsWith("abc"));
}

// Trimming comes before empty pieces are dropped, so "a, ,b" gives two pieces with trim and
// without keep. An empty range still gives one empty piece even when empties are dropped, and an
// empty separator leaves the range whole.
TEST(ConstData, Split) {
  struct Case {
    const char* id;
    ConstData range;
    ConstData separator;
    // trim strips white space from each piece; keep retains the empty pieces.
    bool trim, keep;
    std::vector<std::string> pieces;
  } cases[] = {
      {"drop empty", "a,,b", ",", false, false, {"a", "b"}},
      {"keep empty", "a,,b", ",", false, true, {"a", "", "b"}},
      {"empty range", "", ",", false, false, {""}},
      {"empty separator", "abc", "", false, false, {"abc"}},
      {"trim", " x , y ", ",", true, false, {"x", "y"}},
      {"no trim", " x , y ", ",", false, false, {" x ", " y "}},
      {"trimmed to empty dropped", "a, ,b", ",", true, false, {"a", "b"}},
      {"trimmed to empty kept", "a, ,b", ",", true, true, {"a", "", "b"}},
      {"separator longer than range, trimmed", " a ", "abcd", true, false, {"a"}},
      {"leading and trailing", ",a,", ",", false, true, {"", "a", ""}},
      {"multi-byte separator", "a::b::::c", "::", false, false, {"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Strings(c.range.Split(c.separator, c.trim, c.keep)), c.pieces) << c.id;
  }
}

// The result is the difference of the first unequal bytes, or -1 or 1 when one range runs out
// first. CompareReversed starts at the last byte: for "bc" and "abc" the forward result is 'b' -
// 'a' = 1, while backwards "c" and "b" match and the shorter range gives -1.
TEST(ConstData, CompareAndOrder) {
  struct Case {
    ConstData a, b;
    int compare, reversed;
  } cases[] = {
      {"ab", "abc", -1, -1},
      {"abd", "abc", 1, 1},
      {"", "", 0, 0},
      {"xbc", "abc", 0x78 - 0x61, 0x78 - 0x61},
      {"abc", "abx", 'c' - 'x', 'c' - 'x'},
      {"\xff", "\x01", 254, 254},
      {"\x01", "\xff", -254, -254},
      {"bc", "abc", 1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Compare(c.a, c.b), c.compare) << MakeString(c.a) << " vs " << MakeString(c.b);
    EXPECT_EQ(CompareReversed(c.a, c.b), c.reversed)
        << MakeString(c.a) << " vs " << MakeString(c.b);
    EXPECT_EQ(c.a < c.b, c.compare < 0);
    // Equality has to agree with a comparison result of 0, and equal ranges have equal lengths.
    EXPECT_EQ(c.a == c.b, c.compare == 0 && c.a.Length() == c.b.Length());
  }
  EXPECT_TRUE(ConstData("ab") < ConstData("abc"));
  EXPECT_FALSE(ConstData("abc") < ConstData("ab"));
  EXPECT_TRUE(ConstData("\x7f") < ConstData("\x80"));  // unsigned bytes
}

TEST(ConstData, Trim) {
  EXPECT_EQ(MakeString(TrimAsciiWhitespace(" \t\r\nab c\n ")), "ab c");
  // 0xa0 is a no-break space in Latin-1 but not ASCII, so it stays.
  EXPECT_EQ(MakeString(TrimAsciiWhitespace("\xa0x\xa0")), "\xa0x\xa0");
  EXPECT_EQ(MakeString(TrimAsciiWhitespace("\v x")), "\v x");  // vertical tab is not trimmed
  EXPECT_EQ(MakeString(TrimAsciiWhitespace("   ")), "");
  EXPECT_EQ(MakeString(TrimLeadingAsciiWhitespace("  a  ")), "a  ");
}

TEST(ConstData, CopyIntoDataMovesSmallerLength) {
  unsigned char out[3] = {};
  // The copy returns the uncopied part of the source: 5 bytes into 3 leave "lo". The << form
  // further down returns the unwritten part of the target instead.
  ConstData rest = ConstData("hello") >> Data(out, sizeof out);
  EXPECT_EQ(MakeString(rest), "lo");
  EXPECT_EQ(MakeString(ConstData(out, 3)), "hel");

  unsigned char big[8] = {};
  rest = ConstData("hi") >> Data(big, sizeof big);
  EXPECT_TRUE(rest.IsEmpty());
  EXPECT_EQ(big[1], 'i');
  EXPECT_EQ(MakeString(ConstData("abcdef").BoundedHead(2)), "ab");
  // A bound beyond the length gives the whole range, not an error.
  EXPECT_EQ(MakeString(ConstData("ab").BoundedHead(20)), "ab");
}

TEST(Data, WriteReturnsRestAndAllowsOverlap) {
  char area[] = "abcdefgh";
  Data d(area, 8);
  Data rest = d << ConstData("XY");
  EXPECT_EQ(rest.Length(), 6u);
  EXPECT_EQ(rest.Start(), reinterpret_cast<unsigned char*>(area) + 2);
  EXPECT_EQ(std::string(area, 8), "XYcdefgh");
  // Overlapping: move "XYcdef" two bytes right.
  Data(area + 2, 6) << ConstData(area, 6);
  // A plain forward byte loop would read bytes it had just written and give "XYXYXYXY".
  EXPECT_EQ(std::string(area, 8), "XYXYcdef");
  // Longer source: only what fits.
  unsigned char two[2];
  EXPECT_TRUE((Data(two, 2) << ConstData("abc")).IsEmpty());
  // The write stops at the end of the target, after "ab".
  EXPECT_EQ(two[1], 'b');
}

TEST(Buffer, CursorCopyMovesWhatFitsThenPutThrows) {
  unsigned char area[3];
  Buffer out(Data(area, sizeof area));
  ConstBuffer in(ConstData("abcde"));
  // Both cursors move by the smaller of room and rest, here 3, so a later copy can go on with
  // "de".
  out << in;
  EXPECT_TRUE(out.IsFull());
  EXPECT_EQ(in.RestLength(), 2u);
  EXPECT_EQ(MakeString(in.Rest()), "de");
  EXPECT_EQ(MakeString(ConstData(area, 3)), "abc");
  EXPECT_THROW(out.Put('x'), DataOverflow);
  // The failed Put left the position at the end of the area.
  EXPECT_EQ(out.Position(), area + 3);

  // The reverse spelling does the same.
  unsigned char area2[10];
  Buffer out2(Data(area2, sizeof area2));
  in >> out2;
  EXPECT_TRUE(in.IsEmpty());
  // The 2 bytes left over from the first copy went in, so 10 - 2 remain.
  EXPECT_EQ(out2.RoomLength(), 8u);
  EXPECT_EQ(in.Position(), in.End());
}

TEST(Buffer, PutAndGet) {
  BufferOfSize<2> b;
  b.Put('a');
  b.Put(0xff);
  EXPECT_THROW(b.Put('c'), DataOverflow);
  EXPECT_EQ(b.Used(), ConstData("a\xff"));
  ConstBuffer in(b.Used());
  EXPECT_EQ(in.Get(), 'a');
  // Get gives the unsigned value 255, not a negative char.
  EXPECT_EQ(in.Get(), 0xff);
  EXPECT_TRUE(in.IsEmpty());
}

TEST(Buffer, AppendDataDropsWhatDoesNotFit) {
  BufferOfSize<4> b;
  // The first append leaves room for 2 bytes, so the "e" is lost without an exception, unlike with
  // Put.
  b << ConstData("ab") << ConstData("cde");
  EXPECT_EQ(b.Used(), ConstData("abcd"));
}

TEST(BufferMaster, ShiftOut) {
  for (std::size_t length : {std::size_t{10}, std::size_t{100}}) {  // byte loop and memmove
    std::vector<unsigned char> area(length);
    BufferMaster b(Data(area.data(), area.size()));
    for (std::size_t i = 0; i < length; ++i)
      b.Put(static_cast<unsigned char>(i));
    // Shifting out nothing must leave the contents as they are.
    b.ShiftOut(0);
    EXPECT_EQ(b.UsedLength(), length);
    b.ShiftOut(3);
    ASSERT_EQ(b.UsedLength(), length - 3);
    // The bytes behind the removed 3 have moved to the front: index 0 now holds 3.
    for (std::size_t i = 0; i < length - 3; ++i)
      EXPECT_EQ(b.Used()[i], i + 3);
    EXPECT_EQ(b.RoomLength(), 3u);
    b.ShiftOut(b.UsedLength());
    EXPECT_EQ(b.UsedLength(), 0u);
    // Removing all used bytes makes the whole area available again.
    EXPECT_EQ(b.RoomLength(), length);
  }
}

TEST(ConstBufferMaster, ConsumedPart) {
  ConstBufferMaster in(ConstData("abcdef"));
  in.Advance(2);
  EXPECT_EQ(in.Consumed(), ConstData("ab"));
  EXPECT_EQ(in.Rest(), ConstData("cdef"));
  // Rewind goes back to the start of the range, so the consumed bytes can be read again.
  in.Rewind();
  EXPECT_EQ(in.Rest(), ConstData("abcdef"));
}

TEST(BufferOfSize, CopiesOwnBytesNotPointers) {
  BufferOfSize<8> a;
  a << ConstData("abc");
  // The copy needs a cursor into its own array. If it took over the pointers of a, the rewrite of
  // a below would show through in b.
  BufferOfSize<8> b(a);
  a.Clear();
  a << ConstData("zz");
  EXPECT_EQ(b.Used(), ConstData("abc"));
  EXPECT_NE(b.Used().Start(), a.Used().Start());
  BufferOfSize<8> c;
  c << ConstData("12345");
  c = a;
  EXPECT_EQ(c.Used(), ConstData("zz"));
  // Assignment replaces the 5 old bytes, position included: 8 - 2 = 6.
  EXPECT_EQ(c.RoomLength(), 6u);
}

TEST(SizedAutoArray, AssignmentTakesOver) {
  SizedAutoArray<int> a = CreateArray<int>(5);
  EXPECT_EQ(a.Count(), 5u);
  SizedAutoArray<int> b = CreateArray<int>(2);
  // Kept to prove that the move hands over the array itself and does not copy its elements.
  int* held = a.Start();
  b = std::move(a);  // frees b's old array (ASan would report a leak otherwise)
  EXPECT_EQ(b.Start(), held);
  EXPECT_EQ(b.Count(), 5u);
  EXPECT_TRUE(a.IsEmpty());
}

TEST(ExpandableBuffer, ExpandToDoublesOrTakesSize) {
  ExpandableBuffer<512> b;
  // The address tells later whether the contents are still in the first storage.
  unsigned char* inlineArea = b.Begin();
  for (int i = 0; i < 100; ++i)
    b.Put(static_cast<unsigned char>(i));
  b.ExpandTo(512);  // not larger: nothing
  EXPECT_EQ(b.Begin(), inlineArea);
  // Twice the present 512 is more than the 600 asked for, so the storage becomes 1024.
  b.ExpandTo(600);
  EXPECT_EQ(b.Storage().Length(), 1024u);
  EXPECT_NE(b.Begin(), inlineArea);
  ASSERT_EQ(b.UsedLength(), 100u);
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(b.Used()[i], i);
  // 1024 bytes of storage less the 100 that were carried over.
  EXPECT_EQ(b.RoomLength(), 924u);
  // Doubling would give only 2048, so the requested size is taken as it is.
  b.ExpandTo(5000);
  EXPECT_EQ(b.Storage().Length(), 5000u);
  EXPECT_EQ(b.UsedLength(), 100u);
  EXPECT_EQ(b.Used()[99], 99);
}

// A minimum above the inline size is allocated exactly; one below it leaves the inline 16 bytes in
// use.
TEST(ExpandableBuffer, MinimumStartsOnHeap) {
  ExpandableBuffer<16> small(100);
  EXPECT_EQ(small.Storage().Length(), 100u);
  EXPECT_EQ(small.RoomLength(), 100u);
  ExpandableBuffer<16> enough(10);
  EXPECT_EQ(enough.Storage().Length(), 16u);
}

TEST(ExpandableBuffer, AppendGrowsAmortised) {
  ExpandableBuffer<8> b;
  std::string expected;
  for (int i = 0; i < 1000; ++i) {
    std::string piece = std::to_string(i) + ",";
    b.Append(ConstData(piece.data(), piece.size()));
    expected += piece;
  }
  EXPECT_EQ(MakeString(b.Used()), expected);
  // The pieces add up to 3890 bytes, so the storage may be at most 7780: growth must not overshoot
  // the content by more than a factor of two.
  EXPECT_LE(b.Storage().Length(), 2 * expected.size());
}

TEST(Data, HeaderExamples) {
  unsigned char area[8];
  Buffer out(Data(area, sizeof area));
  ConstBuffer in(ConstData("hello world"));
  // 8 of the 11 bytes fit, "hello wo".
  out << in;
  EXPECT_EQ(in.Rest(), ConstData("rld"));
  BufferOfSize<16> b;
  b.Put('x');
  EXPECT_EQ(b.Used(), ConstData("x"));
}

}  // namespace

}  // namespace orv::base
