// The logical operators, "if", "|", ";" and "whose" end to end, through the plain-function
// interface as the agent calls it (expression_table.h). Every row runs with the text in
// one piece, cut in two at every position, and one byte at a time.

#include <gtest/gtest.h>

#include "testing/relevance/expression_table.h"

namespace orv::types {

namespace {

using namespace expression_table;  // Row and the shared answers

// Each row holds a name, an expression and its answer: the type and value, "plural" with the
// values between bars, or an error. Operand types are checked even where evaluation would stop
// early, so "if true then 1 else" a string is incompatible, while an undefined operator in the
// branch not taken is tolerated if the other branch binds. A "whose" condition without a value
// drops the element. In whose-6, 1 gives 5 / -1 = -5 and fails, 2 divides by zero and is dropped,
// and 3 gives 5 and stays. An empty plural condition, as in whose-9, keeps the element.
const Row kRows[] = {
    // "and", "or", "not": values, short circuits, codes and bind errors.
    {"and-1", "true and true", "boolean: True"},
    {"and-2", "true and false", "boolean: False"},
    {"and-3", "false and true", "boolean: False"},
    {"and-4", "false and boolean (error \"boom\" as string)", "boolean: False"},
    {"and-5", "true and boolean (error \"boom\" as string)", "error: User-defined error: boom"},
    {"and-6", "boolean \"yes\" and true", kNone},
    {"and-7", "false and boolean \"yes\"", "boolean: False"},
    {"and-8", "true and boolean \"yes\"", kNone},
    {"and-9", "1 and true", kBoolean},
    {"and-10", "true and \"a\"", kBoolean},
    {"and-11", "booleans \"true\" and true", kSingular},
    {"and-12", "1 = 1 and 2 < 3", "boolean: True"},
    {"and-13", "null and true", kBoolean},
    {"and-14", "(true; true) and true", kSingular},
    {"or-1", "false or false", "boolean: False"},
    {"or-2", "false or true", "boolean: True"},
    {"or-3", "true or boolean (error \"boom\" as string)", "boolean: True"},
    {"or-4", "false or boolean (error \"boom\" as string)", "error: User-defined error: boom"},
    {"or-5", "boolean \"yes\" or true", kNone},
    {"or-6", "true or false and false", "boolean: True"},
    {"or-7", "(true or false) and false", "boolean: False"},
    {"or-8", "false or 5", kBoolean},
    {"not-1", "not false", "boolean: True"},
    {"not-2", "not not true", "boolean: True"},
    {"not-3", "not true or true", "boolean: True"},
    {"not-4", "not (true or true)", "boolean: False"},
    {"not-5", "not booleans \"true\"", kSingular},
    {"not-6", "not (1; 2)", kSingular},
    {"not-7", "not 1", kBoolean},
    {"not-8", "not boolean \"yes\"", kNone},
    {"not-9", "3 != 4", "boolean: True"},
    {"not-10", "3 is not 3", "boolean: False"},
    {"not-11", "exists no null", "boolean: True"},
    {"not-12", "exists no 1", "boolean: False"},
    {"not-13", "there exists no (1; 2)", "boolean: False"},
    {"not-14", "not exists nothing", "boolean: True"},
    {"not-15", "\"abc\" does not end with \"c\"", "boolean: False"},

    // "if".
    {"if-1", "if true then 1 else 2", "integer: 1"},
    {"if-2", "if false then 1 else 2", "integer: 2"},
    {"if-3", "if 1 = 1 then \"a\" else \"b\"", "string: a"},
    {"if-4", "if false then frobnicate else 3", "integer: 3"},
    {"if-5", "if true then frobnicate else 3",
     "error: The operator \"frobnicate\" is not defined."},
    {"if-6", "if true then 3 else length of 5", "integer: 3"},
    {"if-7", "if false then 3 else length of 5", "error: The operator \"length\" is not defined."},
    {"if-8", "if true then frobnicate else length of 5",
     "error: The operator \"length\" is not defined."},
    {"if-9", "if true then 1 else \"a\"", kIncompatible},
    {"if-10", "if 1 then 2 else 3", kBoolean},
    {"if-11", "if booleans \"true\" then 1 else 2", kSingular},
    {"if-12", "if boolean \"yes\" then 1 else 2", kNone},
    {"if-13", "if frobnicate then 1 else 2", "error: The operator \"frobnicate\" is not defined."},
    {"if-14", "if true then nothing else 5", "plural integer:"},
    {"if-15", "if false then nothing else 5", "plural integer: 5"},
    {"if-16", "if true then (1; 2) else 3", "plural integer: 1 | 2"},
    {"if-17", "if true then if false then 1 else 2 else 3", "integer: 2"},
    {"if-18", "if true then integer \"x\" else 3", kNone},
    {"if-19", "if false then error \"boom\" else 4", "integer: 4"},
    {"if-20", "if true then error \"boom\" else 4", "error: User-defined error: boom"},
    {"if-21", "(if true then 1 else 2) + 1", "integer: 2"},
    {"if-22", "if true then 1", kParse},
    {"if-23", "if true then 1 else", kParse},

    // "|".
    {"bar-1", "1 | 2", "integer: 1"},
    {"bar-2", "null | 2", "integer: 2"},
    {"bar-3", "(5 / 0) | 7", "integer: 7"},
    {"bar-4", "error \"boom\" | 3", "integer: 3"},
    {"bar-5", "integer \"x\" | integer \"y\"", kNone},
    {"bar-6", "(1; 2) | 3", kSingular},
    {"bar-7", "3 | (1; 2)", kSingular},
    {"bar-8", "1 | \"a\"", kIncompatible},
    {"bar-9", "1 | 2 + 3", "integer: 4"},
    {"bar-10", "integer \"x\" | integer \"y\" | 9", "integer: 9"},
    {"bar-11", "(1 whose (it > 5)) | 7", "integer: 7"},
    {"bar-12", "frobnicate | 1", "error: The operator \"frobnicate\" is not defined."},
    {"bar-13", "1 |", kParse},
    {"bar-14", "boolean \"yes\" | true", "boolean: True"},

    // ";".
    {"col-1", "1; 2; 3", "plural integer: 1 | 2 | 3"},
    {"col-2", "(1; 2); 3", "plural integer: 1 | 2 | 3"},
    {"col-3", "1; 1", "plural integer: 1 | 1"},
    {"col-4", "1; \"a\"", kIncompatible},
    {"col-5", "null; 1", kNone},
    {"col-6", "nothing; 1", "plural integer: 1"},
    {"col-7", "1; nothing", "plural integer: 1"},
    {"col-8", "number of (1; 2; 3)", "integer: 3"},
    {"col-9", "exists (nothing; nothing)", "boolean: False"},
    {"col-10", "\"a\"; \"b\" & \"c\"", "plural string: a | bc"},
    {"col-11", "1; 2 = 2", kIncompatible},
    {"col-12", "(1; 2) + 1", kSingular},
    {"col-13", "1;", kParse},

    // "whose".
    {"whose-1", "(1; 2; 3) whose (it > 1)", "plural integer: 2 | 3"},
    {"whose-2", "(1; 2; 3) whose (it > 5)", "plural integer:"},
    {"whose-3", "1 whose (it > 5)", kNone},
    {"whose-4", "1 whose (it = 1)", "integer: 1"},
    {"whose-5", "(1; 2; 3) whose (it)", kBoolean},
    {"whose-6", "(1; 2; 3) whose (5 / (it - 2) > 0)", "plural integer: 3"},
    {"whose-7", "(1; 2; 3) whose (it = 2 or boolean (error \"boom\" as string))",
     "plural integer: 2"},
    {"whose-8", "(1; 2; 3) whose (booleans \"true\")", "plural integer: 1 | 2 | 3"},
    {"whose-9", "(1; 2; 3) whose (booleans \"x\")", "plural integer: 1 | 2 | 3"},
    {"whose-10", "(1; 2; 3) whose (boolean \"x\")", "plural integer:"},
    {"whose-11", "(1; 2; 3) whose (it > 1) whose (it < 3)", "plural integer: 2"},
    {"whose-12", "number of (1; 2; 3) whose (it > 1)", "integer: 2"},
    {"whose-13", "it whose (true)", "error: \"It\" used outside of \"whose\" clause."},
    {"whose-14", "lengths whose (it > 1) of (\"a\"; \"bb\"; \"ccc\")", "plural integer: 2 | 3"},
    {"whose-15", "(\"a\"; \"bb\"; \"ccc\") whose (length of it > 1)", "plural string: bb | ccc"},
    {"whose-16", "(1; 2; 3) whose (exists (4; 5) whose (it > 4))", "plural integer: 1 | 2 | 3"},
    {"whose-17", "(1; 2; 3) whose (it > 1 and it < 3)", "plural integer: 2"},
    {"whose-18", "exists (1; 2; 3) whose (it > 2)", "boolean: True"},
    {"whose-19", "(1; 2; 3) whose (it = 2) + 1", "error: A singular expression is required."},
    {"whose-20", "((1; 2; 3) whose (it = 2)) as string", "plural string: 2"},
    {"whose-21", "(1; 1) whose (it = 1)", "plural integer: 1 | 1"},
    {"whose-22", "integer \"5\" whose (it > 1) + 1", "integer: 6"},
    {"whose-23", "(1; 2; 3) whose (frobnicate)",
     "error: The operator \"frobnicate\" is not defined."},
    {"whose-24", "(it > 1) whose (true)", "error: \"It\" used outside of \"whose\" clause."},
    {"whose-25", "(1; 2) whose (it > 0) whose (it > 1) whose (it > 2)", "plural integer:"},
    {"whose-26", "(1; 2; 3) whose", kParse},
    {"whose-27", "whose (true)", kParse},
    {"whose-28", "(1; 2; 3) whose (it = 2) | 5", kSingular},
    {"whose-29", "(4 whose (it > 1)) = 4", "boolean: True"},
    {"whose-30", "(4 whose (it > 9)) = 4", kNone},
};

// No evaluator is named here, so rows must not need a crypto area; tables that do use
// ORV_EXPRESSION_TABLE_WITH. Mind how operators bind when adding rows. "|" binds tighter than "+",
// so 1 | 2 + 3 is (1 | 2) + 3 = 4, not 1. "and" binds tighter than "or", so "true or false and
// false" is True. "whose" applies before "number of" and before "+", so whose-12 counts the two
// filtered values, and whose-19 fails because a plural meets "+ 1". "|" replaces a missing value
// or an error raised during evaluation, but not a plural left side, as bar-6 shows.
ORV_EXPRESSION_TABLE(LogicExpressions, kRows);

}  // namespace

}  // namespace orv::types
