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

}  // namespace
