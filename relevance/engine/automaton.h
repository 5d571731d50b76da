#pragma once
// The expression-building automaton: the semantic half of the relevance parser.
//
//   GuardAutomaton     implements GuardRPNSemantics (grammar.h): the lexeme operations
//                      push constants, phrases and operators; each production operation
//                      combines the operands on top of its stacks into a node, created in
//                      the arena of its ExpressionHolder; FinishExpression binds the tree
//   ExpressionTooDeep  the tree would nest deeper than maximumDepth levels
//
// Phrases become property applications here: in 'name of operating system' the phrase
// "name" is scoped over "operating system", which has no object and so becomes a property
// of the world. "number of" (an aggregate), "item" and "items" (tuple members) are
// recognised here, byte for byte: "Number" is an ordinary phrase. Each "whose" waits on
// its property phrase and is applied when the property is complete, the one written last
// first. A relation written reversed (">") exchanges its operands, one written negated
// ("!=", "is not") gets a logical not over it.
//
// Stacks. Four operand stacks (filter counts, phrases, pending binary operators,
// operand nodes) keep 20, 60, 20 and 40 entries inline and grow on the heap; their sizes
// are no limits of the language. A null operand stands for a missing index or object;
// an empty phrase marks a computed property (a constant, "it" or a parenthesised
// expression where a property stands).
//
// Depth. Binding and evaluation walk the tree recursively, one level per level of true
// nesting; the machine stack that takes is provided where they run (evaluation_stack.h).
// Every operand knows the depth of its subtree in those levels: a node is one level
// above the deeper of its children, except a node of a left chain ('a or b or c', '1 + 2
// + 3', 'x; y; z', 'p | q | r'), which does the work of its left operand's chain in one
// loop (internal/left_chain.h) and so is only above its right operand. A chain of any
// length is therefore shallow; 'not not ... x', 'length of length of ... x', nested
// parentheses around operators and long tuples are as deep as they are long. A node that
// would make a subtree deeper than maximumDepth raises ExpressionTooDeep (a
// ParsingFailure: "This expression could not be parsed.") instead of growing the tree.
// Parentheses alone add no node.
//
// A numeral above 9223372036854775807 has no value (it does not fit an integer), also
// under a unary minus: "-9223372036854775808" is the negation of a numeral without a
// value. The least integer is written "least integer" or "-9223372036854775807 - 1".
//
// "a, b, c" is the tuple (a, (b, (c, world))); "item n of x" and "items n of x" select
// members (tuple_expressions.h).
//
// Failures: binding errors (engine_errors.h and the node headers) come out of
// FinishExpression, arena and stack growth failures out of every operation. A tree whose
// bind needs a helper thread that cannot be started (no memory for its stack) is
// ExpressionTooDeep too: deeper than this process can take. An exception
// leaves the stacks and the tree half way; Reset() (or the holder's Clear()) cleans up.
//
// Threads: one automaton per expression, used by one thread at a time.
//
// Example:
//   ExpressionHolder holder;
//   GuardAutomaton automaton(holder);
//   GuardParser parser(automaton);
//   GuardLexer lexer(parser);
//   lexer.Start();
//   lexer.Receive(ConstData("length of \"abc\""));
//   lexer.ReceiveEnd();   // holder.Root(): PropertyExpression "length" over a
//                         // StringExpression, bound

#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/stacks.h"
#include "foundation/base/time/parsing_failure.h"
#include "relevance/engine/evaluation_stack.h"
#include "relevance/engine/expression_holder.h"
#include "relevance/engine/grammar.h"

namespace orv::relevance_engine {

class ExpressionTooDeep : public base::ParsingFailure {};

class GuardAutomaton : public GuardRPNSemantics {
 public:
  // Deepest tree (levels on the longest path from the root) the automaton builds.
  static constexpr std::uint32_t maximumDepth = maximumEvaluationDepth;

  // The holder is borrowed and must outlive the automaton.
  explicit GuardAutomaton(ExpressionHolder& holder) : holder_(holder) {}
  GuardAutomaton(const GuardAutomaton&) = delete;
  GuardAutomaton& operator=(const GuardAutomaton&) = delete;

  // Empties every stack and clears the holder (every node is destroyed).
  void Reset() override;

  // Lexemes.
  void PushInteger(unsigned long long value) override;
  void PushString(base::ConstData text) override;
  void PushPhrase(base::ConstData phrase) override;
  void PushBinaryOperator(ExtendedBinaryOperator op) override;
  void PushIt() override;

  // Productions.
  void IndexedProperty() override;
  void ComputedProperty() override;
  void PlainProperty() override;
  void Filter() override;
  void ScopedProperty() override;
  void GlobalProperty() override;
  void CheckExistence() override;
  void CheckNonexistence() override;
  void Cast() override;
  void ExecuteBinaryOperator() override;
  void UnaryNot() override;
  void UnaryMinus() override;
  void BinaryBar() override;
  void BinaryMinus() override;
  void BinaryAnd() override;
  void BinaryOr() override;
  void MakePair() override;
  void ExtendTuple() override;
  void Collect() override;
  void Choose() override;
  // Binds the holder's root with the arena as the thread's current allocator, where the
  // stack for the tree's depth is (RunWithEvaluationStack).
  void FinishExpression() override;

  // The depth of the tree last finished (0 before any); every walk over it needs the
  // stack of that many levels (evaluation_stack.h).
  std::uint32_t Depth() const { return finishedDepth_; }
  // For tests: operands waiting, and the depth of the top one.
  std::int32_t OperandCount() const { return expressions_.Count(); }
  std::uint32_t TopDepth() const { return expressions_.Top().depth; }

 private:
  struct Operand {
    Expression* node = nullptr;  // null: no index, or no object
    std::uint32_t depth = 0;     // nodes on the longest path down from node
  };

  // One more than the deeper of two subtrees; ExpressionTooDeep beyond maximumDepth.
  static std::uint32_t Above(std::uint32_t a, std::uint32_t b = 0);
  void PushOperand(Expression* node, std::uint32_t depth);
  // Replaces the top operand by a node over it (and the second, for two operands).
  void ReplaceTop(Expression* node, std::uint32_t depth);
  // Replaces the two operands on top by the node make(lower node, upper node) returns.
  // The node is one above the deeper of them; a Chain node (a kind that walks its left
  // chain in a loop) whose left child is a Chain node too is only one above its right
  // child, and as deep as its left. Nothing is popped before the node exists.
  template <class Chain, class Make>
  void CombineTopTwo(Make make);

  base::Stack<unsigned, 20> filterCounts_;
  base::Stack<base::ConstData, 60> phrases_;
  base::Stack<ExtendedBinaryOperator, 20> operators_;
  base::Stack<Operand, 40> expressions_;
  ExpressionHolder& holder_;
  std::uint32_t finishedDepth_ = 0;
};

}  // namespace orv::relevance_engine
