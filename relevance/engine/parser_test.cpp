/*
 * Runs real lexer and parser over short texts and compares the order of semantics calls, written
 * as one line of words, with the expected line. Failures are put into the same string form, so one
 * table type and one comparison serve both good and bad texts. The tables are parsed whole and
 * again in pieces, which must not change the result. The remaining tests cover what a trace cannot
 * show: reuse after an error, resets, deep nesting and exceptions passing through.
 */
#include "relevance/engine/parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "testing/foundation/test_support.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

// Writes every call as one word: 7 (integer), "a" (string), 'name' (phrase), +, >~, =!
// (operators with their swapped and negated flags), it, then the production operations by
// name. An optional hook runs at FinishExpression, so tests can make it throw.
class RecordingSemantics : public GuardRPNSemantics {
 public:
  std::vector<std::string> calls;
  // Not cleared by Reset, unlike the calls, so it counts over the whole life of the object.
  int resets = 0;
  std::function<void()> onFinish;

  // The separator depends on the text so far: nothing before the first word, one space before each
  // later one.
  std::string Trace() const {
    std::string s;
    for (const std::string& c : calls)
      s += (s.empty() ? "" : " ") + c;
    return s;
  }

  // Dropping the calls limits the trace to the text since the last reset, which lets one Rig parse
  // several texts.
  void Reset() override {
    ++resets;
    calls.clear();
  }
  void PushInteger(unsigned long long v) override { calls.push_back(std::to_string(v)); }
  void PushString(ConstData t) override { calls.push_back('"' + MakeString(t) + '"'); }
  void PushPhrase(ConstData t) override { calls.push_back('\'' + MakeString(t) + '\''); }
  // The flags are appended as swapped, then negated. "1 > 2" arrives as a swapped <, written "<~",
  // and "is not greater than" as "<~!".
  void PushBinaryOperator(ExtendedBinaryOperator op) override {
    std::string s = MakeString(op.id.Symbol());
    if (op.swapped)
      s += "~";
    if (op.negated)
      s += "!";
    calls.push_back(s);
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
  void UnaryMinus() override { calls.push_back("Negate"); }
  void BinaryBar() override { calls.push_back("Bar"); }
  void BinaryMinus() override { calls.push_back("Subtract"); }
  void BinaryAnd() override { calls.push_back("And"); }
  void BinaryOr() override { calls.push_back("Or"); }
  void MakePair() override { calls.push_back("Pair"); }
  void ExtendTuple() override { calls.push_back("Extend"); }
  void Collect() override { calls.push_back("Collect"); }
  void Choose() override { calls.push_back("Choose"); }
  // "Finish" is recorded before the hook runs, so the call is on record even if the hook throws.
  void FinishExpression() override {
    calls.push_back("Finish");
    if (onFinish)
      onFinish();
  }
};

// Lexer, parser and recording semantics wired as an expression wires them.
struct Rig {
  // The order of the three members matters: each is built from a reference to the one before it,
  // and members are constructed in the order of declaration.
  RecordingSemantics semantics;
  GuardParser parser{semantics};
  GuardLexer lexer{parser};
};

// The trace, or "!" followed by the class of the exception and its message.
std::string Outcome(Rig& rig, const std::function<void()>& feed) {
  // The trace is read only after the whole feed succeeded. When anything throws, the calls
  // recorded up to then are left out of the result.
  try {
    feed();
    return rig.semantics.Trace();
  } catch (const std::exception& e) {
    // Since e is a reference to a polymorphic type, typeid names the class actually thrown. For an
    // exception that is no parse error the message is empty and the result ends after the colon
    // and space.
    return "!" + ClassNameOf(typeid(e)) + ": " + MakeString(ParseErrorMessage(e));
  }
}

// A new Rig for each text, so no case can depend on what an earlier one left behind.
std::string Parse(const std::string& text) {
  Rig rig;
  return Outcome(rig, [&] {
    rig.lexer.Start();
    rig.lexer.Receive(ConstData(text.data(), text.size()));
    rig.lexer.ReceiveEnd();
  });
}

// Two pieces cut at `cut`.
std::string ParseCut(const std::string& text, std::size_t cut) {
  Rig rig;
  return Outcome(rig, [&] {
    rig.lexer.Start();
    rig.lexer.Receive(ConstData(text.data(), cut));
    rig.lexer.Receive(ConstData(text.data() + cut, text.size() - cut));
    rig.lexer.ReceiveEnd();
  });
}

// Unlike Parse and ParseCut, this makes no Start or ReceiveEnd call itself; the lexer is handed to
// PushInPieces as it is.
std::string ParseInPieces(const std::string& text, unsigned seed) {
  Rig rig;
  return Outcome(rig,
                 [&] { PushInPieces(rig.lexer, ConstData(text.data(), text.size()), seed, 4); });
}

struct Case {
  const char* id;
  std::string text;
  // Either a trace or the "!" form that Outcome gives for an exception.
  std::string expected;
};

// Reductions of the grammar's climbs, written once: a constant or "it" as an operand.
const std::string C = "Computed Global";

// In the traces an operator stands where it was pushed and Binary where it was executed. In "1 + 2
// * 3" the + waits until * has run, hence "Binary Binary" at the end; in "1 * 2 + 3" the first
// Binary comes before the +. Subtraction pushes no operator and shows only as Subtract, so "1 - 2
// - 3" has one after the 2 and one after the 3, grouping from the left.
std::vector<Case> ReductionCases() {
  // Some cases sit on an edge. Parentheses add a second "Computed Global" around the inner one
  // (reduce-32), 18446744073709551615 is the largest 64-bit unsigned value (reduce-38), and %41
  // becomes the byte 0x41, "A" (reduce-40).
  return {
      {"reduce-1", "1", "1 " + C + " Finish"},
      {"reduce-2", "1 + 2", "1 " + C + " + 2 " + C + " Binary Finish"},
      {"reduce-3", "1 + 2 * 3", "1 " + C + " + 2 " + C + " * 3 " + C + " Binary Binary Finish"},
      {"reduce-4", "1 * 2 + 3", "1 " + C + " * 2 " + C + " Binary + 3 " + C + " Binary Finish"},
      {"reduce-5", "1 - 2 - 3", "1 " + C + " 2 " + C + " Subtract 3 " + C + " Subtract Finish"},
      {"reduce-6", "- 1", "1 " + C + " Negate Finish"},
      {"reduce-7", "1 - - 2", "1 " + C + " 2 " + C + " Negate Subtract Finish"},
      {"reduce-8", "not p and q", "'p' Plain Global Not 'q' Plain Global And Finish"},
      {"reduce-9", "p or q and r",
       "'p' Plain Global 'q' Plain Global 'r' Plain Global And Or Finish"},
      {"reduce-10", "p, q, r",
       "'p' Plain Global 'q' Plain Global 'r' Plain Global Pair Extend Finish"},
      {"reduce-11", "p, q", "'p' Plain Global 'q' Plain Global Pair Finish"},
      {"reduce-12", "p; q, r; s",
       "'p' Plain Global 'q' Plain Global 'r' Plain Global Pair Collect 's' Plain Global "
       "Collect Finish"},
      {"reduce-13", "name of operating system",
       "'name' Plain 'operating system' Plain Global Scoped Finish"},
      {"reduce-14", "p of q of r", "'p' Plain 'q' Plain 'r' Plain Global Scoped Scoped Finish"},
      {"reduce-15", "character 1 of \"abc\"",
       "'character' 1 Indexed \"abc\" " + C + " Scoped Finish"},
      {"reduce-16", "file (\"a\" & \"b\")",
       "'file' \"a\" " + C + " & \"b\" " + C + " Binary Indexed Global Finish"},
      {"reduce-17", "x whose (it > 1)",
       "'x' Plain it " + C + " <~ 1 " + C + " Binary Filter Global Finish"},
      {"reduce-18", "x whose (p) whose (q) of y",
       "'x' Plain 'p' Plain Global Filter 'q' Plain Global Filter 'y' Plain Global Scoped "
       "Finish"},
      {"reduce-19", "\"a\" as lowercase", "\"a\" " + C + " 'lowercase' Cast Finish"},
      {"reduce-20", "1 as string as integer", "1 " + C + " 'string' Cast 'integer' Cast Finish"},
      {"reduce-21", "1 > 2", "1 " + C + " <~ 2 " + C + " Binary Finish"},
      {"reduce-22", "1 is not greater than 2", "1 " + C + " <~! 2 " + C + " Binary Finish"},
      {"reduce-23", "1 != 2", "1 " + C + " =! 2 " + C + " Binary Finish"},
      {"reduce-24", "not exists x", "'x' Plain Global Exists Not Finish"},
      {"reduce-25", "exists no x", "'x' Plain Global NotExists Finish"},
      {"reduce-26", "there do not exist x", "'x' Plain Global NotExists Finish"},
      {"reduce-27", "item 1 of (1, 2)",
       "'item' 1 Indexed 1 " + C + " 2 " + C + " Pair Computed Global Scoped Finish"},
      {"reduce-28", "if p then 1 else 2", "'p' Plain Global 1 " + C + " 2 " + C + " Choose Finish"},
      {"reduce-29", "if p then if q then 1 else 2 else 3",
       "'p' Plain Global 'q' Plain Global 1 " + C + " 2 " + C + " Choose 3 " + C +
           " Choose Finish"},
      {"reduce-30", "(if p then 1 else 2) + 3",
       "'p' Plain Global 1 " + C + " 2 " + C + " Choose " + C + " + 3 " + C + " Binary Finish"},
      {"reduce-31", "p | q", "'p' Plain Global 'q' Plain Global Bar Finish"},
      {"reduce-32", "(1)", "1 " + C + " " + C + " Finish"},
      {"reduce-33", "/* a comment */ 1 /* and another */", "1 " + C + " Finish"},
      {"reduce-34", "6 / 3", "6 " + C + " / 3 " + C + " Binary Finish"},
      {"reduce-35", "(it + 1) of 5",
       "it " + C + " + 1 " + C + " Binary Computed 5 " + C + " Scoped Finish"},
      {"reduce-36", "number of processes", "'number' Plain 'processes' Plain Global Scoped Finish"},
      {"reduce-37", "\"a\" starts with \"b\" and 1 is 1",
       "\"a\" " + C + " starts with \"b\" " + C + " Binary 1 " + C + " = 1 " + C +
           " Binary And Finish"},
      {"reduce-38", "18446744073709551615", "18446744073709551615 " + C + " Finish"},
      {"reduce-39", "\"\"", "\"\" " + C + " Finish"},
      {"reduce-40", "\"a%41b\"", "\"aAb\" " + C + " Finish"},
  };
}

// Has to build exactly the form Outcome produces, or every error case would fail on punctuation
// alone.
std::string Failure(const char* cls, const char* message) {
  return std::string("!") + cls + ": " + message;
}

const std::string parsingFailure =
    Failure("ParsingFailure", "This expression could not be parsed.");

// Several entries are near neighbours of texts that parse: error-23 is one more than the integer
// of reduce-38, and error-15 uses "if" as an operand without the parentheses of reduce-30.
// Comparisons do not chain (error-11), and "if" needs its "else" (error-10).
std::vector<Case> ErrorCases() {
  // The three bad %-sequences differ: G is no hex digit, "100%" has nothing after the sign, and
  // "%4" has one digit where two are needed. The long inputs show only that these lengths
  // overflow, not where the limits lie.
  return {
      {"error-1", "", parsingFailure},
      {"error-2", "   ", parsingFailure},
      {"error-3", "/* only a comment */", parsingFailure},
      {"error-4", "1 2", parsingFailure},
      {"error-5", "1 +", parsingFailure},
      {"error-6", "(1", parsingFailure},
      {"error-7", "1)", parsingFailure},
      {"error-8", "and", parsingFailure},
      {"error-9", "1 + * 2", parsingFailure},
      {"error-10", "if 1 then 2", parsingFailure},
      {"error-11", "1 = 2 = 3", parsingFailure},
      {"error-12", "x as 1", parsingFailure},
      {"error-13", "x whose", parsingFailure},
      {"error-14", "6 /", parsingFailure},
      {"error-15", "1, 2 + if a then b else c", parsingFailure},
      {"error-16", std::string(64, 'w'),
       Failure("WordTooLong", "This expression has a very long word.")},
      {"error-17",
       [] {
         // 200 times "word " makes 1000 characters of short words, so the phrase overflows while
         // no single word does.
         std::string s;
         for (int i = 0; i < 200; ++i)
           s += "word ";
         return s;
       }(),
       Failure("PhraseTooLong", "This expression has a very long phrase.")},
      {"error-18", '"' + std::string(2049, 's') + '"',
       Failure("StringConstantTooLong", "This expression has a very long string.")},
      {"error-19", "\"abc",
       Failure("UnfinishedStringConstant", "A string constant had no ending quotation mark.")},
      {"error-20", "\"%G1\"",
       Failure("StringEncodingError", "A string constant had an improper %-sequence.")},
      {"error-21", "\"100%\"",
       Failure("StringEncodingError", "A string constant had an improper %-sequence.")},
      {"error-22", "\"%4\"",
       Failure("StringEncodingError", "A string constant had an improper %-sequence.")},
      {"error-23", "18446744073709551616",
       Failure("IntegerConstantTooLarge", "An integer constant was too large.")},
      {"error-24", "1 ! 2", Failure("InvalidOperator", "This expression has strange punctuation.")},
      {"error-25", "1.5",
       Failure("UnexpectedCharacter",
               "This expression contained a character which is not allowed.")},
      {"error-26", "caf\xC3\xA9",
       Failure("UnexpectedCharacter",
               "This expression contained a character which is not allowed.")},
      {"error-27", "1 /* never closed",
       Failure("UnfinishedCommentError", "A comment was not terminated.")},
  };
}

// EXPECT_EQ lets the loop go on after a mismatch, so one run reports every failing case by its id.
TEST(GuardParser, ReductionsInOrder) {
  for (const Case& c : ReductionCases())
    EXPECT_EQ(Parse(c.text), c.expected) << c.id << ": " << c.text;
}

TEST(GuardParser, ErrorsWithTheirMessages) {
  for (const Case& c : ErrorCases())
    EXPECT_EQ(Parse(c.text), c.expected) << c.id << ": " << c.text;
}

// The reference is the result of parsing the text whole, not the expected column, so a failure
// here points at the handling of pieces and not at the grammar.
TEST(GuardParser, SameResultHoweverTheTextIsCut) {
  std::vector<Case> all = ReductionCases();
  for (const Case& c : ErrorCases())
    all.push_back(c);
  for (const Case& c : all) {
    const std::string whole = Parse(c.text);
    // Trying every cut costs n + 1 parses of n bytes. The limit leaves out the long phrase (1000
    // bytes) and the long string (2051 with its quotes), which are still covered by the seeded
    // pieces below.
    if (c.text.size() <= 200) {
      // Both ends are included: cut 0 makes the first piece empty and cut size() the second, so an
      // empty Receive must change nothing.
      for (std::size_t cut = 0; cut <= c.text.size(); ++cut)
        EXPECT_EQ(ParseCut(c.text, cut), whole) << c.id << " cut at " << cut;
    }
    for (unsigned seed = 1; seed <= 5; ++seed)
      EXPECT_EQ(ParseInPieces(c.text, seed), whole) << c.id << " seed " << seed;
  }
}

// The sentence for this error does not contain the byte, so the table cannot check it; here it is
// read from the exception itself.
TEST(GuardParser, TheUnexpectedCharacterIsKept) {
  Rig rig;
  rig.lexer.Start();
  try {
    // The C++ literal ends in a single backslash. The exception is expected from Receive already,
    // without ReceiveEnd.
    rig.lexer.Receive(ConstData("1 + \\"));
    FAIL() << "no exception";
  } catch (const UnexpectedCharacter& e) {
    EXPECT_EQ(e.Character(), '\\');
  }
}

// The second numeral goes straight to the parser, past the lexer, because the text has already
// been ended.
TEST(GuardParser, TextAfterAFinishedExpressionFails) {
  Rig rig;
  rig.lexer.Start();
  rig.lexer.Receive(ConstData("1"));
  rig.lexer.ReceiveEnd();
  EXPECT_TRUE(rig.parser.Finished());
  // A further lexeme arrives after the start production was reduced.
  EXPECT_THROW(rig.parser.AcceptNumeral({0, 1}, 2), ParsingFailure);
}

TEST(GuardParser, NestingBeyondTheInlineStackParses) {
  // The depths lie just below, at and just above the 100 inline entries of the state stack, then
  // far beyond them, where it has to grow on the heap.
  for (int depth : {99, 100, 101, 1000, 5000}) {
    std::string text = std::string(depth, '(') + "1" + std::string(depth, ')');
    std::string expected = "1";
    // Runs depth + 1 times: one "Computed Global" for the constant and one for each pair of
    // parentheses. Depth 1 gives the trace of "(1)" with two of them.
    for (int i = 0; i <= depth; ++i)
      expected += " " + C;
    EXPECT_EQ(Parse(text), expected + " Finish") << depth;
    std::string minus;
    // Starts over for the second text. A minus adds one Negate after the operand and no further
    // "Computed Global", so "- - 1" ends in "Negate Negate Finish".
    expected = "1 " + C;
    for (int i = 0; i < depth; ++i) {
      minus += "- ";
      expected += " Negate";
    }
    EXPECT_EQ(Parse(minus + "1"), expected + " Finish") << depth;
  }
}

// One Rig serves all the texts, so whatever a failure leaves in lexer, parser or semantics would
// show in the good parse that follows it.
TEST(GuardParser, ResetAfterAFailureParsesAfresh) {
  Rig rig;
  for (const char* bad : {"1 +", "(1", "\"abc", "1 ! 2", "/* x", "1 2"}) {
    rig.lexer.Start();
    try {
      rig.lexer.Receive(ConstData(bad, std::strlen(bad)));
      // Needed for texts such as "1 +", which are wrong only because they end.
      rig.lexer.ReceiveEnd();
      // ADD_FAILURE records the problem and continues; FAIL would return and skip the remaining
      // texts.
      ADD_FAILURE() << bad << " parsed";
    } catch (const DebuggableException&) {
    }
    rig.lexer.Start();  // resets parser and semantics
    rig.lexer.Receive(ConstData("1 + 2"));
    rig.lexer.ReceiveEnd();
    EXPECT_EQ(rig.semantics.Trace(), "1 " + C + " + 2 " + C + " Binary Finish") << bad;
  }
}

TEST(GuardParser, ResetReachesTheSemantics) {
  Rig rig;
  // Comparing with the count found here keeps the test independent of resets made while the Rig
  // was built.
  int before = rig.semantics.resets;
  rig.lexer.Start();
  // Exactly one more: Start must reach the semantics once, through the parser's Reset, and not a
  // second time by another way.
  EXPECT_EQ(rig.semantics.resets, before + 1);
  rig.parser.Reset();
  EXPECT_EQ(rig.semantics.resets, before + 2);
}

TEST(GuardParser, SemanticsExceptionsPassUnchanged) {
  struct BindError : DebuggableException {};
  Rig rig;
  rig.semantics.onFinish = [] { throw BindError(); };
  rig.lexer.Start();
  // Stands outside EXPECT_THROW, so the test also fails if FinishExpression runs before the end of
  // the text is reported.
  rig.lexer.Receive(ConstData("1 + 2"));
  EXPECT_THROW(rig.lexer.ReceiveEnd(), BindError);
}

// Covers the three ways to miss an exact match: a subclass of ParsingFailure still gets its
// sentence, while an unrelated standard exception and the plain base class of the parse errors get
// an empty one.
TEST(GuardParser, MessagesOnlyForParseErrors) {
  struct Derived : ParsingFailure {};
  EXPECT_EQ(MakeString(ParseErrorMessage(Derived())), "This expression could not be parsed.");
  EXPECT_TRUE(ParseErrorMessage(std::runtime_error("x")).IsEmpty());
  EXPECT_TRUE(ParseErrorMessage(DebuggableException()).IsEmpty());
}

// The expression of the example in the parser's header, kept as a test so that the calls described
// there stay true.
TEST(GuardParser, Examples) {
  EXPECT_EQ(Parse("1 + 2 * 3"), "1 " + C + " + 2 " + C + " * 3 " + C + " Binary Binary Finish");
}

}  // namespace

}  // namespace orv::relevance_engine
