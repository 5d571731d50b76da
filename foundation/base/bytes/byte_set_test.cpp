/*
 * Tests ByteSet's word layout, set algebra and range queries, then the two scanners that skip
 * parenthesised groups. Of() builds small sets from text, and Offset() turns a scanner's pointer
 * into an index that a table can hold.
 */
#include "foundation/base/bytes/byte_set.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace orv::base {

namespace {

ByteSet Of(ConstData members) {
  ByteSet s;
  for (unsigned char b : members)
    s.Add(b);
  return s;
}

TEST(ByteSet, MembershipLayoutMatchesWords) {
  // Word 1 covers bytes 32 to 63, so '0' (48) is bit 16 and '9' (57) is bit 25.
  constexpr ByteSet digits(0, 0x03FF0000, 0, 0, 0, 0, 0, 0);
  // An int counter is needed: an unsigned char would wrap from 255 to 0 and never end the loop.
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(digits.Contains(static_cast<unsigned char>(b)), b >= '0' && b <= '9') << b;
  }
  ByteSet s;
  s.Add(0);
  s.Add(31);
  s.Add(32);
  s.Add(255);
  // Bytes 0 and 31 are the two end bits of word 0; 32 starts word 1, and 255 is the top bit of
  // word 7.
  EXPECT_EQ(s.Word(0), 0x80000001u);
  EXPECT_EQ(s.Word(1), 1u);
  EXPECT_EQ(s.Word(7), 0x80000000u);
  s.Remove(31);
  EXPECT_FALSE(s.Contains(31));
  EXPECT_TRUE(s.Contains(0));
}

TEST(ByteSet, WholeSetOperations) {
  ByteSet ab = Of("ab"), bc = Of("bc");
  EXPECT_EQ(ab & bc, Of("b"));
  EXPECT_EQ(ab | bc, Of("abc"));
  EXPECT_EQ(ab ^ bc, Of("ac"));
  EXPECT_EQ(ab - bc, Of("a"));
  ByteSet notAb = ~ab;
  EXPECT_FALSE(notAb.Contains('a'));
  EXPECT_TRUE(notAb.Contains('c'));
  EXPECT_TRUE(notAb.Contains(255));
  EXPECT_EQ(notAb | ab, ByteSet::All());

  ByteSet x = ab;
  x.Complement(bc);  // bc minus ab
  EXPECT_EQ(x, Of("c"));
  ByteSet empty;
  // Everything minus the empty set is everything.
  empty.Complement(ByteSet::All());
  EXPECT_EQ(empty, ByteSet::All());

  ByteSet all;
  all.AddAll();
  EXPECT_EQ(all, ByteSet::All());
  all.ChangeAll();
  EXPECT_EQ(all, ByteSet::None());
  ByteSet y = ab;
  y.RemoveAll();
  EXPECT_EQ(y, ByteSet::None());
}

TEST(ByteSet, Subset) {
  EXPECT_TRUE(Of("ab") <= Of("ab"));
  EXPECT_TRUE(Of("a") <= Of("ab"));
  EXPECT_FALSE(Of("ab") <= Of("a"));
  EXPECT_TRUE(ByteSet::None() <= Of("a"));
  EXPECT_TRUE(Of("\xff") <= ByteSet::All());
}

TEST(ByteSet, ContainsAllAndAny) {
  ByteSet s = Of("abc");
  // An empty range has no byte that could fail the first question or satisfy the second.
  EXPECT_TRUE(s.ContainsAll(ConstData()));
  EXPECT_FALSE(s.ContainsAny(ConstData()));
  EXPECT_TRUE(s.ContainsAll("cab"));
  EXPECT_FALSE(s.ContainsAll("cad"));
  EXPECT_TRUE(s.ContainsAny("xxb"));
  EXPECT_FALSE(s.ContainsAny("xyz"));
}

std::int64_t Offset(ConstData range, const unsigned char* p) {
  return p - range.Start();
}

TEST(FindOutsideParentheses, Table) {
  struct Case {
    const char* id;
    ConstData range;
    char c;
    // Forward is the index of the byte found, reverse the index just after it: the one outer comma
    // of "deep" gives 13 and 14. With no match they are the range's end and start, as 5 and 0 for
    // "(a,b)".
    std::int64_t forward, reverse;  // -1: MismatchedParentheses
  } cases[] = {
      {"nested commas skipped", "a,(b,c),d", ',', 1, 8},
      {"only inside", "(a,b)", ',', 5, 0},
      {"closing before", "a)", 'x', -1, -1},
      {"found before closing", "a)", 'a', 0, -1},
      {"unclosed", "(a", 'x', -1, -1},
      {"deep", "((a,b),(c,d)),e", ',', 13, 14},
      {"brackets do not nest", "[a,b]", ',', 2, 3},
      {"open paren searched", "a(b)", '(', 1, 0},
      {"empty", "", ',', 0, 0},
  };
  for (const Case& c : cases) {
    unsigned char b = static_cast<unsigned char>(c.c);
    if (c.forward < 0) {
      EXPECT_THROW(FindOutsideParentheses(c.range, b), MismatchedParentheses) << c.id;
    } else {
      EXPECT_EQ(Offset(c.range, FindOutsideParentheses(c.range, b)), c.forward) << c.id;
    }
    if (c.reverse < 0) {
      EXPECT_THROW(ReverseFindOutsideParentheses(c.range, b), MismatchedParentheses) << c.id;
    } else {
      EXPECT_EQ(Offset(c.range, ReverseFindOutsideParentheses(c.range, b)), c.reverse) << c.id;
    }
  }
}

TEST(FindOutsideParentheses, ReverseIsTheMirrorImage) {
  // The byte is found before the unbalanced "(" is reached, as "a)" forwards.
  ConstData r("(a");
  EXPECT_EQ(Offset(r, ReverseFindOutsideParentheses(r, 'a')), 2);
  // Backwards, the "(" is met first, at depth zero, so the scan throws before reaching the "a".
  EXPECT_THROW(ReverseFindOutsideParentheses("a(", 'a'), MismatchedParentheses);
}

}  // namespace

}  // namespace orv::base
