#pragma once
// The relevance grammar's production table (engine-internal): one line per production, in
// attachment order. The build works the parser's tables out of it once (the generator
// build-aux/grammar_table_writer.cpp) and grammar.cpp holds them as constant data; the grammar test
// builds them again at run time and compares.

#include <iterator>

#include "foundation/base/time/grammar_parser.h"
#include "relevance/engine/grammar.h"

namespace orv::relevance_engine::grammar_internal {

using L = GuardLanguage;
using S = GuardRPNSemantics;

using Rule = base::ProductionRule<L, S, 6>;

// The productions in attachment order; the order decides the order of alternates under
// one root, which is the order in which the parser tries them. ORDER PRODUCTIONS.
// clang-format off
inline constexpr Rule rules[] = {
  /*  1 */ {L::Primary,            3, {L::OpenParenthesis, L::FullExpression, L::CloseParenthesis}, nullptr},
  /*  2 */ {L::PropertyTerm,       2, {L::Phrase, L::Primary},                                     &S::IndexedProperty},
  /*  3 */ {L::PropertyTerm,       4, {L::Phrase, L::OpenParenthesis, L::FullExpression, L::CloseParenthesis}, &S::IndexedProperty},
  /*  4 */ {L::PropertyTerm,       1, {L::Primary},                                                &S::ComputedProperty},
  /*  5 */ {L::PropertyTerm,       1, {L::Phrase},                                                 &S::PlainProperty},
  /*  6 */ {L::PropertyTerm,       3, {L::PropertyTerm, L::Whose, L::Primary},                     &S::Filter},
  /*  7 */ {L::ScopedTerm,         3, {L::PropertyTerm, L::Of, L::ScopedTerm},                     &S::ScopedProperty},
  /*  8 */ {L::ScopedTerm,         1, {L::PropertyTerm},                                           &S::GlobalProperty},
  /*  9 */ {L::CastTerm,           1, {L::ScopedTerm},                                             nullptr},
  /* 10 */ {L::CastTerm,           3, {L::CastTerm, L::As, L::Phrase},                             &S::Cast},
  /* 11 */ {L::UnaryTerm,          1, {L::CastTerm},                                               nullptr},
  /* 12 */ {L::UnaryTerm,          2, {L::Exists, L::UnaryTerm},                                   &S::CheckExistence},
  /* 13 */ {L::UnaryTerm,          2, {L::NotExists, L::UnaryTerm},                                &S::CheckNonexistence},
  /* 14 */ {L::UnaryTerm,          2, {L::LogicalNot, L::UnaryTerm},                               &S::UnaryNot},
  /* 15 */ {L::UnaryTerm,          2, {L::Minus, L::UnaryTerm},                                    &S::UnaryMinus},
  /* 16 */ {L::BarTerm,            1, {L::UnaryTerm},                                              nullptr},
  /* 17 */ {L::BarTerm,            3, {L::BarTerm, L::Bar, L::UnaryTerm},                          &S::BinaryBar},
  /* 18 */ {L::ProductOperand,     1, {L::BarTerm},                                                nullptr},
  /* 19 */ {L::Product,            1, {L::ProductOperand},                                         nullptr},
  /* 20 */ {L::Product,            3, {L::Product, L::MultiplicativeOperator, L::UnaryTerm},       &S::ExecuteBinaryOperator},
  /* 21 */ {L::SumOperand,         1, {L::Product},                                                nullptr},
  /* 22 */ {L::Sum,                1, {L::SumOperand},                                             nullptr},
  /* 23 */ {L::Sum,                3, {L::Sum, L::AdditiveOperator, L::SumOperand},                &S::ExecuteBinaryOperator},
  /* 24 */ {L::Sum,                3, {L::Sum, L::Minus, L::SumOperand},                           &S::BinaryMinus},
  /* 25 */ {L::ComparisonOperand,  1, {L::Sum},                                                    nullptr},
  /* 26 */ {L::Comparison,         3, {L::ComparisonOperand, L::RelationalOperator, L::ComparisonOperand}, &S::ExecuteBinaryOperator},
  /* 27 */ {L::Comparison,         1, {L::ComparisonOperand},                                      nullptr},
  /* 28 */ {L::Conjunction,        1, {L::Comparison},                                             nullptr},
  /* 29 */ {L::Conjunction,        3, {L::Conjunction, L::LogicalAnd, L::Comparison},              &S::BinaryAnd},
  /* 30 */ {L::DisjunctionOperand, 1, {L::Conjunction},                                            nullptr},
  /* 31 */ {L::Disjunction,        1, {L::DisjunctionOperand},                                     nullptr},
  /* 32 */ {L::Disjunction,        3, {L::Disjunction, L::LogicalOr, L::DisjunctionOperand},       &S::BinaryOr},
  /* 33 */ {L::TupleElement,       1, {L::Disjunction},                                            nullptr},
  /* 34 */ {L::TupleHead,          2, {L::TupleElement, L::Comma},                                 nullptr},
  /* 35 */ {L::SingleExpression,   1, {L::TupleElement},                                           nullptr},
  /* 36 */ {L::Tuple,              2, {L::TupleHead, L::SingleExpression},                         &S::MakePair},
  /* 37 */ {L::Tuple,              2, {L::TupleHead, L::Tuple},                                    &S::ExtendTuple},
  /* 38 */ {L::TupleOrSingle,      1, {L::SingleExpression},                                       nullptr},
  /* 39 */ {L::TupleOrSingle,      1, {L::Tuple},                                                  nullptr},
  /* 40 */ {L::Collection,         1, {L::TupleOrSingle},                                          nullptr},
  /* 41 */ {L::Collection,         3, {L::Collection, L::Semicolon, L::TupleOrSingle},             &S::Collect},
  /* 42 */ {L::FullExpression,     1, {L::Collection},                                             nullptr},
  /* 43 */ {L::FullExpression,     6, {L::If, L::FullExpression, L::Then, L::FullExpression, L::Else, L::FullExpression}, &S::Choose},
  /* 44 */ {L::Finished,           1, {L::FullExpression},                                         &S::FinishExpression},
};
// clang-format on
static_assert(std::size(rules) == L::productionCount);

// The tables the parser walks, as the rules give them when built at run time.
using RuntimeTable = base::GrammarTable<L, S, L::productionCount, base::StateCount(rules)>;

}  // namespace orv::relevance_engine::grammar_internal
