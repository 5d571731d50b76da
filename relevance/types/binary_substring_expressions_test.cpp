// Binary substrings and positions end to end, through the plain-function interface
// (expression_table.h): each row in one piece, cut at every position and one byte at a
// time; and the values' fingerprints and shared parents.
#include <gtest/gtest.h>

#include <string>

#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/evaluation_fingerprint.h"
#include "relevance/types/binary_substring.h"
#include "testing/relevance/expression_table.h"

namespace orv::types {

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

using namespace expression_table;  // Evaluate, Row, kNone

// "abc", "abcde" and the ten bytes "0123456789".
#define ABC "binary_string \"616263\""
// The bytes 61 to 65 are the letters a to e, so offsets can be read off a row: last 3 is cde,
// which starts at 2 and ends at 5.
#define ABCDE "binary_string \"6162636465\""
#define TEN "binary_string \"30313233343536373839\""
// Has no byte but still one position, 0, so "bytes of" it gives no value while "positions of" it
// gives one.
#define EMPTY "binary_string \"\""

// Expected when the bytes of a cut do not form whole characters: c3a9 is one two-byte character,
// so its first byte alone fails, and ff occurs in no UTF-8 text.
const char* const kNotUtf8 = "error: Unrepresentable binary data in binary_string. Not UTF-8.";

// Rows expecting kNone ask for a negative count or offset, or for an end past the last byte. An
// empty cut at the very end still counts as inside: (3, 0) of three bytes is valid, while (1, 3)
// would end at 4. In bsub-17 the start plus the length does not fit in a signed 64-bit integer,
// and the row still expects no value. Plural results are joined by " | ", so an empty value shows
// as nothing beside a bar, as at the end of bpos-16.
const Row kRows[] = {
    {"bsub-1", "first 0 of " ABC, "binary_substring: "},
    {"bsub-2", "start of first 0 of " ABC, "binary position: 0"},
    {"bsub-3", "first 3 of " ABC, "binary_substring: abc"},
    {"bsub-4", "first 4 of " ABC, kNone},
    {"bsub-5", "first (-1) of " ABC, kNone},
    {"bsub-6", "last 0 of " ABC, "binary_substring: "},
    {"bsub-7", "(start of it, end of it) of last 0 of " ABC,
     "( binary position, binary position ): 3, 3"},
    {"bsub-8", "preceding binary_string of last 0 of " ABC, "binary_substring: abc"},
    {"bsub-9", "following binary_string of last 0 of " ABC, "binary_substring: "},
    {"bsub-10", "last 2 of " ABC, "binary_substring: bc"},
    {"bsub-11", "last 4 of " ABC, kNone},
    {"bsub-12", "binary_substring (3, 0) of " ABC, "binary_substring: "},
    {"bsub-13", "start of binary_substring (3, 0) of " ABC, "binary position: 3"},
    {"bsub-14", "binary_substring (0, 0) of " EMPTY, "binary_substring: "},
    {"bsub-15", "binary_substring (-1, 2) of " ABC, kNone},
    {"bsub-16", "binary_substring (2, -1) of " ABC, kNone},
    {"bsub-17", "binary_substring (1, 9223372036854775807) of " ABC, kNone},
    {"bsub-18", "binary_substring (1, 2) of " ABC, "binary_substring: bc"},
    {"bsub-19", "binary_substring (1, 3) of " ABC, kNone},
    {"bsub-20", "byte 3 of " ABC, kNone},
    {"bsub-21", "byte 0 of " ABC, "binary_substring: a"},
    {"bsub-22", "bytes of " EMPTY, "plural binary_substring:"},
    {"bsub-23", "bytes of " ABC, "plural binary_substring: a | b | c"},
    {"bsub-24", "starts of bytes of " ABC, "plural binary position: 0 | 1 | 2"},
    // Cutting from a substring starts from its bytes alone.
    {"bsub-25", "preceding binary_string of first 2 of last 3 of " ABCDE, "binary_substring: "},
    {"bsub-26", "following binary_string of first 2 of last 3 of " ABCDE, "binary_substring: e"},
    {"bsub-27", "preceding binary_string of last 3 of " ABCDE, "binary_substring: ab"},
    {"bsub-28", "preceding binary_strings of bytes of last 2 of " ABCDE,
     "plural binary_substring:  | d"},
    // Occurrences, left to right, never overlapping.
    {"bsub-30", "binary_substrings (binary_string \"6161\") of binary_string \"61616161\"",
     "plural binary_substring: aa | aa"},
    {"bsub-31",
     "starts of binary_substrings (binary_string \"6161\") of binary_string \"61616161\"",
     "plural binary position: 0 | 2"},
    {"bsub-32", "number of binary_substrings (" EMPTY ") of " ABC, "integer: 0"},
    {"bsub-33", "number of binary_substrings (" ABCDE ") of " ABC, "integer: 0"},
    {"bsub-34", "number of binary_substrings (" ABC ") of " ABC, "integer: 1"},
    {"bsub-35", "number of binary_substrings (binary_string \"62\") of " EMPTY, "integer: 0"},
    {"bsub-36",
     "following binary_strings of binary_substrings (binary_string \"62\") of "
     "binary_string \"6162616261\"",
     "plural binary_substring: aba | a"},
    // Text form: a cut inside a character is not UTF-8, whatever the parent.
    {"bsub-40", "first 1 of binary_string \"c3a9\"", kNotUtf8},
    {"bsub-41", "first 2 of binary_string \"c3a9\"", "binary_substring: \xc3\xa9"},
    {"bsub-42", "(first 2 of binary_string \"c3a9\") as binary_substring",
     "binary_substring: \xc3\xa9"},
    {"bsub-43", "length of first 2 of " ABC, "integer: 2"},
    {"bsub-44", "first 2 of " ABC " = binary_string \"6162\"", "boolean: True"},
    {"bsub-45", "first 2 of " ABC " & last 1 of " ABC, "binary_string: abc"},
    {"bsub-46", "(last 1 of binary_string \"ff\") as binary_substring", kNotUtf8},
    // Positions.
    {"bpos-1", "positions of " EMPTY, "plural binary position: 0"},
    {"bpos-2", "preceding binary_string of position 0 of " EMPTY, "binary_substring: "},
    {"bpos-3", "following binary_string of position 0 of " EMPTY, "binary_substring: "},
    {"bpos-4", "positions of " ABC, "plural binary position: 0 | 1 | 2 | 3"},
    {"bpos-5", "following binary_string of position 3 of " ABC, "binary_substring: "},
    {"bpos-6", "position 4 of " ABC, kNone},
    {"bpos-7", "position (-1) of " ABC, kNone},
    {"bpos-8", "preceding binary_string of start of last 2 of " TEN, "binary_substring: 01234567"},
    {"bpos-9", "following binary_string of end of first 3 of " TEN, "binary_substring: 3456789"},
    {"bpos-10", "preceding binary_string of position 2 of last 3 of " ABCDE,
     "binary_substring: cd"},
    {"bpos-11", "position 4 of last 3 of " ABCDE, kNone},
    {"bpos-12", "(end of it - start of it) of last 3 of " ABCDE, "integer: 3"},
    {"bpos-13", "start of last 3 of " ABCDE " + 1", "integer: 3"},
    {"bpos-14", "start of last 3 of " ABCDE " = 2", "boolean: True"},
    {"bpos-15", "preceding binary_string of preceding binary_string of position 3 of " ABCDE,
     "binary_substring: "},
    {"bpos-16", "following binary_strings of positions of " ABC,
     "plural binary_substring: abc | bc | c | "},
    {"bpos-17", "preceding binary_string of end of first 2 of last 3 of " ABCDE,
     "binary_substring: cd"},
};

ORV_EXPRESSION_TABLE(BinarySubstringExpressions, kRows);

// Takes hexadecimal digits, not raw bytes, in the form the expressions above write after
// binary_string: "6162" gives the two bytes ab.
binary_string Bytes(const std::string& hex) {
  return binary_string_of(
      AsInspectorString(ConstData(reinterpret_cast<const std::uint8_t*>(hex.data()),
                                  reinterpret_cast<const std::uint8_t*>(hex.data()) + hex.size())));
}

// Starts a new Fingerprinter for each call, so that two results can be compared without one
// value's bytes running into the other's sum.
std::uint32_t FingerprintOf(const binary_substring& u) {
  Fingerprinter f;
  f << u;
  return f.sum;
}

TEST(BinarySubstring, FingerprintTellsCutsOfOneParentApart) {
  binary_string s = Bytes("6162636465");
  // Both cuts start at 0 of the same parent and differ in their end, 2 against 3; a fingerprint of
  // the parent alone would make them equal.
  EXPECT_NE(FingerprintOf(first_bytes(2, s)), FingerprintOf(first_bytes(3, s)));
  // Here the lengths agree and the starts differ: the last 2 of five bytes start at 3, the first 2
  // at 0.
  EXPECT_NE(FingerprintOf(last_bytes(2, s)), FingerprintOf(first_bytes(2, s)));
  // The second parent is built separately from the same digits, so equality holds only if the
  // fingerprint follows the contents and not where a value lies in memory.
  EXPECT_EQ(FingerprintOf(first_bytes(2, s)), FingerprintOf(first_bytes(2, Bytes("6162636465"))));
  // One fingerprinter for each position, because streaming a second value into the same one would
  // mix both into its sum.
  Fingerprinter a, b;
  a << position(1, s);
  b << position(2, s);
  // The positions share their parent, so the offsets 1 and 2 are what must tell them apart.
  EXPECT_NE(a.sum, b.sum);
}

// Long parents (beyond the 64 bytes kept inside a value) are shared, not copied, by every
// cut of one string and by every byte of "bytes of".
TEST(BinarySubstring, CutsShareTheirParent) {
  std::string hex;
  // Each round adds the two digits of one byte, so the string has 1000 bytes, well over the 64
  // that a value can hold inside itself. With a short string the address comparisons below would
  // not show sharing.
  for (int i = 0; i < 1000; ++i)
    hex += "41";
  binary_string s = Bytes(hex);
  // Compares where the bytes begin, not what they are: every byte is 41, so a comparison of
  // contents would pass for a copy as well.
  EXPECT_EQ(first_bytes(2, s).Field().begin(), s.Field().begin());
  // The parent survives two steps: what precedes the last 2 bytes is bytes 0 to 997, still taken
  // from the storage of s.
  EXPECT_EQ(preceding_bytes(last_bytes(2, s)).Field().begin(), s.Field().begin());
  // The iterator keeps its place between calls, so First has to come before Next, and both are
  // given the same string.
  byte_iterator bytes;
  binary_substring b0 = bytes.First(s);
  binary_substring b1 = bytes.Next(s);
  // Equal although the two cuts begin at bytes 0 and 1, since Field() gives the bytes of the
  // parent and not those of the cut.
  EXPECT_EQ(b0.Field().begin(), b1.Field().begin());
  // The offset within the parent is what sets the second byte apart from the first.
  EXPECT_EQ(b1.FirstByte(), 1u);
  // A cut of a cut starts from a copy of the cut's bytes only.
  binary_substring inner = first_bytes(2, last_bytes(500, s));
  // 500 and not 1000: the inner cut becomes a string of its own before first_bytes sees it, so
  // offsets count from there. For the same reason bsub-25 finds nothing before the first 2 of the
  // last 3.
  EXPECT_EQ(inner.ParentLength(), 500u);
  binary_position_iterator positions;
  // A position keeps the string it points into, which is how the text before or after it can be
  // had from the position alone. Both the first position and the one after it must share the
  // storage of s.
  EXPECT_EQ(positions.First(s).String().Field().begin(), s.Field().begin());
  EXPECT_EQ(positions.Next(s).String().Field().begin(), s.Field().begin());
}

}  // namespace

}  // namespace orv::types
