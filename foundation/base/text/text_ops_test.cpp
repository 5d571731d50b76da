/*
 * Checks the text operations on UTF8, UTF16 and UTF32 views, mostly with tables: a loop turns the
 * strings of a row into views, calls the operation and compares the result with the values in that
 * row. R makes a view of a std::string and S copies a view back, so expectations can be written as
 * plain strings. Views borrow their units, so the string, array or mapping behind a view has to
 * outlive it. The tests share no state and may run in any order.
 */
#include "foundation/base/text/text_ops.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/base/text/transcode.h"
#include "testing/foundation/test_support.h"

namespace orv::base {

namespace {

// The view borrows the bytes of s. A temporary string lives to the end of the full expression,
// which is enough for nested calls such as S(Join(...)) but not for a view kept in a variable.
UStringRef<UTF8> R(const std::string& s) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

// The length comes from the view, so no terminator is needed and zero bytes inside the text are
// kept.
std::string S(const UStringRef<UTF8>& r) {
  return std::string(reinterpret_cast<const char*>(r.begin()), r.SizeInUnits());
}

std::vector<std::string> S(const std::vector<UStringRef<UTF8>>& v) {
  std::vector<std::string> out;
  for (const auto& r : v)
    out.push_back(S(r));
  return out;
}

TEST(TextOps, Comparison) {
  struct Case {
    std::string a, b;
    bool eq, lt;
    // The exact result, not just its sign: the difference of the first unequal units, or of the
    // lengths when one text begins with the other. FF against 'a' gives 255 - 97 = 158, so bytes
    // compare as unsigned.
    int compare;
  } cases[] = {
      {"", "", true, false, 0},         {"", "ab", false, true, -2},
      {"ab", "", false, false, 2},      {"abc", "abd", false, true, 'c' - 'd'},
      {"ab", "abc", false, true, -1},   {"\xff", "a", false, false, 0xff - 'a'},
      {"same", "same", true, false, 0},
  };
  for (const Case& c : cases) {
    UStringRef<UTF8> a = R(c.a), b = R(c.b);
    EXPECT_EQ(a == b, c.eq) << c.a << "|" << c.b;
    EXPECT_EQ(a != b, !c.eq) << c.a << "|" << c.b;
    EXPECT_EQ(a < b, c.lt) << c.a << "|" << c.b;
    EXPECT_EQ(a >= b, !c.lt) << c.a << "|" << c.b;
    // The swapped operands must agree with the direct ones, so each row also covers > and <=
    // without values of its own.
    EXPECT_EQ(b > a, c.lt) << c.a << "|" << c.b;
    EXPECT_EQ(b <= a, !c.lt) << c.a << "|" << c.b;
    EXPECT_EQ(Compare(a, b), c.compare) << c.a << "|" << c.b;
  }
  // Empty texts are equal whatever their pointers; mixed owner and view operands.
  const uint8_t x[] = {1};
  EXPECT_TRUE(UStringRef<UTF8>(x, x) == UStringRef<UTF8>());
  // The end lies before the begin here; such a reversed range counts as empty rather than as a
  // huge length.
  EXPECT_TRUE(UStringRef<UTF8>(x + 1, x) == UStringRef<UTF8>());
  AutoUString<UTF8> owned = MakeUString(U8("abc"));
  CopiedUString<UTF8> copied(U8("abd"));
  EXPECT_TRUE(owned == U8("abc"));
  EXPECT_TRUE(U8("abc") == owned);
  EXPECT_TRUE(owned < copied);
  EXPECT_TRUE(copied != owned);
  // UTF16 orders by unit: U+FF61 sorts after a surrogate pair.
  const uint16_t pair[] = {0xD83D, 0xDE00}, high[] = {0xFF61};
  // By code point the order would be the other way round: the pair encodes U+1F600, which is above
  // U+FF61, but the first units compare as D83D < FF61.
  EXPECT_TRUE(UStringRef<UTF16>(pair, pair + 2) < UStringRef<UTF16>(high, high + 1));
}

TEST(TextOps, CopiedUStringAsKey) {
  std::map<CopiedUString<UTF8>, int> m;
  // The keys go in from last to first, so the order 0, 1, 2 below can only come from comparing
  // their texts.
  m[CopiedUString<UTF8>(U8("b"))] = 2;
  m[CopiedUString<UTF8>(U8("a"))] = 1;
  m[CopiedUString<UTF8>(U8(""))] = 0;
  std::vector<int> order;
  for (const auto& [k, v] : m)
    order.push_back(v);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(TextOps, CaseInsensitive) {
  struct Case {
    std::string a, b;
    bool equal;
    // The difference is taken after folding: 'c' against 'D' gives -1, where the raw bytes would
    // give 99 - 68 = 31. When one text runs out, the length difference decides, as in "A" against
    // "ab": 1 - 2 = -1.
    int compare;
  } cases[] = {
      {"Content-Type", "content-type", true, 0},
      {"abc", "ABD", false, 'c' - 'd'},
      {"", "", true, 0},
      {"", "a", false, -1},
      {"ab", "", false, 2},
      {"\xc3\xa9", "\xc3\x89", false, 0xa9 - 0x89},  // bytes above 7F are not folded
      {"A", "ab", false, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EqualIgnoringCase(R(c.a), R(c.b)), c.equal) << c.a << "|" << c.b;
    EXPECT_EQ(CompareIgnoreCase(R(c.a), R(c.b)), c.compare) << c.a << "|" << c.b;
  }
  EXPECT_TRUE(StartsWithIgnoringCase(U8("HTTP/1.1 200"), U8("http/")));
  // A text shorter than the prefix cannot start with it, even though the units it has all match.
  EXPECT_FALSE(StartsWithIgnoringCase(U8("HT"), U8("http")));
  EXPECT_TRUE(StartsWithIgnoringCase(U8("x"), U8("")));
}

// A length difference beyond an int keeps its sign (2^32 once turned into 0, "equal").
TEST(TextOps, LongTextsAgainstEmptyOnesKeepTheSign) {
  MappedBytes huge((std::uint64_t{1} << 32) + 1, false);  // never read: only its length counts
  // Only the sign is compared, since most of these length differences do not fit an int.
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  // Cut to 32 bits, 2^32 would become 0 and 2^31 would become negative; 2^31 - 1 is the largest
  // difference an int can hold.
  for (std::uint64_t length : {std::uint64_t{1} << 32, (std::uint64_t{1} << 32) + 1,
                               std::uint64_t{1} << 31, (std::uint64_t{1} << 31) - 1}) {
    UStringRef<UTF8> text(huge.Start(), huge.Start() + length);
    EXPECT_EQ(sign(CompareIgnoreCase(text, U8(""))), 1) << length;
    EXPECT_EQ(sign(CompareIgnoreCase(U8(""), text)), -1) << length;
    EXPECT_EQ(sign(Compare(text, U8(""))), 1) << length;
    EXPECT_EQ(sign(Compare(U8(""), text)), -1) << length;
  }
  EXPECT_EQ(CompareIgnoreCase(U8("abc"), U8("")), 3);
}

TEST(TextOps, Search) {
  UStringRef<UTF8> text = U8("abcabc");
  struct Case {
    std::string needle;
    ptrdiff_t find, rfind;  // -1: the end
    // Separate from find because an empty needle is contained although Find and RFind answer the
    // end for it. Contains is therefore not the same as Find(...) != end.
    bool contains;
  } cases[] = {
      {"bc", 1, 4, true}, {"abc", 0, 3, true},        {"x", -1, -1, false},
      {"", -1, -1, true}, {"abcabcd", -1, -1, false},
  };
  for (const Case& c : cases) {
    // Turns the returned pointer into an offset, with -1 for text.end(). In "abcabc" the needle
    // "bc" gives 1 from the front and 4 from the back.
    auto pos = [&](const uint8_t* p) { return p == text.end() ? -1 : p - text.begin(); };
    EXPECT_EQ(pos(Find(text, R(c.needle))), c.find) << c.needle;
    EXPECT_EQ(pos(RFind(text, R(c.needle))), c.rfind) << c.needle;
    EXPECT_EQ(Contains(text, R(c.needle)), c.contains) << c.needle;
    EXPECT_EQ(text.Contains(R(c.needle)), c.contains) << c.needle;
  }
  // The not-found answer is the end of the text, which is null for the null view.
  EXPECT_EQ(Find(UStringRef<UTF8>(), U8("a")), nullptr);
  EXPECT_EQ(Find(text, uint8_t('c')) - text.begin(), 2);
  EXPECT_EQ(Find(text, uint8_t('z')), text.end());

  struct Affix {
    std::string text, affix;
    bool starts, ends;
  } affixes[] = {
      {"abc", "ab", true, false},  {"abc", "bc", false, true}, {"abc", "", true, true},
      {"ab", "abc", false, false}, {"", "", true, true},       {"abc", "abc", true, true},
  };
  for (const Affix& a : affixes) {
    EXPECT_EQ(StartsWith(R(a.text), R(a.affix)), a.starts) << a.text << "|" << a.affix;
    EXPECT_EQ(EndsWith(R(a.text), R(a.affix)), a.ends) << a.text << "|" << a.affix;
  }
  EXPECT_EQ(S(Middle(text, text.begin() + 1, text.begin() + 3)), "bc");
  // With the start after the end the result is empty; the distance does not wrap around.
  EXPECT_EQ(Middle(text, text.begin() + 3, text.begin() + 1).SizeInUnits(), 0u);
}

TEST(TextOps, Trims) {
  struct Case {
    // The field toLeadingSpace drops units up to the first white space or the first byte above 7F,
    // and is empty if there is neither. The field trailingNewline drops a whole run of CR and LF
    // but stops at a tab or space.
    std::string in, both, leading, trailing, toLeadingSpace, trailingNewline;
  } cases[] = {
      {"  a b \t\r\n", "a b", "a b \t\r\n", "  a b", "  a b \t\r\n", "  a b \t"},
      {"\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0",
       "\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0"},
      {"two words", "two words", "two words", "two words", " words", "two words"},
      {"nospace", "nospace", "nospace", "nospace", "", "nospace"},
      {"ab\xc3\xa9", "ab\xc3\xa9", "ab\xc3\xa9", "ab\xc3\xa9", "\xc3\xa9", "ab\xc3\xa9"},
      {"\r\n\n", "", "", "", "\r\n\n", ""},
      {"", "", "", "", "", ""},
      {"\v\fx\v", "\v\fx\v", "\v\fx\v", "\v\fx\v", "", "\v\fx\v"},  // VT, FF kept
  };
  for (const Case& c : cases) {
    UStringRef<UTF8> in = R(c.in);
    EXPECT_EQ(S(TrimAsciiWhitespace(in)), c.both) << c.in;
    EXPECT_EQ(S(TrimLeadingAsciiWhitespace(in)), c.leading) << c.in;
    EXPECT_EQ(S(TrimTrailingAsciiWhitespace(in)), c.trailing) << c.in;
    EXPECT_EQ(S(TrimToLeadingAsciiWhitespace(in)), c.toLeadingSpace) << c.in;
    EXPECT_EQ(S(TrimTrailingAsciiNewline(in)), c.trailingNewline) << c.in;
  }
  // The wide forms never take a unit of 80 and above for white space.
  const uint16_t wide[] = {0x20, 0x0120, 0x41, 0x0D0A, 0x0A};
  // The low bytes of 0120 and 0D0A look like a space and a line feed, so narrowing units to bytes
  // would trim them. Only the real 20 and 0A at the two ends go, leaving three units.
  UStringRef<UTF16> w = TrimAsciiWhitespace(UStringRef<UTF16>(wide, wide + 5));
  EXPECT_EQ(w.begin(), wide + 1);
  EXPECT_EQ(w.SizeInUnits(), 3u);
  const uint32_t cps[] = {0x41, 0x0D, 0x10000A};
  // 10000A has the low byte of a line feed but is kept, and it also shields the CR before it.
  // Without it, in the next check, the CR is last and goes.
  EXPECT_EQ(TrimTrailingAsciiNewline(UStringRef<UTF32>(cps, cps + 3)).SizeInUnits(), 3u);
  EXPECT_EQ(TrimTrailingAsciiNewline(UStringRef<UTF32>(cps, cps + 2)).SizeInUnits(), 1u);
}

TEST(TextOps, Split) {
  struct Case {
    std::string text, sep;
    // Trimming comes before the test for emptiness, so a piece of blanks is dropped when keepEmpty
    // is false and becomes "" when it is true. An empty text follows the same rule: one empty
    // piece or none. An empty separator leaves the text in one piece.
    bool trim, keepEmpty;
    std::vector<std::string> pieces;
  } cases[] = {
      {"a,,b", ",", false, true, {"a", "", "b"}},
      {"a,,b", ",", false, false, {"a", "b"}},
      {",a,", ",", false, true, {"", "a", ""}},
      {",a,", ",", false, false, {"a"}},
      {"", ",", false, true, {""}},
      {"", ",", false, false, {}},
      {" a , b ,  , c", ",", true, false, {"a", "b", "c"}},
      {" a , b ,  , c", ",", true, true, {"a", "b", "", "c"}},
      {"a::b:c", "::", false, true, {"a", "b:c"}},
      {"abc", "", false, true, {"abc"}},
      {"a,b", "a,b,c", false, true, {"a,b"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(S(Split(R(c.text), R(c.sep), c.trim, c.keepEmpty)), c.pieces)
        << c.text << " by " << c.sep;
  }
  // A named string, because the pieces point into its bytes and are used after the Split call has
  // returned.
  std::string text = "x;y";
  for (const auto& piece : Split(R(text), U8(";"), false, true)) {
    EXPECT_GE(piece.begin(), R(text).begin());  // views into the argument
    EXPECT_LE(piece.end(), R(text).end());
  }
}

TEST(TextOps, SplitPair) {
  // Only the first separator divides; later ones stay in the second part.
  auto [a, b] = SplitPair(U8("key=value=more"), U8("="));
  EXPECT_EQ(S(a), "key");
  EXPECT_EQ(S(b), "value=more");
  auto [c, d] = SplitPair(U8("novalue"), U8("="));
  // Null views in both parts tell a missing separator from an empty value such as "a=", where the
  // first part is still "a".
  EXPECT_EQ(c.begin(), nullptr);
  EXPECT_EQ(d.begin(), nullptr);
  auto [e, f] = SplitPair(U8("a="), U8("="));
  EXPECT_EQ(S(e), "a");
  EXPECT_EQ(f.SizeInUnits(), 0u);
  // An empty separator counts as not found.
  EXPECT_EQ(SplitPair(U8("a=b"), U8("")).first.begin(), nullptr);
}

TEST(TextOps, ConcatenateJoinReplace) {
  AutoUString<UTF8> ab = U8("ab") + U8("cd");
  EXPECT_EQ(S(ab), "abcd");
  // Four units fit the inline buffer, whose capacity is 64.
  EXPECT_EQ(ab.CapacityInUnits(), 64u);
  AutoUString<UTF8> longer = MakeUString(R(std::string(50, 'x'))) + R(std::string(50, 'y'));
  EXPECT_EQ(longer.CapacityInUnits(), 100u);  // sized from the known length

  std::vector<UStringRef<UTF8>> none, one = {U8("only")}, three = {U8("a"), U8(""), U8("c")};
  EXPECT_EQ(S(Join(none, U8(", "))), "");
  EXPECT_EQ(S(Join(one, U8(", "))), "only");
  // Separators go between elements, and an empty element still counts: three elements give two
  // separators.
  EXPECT_EQ(S(Join(three, U8(", "))), "a, , c");
  std::vector<CopiedUString<UTF8>> copies = {CopiedUString<UTF8>(U8("x")),
                                             CopiedUString<UTF8>(U8("y"))};
  AutoUString<UTF8> joined = Join(copies, U8("-"));
  EXPECT_EQ(S(joined), "x-y");
  EXPECT_EQ(joined.CapacityInUnits(), 64u);
  std::set<CopiedUString<UTF8>> sorted = {CopiedUString<UTF8>(U8("b")),
                                          CopiedUString<UTF8>(U8("a"))};
  // The set iterates in sorted order, so "a" comes first although "b" was listed first.
  EXPECT_EQ(S(Join(sorted, U8("+"))), "a+b");
  std::set<UStringRef<UTF8>> views = {U8("z"), U8("y")};
  EXPECT_EQ(S(Join(views, U8(""))), "yz");

  // Matches are taken from the left without overlap, and replaced text is not searched again.
  // "aaa" with "aa" to "b" gives "b" and the leftover "a"; "abab" with "ab" to "abab" ends after
  // two replacements. An empty search text changes nothing.
  struct Case {
    std::string text, what, with, out;
  } cases[] = {
      {"aaa", "aa", "b", "ba"},
      {"a.b.c", ".", "::", "a::b::c"},
      {"abc", "", "x", "abc"},
      {"abc", "abc", "", ""},
      {"xyz", "q", "r", "xyz"},
      {"", "a", "b", ""},
      {"abab", "ab", "abab", "abababab"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(S(Replace(R(c.text), R(c.what), R(c.with))), c.out) << c.text;
  }
}

TEST(TextOps, RemoveLineBreaks) {
  // CR LF makes one space, while a CR or LF alone makes one each. "x\r\r\ny" has a lone CR and
  // then a pair, hence two spaces.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\r\nb\nc\rd", "a b c d"}, {"\n\r", "  "},       {"a\r\n", "a "}, {"", ""},
      {"plain", "plain"},          {"x\r\r\ny", "x  y"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(S(RemoveLineBreaks(R(c.in))), c.out) << c.in;
    // The same row runs through the UTF16 and UTF32 forms, transcoded there and back, so all three
    // must agree on every row.
    AutoUString<UTF16> wide = Transcode<UTF16>(R(c.in));
    EXPECT_EQ(S(Transcode<UTF8>(RemoveLineBreaks(wide.Ref()))), c.out) << c.in;
    AutoUString<UTF32> cps = Transcode<UTF32>(R(c.in));
    EXPECT_EQ(S(Transcode<UTF8>(RemoveLineBreaks(cps.Ref()))), c.out) << c.in;
  }
  const uint16_t lone[] = {0x41, 0x0A, 0xDC00};
  // DC00 is a low surrogate with no high one before it. The UTF16 form throws on such text instead
  // of passing the unit through.
  EXPECT_THROW(RemoveLineBreaks(UStringRef<UTF16>(lone, lone + 3)), InvalidTextEncoding);
}

// Long runs of ASCII are counted eight bytes at a time; the count is the stepped one
// whatever follows them (a character, a stray continuation byte, a cut-off sequence).
TEST(TextOps, CharacterCountOverLongText) {
  const std::string tails[] = {"", "\xc3\xa9", "\x80x", "\xf0\x9f", "\xe2\x82\xac!"};
  // Runs of 0 to 39 pair each remainder of 0 to 7 bytes with zero to four full words of eight.
  for (std::size_t run = 0; run < 40; ++run) {
    for (const std::string& tail : tails) {
      for (const std::string& text :
           {std::string(run, 'a') + tail, tail + std::string(run, 'b') + tail}) {
        UStringRef<UTF8> r = R(text);
        EXPECT_EQ(CharLength(r), CharPosFromOffset(r, text.size())) << run << " " << text;
      }
    }
  }
  // A fixed number as well, since the loop only shows that two functions agree: 17 letters and one
  // two-byte character are 19 bytes but 18 characters.
  EXPECT_EQ(CharLength(R(std::string(17, 'x') + "\xc3\xa9")), 18u);
}

// The last bytes of a text (fewer than eight) are checked for ASCII in overlapping words:
// one other byte anywhere among them, at any length, counts as stepped.
TEST(TextOps, CharacterCountWithOneOtherByteAnywhere) {
  for (std::size_t length = 1; length <= 24; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      // One continuation byte and one lead byte each for sequences of two, three and four bytes.
      for (const char other : {'\x80', '\xc3', '\xe2', '\xf0'}) {
        std::string text(length, 'q');
        text[at] = other;
        UStringRef<UTF8> r = R(text);
        EXPECT_EQ(CharLength(r), CharPosFromOffset(r, text.size())) << length << " " << at;
      }
    }
    EXPECT_EQ(CharLength(R(std::string(length, 'q'))), length);
  }
}

TEST(TextOps, Characters) {
  struct Case {
    std::string text;
    uint64_t length;
    std::vector<uint64_t> positions;  // CharBytePosition for n = 0, 1, ...
  } cases[] = {
      {"a\xc3\xa9", 2, {0, 1, 3, 3}},
      {"\xe2\x82\xac\xf0\x9f\x98\x80", 2, {0, 3, 7}},
      {"\x80x", 1, {0, 2}},        // a stray continuation byte starts a two-unit character
      {"\xf0\x9f", 1, {0, 4, 4}},  // cut off: the position passes the length
      {"", 0, {0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CharLength(R(c.text)), c.length) << c.text;
    // The rows let n run past the last character, where the position stays put: the first text has
    // two characters, so n = 2 and n = 3 both give 3.
    for (uint64_t n = 0; n < c.positions.size(); ++n) {
      EXPECT_EQ(CharBytePosition(R(c.text), n), c.positions[n]) << c.text << " n=" << n;
    }
  }
  UStringRef<UTF8> e = U8("a\xc3\xa9");
  EXPECT_EQ(CharPosFromOffset(e, 1), 1u);
  // Offset 2 falls inside the two-byte character, which counts as soon as it has begun. Offset 9
  // lies past the end and gives the full count.
  EXPECT_EQ(CharPosFromOffset(e, 2), 2u);
  EXPECT_EQ(CharPosFromOffset(e, 9), 2u);
  EXPECT_EQ(CharPosFromOffset(e, 0), 0u);

  const uint16_t w[] = {0x41, 0xD83D, 0xDE00, 0xDC00};
  UStringRef<UTF16> wide(w, w + 4);
  EXPECT_EQ(CharLength(wide), 3u);
  // Positions are in units, not bytes: one unit for 41 and two for the pair put the third
  // character, the lone surrogate, at 3.
  EXPECT_EQ(CharBytePosition(wide, 2), 3u);
  EXPECT_EQ(CharPosFromOffset(wide, 2), 2u);
}

TEST(Examples, TextOpsHeader) {
  // The pieces are " a", " b", "" and "c " before trimming; the empty one is then dropped.
  std::vector<UStringRef<UTF8>> parts = Split(U8(" a, b,,c "), U8(","), true, false);
  EXPECT_EQ(S(parts), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(S(Join(parts, U8(" + "))), "a + b + c");
  EXPECT_TRUE(EqualIgnoringCase(U8("Content-Type"), U8("content-type")));
  EXPECT_EQ(S(TrimAsciiWhitespace(U8("  word\r\n"))), "word");
}

}  // namespace

}  // namespace orv::base
