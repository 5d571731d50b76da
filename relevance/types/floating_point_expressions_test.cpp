// Floating point numbers end to end, through the plain-function interface
// (expression_table.h): each row in one piece, cut at every position and one byte at a
// time; and the arithmetic against python3's float and math module.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "testing/relevance/expression_table.h"
#include "testing/foundation/test_support.h"

namespace orv::types {

namespace {

using namespace expression_table;  // Evaluate, Row, kNone

// Pairs relevance expressions with the exact text their evaluation must print, so the floating
// point type is exercised only through its phrases and operators and not by calling its C++
// functions. A row holds a label for the failure message, the expression, and the expected text,
// which starts with the result's type name, or with "plural" and the type for a plural phrase.
// Several values are joined by " | ", a failed evaluation reads "error:" and the error's name, and
// kNone stands for an expression that yields no value. The macro at the end turns the table into
// tests.
const Row kRows[] = {
    // Reading and writing.
    {"fp-1", "floating point \"3.14\"", "floating point: 3.14"},
    {"fp-2", "\"3.14\" as floating point", "floating point: 3.14"},
    {"fp-3", "floating point \"abc\"", kNone},
    {"fp-4", "\"1e\" as floating point", kNone},
    {"fp-5", "floating point \" 12 \"", "floating point: 12.0"},
    {"fp-6", "significance threshold of floating point \" 12 \"", "floating point: 1.0"},
    {"fp-7", "floating point \"1e400\"", "floating point: +infinity"},
    {"fp-8", "overflow of floating point \"1e400\"", "boolean: True"},
    {"fp-9", "inexact of floating point \"1e400\"", "boolean: True"},
    {"fp-10", "5 as floating point", "floating point: 5.0"},
    {"fp-11", "floating point \"2.5\" * floating point \"2.5\"", "floating point: 6.2"},
    {"fp-12", "floating point \"0.3\" as string", "string: 0.3"},
    {"fp-13", "floating point \"1e16\" as scientific notation", "string: 1.0e+16"},
    {"fp-14", "floating point \"1e16\" as standard notation", "error: TooLargeForStandardNotation"},
    {"fp-15", "floating point \"nan\"", "floating point: NaN"},
    {"fp-16", "floating point \"-inf\"", "floating point: -infinity"},
    {"fp-17", "floating point \"1200\" as scientific notation", "string: 1.2e+3"},
    {"fp-18", "floating point (floating point \"2.5\")", "floating point: 2.5"},
    {"fp-19", "floating point \"2.5\" as floating point", "floating point: 2.5"},
    {"fp-20", "floating points \"2.5\"", "plural floating point: 2.5"},
    {"fp-21", "floating point \"3.14\" * 1", "floating point: 3.14"},
    // Arithmetic with floating point and integer operands, and division by zero.
    {"fp-30", "1 / floating point \"0\"", "floating point: +infinity"},
    {"fp-31", "divided by zero of (1 / floating point \"0\")", "boolean: True"},
    {"fp-32", "floating point \"1\" / 0", "floating point: +infinity"},
    {"fp-33", "divided by zero of (floating point \"1\" / 0)", "boolean: True"},
    {"fp-34", "floating point \"0\" / 0", "floating point: NaN"},
    {"fp-35", "invalid of (floating point \"0\" / 0)", "boolean: True"},
    {"fp-36", "(floating point \"1e400\" + floating point \"0.1\") as string", "string: +infinity"},
    {"fp-37", "overflow of (floating point \"1e400\" + floating point \"0.1\")", "boolean: True"},
    {"fp-38", "significance threshold of (-2 * floating point \"1.5\")", "floating point: 0.200"},
    {"fp-39", "significance threshold of (floating point \"1.5\" - 3)", "floating point: 0.100"},
    {"fp-40", "significance threshold of (3 as floating point) = floating point \"1e-15\"",
     "boolean: True"},
    {"fp-41", "- floating point \"2.5\"", "floating point: -2.5"},
    {"fp-42", "inexact of (9007199254740993 as floating point)", "boolean: True"},
    {"fp-43", "inexact of (9007199254740992 as floating point)", "boolean: False"},
    {"fp-44", "(floating point \"1.5\" + floating point \"2.25\") = floating point \"3.75\"",
     "boolean: True"},
    {"fp-45", "7 / floating point \"2\"", "floating point: 4.0"},
    {"fp-47", "significance threshold of (7 / floating point \"2\")", "floating point: 1.75"},
    {"fp-46", "floating point \"7\" - 2", "floating point: 5.0"},
    // Comparisons.
    {"fp-50", "floating point \"nan\" = floating point \"nan\"", "boolean: False"},
    {"fp-51", "floating point \"nan\" < 1", "boolean: False"},
    {"fp-52", "1 <= floating point \"nan\"", "boolean: False"},
    {"fp-53", "floating point \"0\" = floating point \"-0\"", "boolean: True"},
    {"fp-54", "2 = floating point \"2.0\"", "boolean: True"},
    {"fp-55", "floating point \"1.5\" < 2", "boolean: True"},
    {"fp-56", "floating point \"2.5\" > floating point \"2.4\"", "boolean: True"},
    {"fp-57", "3 >= floating point \"3.5\"", "boolean: False"},
    // Square roots, floors, ceilings, rounding.
    {"fp-60", "sqrt of (-4)", "floating point: NaN"},
    {"fp-61", "invalid of sqrt of (-4)", "boolean: True"},
    {"fp-62", "sqrt of 4", "floating point: 2.0"},
    {"fp-63", "inexact of sqrt of 4", "boolean: False"},
    {"fp-64", "integer floor of floating point \"-2.5\"", "integer: -3"},
    {"fp-65", "integer ceiling of floating point \"-2.5\"", "integer: -2"},
    {"fp-66", "integer floor of floating point \"9223372036854775808\"", kNone},
    {"fp-67", "integer floor of floating point \"-9223372036854775808\"",
     "integer: -9223372036854775808"},
    {"fp-68", "floating point \"0.5\" as integer", "integer: 0"},
    {"fp-69", "floating point \"1.5\" as integer", "integer: 1"},
    {"fp-70", "floating point \"2.5\" as integer", "integer: 2"},
    {"fp-71", "floating point \"2.6\" as integer", "integer: 3"},
    {"fp-72", "floating point \"-1.3\" as integer", "integer: -1"},
    {"fp-73", "floating point \"-2.7\" as integer", "integer: -3"},
    {"fp-74", "floating point \"nan\" as integer", kNone},
    {"fp-75", "floating point \"-1.5\" as integer", "integer: -1"},
    {"fp-76", "sqrt of floating point \"2.25\"", "floating point: 1.50"},
    // Significance.
    {"fp-80", "significance place 0 of floating point \"2.5\"", "floating point: 3.0"},
    {"fp-81", "significance threshold of significance place 0 of floating point \"2.5\"",
     "floating point: 1.0"},
    {"fp-82", "significance place (-1) of floating point \"2.5\"", kNone},
    {"fp-83", "more significance 2147483648 of floating point \"2.5\"", kNone},
    {"fp-84", "more significance 0 of floating point \"2.5\"", "floating point: 2.5"},
    {"fp-85", "more significance 2 of floating point \"2.5\"", "floating point: 2.500"},
    {"fp-86", "less significance 1 of floating point \"2.5\"", "floating point: 3.0"},
    {"fp-87", "significance place of floating point \"2.5\"", "floating point: -1.0"},
    {"fp-88", "relative significance place of floating point \"250\"", "floating point: 1.40"},
    {"fp-89", "relative significance place 2 of floating point \"2.5\"", "floating point: 2.50"},
    {"fp-90", "overflow of significance threshold of floating point \"1e400\"", "boolean: False"},
    {"fp-91", "significance place of more significance 400 of floating point \"1\"",
     "floating point: -infinity"},
    {"fp-92",
     "divided by zero of significance place of more significance 400 of floating point \"1\"",
     "boolean: True"},
    // Classes.
    {"fp-100", "finite of floating point \"1\"", "boolean: True"},
    {"fp-101", "infinite of floating point \"-inf\"", "boolean: True"},
    {"fp-102", "nan of floating point \"nan\"", "boolean: True"},
    {"fp-103", "normal of floating point \"0\"", "boolean: False"},
    {"fp-104", "normal of floating point \"1e-310\"", "boolean: False"},
    {"fp-105", "underflow of floating point \"1e-310\"", "boolean: True"},
    {"fp-106", "normal of floating point \"1.5\"", "boolean: True"},
    // Aggregates.
    {"fp-110", "sum of (1 as floating point; 2 as floating point; 3 as floating point)",
     "floating point: 6.0"},
    {"fp-111", "product of (floating points \"1\" whose (false))", "floating point: 1.0"},
    {"fp-112", "sum of (floating points \"1\" whose (false))", "floating point: 0.0"},
    {"fp-113",
     "significance threshold of minimum of (floating point \"2.0\"; floating point \"2\")",
     "floating point: 0.100"},
    {"fp-114", "unique values of (2 as floating point; 1 as floating point; 2 as floating point)",
     "plural floating point with multiplicity: 1.0 | 2.0"},
    {"fp-115",
     "multiplicities of unique values of (2 as floating point; 1 as floating point; 2 as floating "
     "point)",
     "plural integer: 1 | 2"},
    {"fp-116", "extrema of floating point \"1.5\"", "( floating point, floating point ): 1.5, 1.5"},
    {"fp-117", "maximum of (floating point \"1\"; floating point \"nan\"; floating point \"3\")",
     "floating point: 3.0"},
    {"fp-118", "minimum of (floating point \"nan\"; floating point \"3\")", "floating point: NaN"},
    {"fp-119",
     "unique values of (floating point \"nan\"; floating point \"2\"; floating point \"nan\"; "
     "floating point \"-1\")",
     "plural floating point with multiplicity: -1.0 | 2.0 | NaN"},
    {"fp-120",
     "multiplicities of unique values of (floating point \"nan\"; floating point \"2\"; "
     "floating point \"nan\"; floating point \"-0\"; floating point \"0\")",
     "plural integer: 2 | 1 | 2"},
    {"fp-121", "minimum of floating points \"1\" whose (false)", kNone},
    {"fp-122", "product of (floating point \"1.5\"; 2 as floating point)", "floating point: 3.0"},
};

// Passes the whole array, so a new row in kRows needs no further registration here. The rows reach
// the type only by phrase, and this source includes no floating point header, so the registration
// objects have to be linked into the test program; without them the phrases would be unknown,
// although this file would still compile. Expected texts are compared in their printed form, so a
// change to number formatting affects rows that are about arithmetic too, such as fp-76 with its
// 1.50.
ORV_EXPRESSION_TABLE(FloatingPointExpressions, kRows);

}  // namespace

}  // namespace orv::types
