/*
 * Checks the compiled-in grammar in three ways: against tables built at run time from the same
 * rules, against written-out state trees and productions, and by parsing short token texts.
 * Describe turns a state tree into text for the second. For the third, Parse feeds tokens to the
 * shared parser with a Recorder as its semantics, so the sequence of recorded calls shows which
 * derivation was taken. A toy grammar tests the attaching of productions apart from the real
 * language.
 */
#include "relevance/engine/grammar.h"

#include <gtest/gtest.h>

#include "foundation/base/time/grammar_table_source.h"
#include "relevance/engine/internal/grammar_rules.h"

#include <map>
#include <utility>
#include <string>
#include <vector>

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

using L = GuardLanguage;
using State = GuardGrammaticState;

// Copies the name into a std::string, so that it can be joined to other text and printed by the
// test macros.
std::string Name(L::PartOfSpeech p) {
  return MakeString(L::Name(p));
}

// Works out the number from the address, so p must point into the array behind Productions(). The
// first element is production 1, as in the rule table.
int Number(const GuardProduction* p) {
  return static_cast<int>(p - L::Productions().data()) + 1;
}

// "A, B, end (n) or end (m)": the alternates of one state chain, each followed to its end.
std::string Describe(const State* s) {
  std::string out;
  // The loop goes through the alternates at one position, the recursion through what follows each
  // of them. A null state gives the empty string.
  for (; s != nullptr; s = s->alternate) {
    if (!out.empty())
      out += " or ";
    // A complete state ends its branch: next is not followed from here, and the production to
    // reduce by is what gets printed.
    if (s->Complete()) {
      out += "end (" + std::to_string(Number(s->production)) + ")";
    } else {
      std::string rest = Describe(s->next);
      // Brackets enclose a choice that comes after a shared symbol, as in "A, [B, end (1) or C,
      // end (2)]". None of the trees expected below has them, so in this grammar productions share
      // their leading symbol and nothing beyond it.
      out += Name(s->expected) + ", " + (s->next->alternate ? "[" + rest + "]" : rest);
    }
  }
  return out;
}

// The tables the build worked out and compiled in are, entry for entry, the ones the
// production table gives when they are built at run time.
TEST(GuardGrammar, TheTablesMadeByTheBuildAreTheOnesTheRulesGive) {
  // Built from the same rules the build read, so a difference means that the compiled tables no
  // longer match the rule table.
  static const grammar_internal::RuntimeTable built(grammar_internal::rules);
  std::string why;
  EXPECT_TRUE(GrammarTablesAgree(built.TheGrammar(), built.States(), built.Productions(),
                                 L::TheGrammar(), L::States(), L::Productions(), why))
      << why;
  // The compiled grammar must come with its lookahead data attached, not just with roots and
  // states.
  EXPECT_NE(L::TheGrammar().Lookahead(), nullptr);
  EXPECT_EQ(L::States().size(), base::StateCount(grammar_internal::rules));
  // The comparison tells tables apart: a grammar built from the rules with the last two
  // productions' places exchanged differs from the one the build made.
  using Rule = grammar_internal::Rule;
  static Rule swapped[L::productionCount];
  for (std::size_t i = 0; i < L::productionCount; ++i)
    swapped[i] = grammar_internal::rules[i];
  // Indices count from 0, so these are productions 42 (a Collection taken alone) and 43 (the
  // if-expression).
  std::swap(swapped[41], swapped[42]);
  static const grammar_internal::RuntimeTable other(swapped);
  EXPECT_FALSE(GrammarTablesAgree(other.TheGrammar(), other.States(), other.Productions(),
                                  L::TheGrammar(), L::States(), L::Productions(), why));
}

TEST(GuardGrammar, StateTreesByLeadingPartOfSpeech) {
  // Keyed by the leading symbol, which the root stands for and the text therefore leaves out.
  // Alternates appear in the order they are tried, so a plain "end" has to stand last: were "end
  // (5)" first under Phrase, a phrase would be reduced before its index was looked at. A symbol
  // that begins no production has no entry here.
  const std::map<L::PartOfSpeech, std::string> expected = {
      {L::OpenParenthesis, "FullExpression, CloseParenthesis, end (1)"},
      {L::Phrase,
       "Primary, end (2) or OpenParenthesis, FullExpression, CloseParenthesis, end (3) or "
       "end (5)"},
      {L::Primary, "end (4)"},
      {L::PropertyTerm, "Whose, Primary, end (6) or Of, ScopedTerm, end (7) or end (8)"},
      {L::ScopedTerm, "end (9)"},
      {L::CastTerm, "As, Phrase, end (10) or end (11)"},
      {L::Exists, "UnaryTerm, end (12)"},
      {L::NotExists, "UnaryTerm, end (13)"},
      {L::LogicalNot, "UnaryTerm, end (14)"},
      {L::Minus, "UnaryTerm, end (15)"},
      {L::UnaryTerm, "end (16)"},
      {L::BarTerm, "Bar, UnaryTerm, end (17) or end (18)"},
      {L::ProductOperand, "end (19)"},
      {L::Product, "MultiplicativeOperator, UnaryTerm, end (20) or end (21)"},
      {L::SumOperand, "end (22)"},
      {L::Sum, "AdditiveOperator, SumOperand, end (23) or Minus, SumOperand, end (24) or end (25)"},
      {L::ComparisonOperand, "RelationalOperator, ComparisonOperand, end (26) or end (27)"},
      {L::Comparison, "end (28)"},
      {L::Conjunction, "LogicalAnd, Comparison, end (29) or end (30)"},
      {L::DisjunctionOperand, "end (31)"},
      {L::Disjunction, "LogicalOr, DisjunctionOperand, end (32) or end (33)"},
      {L::TupleElement, "Comma, end (34) or end (35)"},
      {L::TupleHead, "SingleExpression, end (36) or Tuple, end (37)"},
      {L::SingleExpression, "end (38)"},
      {L::Tuple, "end (39)"},
      {L::TupleOrSingle, "end (40)"},
      {L::Collection, "Semicolon, TupleOrSingle, end (41) or end (42)"},
      {L::If, "FullExpression, Then, FullExpression, Else, FullExpression, end (43)"},
      {L::FullExpression, "end (44)"},
  };
  const GuardGrammar& g = L::TheGrammar();
  for (std::uint32_t p = 0; p < L::rootCount; ++p) {
    auto pos = static_cast<L::PartOfSpeech>(p);
    auto it = expected.find(pos);
    SCOPED_TRACE(Name(pos));
    // Symbols such as CloseParenthesis, Of or Then only occur inside productions. They must have
    // no root, so a production wrongly attached to one of them fails here.
    if (it == expected.end())
      EXPECT_EQ(g.Root(pos), nullptr);
    else
      EXPECT_EQ(Describe(g.Root(pos)), it->second);
  }
  // Finished is 43 and the loop stops at 42, so the first value past the roots is checked on its
  // own: it must give null.
  EXPECT_EQ(g.Root(L::Finished), nullptr);
  EXPECT_EQ(&g, &L::TheGrammar());
}

TEST(GuardGrammar, ProductionsCarryResultLengthAndOperation) {
  auto ps = L::Productions();
  ASSERT_EQ(ps.size(), 44u);
  // length counts every symbol on the right-hand side, the leading one included: "if" e "then" e
  // "else" e is 6. A null op means that the reduction calls nothing, because parentheses and the
  // comma after a tuple element only regroup what has already been built.
  struct Case {
    int number;
    L::PartOfSpeech result;
    unsigned length;
    GuardProduction::Operation op;
  };
  const Case cases[] = {
      {1, L::Primary, 3, nullptr},
      {3, L::PropertyTerm, 4, &GuardRPNSemantics::IndexedProperty},
      {6, L::PropertyTerm, 3, &GuardRPNSemantics::Filter},
      {15, L::UnaryTerm, 2, &GuardRPNSemantics::UnaryMinus},
      {24, L::Sum, 3, &GuardRPNSemantics::BinaryMinus},
      {26, L::Comparison, 3, &GuardRPNSemantics::ExecuteBinaryOperator},
      {34, L::TupleHead, 2, nullptr},
      {37, L::Tuple, 2, &GuardRPNSemantics::ExtendTuple},
      {43, L::FullExpression, 6, &GuardRPNSemantics::Choose},
      {44, L::Finished, 1, &GuardRPNSemantics::FinishExpression},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    // Production numbers start at 1, the span at 0.
    const GuardProduction& p = ps[c.number - 1];
    EXPECT_EQ(p.result, c.result);
    EXPECT_EQ(p.length, c.length);
    EXPECT_TRUE(p.operation == c.op);
  }
  // Every state of a production points back to it, and a chain has `length` states.
  for (std::uint32_t r = 0; r < L::rootCount; ++r) {
    // Visits each production through the root of its leading symbol and that root's alternates.
    // Following next alone is enough, as no state further along has an alternate in this grammar.
    for (const State* a = L::TheGrammar().Root(static_cast<L::PartOfSpeech>(r)); a;
         a = a->alternate) {
      // Starts at 1 for the leading symbol, which has no state of its own. For the if-expression
      // the walk passes five expecting states and stops at the complete one with n = 6, the
      // production's length.
      unsigned n = 1;
      const State* s = a;
      for (; !s->Complete(); s = s->next, ++n)
        EXPECT_EQ(s->production, a->production);
      // A complete state expects no further symbol and carries the end marker in that field.
      EXPECT_EQ(s->expected, L::Finished);
      EXPECT_EQ(n, a->production->length);
    }
  }
}

// A toy language to show that productions with a common prefix share states.
struct ToyLanguage {
  // End is the name by which the grammar machinery asks a language for its goal, as with
  // GuardLanguage::End.
  enum PartOfSpeech : std::uint32_t { A, B, C, D, End };
};
// Can stay empty, because the toy grammar is only put together and never reduces anything.
struct ToySemantics {};

TEST(GuardGrammar, AttachProductionSharesPrefixesAndAppendsAlternates) {
  using P = Production<ToyLanguage, ToySemantics>;
  using St = GrammaticState<ToyLanguage, ToySemantics, ToyLanguage::PartOfSpeech>;
  Grammar<ToyLanguage, ToySemantics> g;
  P abc, abd, ad, a;
  // Each chain is declared from its end backwards, since a state takes the address of its
  // successor. The leading A is no state: it is the root passed to AttachProduction.
  St abcEnd(abc), abcC(abc, ToyLanguage::C, &abcEnd), abcB(abc, ToyLanguage::B, &abcC);
  St abdEnd(abd), abdD(abd, ToyLanguage::D, &abdEnd), abdB(abd, ToyLanguage::B, &abdD);
  St adEnd(ad), adD(ad, ToyLanguage::D, &adEnd);
  St aEnd(a);
  // The order of attaching decides the result. abc becomes the root chain; abd finds B already
  // there and adds only its D below it; ad and a then join the end of the top-level alternates.
  // After A the tree reads: B followed by C or D, or D, or the end.
  g.AttachProduction(ToyLanguage::A, &abcB);
  g.AttachProduction(ToyLanguage::A, &abdB);
  g.AttachProduction(ToyLanguage::A, &adD);
  g.AttachProduction(ToyLanguage::A, &aEnd);
  EXPECT_EQ(g.Root(ToyLanguage::A), &abcB);
  EXPECT_EQ(abcB.alternate, &adD);   // "B" shared by abc and abd
  EXPECT_EQ(abcC.alternate, &abdD);  // after the shared B: C or D
  EXPECT_EQ(adD.alternate, &aEnd);
  EXPECT_EQ(abdB.alternate, nullptr);  // abd's own B is never reached
  EXPECT_EQ(g.Root(ToyLanguage::B), nullptr);
  EXPECT_EQ(g.Root(ToyLanguage::End), nullptr);
}

// The shared table-driven parser over the table (first complete-or-expecting alternate
// wins), recording the semantic calls, to show which derivations the table gives. Tokens: a phrase
// or string is its text, "1" a numeral, and the operators and keywords stand for their parts of
// speech.
class Recorder : public GuardRPNSemantics {
 public:
  // Pushes and reductions go into one list in the order they happen, so a text's expected calls
  // can be written as one reverse Polish line.
  std::vector<std::string> calls;
  // Leaves the list alone, so calls recorded before a reset would still be there afterwards.
  void Reset() override {}
  void PushInteger(unsigned long long v) override { calls.push_back(std::to_string(v)); }
  void PushString(ConstData t) override { calls.push_back('"' + MakeString(t) + '"'); }
  void PushPhrase(ConstData t) override { calls.push_back(MakeString(t)); }
  void PushBinaryOperator(ExtendedBinaryOperator o) override {
    // Shows the operator's id only, not its swapped and negated flags.
    calls.push_back("op" + std::to_string(o.id.Number()));
  }
  void PushIt() override { calls.push_back("it"); }
  void IndexedProperty() override { calls.push_back("Indexed"); }
  void ComputedProperty() override { calls.push_back("Computed"); }
  void PlainProperty() override { calls.push_back("Plain"); }
  void Filter() override { calls.push_back("Filter"); }
  void ScopedProperty() override { calls.push_back("Scoped"); }
  void GlobalProperty() override { calls.push_back("Global"); }
  void CheckExistence() override { calls.push_back("Exists"); }
  void CheckNonexistence() override { calls.push_back("NotExists"); }
  void Cast() override { calls.push_back("Cast"); }
  void ExecuteBinaryOperator() override { calls.push_back("Binary"); }
  void UnaryNot() override { calls.push_back("Not"); }
  void UnaryMinus() override { calls.push_back("Neg"); }
  void BinaryBar() override { calls.push_back("Bar"); }
  void BinaryMinus() override { calls.push_back("Minus"); }
  void BinaryAnd() override { calls.push_back("And"); }
  void BinaryOr() override { calls.push_back("Or"); }
  void MakePair() override { calls.push_back("Pair"); }
  void ExtendTuple() override { calls.push_back("Extend"); }
  void Collect() override { calls.push_back("Collect"); }
  void Choose() override { calls.push_back("Choose"); }
  void FinishExpression() override { calls.push_back("Finish"); }
};

// The calls for a text of space-separated tokens, or "no derivation".
std::string Parse(const std::string& text) {
  // One spelling for each part of speech is enough, since the grammar sees only the symbol: "*"
  // also speaks for "/" and "mod", and "no" stands for NotExists. A word that is not listed
  // becomes a phrase, so a phrase in a test text must not be one of these.
  static const std::map<std::string, L::PartOfSpeech> words = {
      {"(", L::OpenParenthesis},
      {")", L::CloseParenthesis},
      {"not", L::LogicalNot},
      {"|", L::Bar},
      {"*", L::MultiplicativeOperator},
      {"+", L::AdditiveOperator},
      {"=", L::RelationalOperator},
      {"and", L::LogicalAnd},
      {"or", L::LogicalOr},
      {",", L::Comma},
      {";", L::Semicolon},
      {"-", L::Minus},
      {"of", L::Of},
      {"whose", L::Whose},
      {"as", L::As},
      {"exists", L::Exists},
      {"no", L::NotExists},
      {"if", L::If},
      {"then", L::Then},
      {"else", L::Else},
      {"it", L::Primary},
  };
  Recorder r;
  Parser<GuardLanguage, GuardRPNSemantics> w(L::TheGrammar(), r);
  try {
    std::size_t at = 0;
    while (at < text.size()) {
      // Tokens are separated by exactly one space; a second space would give an empty token, which
      // would be taken for a phrase. After the last token, at is one past the size and the loop
      // ends.
      std::size_t end = text.find(' ', at);
      if (end == std::string::npos)
        end = text.size();
      std::string t = text.substr(at, end - at);
      at = end + 1;
      auto it = words.find(t);
      if (it != words.end()) {
        // Append, then the push, then Shift: Append performs the reductions that the new symbol
        // makes possible, and their calls must come before the symbol's own push. In "x | y * z"
        // the "*" first completes "x | y", so Bar is recorded ahead of op0. With the push first,
        // an earlier operator's reduction would find the newer operator pending.
        w.Append(it->second);
        if (t == "it")
          r.PushIt();
        else if (it->second == L::MultiplicativeOperator || it->second == L::AdditiveOperator ||
                 it->second == L::RelationalOperator)
          r.PushBinaryOperator({});
        w.Shift();
      } else if (t[0] == '"' || (t[0] >= '0' && t[0] <= '9')) {
        // A literal's text goes straight into the list, quotes included, without passing through
        // PushInteger or PushString.
        w.Append(L::Primary);
        r.calls.push_back(t);
        w.Shift();
      } else {
        w.Append(L::Phrase);
        r.PushPhrase(ConstData(t.data(), t.size()));
        w.Shift();
      }
    }
    // Says that no more input follows, so the reductions still waiting for a next symbol run, up
    // to Finish. For an empty text this is the only parser step, and it is what fails.
    w.Flush();
  } catch (const ParsingFailure&) {
    // The calls recorded before the failure are dropped: a text either derives completely or
    // counts as having no derivation.
    return "no derivation";
  }
  std::string out;
  for (const std::string& c : r.calls)
    out += (out.empty() ? "" : " ") + c;
  return out;
}

TEST(GuardGrammar, DerivationsGivePrecedenceAndAssociativity) {
  struct Case {
    const char* id;
    const char* text;
    const char* calls;
  };
  // Reading a call list: in of-1, name becomes a Plain property and waits, file "x" becomes
  // Indexed and then Global, and Scoped joins the two. Computed Global after a literal or a
  // closing parenthesis shows a primary used as a term. In bar-2 the operand after "*" is a
  // finished unary term, which "|" cannot continue; the parentheses of bar-3 turn the product into
  // a primary, and then it can. In minus-2 Neg comes before Minus, so the second sign belongs to
  // y.
  const Case cases[] = {
      {"of-1", "name of file \"x\"", "name Plain file \"x\" Indexed Global Scoped Finish"},
      {"whose-1", "names of files whose ( size of it = 0 ) of folder \"y\"",
       "names Plain files Plain size Plain it Computed Global Scoped op0 0 Computed Global "
       "Binary Filter folder \"y\" Indexed Global Scoped Scoped Finish"},
      {"bar-1", "x | y * z", "x Plain Global y Plain Global Bar op0 z Plain Global Binary Finish"},
      {"bar-2", "x * y | z", "no derivation"},
      {"bar-3", "( x * y ) | z",
       "x Plain Global op0 y Plain Global Binary Computed Global z Plain Global Bar Finish"},
      {"not-1", "not x = y", "x Plain Global Not op0 y Plain Global Binary Finish"},
      {"not-2", "not ( x = y )",
       "x Plain Global op0 y Plain Global Binary Computed Global Not Finish"},
      {"minus-1", "- x + y", "x Plain Global Neg op0 y Plain Global Binary Finish"},
      {"minus-2", "x - - y", "x Plain Global y Plain Global Neg Minus Finish"},
      {"relation-1", "x = y = z", "no derivation"},
      {"andor-1", "x and y or z", "x Plain Global y Plain Global And z Plain Global Or Finish"},
      {"andor-2", "x or y and z", "x Plain Global y Plain Global z Plain Global And Or Finish"},
      {"tuple-1", "1 , 2 , 3",
       "1 Computed Global 2 Computed Global 3 Computed Global Pair "
       "Extend Finish"},
      {"tuple-2", "1 , 2 ; 3",
       "1 Computed Global 2 Computed Global Pair 3 Computed Global Collect Finish"},
      {"if-1", "if x then y else z", "x Plain Global y Plain Global z Plain Global Choose Finish"},
      {"if-2", "1 + if x then 2 else 3", "no derivation"},
      {"if-3", "1 + ( if x then 2 else 3 )",
       "1 Computed Global op0 x Plain Global 2 Computed Global 3 Computed Global Choose "
       "Computed Global Binary Finish"},
      {"cast-1", "x as string as integer", "x Plain Global string Cast integer Cast Finish"},
      {"exists-1", "exists file \"x\" and exists file \"y\"",
       "file \"x\" Indexed Global Exists file \"y\" Indexed Global Exists And Finish"},
      {"exists-2", "no file", "file Plain Global NotExists Finish"},
      {"index-1", "item ( 1 ) of x", "item 1 Computed Global Indexed x Plain Global Scoped Finish"},
      {"empty-1", "", "no derivation"},
      {"open-1", "( 1", "no derivation"},
      {"close-1", "1 )", "no derivation"},
      {"two-1", "1 2", "no derivation"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Parse(c.text), c.calls) << c.id << ": " << c.text;
}

}  // namespace

}  // namespace orv::relevance_engine
