#pragma once
// The grammar of the relevance language: its parts of speech, its productions with their
// semantic operations, and the state trees a table-driven shift-reduce parser walks.
//
//   GuardLanguage::PartOfSpeech  the symbols: 0-21 are appended for lexemes, 22-42 are
//                                production results, 43 (`Finished`) ends an expression
//   GuardRPNSemantics            what a reduction calls: the builder of the expression
//                                tree implements it
//   ExtendedBinaryOperator       a binary operator identifier with swapped and negated
//                                flags, as a comparison phrase or operator carries it
//   GuardGrammar, GuardProduction, GuardGrammaticState
//                                the generic grammar machinery of
//                                foundation/base/time/grammar_parser.h (Grammar, Production,
//                                GrammaticState) over this language
//   GuardLanguage::TheGrammar()  the language's grammar, made at build time
//
// Precedence and associativity follow from the productions alone, tightest first:
//   primary:  "(" expression ")", numeral, string, "it"
//   property: phrase primary | phrase "(" expression ")" | phrase | primary
//             | property "whose" primary                      (left-associative)
//   scoped:   property "of" scoped | property                   (right-associative)
//   cast:     cast "as" phrase                                  (left-associative)
//   unary:    "exists" u | "not exists" forms u | "not" u | "-" u   (prefix, nestable:
//             'not x = y' is '(not x) = y')
//   bar:      bar "|" unary                                     (left; tighter than every
//             binary operator, so 'x * y | z' has no derivation)
//   product:  product ("*" "/" "mod" "&") unary                 (left)
//   sum:      sum "+" product | sum "-" product                 (left)
//   relation: sum relational sum                                (does not chain)
//   and, or:  left-associative, "or" looser than "and"
//   tuple:    element "," element ...                           (built from the right:
//             'x, y, z' is MakePair(y, z) extended by x)
//   ";":      collection ";" tuple-or-single                    (left; looser than ",")
//   "if" e "then" e "else" e: only where a full expression stands (the whole text, inside
//             parentheses, or a part of another if-expression)
// The whole table stands in internal/grammar_rules.h, one line per production; the parser of
// parser.h is the generic Parser over it.
//
// Lifetime and threads: the grammar, its productions and states are constant-initialised
// data that the build worked out from the production table (internal/grammar_rules.h,
// build-aux/grammar_table_writer.cpp): nothing is built at start, and they are only read, by any
// number of parsers on any threads.
//
// Example (what a parser does with the tables):
//   const auto& g = GuardLanguage::TheGrammar();
//   const GuardGrammaticState* s = g.Root(GuardLanguage::Phrase);  // expects Primary,
//   s->alternate->expected;          // OpenParenthesis (an indexed property in parentheses)
//   s->alternate->alternate->Complete();                           // true: a plain property
//   // reducing by s->production calls (semantics.*s->production->operation)()

#include <cstdint>
#include <span>

#include "foundation/base/bytes/data.h"
#include "foundation/base/time/grammar_parser.h"
#include "relevance/engine/operators.h"

namespace orv::relevance_engine {

// A binary operator as written: `id` applied to the operands in written order, or
// exchanged when `swapped`, and passed through the logical not when `negated`.
// So 'x > y' is {LessThan, swapped} and 'x != y' is {Equal, negated}.
struct ExtendedBinaryOperator {
  BinaryOperatorID id = BinaryOperatorID::Plus;
  bool swapped = false;
  bool negated = false;

  friend constexpr bool operator==(const ExtendedBinaryOperator&,
                                   const ExtendedBinaryOperator&) = default;
};

// What the parser drives. The push operations arrive as lexemes do; each argumentless
// operation from IndexedProperty on builds the node of its production from the operands
// on the implementation's stacks (reverse Polish order). Order of the virtual operations
// is fixed (ORDER SEMANTICS).
class GuardRPNSemantics {
 public:
  virtual ~GuardRPNSemantics() = default;
  virtual void Reset() = 0;
  virtual void PushInteger(unsigned long long value) = 0;
  virtual void PushString(base::ConstData text) = 0;
  virtual void PushPhrase(base::ConstData phrase) = 0;
  virtual void PushBinaryOperator(ExtendedBinaryOperator op) = 0;
  virtual void PushIt() = 0;
  virtual void IndexedProperty() = 0;
  virtual void ComputedProperty() = 0;
  virtual void PlainProperty() = 0;
  virtual void Filter() = 0;
  virtual void ScopedProperty() = 0;
  virtual void GlobalProperty() = 0;
  virtual void CheckExistence() = 0;
  virtual void CheckNonexistence() = 0;
  virtual void Cast() = 0;
  // The pending ExtendedBinaryOperator applied to the two operands (exchanged when
  // swapped, wrapped in a logical not when negated).
  virtual void ExecuteBinaryOperator() = 0;
  virtual void UnaryNot() = 0;
  virtual void UnaryMinus() = 0;
  virtual void BinaryBar() = 0;
  virtual void BinaryMinus() = 0;
  virtual void BinaryAnd() = 0;
  virtual void BinaryOr() = 0;
  virtual void MakePair() = 0;
  virtual void ExtendTuple() = 0;
  virtual void Collect() = 0;
  virtual void Choose() = 0;
  virtual void FinishExpression() = 0;
};

struct GuardLanguage {
  // ORDER PARTS OF SPEECH: the lexer's actions carry these values and the grammar's roots
  // are indexed by them.
  enum PartOfSpeech : std::uint32_t {
    // Appended for lexemes.
    OpenParenthesis = 0,         // "("
    CloseParenthesis = 1,        // ")"
    LogicalNot = 2,              // "not"
    Bar = 3,                     // "|"
    MultiplicativeOperator = 4,  // "*", "/", "mod", "&"
    AdditiveOperator = 5,        // "+"
    RelationalOperator = 6,      // "=", "!=", "<", "<=", ">", ">=", the comparison phrases
    LogicalAnd = 7,              // "and"
    LogicalOr = 8,               // "or"
    Comma = 9,                   // ","
    Semicolon = 10,              // ";"
    Minus = 11,                  // "-", unary or binary as the production decides
    Phrase = 12,                 // an ordinary phrase
    Of = 13,                     // "of"
    Whose = 14,                  // "whose"
    As = 15,                     // "as"
    Exists = 16,                 // "exists", "exist", "there exists", "there exist"
    NotExists = 17,              // "exists no", "there does not exist", ...
    If = 18,                     // "if"
    Then = 19,                   // "then"
    Else = 20,                   // "else"
    Primary = 21,                // numeral, quoted string, "it"; a parenthesised expression
    // Results of productions only.
    PropertyTerm = 22,
    ScopedTerm = 23,
    CastTerm = 24,
    UnaryTerm = 25,
    BarTerm = 26,
    ProductOperand = 27,
    Product = 28,
    SumOperand = 29,
    Sum = 30,
    ComparisonOperand = 31,
    Comparison = 32,
    Conjunction = 33,
    DisjunctionOperand = 34,
    Disjunction = 35,
    TupleElement = 36,
    SingleExpression = 37,
    TupleHead = 38,
    Tuple = 39,
    TupleOrSingle = 40,
    Collection = 41,
    FullExpression = 42,
    // The result of the start production, and the end marker of a final state.
    Finished = 43,
  };
  // The goal, as the grammar machinery (foundation/base/time/grammar_parser.h) names it.
  static constexpr PartOfSpeech End = Finished;
  static constexpr std::uint32_t lexemeCount = 22;  // 0-21 are appended for lexemes
  static constexpr std::uint32_t rootCount = 43;    // roots for 0-42
  static constexpr std::uint32_t productionCount = 44;

  // The grammar: constant data, worked out by the build from the production table.
  static const base::Grammar<GuardLanguage, GuardRPNSemantics>& TheGrammar();
  // Its productions in attachment order (production n of the table in internal/grammar_rules.h is
  // element n - 1), for tools and tests that name a production by number.
  static std::span<const base::Production<GuardLanguage, GuardRPNSemantics>> Productions();
  // Its states, each production's in attachment order (for the test that compares the
  // tables with the ones the production table gives at run time).
  static std::span<const base::GrammaticState<GuardLanguage, GuardRPNSemantics>> States();
  // "OpenParenthesis" ... "Finished"; "" for a value out of range. For traces and tests.
  static base::ConstData Name(PartOfSpeech p);
};

using GuardGrammar = base::Grammar<GuardLanguage, GuardRPNSemantics>;
using GuardProduction = base::Production<GuardLanguage, GuardRPNSemantics>;
using GuardGrammaticState =
    base::GrammaticState<GuardLanguage, GuardRPNSemantics, GuardLanguage::PartOfSpeech>;
static_assert(GuardGrammar::rootCount == GuardLanguage::rootCount);

}  // namespace orv::relevance_engine
