#include "relevance/engine/inspector_expression.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "foundation/base/text/encoding_cast.h"
#include "relevance/engine/automaton.h"
#include "relevance/engine/engine_context.h"
#include "relevance/engine/engine_errors.h"
#include "testing/relevance/test_vocabulary.h"
#include "relevance/engine/type_registry.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

struct Installed {
  Installed() { InstallGuardExpressionEngine(); }
};
const Installed installed;

class TestContext : public InspectorContext {};

UStringRef<UTF8> Ref(const std::string& s) {
  auto* p = reinterpret_cast<const UTF8::Unit*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

// One value as text, by the expression's type.
std::string Show(InspectorExpression* e, const void* v) {
  std::string type = MakeString(e->TypeName());
  if (type == "integer")
    return std::to_string(static_cast<const integer*>(v)->Value());
  if (type == "string")
    return MakeString(static_cast<const inspector_string*>(v)->Bytes());
  if (type == "boolean")
    return static_cast<const boolean*>(v)->Byte() != 0 ? "True" : "False";
  return "<" + type + ">";
}

std::string Failure(const std::exception& e) {
  if (auto* n = dynamic_cast<const OperationNotDefined*>(&e))
    return "!OperationNotDefined " + MakeString(n->Name());
  return "!" + ClassNameOf(typeid(e));
}

struct Deleter {
  void operator()(InspectorExpression* e) const { Delete_Inspector_Expression(e); }
};
using Owned = std::unique_ptr<InspectorExpression, Deleter>;

// Every value, joined by "; ", through the plain functions; the text given in pieces cut
// at the positions listed.
std::string Evaluate(const std::string& text, const std::vector<std::size_t>& cuts = {}) {
  TestContext context;
  Owned e(Create_New_Inspector_Expression(&context));
  try {
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
      Add_Text_To_Inspector_Expression(e.get(), Ref(text.substr(from, cut - from)));
      from = cut;
    }
    Add_Text_To_Inspector_Expression(e.get(), Ref(text.substr(from)));
    End_Text_Of_Inspector_Expression(e.get());
    std::string out;
    bool singular = Is_Inspector_Expression_Singular(e.get());
    for (const void* v = First_Value_Of_Inspector_Expression(e.get()); v != nullptr;
         v = Next_Value_Of_Inspector_Expression(e.get())) {
      out += (out.empty() ? "" : "; ") + Show(e.get(), v);
    }
    return (singular ? "" : "plural: ") + out;
  } catch (const std::exception& x) {
    return Failure(x);
  }
}

struct Case {
  const char* id;
  const char* text;
  const char* result;
};

const Case valueCases[] = {
    {"value-1", "1", "1"},
    {"value-2", "length of \"abc\"", "3"},
    {"value-3", "1 + 2 * 3", "7"},
    {"value-4", "(1 + 2) * 3", "9"},
    {"value-5", "7 - 2 - 1", "4"},
    {"value-6", "- 9223372036854775808", "!ArgumentDoesNotExist"},
    {"value-7", "9223372036854775808", "!ArgumentDoesNotExist"},
    {"value-8", "\"a%41b\"", "aAb"},
    {"value-9", "length of \"a%00b\"", "3"},
    {"value-10", "(it + 1) of 5", "6"},
    {"value-11", "\"abc\" as uppercase", "ABC"},
    {"value-12", "1 / 0", "!ArgumentDoesNotExist"},
    {"value-13", "bogus", "!OperationNotDefined bogus"},
    {"value-14", "it", "!ItUsedWithoutWhose"},
    {"value-15", "1 + \"a\"", "!OperationNotDefined plus"},
    {"value-16", "exists 9223372036854775808", "False"},
    {"value-17", "exists 1", "True"},
    {"value-18", "number of 9223372036854775808", "0"},
    {"value-19", "1 > 2", "False"},
    {"value-20", "2 >= 2", "True"},
    {"value-21", "\"ab\" is contained by \"abc\"", "True"},
    {"value-22", "\"a\" & \"b\" & \"c\"", "abc"},
    {"value-23", "1 as string", "1"},
    {"value-24", "- (3 - 5)", "2"},
    {"value-25", "9223372036854775807 + 1", "!ArgumentDoesNotExist"},
    {"value-26", "1 2", "!ParsingFailure"},
    {"value-27", "\"abc", "!UnfinishedStringConstant"},
    {"value-28", "1 != 2", "True"},
    {"value-29", "/* one */ 1 + /* two */ 2", "3"},
    {"value-30", "- - 9223372036854775808", "!ArgumentDoesNotExist"},
};

TEST(GuardInspectorExpression, ValuesThroughThePlainFunctions) {
  for (const Case& c : valueCases)
    EXPECT_EQ(Evaluate(c.text), c.result) << c.id << ": " << c.text;
}

TEST(GuardInspectorExpression, SameValuesHoweverTheTextIsCut) {
  for (const Case& c : valueCases) {
    std::string text = c.text;
    for (std::size_t cut = 0; cut <= text.size(); ++cut)
      EXPECT_EQ(Evaluate(text, {cut}), c.result) << c.id << " cut at " << cut;
    std::vector<std::size_t> every;
    for (std::size_t i = 1; i < text.size(); ++i)
      every.push_back(i);
    EXPECT_EQ(Evaluate(text, every), c.result) << c.id << " byte by byte";
  }
}

// A plural world property "test value"/"test values" with the integers 1..count; count
// is read from the registration data at each first value.
struct Counter {
  std::int64_t next;
};
std::int64_t testCount = 0;

bool FirstValue(void* result, const void*, const void*, void* state, const void*) {
  auto* c = static_cast<Counter*>(state);
  c->next = 1;
  if (c->next > testCount)
    return false;
  if (result != nullptr)
    new (result) integer(c->next);
  return true;
}

bool NextValue(void* result, const void*, const void*, void* state, const void*) {
  auto* c = static_cast<Counter*>(state);
  if (++c->next > testCount)
    return false;
  if (result != nullptr)
    new (result) integer(c->next);
  return true;
}

class WithTestValues : public ::testing::Test {
 protected:
  WithTestValues() {
    vocabulary.IteratedPropertyWith("test value", "test values", "", "", "integer", sizeof(Counter),
                                    nullptr, nullptr, &FirstValue, &NextValue);
  }
  TestVocabulary vocabulary;
  TestContext context;
};

TEST_F(WithTestValues, PluralAndSingularResults) {
  testCount = 3;
  EXPECT_EQ(Evaluate("test values"), "plural: 1; 2; 3");
  EXPECT_EQ(Evaluate("test value"), "!ArgumentNotUnique");
  EXPECT_EQ(Evaluate("test values + 1"), "!SingularExpressionRequired");
  EXPECT_EQ(Evaluate("number of test values"), "3");
  testCount = 1;
  EXPECT_EQ(Evaluate("test value"), "1");
  testCount = 0;
  EXPECT_EQ(Evaluate("test values"), "plural: ");
  EXPECT_EQ(Evaluate("test value"), "!ArgumentDoesNotExist");
  EXPECT_EQ(Evaluate("exists test value"), "False");
}

TEST_F(WithTestValues, RepeatedEvaluationsStartAfresh) {
  testCount = 3;
  GuardInspectorExpression e(&context);
  e.AddText(U8("test values"));
  e.EndText();
  EXPECT_TRUE(e.Plural());
  const void* mark = e.Arena().Cursor();
  for (int round = 0; round < 3; ++round) {
    const void* v = e.FirstValue();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(static_cast<const integer*>(v)->Value(), 1);  // never where the last run stopped
    v = e.NextValue();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(static_cast<const integer*>(v)->Value(), 2);
  }
  e.ClearValue();
  EXPECT_EQ(e.Arena().Cursor(), mark);
  // Past the end: null, and null again.
  EXPECT_NE(e.FirstValue(), nullptr);
  EXPECT_NE(e.NextValue(), nullptr);
  EXPECT_NE(e.NextValue(), nullptr);
  EXPECT_EQ(e.NextValue(), nullptr);
  EXPECT_EQ(e.NextValue(), nullptr);
}

TEST(GuardInspectorExpression, SingularNextValueIsNull) {
  TestContext context;
  GuardInspectorExpression e(&context);
  e.AddText(U8("1"));
  e.EndText();
  EXPECT_TRUE(e.Singular());
  EXPECT_FALSE(e.Plural());
  ASSERT_NE(e.FirstValue(), nullptr);
  EXPECT_EQ(e.NextValue(), nullptr);
  EXPECT_EQ(e.NextValue(), nullptr);
}

TEST(GuardInspectorExpression, CoercionWrapsOnlyWhenNeeded) {
  TestContext context;
  TypeRegistry& registry = GetEngineContext().GetTypeRegistry();
  GuardInspectorExpression e(&context);
  e.AddText(U8("1 + 1"));
  e.EndText();
  std::int32_t nodes = e.NodeCount();
  e.Coerce(registry.Integer(), ConstData("integer"));
  EXPECT_EQ(e.NodeCount(), nodes);  // already an integer
  std::string castName = "string";
  e.Coerce(registry.String(), ConstData(castName.data(), castName.size()));
  castName.assign("xxxxxx");  // the expression keeps its own copy of the name
  EXPECT_EQ(e.NodeCount(), nodes + 1);
  EXPECT_EQ(MakeString(e.TypeName()), "string");
  EXPECT_EQ(MakeString(e.PrecoercionTypeName()), "integer");
  const void* v = e.FirstValue();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(MakeString(static_cast<const inspector_string*>(v)->Bytes()), "2");
}

TEST(GuardInspectorExpression, AFailedCoercionLeavesTheExpressionAsItWas) {
  TestContext context;
  TypeRegistry& registry = GetEngineContext().GetTypeRegistry();
  GuardInspectorExpression e(&context);
  e.AddText(U8("\"abc\""));
  e.EndText();
  std::int32_t nodes = e.NodeCount();
  const void* mark = e.Arena().Cursor();
  EXPECT_THROW(e.Coerce(registry.Integer(), ConstData("no such cast")), OperationNotDefined);
  // "lowercase" exists but gives a string, not a boolean.
  try {
    e.Coerce(registry.Boolean(), ConstData("lowercase"));
    ADD_FAILURE() << "no exception";
  } catch (const ConversionHasWrongType& x) {
    EXPECT_EQ(&x.RequiredType(), registry.Boolean());
    EXPECT_EQ(MakeString(x.CastName()), "lowercase");
  }
  EXPECT_THROW(e.Coerce(nullptr, ConstData("string")), OperationNotDefined);
  EXPECT_EQ(e.NodeCount(), nodes);
  EXPECT_EQ(e.Arena().Cursor(), mark);
  EXPECT_EQ(MakeString(e.TypeName()), "string");
  const void* v = e.FirstValue();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(MakeString(static_cast<const inspector_string*>(v)->Bytes()), "abc");
}

TEST(GuardInspectorExpression, ConversionErrorsAreReported) {
  TestContext context;
  Owned e(Create_New_Inspector_Expression(&context));
  Add_Text_To_Inspector_Expression(e.get(), U8("\"12x\""));
  End_Text_Of_Inspector_Expression(e.get());
  Coerce_Inspector_Expression(e.get(), "integer", "integer");
  EXPECT_THROW(First_Value_Of_Inspector_Expression(e.get()), ValueNotConverted);
}

TEST(GuardInspectorExpression, TupleCoercionOfAPlainResultIsAPlainCoercion) {
  TestContext context;
  Owned e(Create_New_Inspector_Expression(&context));
  Add_Text_To_Inspector_Expression(e.get(), U8("3"));
  End_Text_Of_Inspector_Expression(e.get());
  const char* supported[] = {"string", "boolean"};
  Coerce_Inspector_Tuple_Expression(e.get(), supported, 2, "string", "string");
  EXPECT_EQ(Evaluate("3"), "3");
  ConstData name;
  Type_Name_Of_Inspector_Expression(e.get(), &name);
  EXPECT_EQ(MakeString(name), "string");
  const void* v = First_Value_Of_Inspector_Expression(e.get());
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(MakeString(static_cast<const inspector_string*>(v)->Bytes()), "3");
}

TEST(GuardInspectorExpression, ABrokenParseIsRefusedUntilReset) {
  TestContext context;
  GuardInspectorExpression e(&context);
  std::string tooDeep = "1 + (";
  for (std::uint32_t i = 0; i < GuardAutomaton::maximumDepth; ++i)
    tooDeep += "- ";
  tooDeep += "1) ";
  EXPECT_THROW(e.AddText(EncodingCast<UStringRef<UTF8>>(ConstData(tooDeep.data(), tooDeep.size()))),
               ExpressionTooDeep);
  // The parse state is half way: nothing may continue it.
  EXPECT_THROW(e.AddText(U8(" 3)")), ParsingFailure);
  EXPECT_THROW(e.EndText(), ParsingFailure);
  EXPECT_THROW(e.FirstValue(), ParsingFailure);
  EXPECT_THROW(e.NextValue(), ParsingFailure);
  EXPECT_THROW(e.Coerce(GetEngineContext().GetTypeRegistry().String(), ConstData("string")),
               ParsingFailure);
  EXPECT_FALSE(e.Singular());
  EXPECT_FALSE(e.Plural());
  EXPECT_TRUE(e.TypeName().IsEmpty());
  e.Reset();
  e.AddText(U8("2 * 3"));
  e.EndText();
  const void* v = e.FirstValue();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(static_cast<const integer*>(v)->Value(), 6);
}

TEST(GuardInspectorExpression, ValuesBeforeTheEndAreRefused) {
  TestContext context;
  GuardInspectorExpression e(&context);
  e.AddText(U8("1"));
  EXPECT_THROW(e.FirstValue(), ParsingFailure);
  EXPECT_FALSE(e.Singular());
  e.EndText();
  EXPECT_THROW(e.AddText(U8("1")), ParsingFailure);
  EXPECT_THROW(e.EndText(), ParsingFailure);
  EXPECT_NE(e.FirstValue(), nullptr);
}

TEST(GuardInspectorExpression, ResetReusesTheObject) {
  TestContext context;
  Owned e(Create_New_Inspector_Expression(&context));
  for (const char* text : {"1 + 1", "length of \"abcd\"", "\"x\" & \"y\""}) {
    Reset_Inspector_Expression(e.get());
    Add_Text_To_Inspector_Expression(e.get(), Ref(text));
    End_Text_Of_Inspector_Expression(e.get());
    ASSERT_NE(First_Value_Of_Inspector_Expression(e.get()), nullptr) << text;
  }
  ConstData name;
  Type_Name_Of_Inspector_Expression(e.get(), &name);
  EXPECT_EQ(MakeString(name), "string");
}

TEST(GuardInspectorExpression, TheArenaGrowsAndShrinksBack) {
  // Well over the 15360 inline bytes of tree: 300 nodes of strings and lengths.
  std::string text = "0";
  for (int i = 0; i < 150; ++i)
    text = "(" + text + " + length of \"" + std::string(40, 'x') + "\")";
  TestContext context;
  GuardInspectorExpression e(&context);
  e.AddText(Ref(text));
  e.EndText();
  EXPECT_FALSE(e.Arena().InFirstPiece());
  const void* mark = e.Arena().Cursor();
  for (int round = 0; round < 2; ++round) {
    const void* v = e.FirstValue();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(static_cast<const integer*>(v)->Value(), 150 * 40);
    e.ClearValue();
    EXPECT_EQ(e.Arena().Cursor(), mark);
  }
}

TEST(GuardInspectorExpression, ContextAndAllocatorAreCurrentDuringEvaluation) {
  static const InspectorContext* seen = nullptr;
  static StackAllocatorBase* arena = nullptr;
  TestVocabulary vocabulary;
  vocabulary.PropertyWith("test context", "test contexts", "", "", "integer",
                          [](void* result, const void*, const void*, void*, const void*) {
                            seen = Get_Generic_Inspector_Context();
                            arena = InspectorAllocatorProvider::CurrentOrNull();
                            if (result != nullptr)
                              new (result) integer(1);
                            return true;
                          });
  TestContext context;
  GuardInspectorExpression e(&context);
  e.AddText(U8("test context"));
  e.EndText();
  EXPECT_NE(e.FirstValue(), nullptr);
  EXPECT_EQ(seen, &context);
  EXPECT_EQ(arena, &e.Arena());
  EXPECT_EQ(Get_Generic_Inspector_Context(), nullptr);  // restored
}

// Each expression installs its own context's interrupter with the context, at every value:
// expressions of an interrupting and of a plain context, evaluated in turn on one thread,
// each see their own, and the caller's interrupter is current again after every value.
TEST(GuardInspectorExpression, EveryValueRunsUnderItsOwnContextsInterrupter) {
  struct Stopped {};
  struct InterruptingContext : InspectorContext, InspectorInterrupter {
    bool TooSoon() const override { return false; }
    void ThrowInterruptingEvent() const override { throw Stopped(); }
  };
  TestContext plainContext;
  InterruptingContext interruptingContext;
  GuardInspectorExpression plain(&plainContext), interrupting(&interruptingContext);
  for (GuardInspectorExpression* e : {&plain, &interrupting}) {
    e->AddText(U8("number of (1; 2; 3)"));  // a list checks for interruption at each value
    e->EndText();
  }
  const auto count = [](GuardInspectorExpression& e) {
    return static_cast<const integer*>(e.FirstValue())->Value();
  };
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(count(plain), 3);
    EXPECT_THROW(count(interrupting), Stopped);
  }
  InspectorContextMaintainer caller(&interruptingContext);
  EXPECT_EQ(count(plain), 3);
  EXPECT_EQ(&InspectorContextMaintainer::CurrentInterrupter(),
            static_cast<const InspectorInterrupter*>(&interruptingContext));
  EXPECT_THROW(Check_For_Inspector_Interruption(), Stopped);
}

TEST(GuardInspectorExpression, AConstantExpressionIsFingerprintedAndSeemsUnchanged) {
  TestContext context;
  Owned e(Create_New_Inspector_Expression(&context));
  Add_Text_To_Inspector_Expression(e.get(), U8("1 + 1"));
  End_Text_Of_Inspector_Expression(e.get());
  InspectionFingerprint fp;
  const void* v = First_Value_Of_Inspector_Expression_With_Fingerprint(e.get(), &fp);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(static_cast<const integer*>(v)->Value(), 2);
  EXPECT_NE(fp, (InspectionFingerprint{0, 1, 1, 1}));  // not the not-fingerprintable mark
  EXPECT_NE(fp, InspectionFingerprint{});
  EXPECT_EQ(Next_Value_Of_Inspector_Expression_With_Fingerprint(e.get(), &fp), nullptr);
  EXPECT_TRUE(Inspector_Expression_Seems_Unchanged(e.get(), &fp));
  EXPECT_TRUE(Fingerprint_Seems_Unchanged(&fp, &context));
  InspectionFingerprint empty;
  EXPECT_TRUE(Inspector_Expression_Seems_Unchanged(e.get(), &empty));
  EXPECT_TRUE(Fingerprint_Seems_Unchanged(&empty, &context));
}

// The deepest tree the automaton builds, bound and evaluated on a thread with the least
// stack any thread of the system gets (512 KiB).
TEST(GuardInspectorExpression, TheDeepestTreeEvaluatesOnASmallStack) {
  struct Run {
    std::string text;
    std::string expected;
    std::string result;
  };
  auto body = [](void* arg) -> void* {
    auto* run = static_cast<Run*>(arg);
    run->result = Evaluate(run->text);
    return nullptr;
  };
  const std::uint32_t limit = GuardAutomaton::maximumDepth;
  std::vector<Run> runs;
  std::string minus;  // depth limit: limit - 1 minuses over 1
  for (std::uint32_t i = 1; i < limit; ++i)
    minus += "- ";
  runs.push_back({minus + "1", (limit - 1) % 2 == 0 ? "1" : "-1", ""});
  std::string sum = "0";  // depth limit: limit - 1 additions
  for (std::uint32_t i = 1; i < limit; ++i)
    sum += " + 1";
  runs.push_back({sum, std::to_string(limit - 1), ""});
  std::string lengths = "\"abc\"";  // two levels a turn: a property over a cast
  for (std::uint32_t i = 0; i < (limit - 1) / 2; ++i)
    lengths = "length of (" + lengths + " as string)";
  runs.push_back({lengths, "1", ""});
  std::string computed = "5";  // one level a turn after the first
  for (std::uint32_t i = 0; i + 2 < limit; ++i)
    computed = "(it + 0) of (" + computed + ")";
  runs.push_back({computed, "5", ""});
  for (Run& run : runs) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 512 * 1024), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, body, &run), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(run.result, run.expected) << run.text.substr(0, 60);
  }
}

TEST(GuardInspectorExpression, Examples) {
  TestContext context;
  InspectorExpression* e = Create_New_Inspector_Expression(&context);
  Add_Text_To_Inspector_Expression(e, U8("length of \"ab"));
  Add_Text_To_Inspector_Expression(e, U8("c\""));
  End_Text_Of_Inspector_Expression(e);
  const void* v = First_Value_Of_Inspector_Expression(e);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(static_cast<const integer*>(v)->Value(), 3);
  Delete_Inspector_Expression(e);
}

}  // namespace

}  // namespace orv::relevance_engine
