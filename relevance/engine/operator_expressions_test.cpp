// Chains of "&" over strings, as users write them, through the engine's interface with the
// core vocabulary: their values are those of joining the strings two at a time, with the
// same character counts, errors and plurality rules; and every long chain of operators
// ("+", "&", "and", "or", "|") lets the interrupter end it.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <typeinfo>
#include <vector>

#include "foundation/base/errors/stacks.h"
#include "relevance/engine/engine_errors.h"
#include "relevance/engine/inspector_expression.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"
#include "relevance/engine/parser.h"
#include "testing/relevance/logic_test_support.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

struct Installed {
  Installed() { InstallGuardExpressionEngine(); }
};
const Installed installed;

class TestContext : public InspectorContext {};

UStringRef<UTF8> Utf8(const std::string& text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  return UStringRef<UTF8>(bytes, bytes + text.size());
}

std::string Join(const std::vector<std::string>& pieces) {
  std::string text;
  for (const std::string& piece : pieces)
    text += (text.empty() ? "" : " & ") + piece;
  return text;
}

// What a user sees of a singular string or integer expression: its value (a string's
// bytes), or "!" and the error; evaluated plainly and then with a fingerprint, which must
// give the same and seem unchanged.
struct Seen {
  std::string value;
  std::uint64_t characters = 0;  // of a string value
  std::uint64_t positions = 0;   // the character positions its view spans
};

Seen Evaluate(const std::string& text) {
  TestContext context;
  GuardInspectorExpression e(&context);
  Seen seen;
  try {
    e.AddText(Utf8(text));
    e.EndText();
    const std::string type(e.TypeName().begin(), e.TypeName().end());
    auto show = [&](const void* v) {
      if (v == nullptr)
        return std::string("<none>");
      if (type == "integer")
        return std::to_string(static_cast<const integer*>(v)->Value());
      if (type == "boolean")
        return std::string(*static_cast<const unsigned char*>(v) != 0 ? "True" : "False");
      const auto& s = *static_cast<const inspector_string*>(v);
      seen.characters = length_of(s).Value();
      seen.positions = s.EndCharacter() - s.FirstCharacter();
      return std::string(s.Begin(), s.End());
    };
    seen.value = show(e.FirstValue());
    if (e.NextValue() != nullptr)
      seen.value += " and more";
    InspectionFingerprint fingerprint;
    const std::string again = show(e.FirstValueWithFingerprint(fingerprint));
    EXPECT_EQ(again, seen.value) << text.substr(0, 200);
    EXPECT_TRUE(e.SeemsUnchanged(fingerprint)) << text.substr(0, 200);
  } catch (const std::exception& error) {
    const ConstData message = ParseErrorMessage(error);
    seen.value = message.IsEmpty() ? "!" + ClassNameOf(typeid(error))
                                   : "!" + std::string(message.begin(), message.end());
  }
  return seen;
}

// The value of one piece, as its own expression gives it.
inspector_string PieceValue(const std::string& text) {
  TestContext context;
  GuardInspectorExpression e(&context);
  e.AddText(Utf8(text));
  e.EndText();
  const void* v = e.FirstValue();
  EXPECT_NE(v, nullptr) << text;
  return v == nullptr ? inspector_string() : *static_cast<const inspector_string*>(v);
}

std::string Repeated(const std::string& piece, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i)
    s += piece;
  return s;
}

std::vector<std::string> Times(const std::vector<std::string>& pieces, std::size_t n) {
  std::vector<std::string> all;
  for (std::size_t i = 0; i < n; ++i)
    all.insert(all.end(), pieces.begin(), pieces.end());
  return all;
}

// U+1F600 in UTF-8: four bytes.
#define GRIN "\xf0\x9f\x98\x80"

struct JoinCase {
  const char* id;
  std::vector<std::string> pieces;
};

TEST(StringChains, AChainHasTheValueOfJoiningItsStringsTwoAtATime) {
  const std::string long64(100, 'x');  // longer than a text kept inside its holder
  const JoinCase cases[] = {
      {"two", {"\"ab\"", "\"cd\""}},
      {"empty", {"\"\"", "\"\"", "\"\""}},
      {"empty-between", {"\"a\"", "\"\"", "\"\"", "\"b\"", "\"\""}},
      {"non-ascii",
       {"\"\xc3\xa9\"",
        "\"stra\xc3\x9f"
        "e\"",
        "\"\xe6\x97\xa5\xe6\x9c\xac\"", "\"\xf0\x9f\x98\x80\""}},
      // A character whose bytes come from two pieces, and a stray continuation byte: the
      // counts are those of the joined text, stepped as everywhere else.
      {"split-character",
       {"character 195", "character 169", "\"x\"", "character 226", "\"\"", "character 130",
        "character 172", "\"y\""}},
      {"stray-byte", {"\"a\"", "character 169", "\"bc\"", "character 240", "\"defg\""}},
      // A 4-byte character is one character, in a piece of its own, ending a piece, after
      // a run of ASCII or built from four pieces of one byte.
      {"four-byte", {"\"a\"", "\"" GRIN "\"", "\"b\""}},
      {"four-byte-pieces", {"\"" GRIN "\"", "\"" GRIN "\"", "\"b\""}},
      {"four-byte-ends", {"\"a\"", "\"" GRIN "\""}},
      {"four-byte-after-ascii", {"\"abcdefgh\"", "\"" GRIN "\"", "\"ijklmnop\"", "\"" GRIN "\""}},
      {"four-byte-split",
       {"character 240", "character 159", "\"\"", "character 152", "character 128", "\"z\""}},
      {"percent", {"\"%41\"", "\"%00\"", "\"b\""}},
      {"computed",
       {"\"n=\"", "((1 + 2) as string)", "(\"abc\" as uppercase)", "(\"x\" & \"y\")",
        "(if true then \"t\" else \"f\")", "\"!\""}},
      {"long-pieces", {"\"" + long64 + "\"", "\"\xc3\xa9\"", "\"" + long64 + "\""}},
      {"long-chain", Times({"\"ab\"", "\"\xc3\xa9\"", "\"\"", "(\"c\" & \"d\")"}, 5000)},
  };
  for (const JoinCase& c : cases) {
    inspector_string reference = PieceValue(c.pieces.front());
    for (std::size_t i = 1; i < c.pieces.size(); ++i)
      reference = Concatenate(reference, PieceValue(c.pieces[i]));
    const Seen seen = Evaluate(Join(c.pieces));
    EXPECT_EQ(seen.value, std::string(reference.Begin(), reference.End())) << c.id;
    EXPECT_EQ(seen.characters, length_of(reference).Value()) << c.id;
    EXPECT_EQ(seen.positions, length_of(reference).Value()) << c.id;
    EXPECT_EQ(Evaluate("length of (" + Join(c.pieces) + ")").value,
              std::to_string(length_of(reference).Value()))
        << c.id;
  }
}

struct ChainCase {
  const char* id;
  std::string text;
  std::string seen;
};

TEST(StringChains, ChainsAmongOtherOperatorsAndFailuresAreAsBefore) {
  const std::string big(200, 'z');
  const std::string many = Join(Times({"\"" + big + "\"", "\"ab\""}, 2000));
  const ChainCase cases[] = {
      {"relation-above", "\"a\" & \"b\" & \"c\" = \"abc\"", "True"},
      {"relation-below", "(\"a\" = \"a\") as string & \"b\"", "Trueb"},
      {"starts-with", "\"ab\" & \"cd\" starts with \"abc\"", "True"},
      {"parenthesised", "(\"a\" & \"b\") & (\"c\" & (\"d\" & \"e\")) & \"f\"", "abcdef"},
      {"cast-of-chain", "(\"a\" & \"\xc3\xa9\" & \"b\") as uppercase & \"c\"",
       "A\xc3\x89"
       "Bc"},
      {"length-of-chain", "length of (\"ab\" & \"\xc3\xa9\") + length of (\"c\" & \"d\")", "5"},
      {"in-whose", "number of (\"a\";\"b\") whose (it & \"x\" & it = \"axa\")", "1"},
      {"it", "(it & it & \"-\" & it) of \"q\"", "qq-q"},
      // No value in the middle: the chain has none, whatever was joined below it.
      {"no-value-middle", many + " & character 300 & " + many, "!ArgumentDoesNotExist"},
      {"no-value-first", "character 300 & \"a\" & \"b\"", "!ArgumentDoesNotExist"},
      {"no-value-last", many + " & character 256", "!ArgumentDoesNotExist"},
      {"plural-middle", "\"a\" & \"b\" & (\"c\";\"d\") & \"e\"", "!SingularExpressionRequired"},
      {"plural-first", "(\"c\";\"d\") & \"a\"", "!SingularExpressionRequired"},
      {"integer-middle", "\"a\" & \"b\" & 1 & \"c\"", "!OperationNotDefined"},
      {"boolean-last", many + " & true", "!OperationNotDefined"},
      // Parentheses around a left operand continue its chain, however many; around a right
      // operand they nest, as deep as the parser allows.
      {"left-nested",
       "length of (" + std::string(40000, '(') + "\"ab\"" + Repeated(" & \"ab\")", 40000) + ")",
       "80002"},
      {"right-nested", Repeated("\"ab\" & (", 2000) + "\"c\"" + std::string(2000, ')'),
       Repeated("ab", 2000) + "c"},
      {"right-nested-too-deep", Repeated("\"ab\" & (", 40000) + "\"c\"" + std::string(40000, ')'),
       "!This expression could not be parsed."},
  };
  for (const ChainCase& c : cases)
    EXPECT_EQ(Evaluate(c.text).value, c.seen) << c.id;
}

// ---- Interruption ------------------------------------------------------------------------

struct InterruptCase {
  const char* id;
  std::string text;
};

TEST(StringChains, ALongChainOfOperatorsLetsTheInterrupterEndIt) {
  const std::string big(200, 'z');
  const InterruptCase cases[] = {
      {"join", "length of (" + Join(Times({"\"ab\""}, 40000)) + ")"},
      {"join-long-pieces", "length of (" + Join(Times({"\"" + big + "\""}, 2000)) + ")"},
      {"plus", "0" + Repeated(" + 1", 40000)},
      {"or", "false" + Repeated(" or false", 40000)},
      {"and", "true" + Repeated(" and (1 = 1)", 40000)},
      {"bar", Repeated("character 300 | ", 40000) + "\"a\""},
  };
  for (const InterruptCase& c : cases) {
    // Let go on, the interrupter is asked along the way.
    logic_test::CountingContext counting;
    {
      GuardInspectorExpression e(&counting);
      e.AddText(Utf8(c.text));
      e.EndText();
      EXPECT_NE(e.FirstValue(), nullptr) << c.id;
    }
    EXPECT_GT(counting.asked, 0) << c.id;
    // Told to interrupt, it ends the evaluation; whatever was joined so far is released
    // (the leak check of the sanitizer builds sees the rest).
    logic_test::CountingContext interrupting;
    interrupting.interrupt = true;
    GuardInspectorExpression e(&interrupting);
    e.AddText(Utf8(c.text));
    e.EndText();
    EXPECT_THROW(e.FirstValue(), logic_test::Interruption) << c.id;
    interrupting.interrupt = false;
    EXPECT_NE(e.FirstValue(), nullptr) << c.id;  // the tree is whole again
  }
}

}  // namespace

}  // namespace orv::relevance_engine
