// The list aggregates, ropes, frequencies, bit sets, progressions, numeric values,
// significant digits, hexadecimal forms and the cryptography state end to end, through the
// plain-function interface (testing/relevance/expression_table.h): each row in one piece,
// cut at every position and one byte at a time.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "relevance/engine/inspector_context.h"
#include "relevance/types/fips_inspector_context.h"
#include "testing/relevance/expression_table.h"

namespace orv::values {

using namespace orv::evaluation;
using namespace orv::relevance_engine;
using namespace orv::types;

namespace {

using namespace expression_table;  // Evaluate, Row, kNone

// Checks expressions by comparing the text of their result, type name included, with the text
// written beside them. Rows hold a name, an expression and the expected text, and the macro after
// each table turns it into tests. kNone marks an expression that yields no value, which is kept
// apart from an error, whose message is compared as text. Only the last table swaps the plain
// evaluator for a wrapper, which reads a context from the row's prefix.
const Row kUniqueStringRows[] = {
    {"us-1", "unique values of (\"b\"; \"a\"; \"b\")", "plural string with multiplicity: a | b"},
    {"us-2", "multiplicities of unique values of (\"b\"; \"a\"; \"b\")", "plural integer: 1 | 2"},
    {"us-3", "unique values of (\"a\"; \"A\"; \"Z\"; \"a\")",
     "plural string with multiplicity: A | Z | a"},
    {"us-4", "unique values of (\"b\"; \"ab\"; \"\"; \"a\")",
     "plural string with multiplicity:  | a | ab | b"},
    // A non-ASCII first character sorts after every ASCII one (UTF-8 bytes above 0x7f).
    {"us-5", "unique values of (\"%c3%a9\"; \"z\"; \"~\")",
     "plural string with multiplicity: z | ~ | \xc3\xa9"},
    // Composed and decomposed forms differ in their bytes: two results.
    {"us-6", "number of unique values of (\"%c3%a9\"; \"e%cc%81\")", "integer: 2"},
    {"us-7", "unique values of ((\"a\"; \"b\") whose (false))", "plural string with multiplicity:"},
    {"us-8", "number of unique values of ((\"a\"; \"b\") whose (false))", "integer: 0"},
    {"us-9", "lengths of unique values of (\"abc\"; \"abc\"; \"x\")", "plural integer: 3 | 1"},
    {"us-10",
     "exists unique values whose (it = \"abc\" and it starts with \"ab\") of (\"abc\"; \"abc\")",
     "boolean: True"},
    {"us-11", "sum of multiplicities of unique values of (\"x\"; \"y\"; \"x\"; \"x\"; \"z\")",
     "integer: 5"},
    {"us-12", "(it, multiplicity of it) of unique values of (\"q\"; \"q\")",
     "plural ( string with multiplicity, integer ): q, 2"},
};

// The order is by byte, so "A" and "Z" come before "a", and "a" and "A" stay two values. In us-9
// the two copies of "abc" count once and precede "x", giving 3 | 1. In us-11 the multiplicities 3,
// 1 and 1 add up to 5, the number of items given. An empty list prints nothing after the colon,
// while the empty string in us-4 prints as an empty first item.
ORV_EXPRESSION_TABLE(UniqueStringExpressions, kUniqueStringRows);

// Item order matters once a total can overflow: product-3 meets 0 first and stays 0, while
// product-4 overflows at 9223372036854775807 * 2 before it reaches the 0 and has no value. The
// factors of product-5 and product-6 straddle the limit: 3037000499 squared is 9223372030926249001
// and fits, 3037000500 squared is 9223372037000250000 and does not. In product-2, -1 times the
// least integer would be one above the greatest.
const Row kAggregateRows[] = {
    {"sum-1", "sum of ((1; 2) whose (false))", "integer: 0"},
    {"sum-2", "sum of (1; 2; 3)", "integer: 6"},
    {"sum-3", "sum of (9223372036854775807; 1)", kNone},
    // The overflow mark never clears, though the total would fit again.
    {"sum-4", "sum of (9223372036854775807; 1; -1)", kNone},
    {"sum-5", "sum of (-9223372036854775807 - 1; -1)", kNone},
    {"sum-6", "sum of (-9223372036854775807 - 1; 9223372036854775807)", "integer: -1"},
    {"product-1", "product of (2; 3; 7)", "integer: 42"},
    {"product-2", "product of (-1; -9223372036854775807 - 1)", kNone},
    {"product-3", "product of (0; 9223372036854775807; 2)", "integer: 0"},
    {"product-4", "product of (9223372036854775807; 2; 0)", kNone},
    {"product-5", "product of (-3037000499; 3037000499)", "integer: -9223372030926249001"},
    {"product-6", "product of (3037000500; 3037000500)", kNone},
    {"mean-1", "mean of (1; 2)", "floating point: 1.50000000000000"},
    {"mean-2", "nan of mean of ((1; 2) whose (false))", "boolean: True"},
    {"mean-3", "invalid of mean of ((1; 2) whose (false))", "boolean: True"},
    {"mean-4", "mean of (floating point \"2.5\"; floating point \"3.5\") = 3", "boolean: True"},
    {"sd-1", "standard deviation of (2; 4; 4; 4; 5; 5; 7; 9) = 2", "boolean: True"},
    {"sd-2", "standard deviation of 7 = 0", "boolean: True"},
    {"sd-3",
     "standard deviation of (floating point \"1.5\"; floating point \"2.5\") = floating point "
     "\"0.5\"",
     "boolean: True"},
    // The mean of the squares rounds below the square of the mean.
    {"sd-4",
     "nan of standard deviation of (floating point \"0.1\"; floating point \"0.1\"; floating point "
     "\"0.1\")",
     "boolean: True"},
    {"sd-5", "nan of standard deviation of ((1; 2) whose (false))", "boolean: True"},
    {"and-1", "conjunction of ((true; false) whose (false))", "boolean: True"},
    {"and-2", "conjunction of (true; false; true)", "boolean: False"},
    {"or-1", "disjunction of ((true; false) whose (false))", "boolean: False"},
    {"or-2", "disjunction of (false; false; true)", "boolean: True"},
    {"or-3", "disjunction of (true; false)", "boolean: True"},
    {"and-3", "conjunction of (true; true)", "boolean: True"},
};

// In sd-1 the mean is 40 / 8 = 5 and the mean of the squares 232 / 8 = 29, so the result is the
// root of 29 - 25, which is 2. The division is by the number of items, so a single item such as 7
// gives 0 instead of a NaN. The rows compared with "=" use inputs whose steps are exact in binary;
// 0.1 is not, which is what sd-4 relies on.
ORV_EXPRESSION_TABLE(AggregateExpressions, kAggregateRows);

// A match may span the pieces a rope was joined from: "cd" in rope-8 takes its first byte from
// "abc" and its second from "def". Matching is case sensitive, and a needle longer than the rope
// is simply not found.
const Row kRopeRows[] = {
    {"rope-1", "length of rope \"abc\"", "integer: 3"},
    // Bytes, not characters.
    {"rope-2", "length of rope \"%c3%a9\"", "integer: 2"},
    {"rope-3", "length of \"%c3%a9\"", "integer: 1"},
    {"rope-4", "(rope \"ab\" & \"cd\") as string", "string: abcd"},
    {"rope-5", "(\"ab\" & rope \"cd\") as string", "string: abcd"},
    {"rope-6", "(rope \"ab\" & rope \"cd\") as string", "string: abcd"},
    {"rope-7", "length of (\"ab\" & rope \"cd\" & \"ef\" & rope \"g\")", "integer: 7"},
    {"rope-8", "rope \"abc\" & \"def\" contains \"cd\"", "boolean: True"},
    {"rope-9", "rope \"abc\" & \"def\" contains \"abcdef\"", "boolean: True"},
    {"rope-10", "rope \"abc\" & \"def\" contains \"ce\"", "boolean: False"},
    {"rope-11", "rope \"abc\" & \"def\" contains \"D\"", "boolean: False"},
    {"rope-12", "rope \"abc\" & \"def\" contains \"abcdefg\"", "boolean: False"},
    {"rope-13", "rope \"\" contains \"\"", "boolean: True"},
    {"rope-14", "length of rope \"\"", "integer: 0"},
    {"rope-15", "rope \"\" as string", "string: "},
    {"rope-16", "(\"a\" & rope \"b\" & (rope \"c\" & \"d\")) contains \"abcd\"", "boolean: True"},
    {"rope-17", "(ropes (\"x\"; \"yz\")) as string", "plural string: x | yz"},
};

// One rope operand on either side of "&" is enough for the mixed forms of rope-4 to rope-6, and
// rope-16 nests a joined rope inside another. The lengths in rope-7 add up as 2 + 2 + 2 + 1 = 7.
ORV_EXPRESSION_TABLE(RopeExpressions, kRopeRows);

// Division rounds down, not towards zero: -1000 / 3 gives -334. The remainder matches that and
// takes the divisor's sign: -1000 = -143 * 7 + 1 gives 1, and 1000 = -143 * -7 - 1 gives -1.
// Results outside the 64-bit range have no value: 10^9 * 9223372036 still fits, 10^9 * 9223372037
// does not. The least value divided by -1 has no value either, yet its remainder in hz-26 is 0.
const Row kHertzRows[] = {
    {"hz-1", "ghz as string", "string: 1000000000 hertz"},
    {"hz-2", "(2400 * mhz) as string", "string: 2400000000 hertz"},
    {"hz-3", "(0 * hz) as string", "string: 0 hertz"},
    {"hz-4", "(-5 * hz) as string", "string: -5 hertz"},
    {"hz-5", "greatest hz as string", "string: 9223372036854775807 hertz"},
    {"hz-6", "least hz as string", "string: -9223372036854775808 hertz"},
    {"hz-7", "khz / 3", "hertz: 333 hertz"},
    {"hz-8", "(- khz) / 3", "hertz: -334 hertz"},
    {"hz-9", "ghz / mhz", "integer: 1000"},
    {"hz-10", "mhz mod (7 * hz)", "hertz: 1 hertz"},
    {"hz-11", "(- khz) mod (7 * hz)", "hertz: 1 hertz"},
    {"hz-12", "khz mod (-7 * hz)", "hertz: -1 hertz"},
    {"hz-13", "greatest hz + hz", kNone},
    {"hz-14", "least hz - hz", kNone},
    {"hz-15", "- least hz", kNone},
    {"hz-16", "absolute value of least hz", kNone},
    {"hz-17", "absolute value of (-3 * khz)", "hertz: 3000 hertz"},
    {"hz-18", "ghz * 9223372037", kNone},
    {"hz-19", "ghz * 9223372036", "hertz: 9223372036000000000 hertz"},
    {"hz-20", "9223372036 * ghz", "hertz: 9223372036000000000 hertz"},
    {"hz-21", "khz / (0 * hz)", kNone},
    {"hz-22", "khz mod (0 * hz)", kNone},
    {"hz-23", "khz / 0", kNone},
    {"hz-24", "least hz / (- hz)", kNone},
    {"hz-25", "least hz / -1", kNone},
    {"hz-26", "least hz mod (- hz)", "hertz: 0 hertz"},
    {"hz-27", "mhz < ghz", "boolean: True"},
    {"hz-28", "ghz <= mhz", "boolean: False"},
    {"hz-29", "1000 * mhz = ghz", "boolean: True"},
    {"hz-30", "unique values of (ghz; 1000 * mhz; khz)",
     "plural hertz with multiplicity: 1000 hertz | 1000000000 hertz"},
    {"hz-31", "multiplicities of unique values of (ghz; 1000 * mhz; khz)", "plural integer: 1 | 2"},
    {"hz-32", "extrema of (mhz; ghz; khz)", "( hertz, hertz ): 1000 hertz, 1000000000 hertz"},
    {"hz-33", "minimum of ((hz; khz) whose (false))", kNone},
    {"hz-34", "maximum of (mhz; ghz; khz)", "hertz: 1000000000 hertz"},
    {"hz-35", "ghz - mhz + hz", "hertz: 999000001 hertz"},
    {"hz-36", "\"5 hertz\" as hertz", "error: The operator \"hertz\" is not defined."},
};

// Dividing hertz by hertz gives a plain integer, dividing by an integer gives hertz. In hz-30,
// 1000 * mhz equals ghz, so the two merge with multiplicity 2. The missing cast from a string in
// hz-36 is an error, not an absent value.
ORV_EXPRESSION_TABLE(HertzExpressions, kHertzRows);

// The string form drops leading zeros, so the empty set prints as an empty string and the padded
// form is needed to see all 64 places. When reading, only significant digits count against 64: 65
// ones are refused, but a zero before 64 ones is accepted. "contains" tests for a subset: 12 is
// 1100, which holds 4 (0100) but not 5 (0101), since bit 0 is missing. "*" intersects: 1100 and
// 1010 share bit 3, giving 8.
const Row kBitSetRows[] = {
    {"bits-1", "(0 as bit set) as string", "string: "},
    {"bits-2", "(5 as bit set) as string", "string: 101"},
    {"bits-3", "((-1) as bits) as string",
     "string: 1111111111111111111111111111111111111111111111111111111111111111"},
    {"bits-4", "padded string of (5 as bit set)",
     "string: 0000000000000000000000000000000000000000000000000000000000000101"},
    {"bits-5", "bit set \"000101\" = 5 as bit set", "boolean: True"},
    {"bits-6", "bit set \"\" = 0 as bit set", "boolean: True"},
    {"bits-7", "bit set \"102\"", kNone},
    {"bits-8", "bit set \"1 \"", kNone},
    {"bits-9", "bit set \"-1\"", kNone},
    {"bits-10",
     "(bit set \"1111111111111111111111111111111111111111111111111111111111111111\") as integer",
     "integer: -1"},
    {"bits-11", "bit set \"11111111111111111111111111111111111111111111111111111111111111111\"",
     kNone},
    {"bits-12",
     "(bit set \"01111111111111111111111111111111111111111111111111111111111111111\") as integer",
     "integer: -1"},
    {"bits-13", "(-9223372036854775807 - 1) as bits = bit 63", "boolean: True"},
    {"bits-14", "((-9223372036854775807 - 1) as bit set) as integer",
     "integer: -9223372036854775808"},
    {"bits-15", "bit 0 = 1 as bit set", "boolean: True"},
    {"bits-16", "bit 64", kNone},
    {"bits-17", "bit (-1)", kNone},
    {"bits-18", "bit 3 of (8 as bit set)", "boolean: True"},
    {"bits-19", "bit 2 of (8 as bit set)", "boolean: False"},
    {"bits-20", "bit 64 of (8 as bit set)", kNone},
    {"bits-21", "12 as bit set contains 4 as bit set", "boolean: True"},
    {"bits-22", "12 as bit set contains 0 as bit set", "boolean: True"},
    {"bits-23", "12 as bit set contains 5 as bit set", "boolean: False"},
    {"bits-24", "(12 as bit set + 3 as bit set) as integer", "integer: 15"},
    {"bits-25", "(12 as bit set - 4 as bit set) as integer", "integer: 8"},
    {"bits-26", "(12 as bit set * 10 as bit set) as integer", "integer: 8"},
    {"bits-27", "least significant one bit of (12 as bit set)", "integer: 2"},
    {"bits-28", "most significant one bit of (12 as bit set)", "integer: 3"},
    {"bits-29", "least significant one bit of (0 as bit set)", kNone},
    {"bits-30", "most significant one bit of (0 as bit set)", kNone},
    {"bits-31", "(right shift 2 of (12 as bit set)) as integer", "integer: 3"},
    {"bits-32", "(right shift 64 of ((-1) as bit set)) as integer", "integer: 0"},
    {"bits-33", "right shift (-63) of (1 as bit set) = bit 63", "boolean: True"},
    {"bits-34", "right shift (-64) of (1 as bit set)", kNone},
    {"bits-35", "(right shift (-5) of (0 as bit set)) as integer", "integer: 0"},
    {"bits-36", "left shift 63 of (1 as bit set) = bit 63", "boolean: True"},
    {"bits-37", "left shift 64 of (1 as bit set)", kNone},
    {"bits-38", "left shift 1 of bit 63", kNone},
    {"bits-39", "(left shift (-1) of (12 as bit set)) as integer", "integer: 6"},
    {"bits-40", "(left shift (-64) of ((-1) as bit set)) as integer", "integer: 0"},
    {"bits-41", "(left shift 0 of (12 as bit set)) as integer", "integer: 12"},
    {"bits-42", "(left shift (-9223372036854775807 - 1) of ((-1) as bit set)) as integer",
     "integer: 0"},
    {"bits-43", "right shift (-9223372036854775807 - 1) of (1 as bit set)", kNone},
    {"bits-44", "(right shift (-9223372036854775807 - 1) of (0 as bit set)) as integer",
     "integer: 0"},
    {"bits-45", "left shift 9223372036854775807 of (1 as bit set)", kNone},
    {"bits-46", "one bits of (0 as bit set)", "plural integer:"},
    {"bits-47", "one bits of (10 as bit set)", "plural integer: 1 | 3"},
    {"bits-48", "number of one bits of ((-1) as bit set)", "integer: 64"},
    {"bits-49", "sum of one bits of ((-1) as bit set)", "integer: 2016"},
    {"bits-50", "one bits of bit 63", "plural integer: 63"},
    {"bits-51", "left shift 2 of bit 61 = bit 63", "boolean: True"},
    {"bits-52", "left shift 3 of bit 61", kNone},
};

// Shifting right may drop bits, but a left shift that would push a set bit past 63 has no value:
// bit 61 moves by 2 to bit 63, and by 3 to nowhere. A negative count shifts the other way under
// the same rules, and the empty set can be shifted by any tested amount. The least integer is
// tried as a count because its negation does not fit in 64 bits. bits-49 adds the positions 0 to
// 63, which is 2016.
ORV_EXPRESSION_TABLE(BitSetExpressions, kBitSetRows);

// Without a step a progression runs towards its end, up or down; a step of the wrong sign gives no
// items, unless both ends are equal, when the one value remains. prog-17 steps by 2^62 from -2^63
// and yields -2^63, -2^62, 0 and 2^62; the next would be 2^63, which is out of range. "numeric
// value" takes the first run of ASCII digits, so it ignores a minus sign, stops at a decimal point
// and skips the superscript two in num-9.
const Row kIntegerFormRows[] = {
    {"prog-1", "integers to 3", "plural integer: 0 | 1 | 2 | 3"},
    {"prog-2", "integers to (-3)", "plural integer: 0 | -1 | -2 | -3"},
    {"prog-3", "integers to 0", "plural integer: 0"},
    {"prog-4", "integers in (3, 1)", "plural integer: 3 | 2 | 1"},
    {"prog-5", "integers in (1, 10, 4)", "plural integer: 1 | 5 | 9"},
    {"prog-6", "integers in (10, 1, -4)", "plural integer: 10 | 6 | 2"},
    {"prog-7", "integers in (1, 10, -1)", "plural integer:"},
    {"prog-8", "integers in (10, 1, 1)", "plural integer:"},
    {"prog-9", "integers in (1, 10, 0)", "error: \"integers in\" step argument must not be 0"},
    {"prog-10", "integers in (0, 10, 3)", "plural integer: 0 | 3 | 6 | 9"},
    {"prog-11", "integers in (5, 5)", "plural integer: 5"},
    {"prog-12", "integers in (5, 5, -2)", "plural integer: 5"},
    {"prog-13", "integer in (4, 4)", "integer: 4"},
    // The ends of the 64-bit range end a progression instead of wrapping round.
    {"prog-14", "integers in (9223372036854775805, 9223372036854775807)",
     "plural integer: 9223372036854775805 | 9223372036854775806 | 9223372036854775807"},
    {"prog-15", "integers in (9223372036854775800, 9223372036854775807, 5)",
     "plural integer: 9223372036854775800 | 9223372036854775805"},
    {"prog-16", "integers in (-9223372036854775806, -9223372036854775807 - 1)",
     "plural integer: -9223372036854775806 | -9223372036854775807 | -9223372036854775808"},
    {"prog-17",
     "number of integers in (-9223372036854775807 - 1, 9223372036854775807, "
     "4611686018427387904)",
     "integer: 4"},
    {"prog-18", "sum of integers to 100", "integer: 5050"},
    {"num-1", "numeric value of \"abc123def456\"", "integer: 123"},
    {"num-2", "numeric value of \"-42\"", "integer: 42"},
    {"num-3", "numeric value of \"3.99\"", "integer: 3"},
    {"num-4", "numeric value of \"0007\"", "integer: 7"},
    {"num-5", "numeric value of \"9223372036854775807\"", "integer: 9223372036854775807"},
    {"num-6", "numeric value of \"9223372036854775808\"", kNone},
    {"num-7", "numeric value of \"abc\"", kNone},
    {"num-8", "numeric value of \"\"", kNone},
    {"num-9", "numeric value of \"%c2%b2 x 00000000000000000000000000009\"", "integer: 9"},
    {"sig-1", "significant digits 3 of 12550", "integer: 12600"},
    {"sig-2", "significant digits 3 of (-12549)", "integer: -12500"},
    {"sig-3", "significant digits 3 of 12549", "integer: 12500"},
    {"sig-4", "significant digits 0 of 567", "integer: 1000"},
    {"sig-5", "significant digits 0 of 467", "integer: 0"},
    {"sig-6", "significant digits 25 of 12345", "integer: 12345"},
    {"sig-7", "significant digits 2 of 12345", "integer: 12000"},
    {"sig-8", "significant digits 2 of 999", "integer: 1000"},
    {"sig-9", "significant digits 3 of 7", "integer: 7"},
    {"sig-10", "significant digits 4 of 0", "integer: 0"},
    {"sig-11", "significant digits 4294967296 of 5", kNone},
    {"sig-12", "significant digits 4294967295 of 5", "integer: 5"},
    {"sig-13", "significant digits (-1) of 5", kNone},
    {"sig-14", "significant digits 3 of (-9223372036854775807 - 1)",
     "integer: -9220000000000000000"},
    {"sig-15", "significant digits 1 of 9500000000000000000", kNone},
    {"sig-16", "significant digits 18 of 9223372036854775807", kNone},
    {"sig-17", "significant digits 18 of (-9223372036854775807 - 1)", kNone},
    {"sig-18", "significant digits 1 of (-4000000000000000000)", "integer: -4000000000000000000"},
    {"sig-19", "significant digits 2 of (2394000000 * hz)", "hertz: 2400000000 hertz"},
    {"sig-20", "significant digitss 2 of (2394 * hz; 1449 * hz)",
     "plural hertz: 2400 hertz | 1400 hertz"},
    {"hex-1", "hexadecimal integer \"FF\"", "integer: 255"},
    {"hex-2", "hexadecimal integer \"ff\"", "integer: 255"},
    {"hex-3", "hexadecimal integer \"0x1f\"", kNone},
    {"hex-4", "hexadecimal integer \" 1f\"", kNone},
    {"hex-5", "hexadecimal integer \"-1\"", kNone},
    {"hex-6", "hexadecimal integer \"\"", kNone},
    {"hex-7", "hexadecimal integer \"8000000000000000\"", kNone},
    {"hex-8", "hexadecimal integer \"7fffffffffffffff\"", "integer: 9223372036854775807"},
    {"hex-9", "hexadecimal integer \"000000000000000000000000000000000000000001\"", "integer: 1"},
    {"hex-10", "hexadecimal integer \"10000000000000000\"", kNone},
    {"hex-11", "hexadecimal string \"414243\"", "string: ABC"},
    {"hex-12", "hexadecimal string \"4142434\"", kNone},
    {"hex-13", "hexadecimal string \"41 4\"", kNone},
    {"hex-14", "hexadecimal string \"4g\"", kNone},
    {"hex-15", "hexadecimal string \"\"", "string: "},
    {"hex-16", "hexadecimal string \"6a4B\"", "string: jK"},
    {"hex-26", "hexadecimal string \"ff\"", "error: Input is not valid hexadecimal."},
    {"hex-17", "255 as hexadecimal", "string: ff"},
    {"hex-18", "0 as hexadecimal", "string: 0"},
    {"hex-19", "(-1) as hexadecimal", "string: ffffffffffffffff"},
    {"hex-20", "(-256) as hexadecimal", "string: ffffffffffffff00"},
    {"hex-21", "\"AB\" as hexadecimal", "string: 4142"},
    {"hex-22", "\"\" as hexadecimal", "string: "},
    {"hex-23", "(byte 0 & byte 255) as hexadecimal", "string: 00ff"},
    {"hex-24", "hexadecimal integer (9223372036854775807 as hexadecimal)",
     "integer: 9223372036854775807"},
    {"hex-25", "hexadecimal string (\"Hello, world\" as hexadecimal)", "string: Hello, world"},
};

// Rounding may carry into a new digit: 999 to two digits is 1000, and 567 to none is 1000 while
// 467 is 0. In sig-16 it would give 9223372036854775810, just above the maximum, so there is no
// value. Reading a hexadecimal integer accepts bare digits up to 7fffffffffffffff, so the sixteen
// f's written for -1 lie outside that range. Malformed digits in a hexadecimal string give no
// value, but hex-26 is well formed and fails with an error because the byte ff is not valid UTF-8.
ORV_EXPRESSION_TABLE(IntegerFormExpressions, kIntegerFormRows);

// A context whose FIPS area reports what a row's prefix asks for.
struct FipsReport {
  // Includes the colon and must open the row's text; the first match in kReports wins, so no
  // prefix may begin with an earlier one.
  const char* prefix;
  InspectorFipsData data;
  // When true the context throws and data is never read.
  bool fails;
};
// The data is initialised by position, so it depends on the member order of InspectorFipsData. A
// message need not mean a failure: "noversion:" is in the desired mode and still carries one.
const FipsReport kReports[] = {
    {"off:", {false, false, "", false, false, false, "", "OpenSSL 3.0.13 30 Jan 2024"}, false},
    {"restart:", {false, true, "Restart required.", false, false, false, "", "3.1"}, false},
    {"noversion:",
     {true, true, "Already in desired FIPS mode.", false, false, false, "", ""},
     false},
    {"fails:", {}, true},
};

// One object plays both roles: the context handed to Evaluate and the source of the FIPS data. It
// only refers to its report, which must outlive it; the entries of kReports do, being static.
class FipsContext : public InspectorContext, public InspectorFipsContext {
 public:
  explicit FipsContext(const FipsReport& report) : report_(report) {}
  void GetFipsData(InspectorFipsData& data) const override {
    // Thrown before data is touched. fips-13 expects the message as the error of a mere "exists",
    // so the state is asked for even when no property of it is read.
    if (report_.fails)
      throw std::runtime_error("not started");
    data = report_.data;
  }

 private:
  const FipsReport& report_;
};

// "<prefix>expression" in that prefix's context; a row without a prefix has no FIPS area.
std::string EvaluateInFipsContext(const std::string& text, const std::vector<std::size_t>& cuts) {
  for (const FipsReport& report : kReports) {
    std::string prefix = report.prefix;
    // A text shorter than the prefix compares unequal, so short rows need no length check.
    if (text.compare(0, prefix.size(), prefix) == 0) {
      FipsContext context(report);
      std::vector<std::size_t> inner;
      // Cuts count from the start of the whole text, prefix included. With "off:" a cut at 10
      // becomes 6, and cuts at 1 to 4 all become 0, so the inner list can hold repeated zeros. The
      // test before the subtraction keeps the unsigned value from wrapping round.
      for (std::size_t cut : cuts)
        inner.push_back(cut > prefix.size() ? cut - prefix.size() : 0);
      // The context is a local object, so it lives just long enough for this call; the result is
      // returned as a string.
      return Evaluate(text.substr(prefix.size()), inner, &context);
    }
  }
  // No context is passed here, which fips-10 to fips-12 rely on for their error.
  return Evaluate(text, cuts);
}

const Row kCryptographyRows[] = {
    {"fips-1", "off:fips mode of cryptography", "boolean: False"},
    {"fips-2", "off:desired fips mode of cryptography", "boolean: False"},
    {"fips-3", "off:fips mode failure message of cryptography", kNone},
    {"fips-4", "off:version of cryptography", "string: OpenSSL 3.0.13 30 Jan 2024"},
    {"fips-5", "restart:fips mode failure message of cryptography", "string: Restart required."},
    {"fips-6", "restart:fips mode of cryptography != desired fips mode of cryptography",
     "boolean: True"},
    {"fips-7", "noversion:version of cryptography", kNone},
    {"fips-8", "noversion:fips mode of cryptography", "boolean: True"},
    {"fips-9", "noversion:fips mode failure message of cryptography",
     "string: Already in desired FIPS mode."},
    {"fips-10", "exists cryptography", "error: No inspector context."},
    {"fips-11", "version of cryptography", "error: No inspector context."},
    {"fips-12", "fips mode of cryptography", "error: No inspector context."},
    {"fips-13", "fails:exists cryptography", "error: not started"},
};

// The wrapper receives the full row text and its cuts, so the prefix is removed anew for each way
// of cutting.
ORV_EXPRESSION_TABLE_WITH(CryptographyExpressions, kCryptographyRows, &EvaluateInFipsContext);

}  // namespace

}  // namespace orv::values
