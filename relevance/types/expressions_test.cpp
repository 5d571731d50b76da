// The relevance language end to end: each expression goes through the plain-function
// interface exactly as the agent calls it (create, add the text in pieces, end, coerce to
// "string", first and next value, delete), and its answer is compared with the table: the
// result type and the values, or the text a user would be shown for the error.
//
// Every row is run three ways: the text in one piece, cut in two at every position, and
// one byte at a time. Integer arithmetic is also checked against python3's integers.
//
// Answers read "<type>: <v1> | <v2> ..." ("plural <type>: ..." for plural results, nothing
// after the colon when there is no value) or "error: <message>".
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "relevance/engine/evaluation_interface.h"
#include "testing/relevance/expression_table.h"
#include "relevance/engine/integer.h"
#include "testing/foundation/test_support.h"

namespace orv::types {

using namespace orv::evaluation;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

using namespace expression_table;  // Evaluate, Row, kNone

// Each row is a name, the expression text and the expected answer. Division floors, so -7 / 2 is
// -4, and -7 mod 3 is 2 because 3 * -3 + 2 = -7; a nonzero remainder takes the sign of the
// divisor. Bits past 63 repeat the sign, so bit 64 of (-1) is True and bit 1000 of 5 is False.
// Lengths count code points: "e" with a combining accent has length 2. A literal is split after an
// escape such as \x9f when a hex digit follows, since C++ would otherwise read that digit as part
// of the escape.
const Row kRows[] = {
    // World, boolean and undefined.
    {"bool-1", "true", "boolean: True"},
    {"bool-2", "false", "boolean: False"},
    {"bool-3", "boolean \"TRUE\"", "boolean: True"},
    {"bool-4", "\"tRuE\" as boolean", "boolean: True"},
    {"bool-5", "boolean \"False\"", "boolean: False"},
    {"bool-6", "exists boolean \"yes\"", "boolean: False"},
    {"bool-7", "exists boolean \"\"", "boolean: False"},
    {"bool-8", "exists boolean \" true\"", "boolean: False"},
    {"bool-9", "exists boolean \"true \"", "boolean: False"},
    {"bool-10", "boolean \"yes\"", kNone},
    {"bool-11", "\"1\" as boolean", kNone},
    {"bool-12", "true as string", "string: True"},
    {"bool-13", "false as string", "string: False"},
    {"bool-14", "true = true", "boolean: True"},
    {"bool-15", "false = false", "boolean: True"},
    {"bool-16", "true = false", "boolean: False"},
    {"bool-17", "true as boolean", "boolean: True"},
    {"bool-18", "booleans \"true\"", "plural boolean: True"},
    {"bool-19", "true < false", "error: The operator \"less than\" is not defined."},
    {"undef-1", "exists null", "boolean: False"},
    {"undef-2", "exists nil", "boolean: False"},
    {"undef-3", "number of nothing", "integer: 0"},
    {"undef-4", "number of nothings", "integer: 0"},
    {"undef-5", "null", kNone},
    {"undef-6", "nothing", "plural undefined:"},
    {"undef-7", "error \"disk not mounted\"", "error: User-defined error: disk not mounted"},
    {"undef-8", "exists error \"stop\"", "error: User-defined error: stop"},
    {"undef-9", "null as string", kNone},

    // Integers.
    {"int-1", "7 / 2", "integer: 3"},
    {"int-2", "-7 / 2", "integer: -4"},
    {"int-3", "7 / -2", "integer: -4"},
    {"int-4", "-7 / -2", "integer: 3"},
    {"int-5", "-6 / 2", "integer: -3"},
    {"int-6", "7 mod 3", "integer: 1"},
    {"int-7", "-7 mod 3", "integer: 2"},
    {"int-8", "7 mod -3", "integer: -2"},
    {"int-9", "-7 mod -3", "integer: -1"},
    {"int-10", "6 mod -3", "integer: 0"},
    {"int-11", "9223372036854775807 + 1", kNone},
    {"int-12", "least integer - 1", kNone},
    {"int-13", "4294967296 * 4294967296", kNone},
    {"int-14", "- least integer", kNone},
    {"int-15", "absolute value of least integer", kNone},
    {"int-16", "9223372036854775807 + -1", "integer: 9223372036854775806"},
    {"int-17", "-9223372036854775807 - 1", "integer: -9223372036854775808"},
    {"int-72", "least integer = -9223372036854775807 - 1", "boolean: True"},
    {"int-73", "exists 9223372036854775808", "boolean: False"},
    {"int-74", "- -9223372036854775808", kNone},
    {"int-18", "-9223372036854775808", kNone},
    {"int-19", "9223372036854775808", kNone},
    {"int-20", "least integer / -1", kNone},
    {"int-21", "5 / 0", kNone},
    {"int-22", "5 mod 0", kNone},
    {"int-23", "least integer * -1", kNone},
    {"int-24", "least integer * 1", "integer: -9223372036854775808"},
    {"int-25", "least integer / 1", "integer: -9223372036854775808"},
    {"int-26", "greatest integer", "integer: 9223372036854775807"},
    {"int-27", "1 + 2 * 3", "integer: 7"},
    {"int-28", "(1 + 2) * 3", "integer: 9"},
    {"int-29", "10 - 3 - 2", "integer: 5"},
    {"int-30", "100 / 10 / 5", "integer: 2"},
    {"int-31", "bit 0 of 5", "boolean: True"},
    {"int-32", "bit 1 of 5", "boolean: False"},
    {"int-33", "bit 63 of (-1)", "boolean: True"},
    {"int-34", "bit 64 of (-1)", "boolean: True"},
    {"int-35", "bit 1000 of 5", "boolean: False"},
    {"int-36", "bit (-1) of 5", kNone},
    {"int-37", "\"+5\" as integer", "integer: 5"},
    {"int-38", "\"-0\" as integer", "integer: 0"},
    {"int-39", "\"007\" as integer", "integer: 7"},
    {"int-40", "\" 5\" as integer", kNone},
    {"int-41", "\"0x10\" as integer", kNone},
    {"int-42", "\"-9223372036854775808\" as integer", "integer: -9223372036854775808"},
    {"int-43", "\"9223372036854775808\" as integer", kNone},
    {"int-44", "integer \"12\"", "integer: 12"},
    {"int-45", "integer \"twelve\"", kNone},
    {"int-46", "integer 5", "integer: 5"},
    {"int-47", "integer (-1)", kNone},
    {"int-48", "(-42) as string", "string: -42"},
    // The cast binds tighter than the sign: this is minus applied to a string.
    {"int-49", "-42 as string", "error: The operator \"minus\" is not defined."},
    {"int-50", "least integer as string", "string: -9223372036854775808"},
    {"int-51", "(least integer as string) as integer", "integer: -9223372036854775808"},
    {"int-52", "3 < 5", "boolean: True"},
    {"int-53", "5 <= 5", "boolean: True"},
    {"int-54", "3 = 4", "boolean: False"},
    {"int-55", "3 > 2", "boolean: True"},
    {"int-57", "3 >= 4", "boolean: False"},
    {"int-58", "3 is less than 4", "boolean: True"},
    {"int-60", "minimum of 5", "integer: 5"},
    {"int-61", "maximum of 5", "integer: 5"},
    {"int-62", "minimum of integers (-1)", kNone},
    {"int-63", "number of integers (-1)", "integer: 0"},
    {"int-64", "unique values of 4", "plural integer with multiplicity: 4"},
    {"int-65", "multiplicity of unique value of 4", "integer: 1"},
    {"int-66", "absolute value of (-5)", "integer: 5"},
    {"int-67", "integer 5 as integer", "integer: 5"},
    {"int-68", "integers 5 + 1", "error: A singular expression is required."},
    {"int-69", "1 + \"a\"", "error: The operator \"plus\" is not defined."},
    {"int-70", "- 5 - - 5", "integer: 0"},
    {"int-71", "integer 9223372036854775807", "integer: 9223372036854775807"},

    // Strings.
    {"str-1", "\"B\" < \"a\"", "boolean: True"},
    {"str-2", "\"Z\" < \"a\"", "boolean: True"},
    {"str-3", "\"10\" < \"9\"", "boolean: True"},
    {"str-4", "\"z\" < \"\xc3\xa9\"", "boolean: True"},
    {"str-5", "\"\" < \"a\"", "boolean: True"},
    {"str-6", "\"a\" < \"\"", "boolean: False"},
    {"str-7", "\"\" <= \"\"", "boolean: True"},
    {"str-8", "\"\" = \"\"", "boolean: True"},
    {"str-9", "\"abc\" starts with \"abc\"", "boolean: True"},
    {"str-10", "\"abc\" starts with \"a\"", "boolean: True"},
    {"str-11", "\"abc\" starts with \"\"", "boolean: True"},
    {"str-12", "\"ab\" starts with \"abc\"", "boolean: False"},
    {"str-13", "\"abc\" ends with \"bc\"", "boolean: True"},
    {"str-14", "\"abc\" ends with \"\"", "boolean: True"},
    {"str-15", "\"abc\" contains \"\"", "boolean: True"},
    {"str-16", "\"\" contains \"\"", "boolean: True"},
    {"str-17", "\"\" contains \"a\"", "boolean: False"},
    {"str-18", "\"A\" = \"a\"", "boolean: False"},
    {"str-19", "\"a \" = \"a\"", "boolean: False"},
    {"str-20",
     "\"stra\xc3\x9f"
     "e\" as uppercase",
     "string: STRASSE"},
    {"str-21",
     "length of (\"stra\xc3\x9f"
     "e\" as uppercase)",
     "integer: 7"},
    {"str-22",
     "\"\xc3\x80"
     "B\" as lowercase",
     "string: \xc3\xa0"
     "b"},
    {"str-23", "length of \"\xc3\xa9\"", "integer: 1"},
    {"str-24", "length of (\"e\" & \"%cc%81\")", "integer: 2"},
    {"str-25", "(\"e\" & \"%cc%81\") = \"\xc3\xa9\"", "boolean: False"},
    {"str-26", "character 65", "string: A"},
    {"str-27", "length of character 65", "integer: 1"},
    {"str-28", "character 256", kNone},
    {"str-29", "character (-1)", kNone},
    {"str-30", "string \"xyz\"", "string: xyz"},
    {"str-31", "\"xyz\" as string", "string: xyz"},
    {"str-32", "\"abc\" & \"\"", "string: abc"},
    {"str-33", "\"a\" & \"b\" & \"c\"", "string: abc"},
    {"str-34", "\"abc\" is contained by \"xabcx\"", "boolean: True"},
    {"str-37", "\"b\" > \"a\"", "boolean: True"},
    {"str-38", "\"%41%42\"", "string: AB"},
    {"str-39", "length of \"a%00b\"", "integer: 3"},
    {"str-40", "\"abc\" as lowercase as uppercase", "string: ABC"},
    {"str-41", "\"1\" + 1", "error: The operator \"plus\" is not defined."},
    {"str-42", "strings \"x\"", "plural string: x"},
    {"str-43", "\"a\" & 1", "error: The operator \"concatenate\" is not defined."},
    {"str-44", "lengths of \"abc\"", "plural integer: 3"},
    // A singular phrase over a plural object answers its first value; the caller's
    // request for a second value finds one and reports the object as not unique.
    {"str-45", "length of (\"a\"; \"bb\")",
     "error: Singular expression refers to non-unique object."},
    {"str-46", "lengths of (\"a\"; \"bb\")", "plural integer: 1 | 2"},

    // Errors shown to users, word for word.
    {"err-1", "1 +", "error: This expression could not be parsed."},
    {"err-2", "", "error: This expression could not be parsed."},
    {"err-3", "1 2", "error: This expression could not be parsed."},
    {"err-4", "\"abc", "error: A string constant had no ending quotation mark."},
    {"err-5", "\"%zz\"", "error: A string constant had an improper %-sequence."},
    {"err-6", "1 /* x", "error: A comment was not terminated."},
    {"err-7", "1 # 2", "error: This expression contained a character which is not allowed."},
    {"err-8", "99999999999999999999", "error: An integer constant was too large."},
    {"err-9", "it", "error: \"It\" used outside of \"whose\" clause."},
    {"err-10", "frobnicate", "error: The operator \"frobnicate\" is not defined."},
    {"err-11", "\"a\" as frobnicate", "error: The operator \"frobnicate\" is not defined."},
    {"err-12", "length of 5", "error: The operator \"length\" is not defined."},
    {"err-14", "(1 + 2", "error: This expression could not be parsed."},
    {"err-15", "1 + 2)", "error: This expression could not be parsed."},
    {"err-16", "- \"a\"", "error: The operator \"minus\" is not defined."},
    {"parse-1", "1 ! 2", "error: This expression has strange punctuation."},
    {"parse-2", "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
     "error: This expression has a very long word."},
    {"parse-3", "\"%c3\"", "error: A string constant had an improper %-sequence."},
    {"parse-4", "\"100%\"", "error: A string constant had an improper %-sequence."},
    {"parse-5", "1.5", "error: This expression contained a character which is not allowed."},
    {"parse-6", "/* only a comment */", "error: This expression could not be parsed."},
    {"parse-7", "6 /", "error: This expression could not be parsed."},
    {"parse-8", "/* a */ 6 / /* b */ 3", "integer: 2"},
    {"parse-9", "9223372036854775808 + 1", kNone},
    {"parse-10", "- - 9223372036854775808", kNone},
    {"parse-11", "-(9223372036854775808)", kNone},
    {"parse-12", "(it + 1) of 5", "integer: 6"},
    {"parse-13", "((((((1))))))", "integer: 1"},
    {"parse-14", "1 + (2", "error: This expression could not be parsed."},
    {"parse-15", "\"a%C3%A9\"", "string: a\xc3\xa9"},
    // Texts outside the grammar in which a whole expression completes inside an open
    // production: no operation may take that part for the whole text.
    {"parse-16", "bit 64 of -1", kParse},
    {"parse-17", "absolute value of -5", kParse},
    {"parse-18", "names of not true", kParse},
    {"parse-19", "length of exists true", kParse},
    {"parse-20", "5 of -1", kParse},
    {"parse-21", "(bit 1 of -1)", kParse},
    {"parse-22", "x as 1", kParse},
    {"parse-23", "n whose r", kParse},
    {"parse-24", "if\"\"0", kParse},
    {"parse-25", "length of - \"abc\"", kParse},
    {"parse-26", "if does not end withfalse then 3 else length of 5", kParse},
    {"parse-27", "bit 64 of (-1)", "boolean: True"},
    {"parse-28", "absolute value of (-5)", "integer: 5"},
};

// Rows whose answer needs the engine's "not" (negated relations among them).
const Row kNegatedRows[] = {
    {"int-56", "3 != 3", "boolean: False"},
    {"int-59", "3 is not greater than 4", "boolean: True"},
    {"str-35", "\"abc\" does not contain \"b\"", "boolean: False"},
    {"str-36", "\"abc\" does not start with \"b\"", "boolean: True"},
    {"err-13", "not 1", "error: A boolean expression is required."},
    {"neg-1", "not true", "boolean: False"},
    {"neg-2", "3 is not equal to 4", "boolean: True"},
    {"neg-3", "\"b\" is not contained by \"abc\"", "boolean: False"},
};

// These rows stand apart from the negated ones, so that a failure in "not" does not hide among
// expressions that never use it. A new row that negates a relation belongs in the other table.
ORV_EXPRESSION_TABLE(Expressions, kRows);
// Negated relations are phrases here, such as "is not equal to" and "does not contain", and !=
// counts among them. Row err-13 also fixes that "not" takes a boolean and does not accept the
// integer 1.
ORV_EXPRESSION_TABLE(NegatedExpressions, kNegatedRows);

// Expression text of an integer. The numeral 9223372036854775808 has no value, under a
// minus too, so the least integer is written as a difference.
std::string Numeral(std::int64_t v) {
  // std::to_string would give -9223372036854775808, which row int-18 shows has no value. The first
  // step, -9223372036854775807, is in range, so the difference reaches the least integer without
  // overflow. The parentheses keep it one operand: in "2 * -9223372036854775807 - 1" the product
  // would be taken first and the 1 subtracted afterwards.
  if (v == INT64_MIN)
    return "(-9223372036854775807 - 1)";
  // A negative value keeps its bare sign. That is enough on the left of an operator too: row int-2
  // gives -4 for "-7 / 2", so the sign is applied before the division, while minus applied to 7 /
  // 2 would give -3.
  return std::to_string(v);
}

// Every arithmetic operator over edge operands, against python3's unbounded integers
// (whose // and % are floored, as the language's "/" and "mod").
TEST(IntegerExpressions, AgreeWithPython) {
  // All expected answers of this test come from a python3 run, so the tool is asked for before
  // anything is built.
  ORV_REQUIRE_TOOL("python3");
  // The values are picked for where 64-bit arithmetic breaks. 4294967296 is 2^32, whose square
  // 2^64 would wrap to 0, a plausible wrong answer. 3037000500 is the first whole number whose
  // square, 9223372037000250000, passes INT64_MAX. The limits and their neighbours reach overflow
  // by one step, and INT64_MIN / -1 is the one quotient that does not fit. Small values of both
  // signs, such as 7 and -2, exercise flooring, and 0 as the right operand exercises division by
  // zero.
  const std::int64_t values[] = {0,
                                 1,
                                 -1,
                                 2,
                                 -2,
                                 3,
                                 -7,
                                 7,
                                 10,
                                 -10,
                                 4294967296,
                                 -4294967296,
                                 INT64_MAX,
                                 INT64_MIN,
                                 INT64_MAX - 1,
                                 INT64_MIN + 1,
                                 3037000500,
                                 -3037000500};
  // The same spelling goes into the expression and into the script's input, where it is the key of
  // the script's table of operations. An operator added here needs an entry there as well, or the
  // script stops with a KeyError.
  const char* ops[] = {"+", "-", "*", "/", "mod"};
  // This list and the input text grow together in the loops below, one entry and one line per
  // case. The comparison relies on that order alone, because the script's output does not repeat
  // the operands.
  std::vector<std::string> expressions;
  std::ostringstream input;
  // With 18 values on each side and 5 operators this makes 1620 cases, covering both orders of
  // every pair and each value with itself.
  for (std::int64_t a : values)
    for (std::int64_t b : values)
      for (const char* op : ops) {
        // A negative right operand is written as a signed operand, which the grammar allows.
        expressions.push_back(Numeral(a) + " " + op + " " + Numeral(b));
        // Python gets the plain decimal, not the Numeral form. int() reads -9223372036854775808
        // directly, whereas "(-9223372036854775807 - 1)" contains spaces and would break the
        // script's split into exactly three fields.
        input << a << ' ' << op << ' ' << b << '\n';
      }
  // The folder object stays in scope until the test ends, so both files are in place while python3
  // reads them.
  TempFolder folder;
  WriteFile(folder.File("input"), input.str());
  // The script works out the exact result first and then checks it against the 64-bit range,
  // printing the nonexistent-object error for anything outside. Zero divisors are answered before
  // that, since Python would raise an exception. The operations are lambdas so that only the
  // chosen one runs: computing all five at once would divide by zero even for "1 + 0".
  WriteFile(folder.File("check.py"),
            "import sys\n"
            "lo, hi = -2**63, 2**63 - 1\n"
            "none = 'error: Singular expression refers to nonexistent object.'\n"
            "for line in open(sys.argv[1]):\n"
            "  a, op, b = line.split()\n"
            "  a, b = int(a), int(b)\n"
            "  if op in ('/', 'mod') and b == 0:\n"
            "    print(none); continue\n"
            "  ops = {'+': lambda: a + b, '-': lambda: a - b, '*': lambda: a * b,\n"
            "         '/': lambda: a // b, 'mod': lambda: a % b}\n"
            "  v = ops[op]()\n"
            "  print('integer: %d' % v if lo <= v <= hi else none)\n");
  // One python3 run answers the whole input file, rather than one process for each of the 1620
  // cases. Its output is kept as a stream and read back line by line. Both paths are quoted
  // because the command is a single string.
  std::istringstream expected(CheckedOutput("python3 " + ShellQuote(folder.File("check.py")) + " " +
                                            ShellQuote(folder.File("input"))));
  // Expressions are taken in the order they were pushed, which is the order of the script's input
  // lines and so of its output lines.
  for (const std::string& expression : expressions) {
    std::string line;
    // If the script printed fewer lines than there are expressions, the test stops here instead of
    // comparing every remaining expression with an empty line.
    ASSERT_TRUE(std::getline(expected, line));
    // The empty list of cuts passes the text in one piece, because splitting is already covered by
    // the tables. The expression is added to the failure message since the expected line holds
    // only a result, such as "integer: 2".
    EXPECT_EQ(Evaluate(expression, {}), line) << expression;
  }
}

// A plural result is pulled to its end and a new first value starts again.
TEST(ExpressionInterface, ReevaluationStartsAgain) {
  // The expression is handed the address of this context, so the object is static and outlives it.
  static struct Context : InspectorContext {
  } context;
  // The calls are made directly here, not through Evaluate, because Evaluate reads the values once
  // and then deletes the expression, which leaves no chance to ask for the first value again.
  InspectorExpression* e = Create_New_Inspector_Expression(&context);
  Add_Text_To_Inspector_Expression(e, U8("lengths of \"abc\""));
  // The text has to be ended before the result can be asked about: until then more pieces could
  // still follow and change what the expression means.
  End_Text_Of_Inspector_Expression(e);
  // The plural comes from the phrase, not from the number of values: "lengths" gives a plural
  // result although its one object yields one value, as in row str-44.
  EXPECT_TRUE(Is_Inspector_Expression_Plural(e));
  // The first pass reads a fresh expression. The second and third each start after the values have
  // run out, so they show that reaching the end does not leave the expression finished for good.
  for (int pass = 0; pass < 3; ++pass) {
    // Asking for the first value is what restarts the evaluation; no other call is made between
    // passes.
    const void* v = First_Value_Of_Inspector_Expression(e);
    // This check ends the test on a null pointer, because the next line reads through it.
    ASSERT_NE(v, nullptr);
    // No coercion to "string" was requested, so the pointer refers to an integer of the engine and
    // not to a string object as it does in Evaluate. The cast must match the result type of the
    // expression.
    EXPECT_EQ(static_cast<const integer*>(v)->Value(), 3);
    // A null pointer marks the end of the values. Reaching it matters here, since the next pass is
    // meant to restart from an exhausted result and not from one left halfway.
    EXPECT_EQ(Next_Value_Of_Inspector_Expression(e), nullptr);
  }
  // The expression is a raw pointer owned by this test, so it is released by hand once the last
  // pass is done.
  Delete_Inspector_Expression(e);
}

}  // namespace

}  // namespace orv::types
