// Tuples end to end: tuple expressions, "item(s) of", the tuple types' "string" cast and
// relations, and "extrema", through the plain-function interface (expression_table.h).
#include <gtest/gtest.h>

#include "testing/relevance/expression_table.h"

namespace orv::types {

namespace {

using namespace expression_table;  // Row, kNone

// Expected text for an index that is not a plain integer literal: a negative number, a sum or a
// string. Parentheses around a literal do no harm, so "item (1)" is accepted while "item (0 + 1)"
// is not, though both amount to 1. The literal must also fit a signed 64-bit integer:
// 9223372036854775808 is one too many and ends here, whereas 4294967296 is a good literal and gets
// the out-of-range message instead.
constexpr const char* kNotLiteral =
    "error: This expression contained a tuple index which was not an integer literal.";

// A row holds its name, the expression and the expected outcome, written as type name, colon and
// value; kNone stands for a singular expression without a value, while a plural one without values
// ends at the colon. In tuple text a string member with a comma or parenthesis is set in "( " and
// " )", so that it can't be taken for two members. A closing parenthesis inside the string
// lengthens the opening mark: "a)b" becomes "(( a)b )". The cast to string drops the type name:
// (1, "ab") gives "1, ab", of length 5.
const Row kRows[] = {
    // Tuple values and their text.
    {"tuple-1", "(1, 2)", "( integer, integer ): 1, 2"},
    {"tuple-2", "1, 2", "( integer, integer ): 1, 2"},
    {"tuple-3", "(1, \"a, b\")", "( integer, string ): 1, ( a, b )"},
    {"tuple-4", "(1, 2, 3)", "( integer, integer, integer ): 1, 2, 3"},
    {"tuple-5", "(1, (2, 3))", "( integer, ( integer, integer ) ): 1, ( 2, 3 )"},
    {"tuple-6", "((1, 2), 3)", "( ( integer, integer ), integer ): ( 1, 2 ), 3"},
    {"tuple-7", "(\"(x)\", \"a)b\", \"\")", "( string, string, string ): ( (x) ), (( a)b ), "},
    {"tuple-8", "(true, \"e%cc%81\")", "( boolean, string ): True, \xc3\xa9"},
    {"tuple-9", "(1, 2) as string", "string: 1, 2"},
    {"tuple-10", "length of ((1, \"ab\") as string)", "integer: 5"},
    {"tuple-11", "(null, 1)", kNone},
    {"tuple-12", "(1, null)", kNone},
    {"tuple-13", "(lengths of \"abc\", 1)", "plural ( integer, integer ): 3, 1"},
    {"tuple-14", "(integers (-1), 1)", "plural ( integer, integer ):"},
    {"tuple-15", "(1, integers (-1))", "plural ( integer, integer ):"},
    {"tuple-16", "exists (1, integers (-1))", "boolean: False"},
    {"tuple-17", "number of (lengths of \"ab\", lengths of \"abc\")", "integer: 1"},
    {"tuple-18", "(1, 2) + 1", "error: The operator \"plus\" is not defined."},
    {"tuple-19", "(1, nothing)", "plural ( integer, undefined ):"},
    {"tuple-20", "(1, null) as string", kNone},

    // Relations of tuple types, lexicographic by member.
    {"rel-1", "(1, 2) = (1, 2)", "boolean: True"},
    {"rel-2", "(1, 2) = (1, 3)", "boolean: False"},
    {"rel-3", "(2, 2) = (1, 2)", "boolean: False"},
    {"rel-4", "(1, 2) < (1, 3)", "boolean: True"},
    {"rel-5", "(1, 3) < (1, 2)", "boolean: False"},
    {"rel-6", "(0, 9) < (1, 0)", "boolean: True"},
    {"rel-7", "(1, 2) < (1, 2)", "boolean: False"},
    {"rel-8", "(1, 2) <= (1, 2)", "boolean: True"},
    {"rel-9", "(1, 3) <= (1, 2)", "boolean: False"},
    {"rel-10", "(0, 9) <= (1, 0)", "boolean: True"},
    {"rel-11", "(1, \"b\") > (1, \"a\")", "boolean: True"},
    {"rel-12", "(1, 2) >= (2, 1)", "boolean: False"},
    {"rel-13", "(1, (2, \"x\")) = (1, (2, \"x\"))", "boolean: True"},
    {"rel-14", "(1, (2, \"x\")) < (1, (2, \"y\"))", "boolean: True"},
    {"rel-15", "(1, 2) = (1, \"a\")", "error: The operator \"equal\" is not defined."},
    {"rel-16", "(true, 1) = (true, 1)", "boolean: True"},
    {"rel-17", "(true, 1) < (false, 1)", "error: The operator \"less than\" is not defined."},
    {"rel-18", "(1, true) <= (1, true)",
     "error: The operator \"less than or equal\" is not defined."},
    {"rel-19", "(1, 2, 3) < (1, 2, 4)", "boolean: True"},

    // Item selection.
    {"item-1", "item 0 of (1, \"a\")", "integer: 1"},
    {"item-2", "item 1 of (1, \"a\")", "string: a"},
    {"item-3", "item 2 of (1, \"a\")", "error: The tuple index 2 is out of range."},
    {"item-4", "item (-1) of (1, 2)", kNotLiteral},
    {"item-5", "item (0 + 1) of (1, 2)", kNotLiteral},
    {"item-6", "item \"1\" of (1, 2)", kNotLiteral},
    {"item-7", "item 4294967295 of (1, 2)", "error: The tuple index 4294967295 is out of range."},
    {"item-8", "item 4294967296 of (1, 2)", "error: The tuple index 4294967296 is out of range."},
    {"item-9", "item 0 of 5", "error: The tuple index 0 is out of range."},
    {"item-10", "items 0 of (1, 2)", "plural integer: 1"},
    {"item-11", "items 1 of (1, (2, 3))", "plural ( integer, integer ): 2, 3"},
    {"item-12", "item 1 of item 1 of (1, (2, 3))", "integer: 3"},
    {"item-13", "item 0 of (lengths of \"ab\", 1)", "integer: 2"},
    {"item-14", "items 0 of (lengths of \"ab\", 1)", "plural integer: 2"},
    {"item-15", "item 0 of (integers (-1), 1)", kNone},
    {"item-16", "items 0 of (integers (-1), 1)", "plural integer:"},
    {"item-17", "item (1) of (1, 2)", "integer: 2"},
    {"item-18", "item (-9223372036854775808) of (1, 2)", kNotLiteral},
    {"item-19", "item 9223372036854775808 of (1, 2)", kNotLiteral},
    {"item-20", "item 2 of (1, 2, 3) + 1", "integer: 4"},
    {"item-22", "item 1 of (1, 2) as string", "string: 2"},
    {"item-23", "item it of (1, 2)", "error: \"It\" used outside of \"whose\" clause."},

    // "extrema": the pair of the least and the greatest value.
    {"ext-1", "extrema of 5", "( integer, integer ): 5, 5"},
    {"ext-2", "extrema of integers (-1)", kNone},
    {"ext-3", "extremas of 5", "plural ( integer, integer ): 5, 5"},
    {"ext-4", "item 1 of extrema of lengths of \"abc\"", "integer: 3"},
    {"ext-5", "extrema of 5 = (5, 5)", "boolean: True"},
};

// Plural operands in the rows above give one value or none, which is enough to check that an empty
// operand empties the whole tuple: (1, integers (-1)) has no values, so "exists" is False. A tuple
// type has a relation when its members have it: booleans have "equal" but no "less than", so
// (true, 1) can be compared for equality but not ordered, even where the other member could
// decide.
ORV_EXPRESSION_TABLE(TupleExpressions, kRows);

// Rows that need the engine's ";" (a plural operand with several values).
const Row kCollectionRows[] = {
    {"many-1", "(1; 2), (\"x\"; \"y\")", "plural ( integer, string ): 1, x | 1, y | 2, x | 2, y"},
    {"many-2", "items 0 of ((1; 2), 3)", "plural integer: 1 | 2"},
    {"many-3", "number of (item 0 of ((1; 2), 3) + 0)",
     "error: Singular expression refers to non-unique object."},
    {"many-4", "extrema of (5; 2; 9)", "( integer, integer ): 2, 9"},
    {"many-5", "extrema of (5; 2; 9; 2; 9)", "( integer, integer ): 2, 9"},
    {"many-6", "((1; 2), integers (-1))", "plural ( integer, integer ):"},
    {"many-7", "number of ((1; 2; 3), (4; 5))", "integer: 6"},
};

// A tuple of plural operands is their cross product, with the last member varying fastest: (1; 2),
// ("x"; "y") gives 1, x then 1, y before 2, x. The counts multiply, so three values with two make
// 6 tuples and two with none make none. In many-3 the singular "item 0 of" meets two tuples, and
// that error wins over any count; the plural "items 0 of" in many-2 gives both. Extrema depend
// neither on the order of the values nor on duplicates: 5; 2; 9; 2; 9 still gives 2, 9.
ORV_EXPRESSION_TABLE(CollectionTuples, kCollectionRows);

}  // namespace

}  // namespace orv::types
