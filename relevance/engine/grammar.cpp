/*
 * Gives access to the parser's tables, which the included .inc file defines as constant data
 * inside grammar_internal; the accessors hand out references and spans to that data and build or
 * copy nothing. Name works apart from the tables, turning a symbol's number into its text through
 * an array kept in enum order.
 */
#include "relevance/engine/grammar.h"

#include <cstring>
#include <iterator>

#include "relevance/engine/internal/grammar_rules.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace grammar_internal {

// The parser's tables worked out by the build from the rules (build-aux/grammar_table_writer.cpp):
// constant data, nothing to build at start.
#include "relevance/engine/grammar_table.inc"

}  // namespace grammar_internal

namespace {

using L = GuardLanguage;

// Indexed by the enum value, so a new symbol must go in at its own position. The assertion below
// notices a missing or extra entry, but not two that changed places.
constexpr const char* names[] = {
    "OpenParenthesis",
    "CloseParenthesis",
    "LogicalNot",
    "Bar",
    "MultiplicativeOperator",
    "AdditiveOperator",
    "RelationalOperator",
    "LogicalAnd",
    "LogicalOr",
    "Comma",
    "Semicolon",
    "Minus",
    "Phrase",
    "Of",
    "Whose",
    "As",
    "Exists",
    "NotExists",
    "If",
    "Then",
    "Else",
    "Primary",
    "PropertyTerm",
    "ScopedTerm",
    "CastTerm",
    "UnaryTerm",
    "BarTerm",
    "ProductOperand",
    "Product",
    "SumOperand",
    "Sum",
    "ComparisonOperand",
    "Comparison",
    "Conjunction",
    "DisjunctionOperand",
    "Disjunction",
    "TupleElement",
    "SingleExpression",
    "TupleHead",
    "Tuple",
    "TupleOrSingle",
    "Collection",
    "FullExpression",
    "Finished",
};
static_assert(std::size(names) == L::Finished + 1);

}  // namespace

const GuardGrammar& GuardLanguage::TheGrammar() {
  return grammar_internal::made::grammar;
}

std::span<const GuardProduction> GuardLanguage::Productions() {
  return grammar_internal::made::productions;
}

std::span<const GuardGrammaticState> GuardLanguage::States() {
  return grammar_internal::made::states;
}

ConstData GuardLanguage::Name(PartOfSpeech p) {
  // Finished has a name too: 43 passes, 44 gives the empty ConstData.
  if (static_cast<std::uint32_t>(p) > Finished)
    return ConstData();
  return ConstData(names[p], std::strlen(names[p]));
}

}  // namespace orv::relevance_engine
