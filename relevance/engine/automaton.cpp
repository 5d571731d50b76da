/*
 * Builds an expression tree bottom-up from calls in postfix order. Operands, property phrases,
 * operators and filter counts wait on separate stacks, and a later call takes what it needs and
 * leaves one node in its place. Each operand carries its tree's depth, so a text nested too deeply
 * is refused during building. FinishExpression expects a single operand, the holder's root, and
 * binds it; Reset empties everything for another text.
 */
#include "relevance/engine/automaton.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "foundation/base/text/ustring.h"
#include "foundation/base/threads/stack_room.h"
#include "relevance/engine/engine_errors.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/literal_expressions.h"
#include "relevance/engine/logical_expressions.h"
#include "relevance/engine/operator_expressions.h"
#include "relevance/engine/property_expressions.h"
#include "relevance/engine/tuple_expressions.h"
#include "relevance/engine/whose_expressions.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

// The length is compared first, so "items" does not match "item" and the phrase needs no
// terminating NUL.
bool Is(ConstData phrase, const char* word) {
  std::size_t n = std::strlen(word);
  return phrase.Length() == n && std::memcmp(phrase.Start(), word, n) == 0;
}

}  // namespace

// The depth of a node over subtrees of depths a and b: Above(3, 5) is 6. A result equal to
// maximumDepth still passes; one above it throws.
std::uint32_t GuardAutomaton::Above(std::uint32_t a, std::uint32_t b) {
  std::uint32_t depth = std::max(a, b) + 1;
  if (depth > maximumDepth)
    throw ExpressionTooDeep();
  return depth;
}

void GuardAutomaton::PushOperand(Expression* node, std::uint32_t depth) {
  expressions_.Push(Operand{node, depth});
}

void GuardAutomaton::ReplaceTop(Expression* node, std::uint32_t depth) {
  expressions_.Top() = Operand{node, depth};
}

// Replaces the top two operands by what make returns for (lower, upper), lower being the one
// pushed first. With a Chain type, a left child that is itself a Chain node adds no level: in 1 +
// 2 + 3 the first sum has depth 2 and the second max(2, Above(1)) = 2, so a long sum stays at 2,
// while 1 + (2 + 3) gets 3. With void, every node adds a level.
template <class Chain, class Make>
void GuardAutomaton::CombineTopTwo(Make make) {
  const Operand upper = expressions_.Top();
  const Operand lower = *expressions_.AtDepth(1);
  Expression* node = make(lower.node, upper.node);
  std::uint32_t depth = 0;
  if constexpr (std::is_void_v<Chain>) {
    depth = Above(lower.depth, upper.depth);
  } else {
    const Chain* chain = AsChainNode<Chain>(node);
    if (chain != nullptr && AsChainNode<Chain>(chain->left) != nullptr) {
      // The relations may have exchanged the operands: the left child is either.
      const bool lowerIsLeft = chain->left == lower.node;
      const Operand& left = lowerIsLeft ? lower : upper;
      const Operand& right = lowerIsLeft ? upper : lower;
      depth = std::max(left.depth, Above(right.depth));
    } else {
      depth = Above(lower.depth, upper.depth);
    }
  }
  expressions_.Pop();
  ReplaceTop(node, depth);
}

// Operands and phrases refer to what the holder keeps, so the stacks are emptied before it is
// cleared. Entries left by a build that ended in an exception go too.
void GuardAutomaton::Reset() {
  finishedDepth_ = 0;
  filterCounts_.PopAll();
  phrases_.PopAll();
  operators_.PopAll();
  expressions_.PopAll();
  holder_.Clear();
}

// ---- Lexemes ----------------------------------------------------------------------------

void GuardAutomaton::PushInteger(unsigned long long value) {
  // A numeral above the greatest integer has no value, under a minus too: the least
  // integer is written "least integer" or "-9223372036854775807 - 1".
  Expression* node;
  if (value <= static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max()))
    node = holder_.Register<IntegerExpression>(static_cast<std::int64_t>(value));
  else
    node = holder_.Register<NoIntegerExpression>();
  PushOperand(node, 1);
}

void GuardAutomaton::PushString(ConstData text) {
  // The lexer has decoded the escapes; the text is taken as it stands (it may hold NUL).
  UStringRef<UTF8> ref(text.Start(), text.End());
  PushOperand(holder_.Register<StringExpression>(MakeUString(ref)), 1);
}

// The bytes are copied into the arena, so the entry does not depend on the caller's text, and
// ScopedProperty can use its view after popping it.
void GuardAutomaton::PushPhrase(ConstData phrase) {
  phrases_.Push(holder_.CopyIntoArena(phrase));
}

void GuardAutomaton::PushBinaryOperator(ExtendedBinaryOperator op) {
  operators_.Push(op);
}

void GuardAutomaton::PushIt() {
  PushOperand(holder_.Register<ItExpression>(), 1);
}

// ---- Properties -------------------------------------------------------------------------

void GuardAutomaton::IndexedProperty() {
  filterCounts_.Push(0u);  // the index is on the operand stack already
}

// The empty phrase keeps phrases_ in step with filterCounts_, since ScopedProperty pops one entry
// from both. It also marks the index operand as the expression itself.
void GuardAutomaton::ComputedProperty() {
  phrases_.Push(ConstData());
  filterCounts_.Push(0u);
}

// Null with depth 0 stands for a missing index: Filter and ScopedProperty still find an entry to
// swap or replace, and 0 never raises the maximum in Above.
void GuardAutomaton::PlainProperty() {
  PushOperand(nullptr, 0);
  filterCounts_.Push(0u);
}

// From c1, index, c2 the swap makes c1, c2, index. The count tells ScopedProperty how many
// conditions to take.
void GuardAutomaton::Filter() {
  // The condition goes below the property's index entry, where ScopedProperty finds it.
  std::swap(expressions_.Top(), *expressions_.AtDepth(1));
  ++filterCounts_.Top();
}

void GuardAutomaton::GlobalProperty() {
  // A constant, "it" or a parenthesised expression where a property stands, with no
  // "whose": there is nothing to build (every literal of a text comes this way).
  if (phrases_.Top().IsEmpty() && filterCounts_.Top() == 0) {
    phrases_.Pop();
    filterCounts_.Pop();
    return;
  }
  PushOperand(nullptr, 0);
  ScopedProperty();
}

// Expects, from the top down, object, index and as many conditions as the filter count says. The
// phrase and the null entries choose the node, which takes the index entry's place before the
// conditions are applied.
void GuardAutomaton::ScopedProperty() {
  const ConstData phrase = phrases_.Top();
  const Operand object = expressions_.Top();
  const Operand index = *expressions_.AtDepth(1);
  const unsigned filters = filterCounts_.Top();
  expressions_.Pop();
  filterCounts_.Pop();
  phrases_.Pop();
  // The index entry is on top now; it is replaced by what is built.

  if (!phrase.IsEmpty()) {
    if (index.node != nullptr && object.node != nullptr) {
      if (Is(phrase, "item") || Is(phrase, "items")) {
        ReplaceTop(holder_.Register<ItemOfExpression>(Is(phrase, "items"), index.node, object.node),
                   Above(index.depth, object.depth));
      } else {
        // The index is evaluated with "it" standing for each value of the object.
        std::uint32_t depth = Above(index.depth, object.depth);
        Expression* computed =
            holder_.Register<ComputedPropertyExpression>(index.node, object.node, true);
        // The object node serves both the index computation and the property. With index and
        // object at depth 1, computed has depth 2 and the property 3.
        depth = Above(depth, object.depth);
        ReplaceTop(holder_.Register<PropertyExpression>(phrase, computed, object.node), depth);
      }
    } else if (index.node != nullptr) {
      ReplaceTop(holder_.Register<PropertyExpression>(phrase, index.node, nullptr),
                 Above(index.depth));
    } else if (object.node != nullptr) {
      // Counting applies only without an index; with one, "number" is an ordinary property phrase.
      if (Is(phrase, "number"))
        ReplaceTop(holder_.Register<NumberOfExpression>(object.node), Above(object.depth));
      else
        ReplaceTop(holder_.Register<PropertyExpression>(phrase, nullptr, object.node),
                   Above(object.depth));
    } else {
      Expression* world = holder_.Register<WorldExpression>();
      ReplaceTop(holder_.Register<PropertyExpression>(phrase, nullptr, world), Above(1));
    }
  } else if (object.node != nullptr) {
    ReplaceTop(holder_.Register<ComputedPropertyExpression>(index.node, object.node, false),
               Above(index.depth, object.depth));
  }
  // Otherwise a constant, "it" or a parenthesised expression stands alone: nothing to do.

  // The conditions lie below, the one written last on top: it filters first.
  for (unsigned i = 0; i < filters; ++i) {
    // The lower operand is the condition, hence the exchanged arguments. For x with c1 written
    // before c2 the result is Whose(Whose(x, c2), c1), one level deeper per condition.
    CombineTopTwo<void>([this](Expression* condition, Expression* filtered) -> Expression* {
      return holder_.Register<WhoseExpression>(filtered, condition);
    });
  }
}

// ---- Unary forms ------------------------------------------------------------------------

void GuardAutomaton::CheckExistence() {
  const Operand top = expressions_.Top();
  ReplaceTop(holder_.Register<ExistsExpression>(top.node), Above(top.depth));
}

void GuardAutomaton::CheckNonexistence() {
  CheckExistence();
  UnaryNot();
}

void GuardAutomaton::Cast() {
  const Operand top = expressions_.Top();
  ReplaceTop(holder_.Register<CastExpression>(top.node, phrases_.Top()), Above(top.depth));
  phrases_.Pop();
}

void GuardAutomaton::UnaryNot() {
  const Operand top = expressions_.Top();
  ReplaceTop(holder_.Register<LogicalNotExpression>(top.node), Above(top.depth));
}

void GuardAutomaton::UnaryMinus() {
  const Operand top = expressions_.Top();
  ReplaceTop(holder_.Register<UnaryOperatorExpression>(UnaryOperatorID::Minus, top.node),
             Above(top.depth));
}

// ---- Binary forms -----------------------------------------------------------------------

void GuardAutomaton::ExecuteBinaryOperator() {
  // A copy, since op.negated is read after the entry is popped. An entry both swapped and negated
  // turns a, b into not (b op a).
  const ExtendedBinaryOperator op = operators_.Top();
  CombineTopTwo<BinaryOperatorExpression>(
      [this, &op](Expression* left, Expression* right) -> Expression* {
        return op.swapped ? holder_.Register<BinaryOperatorExpression>(op.id, right, left)
                          : holder_.Register<BinaryOperatorExpression>(op.id, left, right);
      });
  operators_.Pop();
  if (op.negated)
    UnaryNot();
}

void GuardAutomaton::BinaryMinus() {
  CombineTopTwo<BinaryOperatorExpression>(
      [this](Expression* left, Expression* right) -> Expression* {
        return holder_.Register<BinaryOperatorExpression>(BinaryOperatorID::Minus, left, right);
      });
}

void GuardAutomaton::BinaryBar() {
  CombineTopTwo<BarExpression>([this](Expression* left, Expression* right) -> Expression* {
    return holder_.Register<BarExpression>(left, right);
  });
}

void GuardAutomaton::BinaryAnd() {
  CombineTopTwo<BinaryLogicalExpression>(
      [this](Expression* left, Expression* right) -> Expression* {
        return holder_.Register<AndExpression>(left, right);
      });
}

void GuardAutomaton::BinaryOr() {
  CombineTopTwo<BinaryLogicalExpression>(
      [this](Expression* left, Expression* right) -> Expression* {
        return holder_.Register<OrExpression>(left, right);
      });
}

// The first ExtendTuple leaves a, (b, world), the second (a, (b, world)); items of depth 1 give 2,
// then 3.
void GuardAutomaton::MakePair() {
  // The world node closes the chain: (a, (b, world)).
  PushOperand(holder_.Register<WorldExpression>(), 1);
  ExtendTuple();
  ExtendTuple();
}

// Puts the lower operand in front of the tuple on top. Tuples nest to the right, so each item adds
// a level.
void GuardAutomaton::ExtendTuple() {
  CombineTopTwo<void>([this](Expression* first, Expression* rest) -> Expression* {
    return holder_.Register<TupleExpression>(first, rest);
  });
}

void GuardAutomaton::Collect() {
  CombineTopTwo<CollectionExpression>([this](Expression* left, Expression* right) -> Expression* {
    return holder_.Register<CollectionExpression>(left, right);
  });
}

// Expects condition, then and otherwise pushed in that order; depths 1, 4 and 2 give 5.
void GuardAutomaton::Choose() {
  const Operand otherwise = expressions_.Top();
  const Operand then = *expressions_.AtDepth(1);
  const Operand condition = *expressions_.AtDepth(2);
  const std::uint32_t depth = Above(std::max(condition.depth, then.depth), otherwise.depth);
  Expression* node = holder_.Register<IfExpression>(condition.node, then.node, otherwise.node);
  expressions_.Pop();
  expressions_.Pop();
  ReplaceTop(node, depth);
}

// ---- The end ----------------------------------------------------------------------------

void GuardAutomaton::FinishExpression() {
  assert(expressions_.Count() == 1 && expressions_.Top().node == holder_.Root());
  // The depth tracked while building is what the stack for Bind is requested with. Lack of room is
  // turned into the error Above throws, so callers meet one error for both limits.
  finishedDepth_ = expressions_.Top().depth;
  InspectorAllocatorProvider scope(holder_.Arena());
  try {
    RunWithEvaluationStack(finishedDepth_,
                           [this] { holder_.Root()->Bind(nullptr, holder_.Arena()); });
  } catch (const NoStackRoom&) {
    throw ExpressionTooDeep();  // deeper than the stack this process can have for it
  }
}

}  // namespace orv::relevance_engine
