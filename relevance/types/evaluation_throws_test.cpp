// Evaluations that end normally throw nothing: the ends of values (aggregates, plural
// properties, enumerations), missing values read by a whose-clause, and the left operand
// of "|" that gives way to the right one are all told without an exception.
//
// The test program is linked with -Wl,--wrap=__cxa_throw: every throw of the program's
// own code (the engine, the vocabulary, this file) passes through the counter below. Each
// row is parsed and coerced to "string" as the agent does, and then only its values are
// counted: first, then next until there are none.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <typeinfo>

#include "relevance/engine/evaluation_interface.h"
#include "relevance/engine/inspector_string.h"
#include "testing/relevance/expression_table.h"

namespace {

std::atomic<int> throwCount{0};

}  // namespace

extern "C" {
[[noreturn]] void __real___cxa_throw(void* exception, std::type_info* type, void (*destroy)(void*));

[[noreturn]] void __wrap___cxa_throw(void* exception, std::type_info* type,
                                     void (*destroy)(void*)) {
  throwCount.fetch_add(1, std::memory_order_relaxed);
  __real___cxa_throw(exception, type, destroy);
}
}

namespace orv::types {

using namespace orv::evaluation;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

struct Row {
  const char* id;
  const char* expression;
  const char* values;  // the string values, joined by " | "
};

void PrintTo(const Row& row, std::ostream* os) {
  *os << row.id << " [" << row.expression << "]";
}

const Row kRows[] = {
    // Aggregates used as operands: their single result ends without a throw.
    {"aggregate-1", "maximum of (1; 5; 9; 21) > 3", "True"},
    {"aggregate-2", "minimum of (3; 1; 2)", "1"},
    {"aggregate-3", "extrema of (3; 1; 2)", "1, 3"},
    {"aggregate-4", "exists maximum of (1; 2) whose (it > 5)", "False"},
    {"aggregate-5", "unique values of (1; 2; 2; 3)", "1 | 2 | 3"},
    {"aggregate-6", "multiplicities of unique values of (1; 2; 1)", "2 | 1"},
    {"aggregate-7", "number of (1; 5; 9; 21) > 3", "True"},
    {"aggregate-8", "sum of (1 as floating point; 2 as floating point)", "3.0"},
    {"aggregate-9", "maximum of (\"1.2\" as version; \"1.10\" as version)", "1.10"},
    // Sets: the aggregates and the walk over the elements.
    {"set-1", "elements of set of (3; 1; 3; 2)", "1 | 2 | 3"},
    {"set-2", "size of union of (set of (1; 2); set of (2; 3))", "3"},
    {"set-3", "elements of intersection of (set of (\"a\"; \"b\"); set of (\"b\"))", "b"},
    // Whose-clauses, also over values for which the condition has no value.
    {"whose-1", "(1; 2; 3; 4) whose (it mod 2 = 0)", "2 | 4"},
    {"whose-2", "number of (\"alpha\"; \"beta\"; \"delta\") whose (it contains \"l\")", "2"},
    {"whose-3", "(\"1\"; \"x\"; \"3\") whose (integer it > 0)", "1 | 3"},
    {"whose-4", "exists (1; 2) whose (it > 5)", "False"},
    {"whose-5", "(\"a\"; \"bb\"; \"ccc\") whose (length of it > 1 and it starts with \"b\")", "bb"},
    // "|": a left operand without a value gives way to the right one.
    {"bar-1", "integer \"abc\" | 0", "0"},
    {"bar-2", "maximum of (1; 2) whose (it > 5) | 7", "7"},
    {"bar-3", "null | \"fallback\"", "fallback"},
    {"bar-4", "integer \"12\" | 0", "12"},
    // Nothing, existence and branches.
    {"nothing-1", "number of nothing", "0"},
    {"nothing-2", "exists null", "False"},
    {"nothing-3", "if exists null then 1 else 2", "2"},
    // Tuples and strings.
    {"tuple-1", "item 1 of (\"x\", length of \"abc\")", "3"},
    {"tuple-2", "(1, \"a\") as string", "1, a"},
    {"string-1", "(\"ORV\" & \"Client\") as uppercase", "ORVCLIENT"},
    // Regular expressions: the one value of "regex" ends without a throw.
    {"regex-1", "\"banana\" contains regex \"an+a\"", "True"},
    {"regex-2", "(\"cab\"; \"cat\") whose (it contains case insensitive regex \"B$\")", "cab"},
    // The expression the benchmark measures against its peers.
    {"typical-1",
     "number of ((\"alpha\"; \"beta\"; \"gamma\"; \"delta\"; \"epsilon\"; \"zeta\") whose "
     "(length of it > 4 and it contains \"l\")) * 100 + item 1 of (\"x\", length of ((\"ORV\" & "
     "\"Client\") as uppercase)) + 12345 * 67 mod 97",
     "402"},
};

class EvaluationThrows : public ::testing::TestWithParam<Row> {};

std::string Join(InspectorExpression* e) {
  std::string values;
  for (const void* v = First_Value_Of_Inspector_Expression(e); v != nullptr;
       v = Next_Value_Of_Inspector_Expression(e)) {
    const auto& s = *static_cast<const inspector_string*>(v);
    values += (values.empty() ? "" : " | ") + std::string(s.Begin(), s.End());
  }
  return values;
}

TEST_P(EvaluationThrows, NoneWhenTheEvaluationEndsNormally) {
  static struct Context : InspectorContext {
  } context;
  const Row& row = GetParam();
  const std::string text = row.expression;
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  InspectorExpression* e = Create_New_Inspector_Expression(&context);
  Add_Text_To_Inspector_Expression(e, UStringRef<UTF8>(p, p + text.size()));
  End_Text_Of_Inspector_Expression(e);
  Coerce_Inspector_Expression(e, "string", "string");
  // Twice: the second evaluation starts where the first one left the tree.
  for (int round = 0; round < 2; ++round) {
    const int before = throwCount.load();
    std::string values;
    try {
      values = Join(e);
    } catch (const std::exception& error) {
      values = "error: " + expression_table::MessageOf(error);
    }
    EXPECT_EQ(values, row.values) << "round " << round;
    EXPECT_EQ(throwCount.load() - before, 0) << "round " << round;
  }
  Delete_Inspector_Expression(e);
}

INSTANTIATE_TEST_SUITE_P(Typical, EvaluationThrows, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           std::string id = info.param.id;
                           for (char& c : id)
                             if (c == '-')
                               c = '_';
                           return id;
                         });

// The counter sees what the engine throws: an evaluation that fails is counted.
TEST(EvaluationThrowsCounter, CountsAThrowOfTheEngine) {
  const int before = throwCount.load();
  EXPECT_EQ(expression_table::Evaluate("7 / 0", {}),
            "error: Singular expression refers to nonexistent object.");
  EXPECT_GT(throwCount.load() - before, 0);
}

}  // namespace

}  // namespace orv::types
