#pragma once
// The harness of the end-to-end expression tables (test code only).
//
// Evaluate feeds an expression through the plain-function interface exactly as the agent
// calls it (create, add the text in the given pieces, end, coerce to "string", first and
// next value, delete) and answers "<type>: <v1> | <v2> ..." ("plural <type>: ..." for
// plural results, nothing after the colon when there is no value) or "error: <message>",
// the sentence a user is shown. Linking this header installs the engine once for the
// test program, as the agent does at start-up.
//
// A table is a list of Rows; ORV_EXPRESSION_TABLE makes the three tests of a table, in a
// suite of its own: the text in one piece, cut in two at every position, and one byte at
// a time. ORV_EXPRESSION_TABLE_WITH does the same through another Evaluator, for tables
// whose answers need translating or a context of their own (an evaluator that wraps
// Evaluate).
//
// Example:
//   const Row kRows[] = {{"int-1", "7 / 2", "integer: 3"}};
//   ORV_EXPRESSION_TABLE(Integers, kRows);

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <ostream>
#include <string>
#include <vector>

#include "content/evaluation/expression_message_maker.h"
#include "relevance/engine/engine_errors.h"
#include "relevance/engine/evaluation_interface.h"
#include "relevance/engine/expression_tree.h"
#include "relevance/engine/inspector_expression.h"
#include "relevance/engine/parser.h"
#include "relevance/engine/tuple_expressions.h"
#include "relevance/engine/inspector_string.h"

namespace expression_table {

// The engine is installed once, as the agent does at start-up.
class EngineEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { orv::relevance_engine::InstallGuardExpressionEngine(); }
};
inline const ::testing::Environment* const engineEnvironment =
    ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

inline std::string Text(orv::base::ConstData d) {
  return std::string(d.begin(), d.end());
}

// The sentence a user is shown for the error that ended an evaluation.
inline std::string MessageOf(const std::exception& e) {
  return orv::evaluation::ExpressionMessageMaker::Message(e);
}

// The answer for text given in the pieces that cuts marks (byte offsets, ascending),
// evaluated in the given context (one with the context areas the expression's inspectors
// need).
inline std::string Evaluate(const std::string& text, const std::vector<std::size_t>& cuts,
                            const orv::relevance_engine::InspectorContext* context) {
  orv::relevance_engine::InspectorExpression* e = Create_New_Inspector_Expression(context);
  std::string answer;
  try {
    const std::uint8_t* p = reinterpret_cast<const std::uint8_t*>(text.data());
    std::size_t from = 0;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
      std::size_t to = i < cuts.size() ? cuts[i] : text.size();
      Add_Text_To_Inspector_Expression(e, orv::base::UStringRef<orv::base::UTF8>(p + from, p + to));
      from = to;
    }
    End_Text_Of_Inspector_Expression(e);
    orv::base::ConstData type;
    Precoercion_Type_Name_Of_Inspector_Expression(e, &type);
    bool plural = Is_Inspector_Expression_Plural(e);
    answer = (plural ? "plural " : "") + Text(type) + ":";
    Coerce_Inspector_Expression(e, "string", "string");
    std::string values;
    for (const void* v = First_Value_Of_Inspector_Expression(e); v != nullptr;
         v = Next_Value_Of_Inspector_Expression(e)) {
      const orv::relevance_engine::inspector_string& s =
          *static_cast<const orv::relevance_engine::inspector_string*>(v);
      values += (values.empty() ? " " : " | ") + std::string(s.Begin(), s.End());
    }
    answer += values;
  } catch (const std::exception& error) {
    answer = "error: " + MessageOf(error);
  }
  Delete_Inspector_Expression(e);
  return answer;
}

// The same in a context without areas.
inline std::string Evaluate(const std::string& text, const std::vector<std::size_t>& cuts) {
  static struct Context : orv::relevance_engine::InspectorContext {
  } context;
  return Evaluate(text, cuts, &context);
}

struct Row {
  const char* id;
  const char* expression;
  const char* answer;
};

inline void PrintTo(const Row& row, std::ostream* os) {
  *os << row.id << " [" << row.expression << "]";
}

// Answers many tables share.
inline constexpr const char* kNone = "error: Singular expression refers to nonexistent object.";
inline constexpr const char* kBoolean = "error: A boolean expression is required.";
inline constexpr const char* kSingular = "error: A singular expression is required.";
inline constexpr const char* kIncompatible = "error: Incompatible types.";
inline constexpr const char* kParse = "error: This expression could not be parsed.";

// A row's id as a test name ("-" is not allowed there).
inline std::string RowName(const ::testing::TestParamInfo<Row>& info) {
  std::string id = info.param.id;
  for (char& c : id)
    if (c == '-')
      c = '_';
  return id;
}

// A row whose answer may hold "{=}", the output of a reference tool the table runs
// (reference; nullptr when the answer is fixed): for answers that come from the machine.
struct ReferencedRow {
  const char* id;
  const char* expression;
  const char* answer;
  const char* reference;
};

inline void PrintTo(const ReferencedRow& row, std::ostream* os) {
  *os << row.id << " [" << row.expression << "]";
}

inline std::string ReferencedRowName(const ::testing::TestParamInfo<ReferencedRow>& info) {
  return RowName(::testing::TestParamInfo<Row>({info.param.id, "", ""}, info.index));
}

// The cuts that feed text one byte at a time.
inline std::vector<std::size_t> EveryByte(const std::string& text) {
  std::vector<std::size_t> cuts;
  for (std::size_t i = 1; i < text.size(); ++i)
    cuts.push_back(i);
  return cuts;
}

// What answers a row: the text and the cuts that split it into pieces.
using Evaluator = std::string (*)(const std::string& text, const std::vector<std::size_t>& cuts);

inline void ExpectInOnePiece(const Row& row, Evaluator evaluate = &Evaluate) {
  EXPECT_EQ(evaluate(row.expression, {}), row.answer);
}

inline void ExpectCutAtEveryPosition(const Row& row, Evaluator evaluate = &Evaluate) {
  std::string text = row.expression;
  for (std::size_t cut = 0; cut <= text.size(); ++cut)
    EXPECT_EQ(evaluate(text, {cut}), row.answer) << "cut at " << cut;
}

inline void ExpectOneByteAtATime(const Row& row, Evaluator evaluate = &Evaluate) {
  EXPECT_EQ(evaluate(row.expression, EveryByte(row.expression)), row.answer);
}

}  // namespace expression_table

// The three tests of the table rows, in a suite named suite, answered by evaluator.
#define ORV_EXPRESSION_TABLE_WITH(suite, rows, evaluator)                    \
  class suite : public ::testing::TestWithParam<::expression_table::Row> {}; \
  TEST_P(suite, InOnePiece) {                                                \
    ::expression_table::ExpectInOnePiece(GetParam(), evaluator);             \
  }                                                                          \
  TEST_P(suite, CutAtEveryPosition) {                                        \
    ::expression_table::ExpectCutAtEveryPosition(GetParam(), evaluator);     \
  }                                                                          \
  TEST_P(suite, OneByteAtATime) {                                            \
    ::expression_table::ExpectOneByteAtATime(GetParam(), evaluator);         \
  }                                                                          \
  INSTANTIATE_TEST_SUITE_P(Table, suite, ::testing::ValuesIn(rows), ::expression_table::RowName)

// The three tests of the table rows, in a suite named suite.
#define ORV_EXPRESSION_TABLE(suite, rows) \
  ORV_EXPRESSION_TABLE_WITH(suite, rows, &::expression_table::Evaluate)
