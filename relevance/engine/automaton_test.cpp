#include "relevance/engine/automaton.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include "relevance/engine/engine_errors.h"
#include "relevance/engine/literal_expressions.h"
#include "relevance/engine/operator_expressions.h"
#include "relevance/engine/parser.h"
#include "relevance/engine/property_expressions.h"
#include "testing/foundation/test_support.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

// Builds the tree without binding it, so the nodes show exactly what the automaton gave
// them (binding rearranges property children).
class UnboundAutomaton : public GuardAutomaton {
 public:
  using GuardAutomaton::GuardAutomaton;
  void FinishExpression() override { finished = true; }
  bool finished = false;
};

std::string Describe(const Expression* e) {
  if (e == nullptr)
    return "-";
  if (auto* p = dynamic_cast<const PropertyExpression*>(e)) {
    std::string s = MakeString(p->name);
    if (p->index != nullptr)
      s += "[" + Describe(p->index) + "]";
    if (p->object != nullptr)
      s += "(" + Describe(p->object) + ")";
    return s;
  }
  if (auto* c = dynamic_cast<const ComputedPropertyExpression*>(e))
    return std::string(c->isIndex ? "index" : "computed") + "(" + Describe(c->inner) + ", " +
           Describe(c->object) + ")";
  if (auto* n = dynamic_cast<const NumberOfExpression*>(e))
    return "number(" + Describe(n->argument) + ")";
  if (auto* x = dynamic_cast<const ExistsExpression*>(e))
    return "exists(" + Describe(x->argument) + ")";
  if (auto* c = dynamic_cast<const CastExpression*>(e))
    return "as " + MakeString(c->name) + "(" + Describe(c->operand) + ")";
  if (auto* b = dynamic_cast<const BinaryOperatorExpression*>(e))
    return MakeString(b->operatorId.Name()) + "(" + Describe(b->left) + ", " + Describe(b->right) +
           ")";
  if (auto* u = dynamic_cast<const UnaryOperatorExpression*>(e))
    return "negate(" + Describe(u->operand) + ")";
  if (auto* i = dynamic_cast<const IntegerExpression*>(e))
    return std::to_string(i->literal);
  if (dynamic_cast<const NoIntegerExpression*>(e))
    return "novalue";
  if (dynamic_cast<const StringExpression*>(e))
    return "str";
  if (dynamic_cast<const ItExpression*>(e))
    return "it";
  if (dynamic_cast<const WorldExpression*>(e))
    return "world";
  return std::string("?") + e->GetExpressionName();
}

struct Rig {
  ExpressionHolder holder;
  UnboundAutomaton automaton{holder};
  GuardParser parser{automaton};
  GuardLexer lexer{parser};
};

// The unbound tree, or "!" and the exception's class (and the name it carries).
std::string Build(Rig& rig, const std::string& text) {
  try {
    rig.lexer.Start();
    rig.lexer.Receive(ConstData(text.data(), text.size()));
    rig.lexer.ReceiveEnd();
    EXPECT_TRUE(rig.automaton.finished);
    EXPECT_EQ(rig.automaton.OperandCount(), 1);
    return Describe(rig.holder.Root());
  } catch (const OperationNotDefined& e) {
    return "!OperationNotDefined " + MakeString(e.Name());
  } catch (const std::exception& e) {
    return "!" + ClassNameOf(typeid(e));
  }
}

std::string Build(const std::string& text) {
  Rig rig;
  return Build(rig, text);
}

struct Case {
  const char* id;
  const char* text;
  const char* tree;
};

TEST(GuardAutomaton, BuildsTheNodesOfEachProduction) {
  const Case cases[] = {
      {"tree-1", "1", "1"},
      {"tree-2", "number of processes", "number(processes(world))"},
      {"tree-3", "numbers of x", "numbers(x(world))"},
      {"tree-4", "Number of x", "number(x(world))"},  // the lexer folds case
      {"tree-5", "length of \"abc\"", "length(str)"},
      {"tree-6", "(length of \"abc\")", "length(str)"},
      {"tree-7", "\"a\" as lowercase", "as lowercase(str)"},
      {"tree-8", "1 > 2", "less than(2, 1)"},
      {"tree-9", "1 < 2", "less than(1, 2)"},
      {"tree-10", "\"ab\" is contained by \"abc\"", "contains(str, str)"},
      {"tree-11", "character (length of it - 1) of \"abc\"",
       "character[index(minus(length(it), 1), str)](str)"},
      {"tree-12", "(it + 1) of 5", "computed(plus(it, 1), 5)"},
      {"tree-13", "file \"x\"", "file[str]"},
      {"tree-14", "x 1 of y", "x[index(1, y(world))](y(world))"},
      {"tree-16", "p of q of r", "p(q(r(world)))"},
      {"tree-17", "exists x", "exists(x(world))"},
      {"tree-18", "- 5", "negate(5)"},
      {"tree-19", "1 - 2 - 3", "minus(minus(1, 2), 3)"},
      {"tree-20", "1 + 2 * 3", "plus(1, times(2, 3))"},
      {"tree-21", "\"a\" & \"b\" & \"c\"", "concatenate(concatenate(str, str), str)"},
      {"tree-22", "10 mod 3 / 2", "divide(mod(10, 3), 2)"},
      {"tree-23", "9223372036854775807", "9223372036854775807"},
      {"tree-24", "9223372036854775808", "novalue"},
      {"tree-25", "- 9223372036854775808", "negate(novalue)"},
      {"tree-26", "-(9223372036854775808)", "negate(novalue)"},
      {"tree-27", "18446744073709551615", "novalue"},
      {"tree-28", "- 18446744073709551615", "negate(novalue)"},
      {"tree-29", "9223372036854775808 + 1", "plus(novalue, 1)"},
      {"tree-30", "- - 9223372036854775808", "negate(negate(novalue))"},
      {"tree-31", "1 as string as integer", "as integer(as string(1))"},
      {"tree-32", "length of (\"a\" as uppercase)", "length(as uppercase(str))"},
      {"tree-33", "items of x", "items(x(world))"},
      {"tree-34", "1 >= 2", "less than or equal(2, 1)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Build(c.text), c.tree) << c.id << ": " << c.text;
}

TEST(GuardAutomaton, EveryNodeKindIsBuiltAtItsReduction) {
  const Case cases[] = {
      {"kind-1", "not 1", "?UnaryExpression"},
      {"kind-2", "1 != 2", "?UnaryExpression"},
      {"kind-3", "1 is not greater than 2", "?UnaryExpression"},
      {"kind-4", "not exists x", "?UnaryExpression"},
      {"kind-5", "exists no x", "?UnaryExpression"},
      {"kind-6", "1 = 1 and 2 = 2", "?BinaryLogicalExpression"},
      {"kind-7", "1 = 1 or 2 = 2", "?BinaryLogicalExpression"},
      {"kind-8", "1 | 2", "?BarExpression"},
      {"kind-9", "1, 2", "?TupleExpression"},
      {"kind-10", "1; 2", "?CollectionExpression"},
      {"kind-11", "if 1 = 1 then 2 else 3", "?IfExpression"},
      {"kind-12", "x whose (it = 1)", "?WhoseExpression"},
      {"kind-13", "item 0 of x", "?ItemOfExpression"},
      {"kind-14", "items 0 of x", "?ItemOfExpression"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Build(c.text), c.tree) << c.id << ": " << c.text;
}

TEST(GuardAutomaton, PhrasesAreCopiedIntoTheArena) {
  Rig rig;
  std::string text = "length of \"abc\"";
  rig.lexer.Start();
  rig.lexer.Receive(ConstData(text.data(), text.size()));
  text.assign(text.size(), 'x');  // the lexer's own buffers are reused too
  rig.lexer.ReceiveEnd();
  auto* p = dynamic_cast<const PropertyExpression*>(rig.holder.Root());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(MakeString(p->name), "length");
}

TEST(GuardAutomaton, StacksGrowBeyondTheirInlineEntries) {
  // 100 pending operators and operands (inline: 20 and 40), 100 phrases (inline: 60).
  std::string sum, scoped, expected = "1";
  for (int i = 0; i < 100; ++i) {
    sum += "1 + (";
    scoped += "p of ";
  }
  sum += "1" + std::string(100, ')');
  Rig rig;
  std::string tree = Build(rig, sum);
  EXPECT_EQ(tree.substr(0, 13), "plus(1, plus(");
  EXPECT_EQ(rig.holder.NodeCount(), 201);
  std::string chain = Build(rig, scoped + "q");
  EXPECT_EQ(chain.substr(0, 7), "p(p(p(p");
  EXPECT_EQ(rig.holder.NodeCount(), 102);  // 101 properties and the world
}

std::string Minuses(int n) {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += "- ";
  return s + "1";
}

// The depth of the tree built for text, or "!" and the exception's class.
std::string DepthOf(Rig& rig, const std::string& text) {
  try {
    rig.lexer.Start();
    rig.lexer.Receive(ConstData(text.data(), text.size()));
    rig.lexer.ReceiveEnd();
    EXPECT_EQ(rig.automaton.OperandCount(), 1);
    return std::to_string(rig.automaton.TopDepth());
  } catch (const std::exception& e) {
    return "!" + ClassNameOf(typeid(e));
  }
}

std::string Repeated(const std::string& piece, std::uint32_t n) {
  std::string s;
  s.reserve(piece.size() * n);
  for (std::uint32_t i = 0; i < n; ++i)
    s += piece;
  return s;
}

TEST(GuardAutomaton, TheDepthOfTheTreeIsBounded) {
  const std::uint32_t limit = GuardAutomaton::maximumDepth;
  Rig rig;
  // A chain of prefix minuses is one level deeper per minus.
  EXPECT_EQ(DepthOf(rig, Minuses(limit - 1)), std::to_string(limit));
  EXPECT_EQ(DepthOf(rig, Minuses(limit)), "!ExpressionTooDeep");
  // Right-nested "of" chains and parenthesised right operands nest for real.
  EXPECT_EQ(DepthOf(rig, Repeated("p of ", limit) + "q"), "!ExpressionTooDeep");
  EXPECT_EQ(DepthOf(rig, Repeated("1 + (", limit) + "1" + std::string(limit, ')')),
            "!ExpressionTooDeep");
  EXPECT_EQ(DepthOf(rig, Repeated("not ", limit) + "true"), "!ExpressionTooDeep");
  // Parentheses alone add no node.
  std::string deep = std::string(20000, '(') + "1" + std::string(20000, ')');
  EXPECT_EQ(Build(rig, deep), "1");
  // A hostile text fails without growing anything: the error is a parse failure.
  EXPECT_EQ(DepthOf(rig, Repeated("-(", 100000) + "1" + std::string(100000, ')')),
            "!ExpressionTooDeep");
  EXPECT_EQ(MakeString(ParseErrorMessage(ExpressionTooDeep())),
            "This expression could not be parsed.");
}

TEST(GuardAutomaton, ChainsOfALeftAssociativeOperatorStayShallow) {
  // However long the chain, its nodes walk it in a loop: the tree is as deep as one link.
  struct Chain {
    const char* first;
    const char* link;
    const char* depth;
  };
  const Chain chains[] = {
      {"1", " + 1", "2"},
      {"1", " - 1", "2"},
      {"1", " * 1", "2"},
      {"\"a\"", " & \"b\"", "2"},
      {"1", " + 1 * 2", "3"},               // the product is the right operand
      {"true", " or false", "3"},           // "true" is a property of the world
      {"true", " and false or true", "4"},  // "and" right operands of "or"
      {"1 = 1", " and 2 = 2", "3"},         // relations joined by "and"
      {"1", "; 2", "2"},
      {"x", " | y", "3"},  // a property over the world
      {"(1 + 1 + 1)", " + (2 + 2)", "3"},
  };
  Rig rig;
  for (const Chain& c : chains) {
    std::string text = c.first + Repeated(c.link, 20000);
    EXPECT_EQ(DepthOf(rig, text), c.depth) << c.first << c.link;
  }
  // A relation over a chain: the chain is the relation's left operand, or its right one
  // when the relation is written reversed.
  EXPECT_EQ(DepthOf(rig, "1" + Repeated(" + 1", 1000) + " = 5"), "2");
  EXPECT_EQ(DepthOf(rig, "5 < 1" + Repeated(" + 1", 1000)), "3");
  EXPECT_EQ(DepthOf(rig, "5 > 1" + Repeated(" + 1", 1000)), "2");
}

TEST(GuardAutomaton, ResetDestroysTheTree) {
  Rig rig;
  Build(rig, "length of \"abc\" + 1");
  EXPECT_GT(rig.holder.NodeCount(), 0);
  rig.automaton.Reset();
  EXPECT_EQ(rig.holder.NodeCount(), 0);
  EXPECT_EQ(rig.holder.Root(), nullptr);
  EXPECT_EQ(rig.automaton.OperandCount(), 0);
  // After a failure half way, a new text builds normally.
  std::string tooDeep = "1 + (" + Minuses(GuardAutomaton::maximumDepth) + ")";
  EXPECT_EQ(Build(rig, tooDeep), "!ExpressionTooDeep");
  EXPECT_EQ(Build(rig, "2 * 3"), "times(2, 3)");
}

TEST(GuardAutomaton, SameTreeHoweverTheTextIsCut) {
  const std::string text = "character (length of it - 1) of \"a%41c\" as uppercase";
  const std::string whole = Build(text);
  for (unsigned seed = 1; seed <= 20; ++seed) {
    Rig rig;
    PushInPieces(rig.lexer, ConstData(text.data(), text.size()), seed, 3);
    EXPECT_EQ(Describe(rig.holder.Root()), whole) << seed;
  }
}

}  // namespace

}  // namespace orv::relevance_engine
