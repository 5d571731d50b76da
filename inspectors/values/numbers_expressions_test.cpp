// The list aggregates, ropes, frequencies, bit sets, progressions, numeric values,
// significant digits, hexadecimal forms and the cryptography state end to end, through the
// plain-function interface (testing/relevance/expression_table.h): each row in one piece,
// cut at every position and one byte at a time.
#include <gtest/gtest.h>

#include "testing/relevance/expression_table.h"

namespace {

using namespace expression_table;  // Evaluate, Row, kNone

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
    {"us-10", "exists unique values whose (it = \"abc\" and it starts with \"ab\") of (\"abc\"; \"abc\")", "boolean: True"},
    {"us-11", "sum of multiplicities of unique values of (\"x\"; \"y\"; \"x\"; \"x\"; \"z\")",
     "integer: 5"},
    {"us-12", "(it, multiplicity of it) of unique values of (\"q\"; \"q\")",
     "plural ( string with multiplicity, integer ): q, 2"},
};

ORV_EXPRESSION_TABLE(UniqueStringExpressions, kUniqueStringRows);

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
    {"sd-3", "standard deviation of (floating point \"1.5\"; floating point \"2.5\") = floating point \"0.5\"", "boolean: True"},
    // The mean of the squares rounds below the square of the mean.
    {"sd-4", "nan of standard deviation of (floating point \"0.1\"; floating point \"0.1\"; floating point \"0.1\")", "boolean: True"},
    {"sd-5", "nan of standard deviation of ((1; 2) whose (false))", "boolean: True"},
    {"and-1", "conjunction of ((true; false) whose (false))", "boolean: True"},
    {"and-2", "conjunction of (true; false; true)", "boolean: False"},
    {"or-1", "disjunction of ((true; false) whose (false))", "boolean: False"},
    {"or-2", "disjunction of (false; false; true)", "boolean: True"},
    {"or-3", "disjunction of (true; false)", "boolean: True"},
    {"and-3", "conjunction of (true; true)", "boolean: True"},
};

ORV_EXPRESSION_TABLE(AggregateExpressions, kAggregateRows);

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

ORV_EXPRESSION_TABLE(RopeExpressions, kRopeRows);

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

ORV_EXPRESSION_TABLE(HertzExpressions, kHertzRows);

const Row kBitSetRows[] = {
    {"bits-1", "(0 as bit set) as string", "string: "},
    {"bits-2", "(5 as bit set) as string", "string: 101"},
    {"bits-3", "((-1) as bits) as string", "string: 1111111111111111111111111111111111111111111111111111111111111111"},
    {"bits-4", "padded string of (5 as bit set)", "string: 0000000000000000000000000000000000000000000000000000000000000101"},
    {"bits-5", "bit set \"000101\" = 5 as bit set", "boolean: True"},
    {"bits-6", "bit set \"\" = 0 as bit set", "boolean: True"},
    {"bits-7", "bit set \"102\"", kNone},
    {"bits-8", "bit set \"1 \"", kNone},
    {"bits-9", "bit set \"-1\"", kNone},
    {"bits-10", "(bit set \"1111111111111111111111111111111111111111111111111111111111111111\") as integer", "integer: -1"},
    {"bits-11", "bit set \"11111111111111111111111111111111111111111111111111111111111111111\"", kNone},
    {"bits-12", "(bit set \"01111111111111111111111111111111111111111111111111111111111111111\") as integer", "integer: -1"},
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

ORV_EXPRESSION_TABLE(BitSetExpressions, kBitSetRows);

}  // namespace
