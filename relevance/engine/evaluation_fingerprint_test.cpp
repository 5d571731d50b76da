#include "relevance/engine/evaluation_fingerprint.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <typeinfo>
#include <vector>

#include "foundation/base/bytes/crc24.h"
#include "foundation/base/time/instant.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/evaluation_interface.h"
#include "relevance/engine/global_dependencies.h"
#include "relevance/engine/inspector_expression.h"
#include "testing/relevance/test_vocabulary.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"
#include "testing/foundation/test_support.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

// ---------------------------------------------------------------------------------------
// The test inspectors: values the tests change between evaluation and check.
//   "test number"     integer, no dependency function: fingerprinted by its bytes
//   "test numbers"    the integers of testNumbers, likewise
//   "global number"   integer, depends on the global dependency "TestGlobalNumber"
//   "seven"           the constant 7, DependsOnlyOnParameters

std::int64_t testNumber = 1;
std::vector<std::int64_t> testNumbers = {1, 2};
std::int64_t globalNumber = 3;

void FingerprintGlobalNumber(Fingerprinter& f) {
  f << integer(globalNumber);
}
// Sorts after the names the registry tests use.
DependencyNode globalNumberDependency("TestGlobalNumber", &FingerprintGlobalNumber);

bool GetTestNumber(void* result, const void*, const void*, void*, const void*) {
  if (result != nullptr)
    new (result) integer(testNumber);
  return true;
}
bool GetGlobalNumber(void* result, const void*, const void*, void*, const void*) {
  if (result != nullptr)
    new (result) integer(globalNumber);
  return true;
}
bool GetSeven(void* result, const void*, const void*, void*, const void*) {
  if (result != nullptr)
    new (result) integer(7);
  return true;
}
struct Position {
  std::size_t next;
};
bool NumberAt(void* result, Position* p) {
  if (p->next >= testNumbers.size())
    return false;
  if (result != nullptr)
    new (result) integer(testNumbers[p->next]);
  ++p->next;
  return true;
}
bool FirstTestNumber(void* result, const void*, const void*, void* state, const void*) {
  static_cast<Position*>(state)->next = 0;
  return NumberAt(result, static_cast<Position*>(state));
}
bool NextTestNumber(void* result, const void*, const void*, void* state, const void*) {
  return NumberAt(result, static_cast<Position*>(state));
}

struct Installed {
  Installed() { InstallGuardExpressionEngine(); }
};
const Installed installed;

class TestContext : public InspectorContext {};

struct Deleter {
  void operator()(InspectorExpression* e) const { Delete_Inspector_Expression(e); }
};
using Owned = std::unique_ptr<InspectorExpression, Deleter>;

class Fingerprints : public ::testing::Test {
 protected:
  Fingerprints() {
    testNumber = 1;
    testNumbers = {1, 2};
    globalNumber = 3;
    vocabulary.PropertyWith("test number", "test numbers!", "", "", "integer", &GetTestNumber);
    vocabulary.IteratedPropertyWith("test numbers?", "test numbers", "", "", "integer",
                                    sizeof(Position), nullptr, nullptr, &FirstTestNumber,
                                    &NextTestNumber);
    vocabulary.PropertyWith("global number", "global numbers", "", "", "integer", &GetGlobalNumber,
                            nullptr, &DependsOn<globalNumberDependency>);
    vocabulary.PropertyWith("seven", "sevens", "", "", "integer", &GetSeven, nullptr,
                            &DependsOnlyOnParameters);
  }

  Owned Make(const std::string& text) {
    Owned e(Create_New_Inspector_Expression(&context));
    Add_Text_To_Inspector_Expression(e.get(), TextRef<UTF8>(text));
    End_Text_Of_Inspector_Expression(e.get());
    return e;
  }

  TestVocabulary vocabulary;
  TestContext context;
};

std::string Show(InspectorExpression* e, const void* v) {
  ConstData name;
  Type_Name_Of_Inspector_Expression(e, &name);
  std::string type = MakeString(name);
  if (type == "integer")
    return std::to_string(static_cast<const integer*>(v)->Value());
  if (type == "string")
    return MakeString(static_cast<const inspector_string*>(v)->Bytes());
  if (type == "boolean")
    return static_cast<const boolean*>(v)->Byte() != 0 ? "True" : "False";
  return "<" + type + ">";
}

// Every value joined by "; " (or "!" and the exception's class), with a fingerprint when
// one is given.
std::string Values(InspectorExpression* e, InspectionFingerprint* f) {
  std::string out;
  try {
    const void* v = f != nullptr ? First_Value_Of_Inspector_Expression_With_Fingerprint(e, f)
                                 : First_Value_Of_Inspector_Expression(e);
    for (; v != nullptr; v = f != nullptr
                                 ? Next_Value_Of_Inspector_Expression_With_Fingerprint(e, f)
                                 : Next_Value_Of_Inspector_Expression(e))
      out += (out.empty() ? "" : "; ") + Show(e, v);
    return out;
  } catch (const std::exception& x) {
    return "!" + ClassNameOf(typeid(x));
  }
}

// ---------------------------------------------------------------------------------------
// The accumulator

TEST(Fingerprinter, ConstantsFoldBySeventeen) {
  Fingerprinter f;
  f.AccumulateConstant(1);
  f.AccumulateConstant(2);
  EXPECT_EQ(f.sum, 19u);
  EXPECT_EQ(f.globals, 0u);
}

TEST(Fingerprinter, BytesAddTheirCrcAndMarkADirectInput) {
  Fingerprinter f;
  f.Accumulate(ConstData("123456789"));
  EXPECT_EQ(f.sum, 0x21CF02u);  // the CRC-24 of RFC 4880
  EXPECT_EQ(f.globals, Fingerprinter::directInputBit);
  const char bytes[] = "123456789";
  Fingerprinter g;
  Fingerprint_Byte_Range(&g, bytes, bytes + 9);
  EXPECT_EQ(g.sum, f.sum);
}

TEST(Fingerprinter, SwappedInputsGiveAnotherSum) {
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"a", "b"}, {"1", "2"}, {"", "x"}, {"abc", "abd"}, {"same", "same"}};
  for (const auto& [x, y] : pairs) {
    Fingerprinter xy, yx;
    xy.Accumulate(ConstData(x.data(), x.size()));
    xy.Accumulate(ConstData(y.data(), y.size()));
    yx.Accumulate(ConstData(y.data(), y.size()));
    yx.Accumulate(ConstData(x.data(), x.size()));
    if (x == y) {
      EXPECT_EQ(xy.sum, yx.sum);
    } else {
      EXPECT_NE(xy.sum, yx.sum) << x << " / " << y;
    }
  }
  // Also two of three, with one between them.
  Fingerprinter a, b;
  for (const char* s : {"p", "q", "r"})
    a.Accumulate(ConstData(s, 1));
  for (const char* s : {"r", "q", "p"})
    b.Accumulate(ConstData(s, 1));
  EXPECT_NE(a.sum, b.sum);
}

TEST(FingerprintTime, TheWeekBoundaryMovesWithTheSum) {
  constexpr std::int64_t week = 604800000000;
  const std::int64_t start = 2800 * week;  // a week boundary
  EXPECT_EQ(TimeDependentPartAt(0, start - 1), 2799u);
  EXPECT_EQ(TimeDependentPartAt(0, start), 2800u);
  // 512/1024 of a week earlier for x = 512, and x counts only modulo 1024.
  for (std::uint32_t x : {512u, 1536u}) {
    EXPECT_EQ(TimeDependentPartAt(x, start - week / 2 - 1), 2799u);
    EXPECT_EQ(TimeDependentPartAt(x, start - week / 2), 2800u);
  }
  EXPECT_EQ(TimeDependentPartAt(1023, start - (1023 * week) / 1024 - 1), 2799u);
  EXPECT_EQ(TimeDependentPartAt(1023, start - (1023 * week) / 1024), 2800u);
  std::uint32_t now = TimeDependentPart(0);
  EXPECT_EQ(now, static_cast<std::uint32_t>(Instant::Now().Microseconds() / week));
}

TEST(FingerprintGlobals, CheckFollowsTheGlobalsUsed) {
  globalNumber = 3;
  const std::uint32_t sum = 12345;
  EXPECT_EQ(FingerprintGlobalBits(0, sum), sum + TimeDependentPart(sum));
  // Bits of numbers no dependency has add nothing.
  EXPECT_EQ(FingerprintGlobalBits(1u << 29, sum), FingerprintGlobalBits(0, sum));

  Fingerprinter f;
  Fingerprint_Global(&f, globalNumberDependency.Block());
  ASSERT_NE(f.globals, 0u);
  std::uint32_t before = FingerprintGlobalBits(f.globals, sum);
  EXPECT_NE(before, FingerprintGlobalBits(0, sum));
  EXPECT_EQ(before, FingerprintGlobalBits(f.globals, sum));
  // The highest bit counts like any other, with the used one among others.
  EXPECT_EQ(FingerprintGlobalBits(f.globals | (1u << 31) | (1u << 29), sum), before);
  EXPECT_EQ(FingerprintGlobalBits(1u << 31, sum), FingerprintGlobalBits(0, sum));
  globalNumber = 4;
  EXPECT_NE(FingerprintGlobalBits(f.globals, sum), before);
  globalNumber = 3;
  EXPECT_EQ(FingerprintGlobalBits(f.globals, sum), before);
}

// ---------------------------------------------------------------------------------------
// Expressions: a fingerprint taken, the test state changed, the check asked, and a new
// evaluation compared with the first.

struct Change {
  const char* id;
  void (*apply)();
};
const Change changes[] = {
    {"nothing", [] {}},
    {"number", [] { testNumber = 2; }},
    {"global", [] { globalNumber = 4; }},
    {"swap",
     [] {
       testNumbers = {2, 1};
     }},
    {"more",
     [] {
       testNumbers = {1, 2, 5};
     }},
    {"fewer", [] { testNumbers = {1}; }},
    {"none", [] { testNumbers = {}; }},
    {"number and back",
     [] {
       testNumber = 2;
       testNumber = 1;
     }},
};

struct Row {
  const char* id;
  const char* text;
  // true: every change of the inputs changes the result, so the check must answer
  // "unchanged" exactly when the new result equals the old one. false: a check may
  // answer "changed" for the same result (inputs changed, result did not).
  bool exact;
};
const Row rows[] = {
    {"fp-1", "test number", true},
    {"fp-2", "test number + 1", true},
    {"fp-3", "global number", true},
    {"fp-4", "global number * 10 + seven", true},
    {"fp-5", "test number * 100 + global number", true},
    {"fp-6", "test numbers", true},
    {"fp-7", "number of test numbers", false},
    {"fp-8", "test number as string", true},
    {"fp-9", "(test number as string) & \"-\" & (global number as string)", true},
    {"fp-10", "seven", true},
    {"fp-11", "\"abc\" & \"def\"", true},
    {"fp-12", "if test number = 1 then global number else seven", false},
    {"fp-13", "global number = 3 and test number = 1", false},
    {"fp-14", "global number = 4 or seven = 7", false},
    {"fp-15", "test numbers; global number", true},
    {"fp-16", "- test number", true},
    {"fp-17", "test number = 1", false},
    {"fp-18", "if global number = 3 then test number else seven", false},
    {"fp-19", "test numbers whose (it > 1)", false},
    {"fp-20", "global numbers whose (it > 1)", true},
    {"fp-21", "test number | 5", true},
    {"fp-22", "number of test numbers whose (it > 1)", false},
    {"fp-23", "exists global number", false},
    {"fp-24", "(it + 1) of test number", true},
    {"fp-25", "(it * global number) of seven", true},
    {"fp-26", "(it + 1) of test numbers", true},
};

TEST_F(Fingerprints, CheckAnswersChangedWhenANewEvaluationDiffers) {
  for (const Row& row : rows) {
    for (const Change& change : changes) {
      testNumber = 1;
      testNumbers = {1, 2};
      globalNumber = 3;
      SCOPED_TRACE(std::string(row.id) + " " + row.text + " / " + change.id);
      Owned e = Make(row.text);
      InspectionFingerprint f;
      std::string before = Values(e.get(), &f);
      ASSERT_NE(before.substr(0, 1), "!") << before;
      ASSERT_NE(f, (InspectionFingerprint{0, 1, 1, 1})) << "not fingerprinted";
      ASSERT_NE(f.path, 0u);
      change.apply();
      bool unchanged = Inspector_Expression_Seems_Unchanged(e.get(), &f);
      bool freeUnchanged = Fingerprint_Seems_Unchanged(&f, &context);
      std::string after = Values(e.get(), nullptr);
      const std::string id = change.id;
      if (after != before) {
        EXPECT_FALSE(unchanged) << before << " became " << after;
      }
      if (id == "nothing" || id == "number and back") {
        EXPECT_TRUE(unchanged);
      }
      if (row.exact) {
        EXPECT_EQ(unchanged, after == before) << before << " / " << after;
      }
      // The check without the expression never claims more than the one with it, and it
      // decides alone exactly for fingerprints without direct byte inputs.
      if (freeUnchanged) {
        EXPECT_TRUE(unchanged);
      }
      if ((f.globals & Fingerprinter::directInputBit) == 0) {
        EXPECT_EQ(freeUnchanged, unchanged);
      } else {
        EXPECT_FALSE(freeUnchanged);
      }
    }
  }
}

TEST_F(Fingerprints, ANewFingerprintMatchesTheNewState) {
  Owned e = Make("test numbers; global number");
  InspectionFingerprint f;
  EXPECT_EQ(Values(e.get(), &f), "1; 2; 3");
  testNumbers = {2, 1};
  globalNumber = 5;
  EXPECT_FALSE(Inspector_Expression_Seems_Unchanged(e.get(), &f));
  InspectionFingerprint g;
  EXPECT_EQ(Values(e.get(), &g), "2; 1; 5");
  EXPECT_NE(g.sum, f.sum);
  EXPECT_TRUE(Inspector_Expression_Seems_Unchanged(e.get(), &g));
  EXPECT_TRUE(Inspector_Expression_Seems_Unchanged(e.get(), &g));  // asking changes nothing
}

TEST_F(Fingerprints, SwappedValuesChangeTheFingerprint) {
  for (const char* text : {"test numbers", "test numbers; test number"}) {
    SCOPED_TRACE(text);
    Owned e = Make(text);
    InspectionFingerprint f, g;
    testNumbers = {4, 9};
    Values(e.get(), &f);
    testNumbers = {9, 4};
    Values(e.get(), &g);
    EXPECT_EQ(f.path, g.path);
    EXPECT_EQ(f.globals, g.globals);
    EXPECT_NE(f.sum, g.sum);
  }
  // Two singular inputs that swap values.
  Owned e = Make("(test number as string) & (global number as string)");
  InspectionFingerprint f, g;
  testNumber = 1;
  globalNumber = 2;
  EXPECT_EQ(Values(e.get(), &f), "12");
  testNumber = 2;
  globalNumber = 1;
  EXPECT_EQ(Values(e.get(), &g), "21");
  EXPECT_NE(f, g);
}

TEST_F(Fingerprints, SpecialFingerprints) {
  const InspectionFingerprint empty{}, marker{0, 1, 1, 1};
  Owned e = Make("test number");
  EXPECT_TRUE(Inspector_Expression_Seems_Unchanged(e.get(), &empty));
  EXPECT_TRUE(Fingerprint_Seems_Unchanged(&empty, &context));
  EXPECT_FALSE(Inspector_Expression_Seems_Unchanged(e.get(), &marker));
  EXPECT_FALSE(Fingerprint_Seems_Unchanged(&marker, &context));

  // The marker given back: evaluated plainly, and it stays the marker.
  InspectionFingerprint f = marker;
  EXPECT_EQ(Values(e.get(), &f), "1");
  EXPECT_EQ(f, marker);

  // A direct byte input with a path: the free check says "changed" without looking.
  InspectionFingerprint g;
  EXPECT_EQ(Values(e.get(), &g), "1");
  EXPECT_NE(g.globals & Fingerprinter::directInputBit, 0u);
  EXPECT_TRUE(Inspector_Expression_Seems_Unchanged(e.get(), &g));
  EXPECT_FALSE(Fingerprint_Seems_Unchanged(&g, &context));

  // A check word from another week (or other globals) never matches.
  InspectionFingerprint h = g;
  ++h.check;
  EXPECT_FALSE(Inspector_Expression_Seems_Unchanged(e.get(), &h));
}

TEST_F(Fingerprints, ARootWithoutFingerprintGivesTheMarker) {
  vocabulary.TypeWith("opaque", 8, &TestVocabulary::NoDestroy);  // no value fingerprint
  vocabulary.PropertyWith("opaque thing", "opaque things", "", "", "opaque", &GetTestNumber);
  Owned e = Make("opaque thing");
  for (int round = 0; round < 2; ++round) {
    InspectionFingerprint f;
    const void* v = First_Value_Of_Inspector_Expression_With_Fingerprint(e.get(), &f);
    EXPECT_NE(v, nullptr);
    EXPECT_EQ(f, (InspectionFingerprint{0, 1, 1, 1}));
    EXPECT_FALSE(Inspector_Expression_Seems_Unchanged(e.get(), &f));
  }
}

// n decisions: a chain of "and"s over n + 1 true conditions, each writing one bit.
std::string Decisions(int n) {
  std::string text = "seven = 7";
  for (int i = 0; i < n; ++i)
    text += " and seven = 7";
  return text;
}

TEST_F(Fingerprints, ThirtyOneDecisionsFitThirtyTwoDoNot) {
  Owned fits = Make(Decisions(31));
  InspectionFingerprint f;
  EXPECT_EQ(Values(fits.get(), &f), "True");
  EXPECT_EQ(f.path, 0xFFFFFFFFu);  // the marker and 31 "right operand evaluated"
  EXPECT_TRUE(Inspector_Expression_Seems_Unchanged(fits.get(), &f));
  EXPECT_TRUE(Fingerprint_Seems_Unchanged(&f, &context));

  Owned overflows = Make(Decisions(32));
  InspectionFingerprint g;
  EXPECT_EQ(Values(overflows.get(), &g), "True");  // still evaluated
  EXPECT_EQ(g, (InspectionFingerprint{0, 1, 1, 1}));
  EXPECT_FALSE(Inspector_Expression_Seems_Unchanged(overflows.get(), &g));
}

TEST_F(Fingerprints, AnotherBranchReadsAsChangedNotAsAnError) {
  // The condition is fingerprinted by its bytes, so the check evaluates it again and
  // finds the other branch taken.
  Owned e = Make("if test number = 1 then seven else seven");
  InspectionFingerprint f;
  EXPECT_EQ(Values(e.get(), &f), "7");
  testNumber = 2;
  EXPECT_NO_THROW(EXPECT_FALSE(Inspector_Expression_Seems_Unchanged(e.get(), &f)));
  testNumber = 1;
  EXPECT_TRUE(Inspector_Expression_Seems_Unchanged(e.get(), &f));
}

TEST_F(Fingerprints, ACheckLeavesTheExpressionReadyToEvaluate) {
  Owned e = Make("test numbers");
  InspectionFingerprint f;
  EXPECT_EQ(Values(e.get(), &f), "1; 2");
  const void* first = First_Value_Of_Inspector_Expression(e.get());  // a run left open
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(Inspector_Expression_Seems_Unchanged(e.get(), &f));
  EXPECT_EQ(Values(e.get(), nullptr), "1; 2");
}

}  // namespace

}  // namespace orv::relevance_engine
