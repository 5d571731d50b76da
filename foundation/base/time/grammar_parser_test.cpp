#include "foundation/base/time/grammar_parser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/base/numbers/ascii.h"
#include "foundation/base/time/lexer.h"

namespace orv::base {

namespace {

// ---- Arithmetic: precedence, associativity, parentheses, unary minus ------------

struct Arithmetic {
  enum PartOfSpeech { Number, Plus, Minus, Times, Open, Close, Factor, Term, Inner, Sum, End };
};

struct Calculator {
  std::vector<long long> values;
  std::string trace;  // the actions in the order they ran

  void Reset() {
    values.clear();
    trace.clear();
  }
  void Push(long long v) {
    values.push_back(v);
    trace += std::to_string(v) + " ";
  }
  long long PopValue() {
    long long v = values.back();
    values.pop_back();
    return v;
  }
  void Add() {
    long long b = PopValue(), a = PopValue();
    values.push_back(a + b);
    trace += "+ ";
  }
  void Subtract() {
    long long b = PopValue(), a = PopValue();
    values.push_back(a - b);
    trace += "- ";
  }
  void Multiply() {
    long long b = PopValue(), a = PopValue();
    values.push_back(a * b);
    trace += "* ";
  }
  void Negate() {
    values.back() = -values.back();
    trace += "neg ";
  }
};

// Sum is the lowest level and left-recursive (left-associative); Term and
// Factor begin with the tighter level so that the token after a factor decides
// whether it continues. A parenthesised sum is reduced through Inner, which
// begins with Sum, so that the sum inside keeps its continuations.
const Grammar<Arithmetic, Calculator>& ArithmeticGrammar() {
  using A = Arithmetic;
  static const Grammar<A, Calculator> grammar = [] {
    Grammar<A, Calculator> g;
    g.Add(A::Sum, {A::Sum, A::Plus, A::Term}, &Calculator::Add);
    g.Add(A::Sum, {A::Sum, A::Minus, A::Term}, &Calculator::Subtract);
    g.Add(A::Inner, {A::Sum, A::Close});
    g.Add(A::End, {A::Sum});
    g.Add(A::Sum, {A::Term});
    g.Add(A::Term, {A::Factor, A::Times, A::Term}, &Calculator::Multiply);
    g.Add(A::Term, {A::Factor});
    g.Add(A::Factor, {A::Number});
    g.Add(A::Factor, {A::Open, A::Inner});
    g.Add(A::Factor, {A::Minus, A::Factor}, &Calculator::Negate);
    return g;
  }();
  return grammar;
}

// The language's token acceptor: the lexer reports tokens, this drives the
// parser. It remembers the range of the token it is handling, which is where a
// ParsingFailure happened.
class ArithmeticParser : public NumeralLexemeAcceptor,
                         public CharacterLexemeAcceptor,
                         public EndLexemeAcceptor {
 public:
  Calculator calculator;
  Range<unsigned> token{};

  void Reset() override {
    parser_.Reset();
    calculator.Reset();
  }
  void AcceptNumeral(Range<unsigned> r, unsigned long long v) override {
    token = r;
    parser_.Append(Arithmetic::Number);
    calculator.Push(static_cast<long long>(v));
    parser_.Shift();
  }
  void AcceptNumeralOverflow(Range<unsigned> r) override {
    token = r;
    throw ParsingFailure();
  }
  void AcceptCharacter(Range<unsigned> r, unsigned char c) override {
    token = r;
    Arithmetic::PartOfSpeech p;
    switch (c) {
      case '+':
        p = Arithmetic::Plus;
        break;
      case '-':
        p = Arithmetic::Minus;
        break;
      case '*':
        p = Arithmetic::Times;
        break;
      case '(':
        p = Arithmetic::Open;
        break;
      case ')':
        p = Arithmetic::Close;
        break;
      default:
        throw ParsingFailure();
    }
    parser_.Append(p);
    parser_.Shift();
  }
  void AcceptEnd(unsigned position) override {
    token = {position, position};
    parser_.Flush();
  }
  std::int32_t Depth() const { return parser_.Depth(); }

 private:
  Parser<Arithmetic, Calculator> parser_{ArithmeticGrammar(), calculator};
};

class ArithmeticLexer : public Lexer {
 public:
  explicit ArithmeticLexer(ArithmeticParser& p)
      : Lexer(p), blanks_(Ascii::WhiteSpace()), numeral_(p), character_(p) {}
  Lexeme& ChooseLexeme(unsigned char b) override {
    if (Ascii::WhiteSpace().Contains(b))
      return blanks_;
    if (Ascii::Numeric().Contains(b))
      return numeral_;
    return character_;
  }

 private:
  IgnoredTextLexeme blanks_;
  NumeralLexeme numeral_;
  CharacterLexeme character_;
};

struct Outcome {
  std::optional<long long> value;  // empty on a ParsingFailure
  std::string trace;
  Range<unsigned> failedAt{};
};

// Evaluates text; cut splits it into two pieces, to show that a parse does not
// depend on the cut.
Outcome Evaluate(const std::string& text, std::size_t cut = 0) {
  ArithmeticParser parser;
  ArithmeticLexer lexer(parser);
  Outcome outcome;
  try {
    lexer.Start();
    lexer.Receive(ConstData(text.data(), cut));
    lexer.Receive(ConstData(text.data() + cut, text.size() - cut));
    lexer.ReceiveEnd();
    EXPECT_EQ(parser.calculator.values.size(), 1u) << text;
    outcome.value = parser.calculator.values.back();
  } catch (const ParsingFailure&) {
    outcome.failedAt = parser.token;
  }
  outcome.trace = parser.calculator.trace;
  return outcome;
}

TEST(GrammarParser, ArithmeticWithPrecedence) {
  struct Case {
    const char* text;
    long long value;
    const char* trace;
  } cases[] = {
      {"7", 7, "7 "},
      {"1+2*3", 7, "1 2 3 * + "},
      {"2*3+1", 7, "2 3 * 1 + "},
      {"1-2-3", -4, "1 2 - 3 - "},  // left-associative
      {"10-2*3-1", 3, "10 2 3 * - 1 - "},
      {"(1+2)*3", 9, "1 2 + 3 * "},
      {"2*(3-(4-5))", 8, "2 3 4 5 - - * "},
      {"-2*3", -6, "2 neg 3 * "},  // unary minus binds tightest
      {"1--2", 3, "1 2 neg - "},
      {"2*-3", -6, "2 3 neg * "},
      {"--4", 4, "4 neg neg "},
      {" ( ( 42 ) ) ", 42, "42 "},
      {"1 + 2 * 3 * 4 - 5", 20, "1 2 3 4 * * + 5 - "},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      Outcome o = Evaluate(text, cut);
      ASSERT_TRUE(o.value.has_value()) << text << " failed at " << o.failedAt.first;
      EXPECT_EQ(*o.value, c.value) << text;
      EXPECT_EQ(o.trace, c.trace) << text;
    }
  }
}

// Every syntax error is a ParsingFailure, and the token being handled when it
// was thrown names the position.
TEST(GrammarParser, ErrorsNameThePosition) {
  struct Case {
    const char* text;
    unsigned first;
    unsigned second;
  } cases[] = {
      {"", 0, 0},      // an empty text ends before a sentence
      {"1+", 2, 2},    // ends inside a production
      {"(1+2", 4, 4},  // a sentence inside an unfinished production
      {"1 2", 2, 3},   // a token after a complete sentence
      {"1+2)", 3, 4},  // a token that no state expects and nothing starts with
      {")", 0, 1},
      {"2**3", 2, 3},
      {"1+(2*)", 5, 6},
      {"3 / 4", 2, 3},  // a character the language does not have
      {"99999999999999999999", 0, 20},
  };
  for (const Case& c : cases) {
    Outcome o = Evaluate(c.text);
    EXPECT_FALSE(o.value.has_value()) << c.text;
    EXPECT_EQ(o.failedAt.first, c.first) << c.text;
    EXPECT_EQ(o.failedAt.second, c.second) << c.text;
  }
  EXPECT_STREQ(ParsingFailure().what(), "ParsingFailure");
}

// The parser does not recurse and its state stack continues on the heap, so
// depth is bounded by memory only; the stack returns to its buffer afterwards.
TEST(GrammarParser, DeepNestingNeedsNoRecursion) {
  const int depth = 100000;
  std::string text(depth, '(');
  text += "5";
  text += std::string(depth, ')');
  text += "*2";
  ArithmeticParser parser;
  ArithmeticLexer lexer(parser);
  lexer.Start();
  lexer.Receive(ConstData(text.data(), text.size() / 2));
  EXPECT_GE(parser.Depth(), depth / 2);
  lexer.Receive(ConstData(text.data() + text.size() / 2, text.size() - text.size() / 2));
  lexer.ReceiveEnd();
  ASSERT_EQ(parser.calculator.values.size(), 1u);
  EXPECT_EQ(parser.calculator.values.back(), 10);
  EXPECT_EQ(parser.Depth(), 0);
}

TEST(GrammarParser, ResetAfterAFailurePreparesForAnotherText) {
  ArithmeticParser parser;
  ArithmeticLexer lexer(parser);
  lexer.Start();
  EXPECT_THROW(lexer << ConstData("(1+)"), ParsingFailure);
  lexer.Start();  // resets the parser and the calculator through the end acceptor
  lexer << ConstData("6*7");
  lexer.ReceiveEnd();
  EXPECT_EQ(parser.calculator.values, std::vector<long long>{42});
}

// ---- Shared beginnings and the order of alternatives ---------------------------

struct Shared {
  enum PartOfSpeech { X, Y, Z, W, A, End };
};

struct Recorder {
  std::string actions;
  void Long() { actions += "long "; }
  void Short() { actions += "short "; }
  void WithW() { actions += "w "; }
  void Plain() { actions += "plain "; }
};

const Grammar<Shared, Recorder>& SharedGrammar() {
  using S = Shared;
  static const Grammar<S, Recorder> grammar = [] {
    Grammar<S, Recorder> g;
    g.Add(S::A, {S::X, S::Y, S::Z}, &Recorder::Long);  // longer first
    g.Add(S::A, {S::X, S::Y}, &Recorder::Short);
    g.Add(S::End, {S::A, S::W}, &Recorder::WithW);
    g.Add(S::End, {S::A}, &Recorder::Plain);
    return g;
  }();
  return grammar;
}

std::string ParseShared(std::initializer_list<Shared::PartOfSpeech> tokens) {
  Recorder recorder;
  Parser<Shared, Recorder> parser(SharedGrammar(), recorder);
  try {
    for (Shared::PartOfSpeech p : tokens) {
      parser.Append(p);
      parser.Shift();
    }
    parser.Flush();
  } catch (const ParsingFailure&) {
    return recorder.actions + "failure";
  }
  return recorder.actions;
}

TEST(GrammarParser, CommonBeginningIsSharedAndTheLongerProductionContinues) {
  const auto& g = SharedGrammar();
  // After x both productions share one state; after y, the state expecting z
  // has the shorter production's final state as its alternative.
  const auto* afterX = g.Root(Shared::X);
  ASSERT_NE(afterX, nullptr);
  EXPECT_EQ(afterX->alternate, nullptr);
  const auto* afterY = afterX->next;
  EXPECT_EQ(afterY->expected, Shared::Z);
  ASSERT_NE(afterY->alternate, nullptr);
  EXPECT_TRUE(afterY->alternate->Complete());
  EXPECT_EQ(afterY->AlternateExpecting(Shared::W), afterY->alternate);
  EXPECT_EQ(afterY->AlternateExpecting(Shared::Z), afterY);

  using S = Shared;
  EXPECT_EQ(ParseShared({S::X, S::Y, S::Z}), "long plain ");
  EXPECT_EQ(ParseShared({S::X, S::Y}), "short plain ");
  EXPECT_EQ(ParseShared({S::X, S::Y, S::W}), "short w ");
  EXPECT_EQ(ParseShared({S::X, S::Y, S::Z, S::W}), "long w ");
  EXPECT_EQ(ParseShared({}), "failure");                                     // empty text
  EXPECT_EQ(ParseShared({S::X, S::Y, S::Z, S::W, S::X}), "long w failure");  // a second sentence
  EXPECT_EQ(ParseShared({S::X, S::Y, S::Z, S::X}), "long plain failure");
  EXPECT_EQ(ParseShared({S::Y}), "failure");  // nothing begins with y
  EXPECT_EQ(ParseShared({S::X}), "failure");  // ends inside a production
}

TEST(GrammarParser, ASentenceInsideAnOpenProductionIsRefusedBeforeItsOperation) {
  using S = Shared;
  // The second x opens a production inside the first one; "x y" then completes a
  // sentence while the outer x still waits for its y. The sentence's operation must not
  // see a part of the text as if it were the whole.
  EXPECT_EQ(ParseShared({S::X, S::X, S::Y}), "short failure");
  EXPECT_EQ(ParseShared({S::X, S::X, S::Y, S::W}), "short failure");
  EXPECT_EQ(ParseShared({S::X, S::X, S::Y, S::Z}), "long failure");
}

TEST(GrammarParser, MalformedProductionsAreRefused) {
  Grammar<Shared, Recorder> g;
  EXPECT_THROW(g.Add(Shared::A, {}), std::invalid_argument);
  EXPECT_THROW(g.Add(Shared::A, {Shared::X, Shared::End}), std::invalid_argument);
  EXPECT_EQ(g.Root(Shared::X), nullptr);
}

// The fixed-table form attaches in table order exactly as Add does, and the
// parser cannot tell the two apart.
TEST(GrammarParser, FixedTableBuildsTheSameTrees) {
  using S = Shared;
  static constexpr ProductionRule<S, Recorder, 3> rules[] = {
      {S::A, 3, {S::X, S::Y, S::Z}, &Recorder::Long},
      {S::A, 2, {S::X, S::Y}, &Recorder::Short},
      {S::End, 2, {S::A, S::W}, &Recorder::WithW},
      {S::End, 1, {S::A}, &Recorder::Plain},
  };
  static_assert(StateCount(rules) == 8);
  const GrammarTable<S, Recorder, 4, StateCount(rules)> table(rules);
  const auto& g = table.TheGrammar();
  ASSERT_EQ(table.Productions().size(), 4u);
  const auto* afterX = g.Root(S::X);
  ASSERT_NE(afterX, nullptr);
  EXPECT_EQ(afterX->production, &table.Productions()[0]);
  EXPECT_EQ(afterX->alternate, nullptr);
  const auto* afterY = afterX->next;
  EXPECT_EQ(afterY->expected, S::Z);
  ASSERT_NE(afterY->alternate, nullptr);
  EXPECT_EQ(afterY->alternate->production, &table.Productions()[1]);
  EXPECT_TRUE(afterY->alternate->Complete());
  const auto* afterA = g.Root(S::A);
  ASSERT_NE(afterA, nullptr);
  EXPECT_EQ(afterA->expected, S::W);
  EXPECT_EQ(afterA->alternate->production, &table.Productions()[3]);
  EXPECT_EQ(g.Root(S::Y), nullptr);

  struct Case {
    std::vector<S::PartOfSpeech> tokens;
    const char* actions;
  } cases[] = {
      {{S::X, S::Y, S::Z}, "long plain "},
      {{S::X, S::Y, S::W}, "short w "},
      {{S::X, S::Y, S::Z, S::X}, "long plain failure"},
      {{}, "failure"},
  };
  for (const Case& c : cases) {
    Recorder recorder;
    Parser<S, Recorder> parser(g, recorder);
    try {
      for (S::PartOfSpeech p : c.tokens) {
        parser.Append(p);
        parser.Shift();
      }
      parser.Flush();
    } catch (const ParsingFailure&) {
      recorder.actions += "failure";
    }
    EXPECT_EQ(recorder.actions, c.actions);
  }
}

// A fixed table carries shortcuts (choices per state, reductions through renaming
// productions worked out once); a grammar made with Add walks every step. Over every
// short token sequence both must run the same operations and fail at the same token.
TEST(GrammarParser, FixedTableShortcutsMatchTheStepByStepWalk) {
  using A = Arithmetic;
  static constexpr ProductionRule<A, Calculator, 3> rules[] = {
      {A::Sum, 3, {A::Sum, A::Plus, A::Term}, &Calculator::Add},
      {A::Sum, 3, {A::Sum, A::Minus, A::Term}, &Calculator::Subtract},
      {A::Inner, 2, {A::Sum, A::Close}, nullptr},
      {A::End, 1, {A::Sum}, nullptr},
      {A::Sum, 1, {A::Term}, nullptr},
      {A::Term, 3, {A::Factor, A::Times, A::Term}, &Calculator::Multiply},
      {A::Term, 1, {A::Factor}, nullptr},
      {A::Factor, 1, {A::Number}, nullptr},
      {A::Factor, 2, {A::Open, A::Inner}, nullptr},
      {A::Factor, 2, {A::Minus, A::Factor}, &Calculator::Negate},
  };
  static const GrammarTable<A, Calculator, 10, StateCount(rules)> table(rules);
  const A::PartOfSpeech alphabet[] = {A::Number, A::Plus, A::Minus, A::Times, A::Open, A::Close};
  auto run = [](const Grammar<A, Calculator>& g, const std::vector<A::PartOfSpeech>& tokens) {
    Calculator calculator;
    Parser<A, Calculator> parser(g, calculator);
    long long next = 1;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      try {
        parser.Append(tokens[i]);
        if (tokens[i] == A::Number)
          calculator.Push(next++);
        parser.Shift();
      } catch (const ParsingFailure&) {
        return calculator.trace + "failure at " + std::to_string(i);
      }
    }
    try {
      parser.Flush();
    } catch (const ParsingFailure&) {
      return calculator.trace + "failure at end";
    }
    return calculator.trace + "= " + std::to_string(calculator.values.back());
  };
  int sentences = 0;
  std::vector<A::PartOfSpeech> tokens;
  for (std::size_t length = 0; length <= 6; ++length) {
    std::size_t total = 1;
    for (std::size_t k = 0; k < length; ++k)
      total *= std::size(alphabet);
    for (std::size_t n = 0; n < total; ++n) {
      tokens.clear();
      for (std::size_t k = 0, m = n; k < length; ++k, m /= std::size(alphabet))
        tokens.push_back(alphabet[m % std::size(alphabet)]);
      const std::string walked = run(ArithmeticGrammar(), tokens);
      ASSERT_EQ(run(table.TheGrammar(), tokens), walked) << "sequence " << n << " of " << length;
      sentences += walked.find("failure") == std::string::npos ? 1 : 0;
    }
  }
  EXPECT_GT(sentences, 100);
}

TEST(GrammarParser, MalformedTablesAreRefused) {
  using S = Shared;
  using Table = GrammarTable<S, Recorder, 1, 2>;
  const ProductionRule<S, Recorder, 2> holdsEnd[] = {{S::A, 2, {S::X, S::End}, nullptr}};
  EXPECT_THROW(Table{holdsEnd}, std::invalid_argument);
  const ProductionRule<S, Recorder, 2> tooLong[] = {{S::A, 3, {S::X, S::Y}, nullptr}};
  EXPECT_THROW(Table{tooLong}, std::invalid_argument);
  const ProductionRule<S, Recorder, 2> empty[] = {{S::A, 0, {}, nullptr}};
  EXPECT_THROW(Table{empty}, std::invalid_argument);
  const ProductionRule<S, Recorder, 2> fewerStates[] = {{S::A, 1, {S::X}, nullptr}};
  EXPECT_THROW(Table{fewerStates}, std::invalid_argument);
}

// The example of the header.
struct Sum {
  enum PartOfSpeech { Number, Plus, Expression, End };
};
struct Adder {
  std::vector<int> values;
  void Add() {
    int b = values.back();
    values.pop_back();
    values.back() += b;
  }
};

TEST(GrammarParser, Examples) {
  Grammar<Sum, Adder> grammar;
  grammar.Add(Sum::Expression, {Sum::Expression, Sum::Plus, Sum::Number}, &Adder::Add);
  grammar.Add(Sum::Expression, {Sum::Number});
  grammar.Add(Sum::End, {Sum::Expression});
  Adder adder;
  Parser<Sum, Adder> parser(grammar, adder);
  parser.Append(Sum::Number);
  adder.values.push_back(1);
  parser.Shift();
  parser.Append(Sum::Plus);
  parser.Shift();
  parser.Append(Sum::Number);
  adder.values.push_back(2);
  parser.Shift();
  parser.Flush();
  EXPECT_EQ(adder.values, std::vector<int>{3});
  EXPECT_TRUE(parser.Finished());
}

}  // namespace

}  // namespace orv::base
