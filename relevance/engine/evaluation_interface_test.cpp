/*
 * Tests the plain functions against a fake engine and expression that write down the calls they
 * receive, so a test can compare what arrived, and in which order, with what it asked for. The
 * fixture builds a small family of types in its own engine context and installs the fake engine
 * around each test. The log lives in the engine and outlasts the expression, so even the deletion
 * can be checked. The later tests turn to the current inspector context, the cache callbacks and
 * the blacklist, which need no expression.
 */
#include "relevance/engine/evaluation_interface.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/base/text/encoding_cast.h"
#include "foundation/base/time/instant.h"
#include "relevance/engine/cache_registration.h"
#include "relevance/engine/engine_context.h"
#include "relevance/engine/inspector_blacklist.h"
#include "relevance/engine/relevance_type.h"
#include "testing/relevance/test_vocabulary.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

std::string S(ConstData d) {
  return MakeString(d);
}
ConstData D(const char* s) {
  return ConstData(s, std::strlen(s));
}

// Stands in for the parser side: records what each plain function forwarded, with the
// thread's current context at the time.
class FakeExpression : public InspectorExpression {
 public:
  // The log is held by reference and written to by the destructor, so the expression must be
  // deleted before the engine that owns the log goes away.
  FakeExpression(const InspectorContext* c, std::vector<std::string>& log)
      : context(c), log_(log) {}
  ~FakeExpression() override { log_.push_back("deleted"); }

  void AddText(const UStringRef<UTF8>& text) override {
    log_.push_back("AddText " + S(EncodingCast<ConstData>(text)));
  }
  void EndText() override { log_.push_back("EndText"); }
  bool Singular() const override { return !plural; }
  bool Plural() const override { return plural; }
  // Without a resultType the answer is false for every type, so a test sets it before asking.
  bool Inherits(const GuardType& type) const override {
    return resultType != nullptr && resultType->InheritsFrom(type);
  }
  void Coerce(const GuardType* type, ConstData cast) override {
    // A missing type is written as "null", which makes an unknown name visible in the log, as in
    // "Coerce null x".
    log_.push_back("Coerce " + std::string(type ? type->Name() : "null") + " " + S(cast));
  }
  void CoerceTuple(const std::vector<const GuardType*>& types, const GuardType* type,
                   ConstData cast) override {
    std::string s = "CoerceTuple";
    // Brackets around each entry keep names apart that hold commas and spaces themselves, such as
    // a tuple's.
    for (const GuardType* t : types)
      s += std::string(" [") + (t ? t->Name() : "null") + "]";
    log_.push_back(s + " " + (type ? type->Name() : "null") + " " + S(cast));
  }
  ConstData PrecoercionTypeName() const override { return D(precoercionName); }
  ConstData TypeName() const override { return D("string"); }
  // Rewinds before handing over to NextValue, so a second first-value call starts again at
  // values[0].
  const void* FirstValue() override {
    log_.push_back("FirstValue");
    next_ = 0;
    return NextValue();
  }
  // The pointer leads into values, so the vector must not change while a test still reads through
  // it. At the end next_ stays put and further calls keep giving null.
  const void* NextValue() override { return next_ < values.size() ? &values[next_++] : nullptr; }
  const void* FirstValueWithFingerprint(InspectionFingerprint& f) override {
    // The sum serves as a call counter: 7 after the first value, then one more for each next-value
    // call, whether or not a value is left. SeemsUnchanged accepts only 7.
    f.sum = 7;
    return FirstValue();
  }
  const void* NextValueWithFingerprint(InspectionFingerprint& f) override {
    ++f.sum;
    return NextValue();
  }
  bool SeemsUnchanged(const InspectionFingerprint& f) override { return f.sum == 7; }
  void Reset() override { log_.push_back("Reset"); }

  const InspectorContext* context;
  bool plural = false;
  const GuardType* resultType = nullptr;
  const char* precoercionName = "folder";
  std::vector<int> values;

 private:
  std::vector<std::string>& log_;
  std::size_t next_ = 0;
};

class FakeEngine : public InspectorExpressionEngine {
 public:
  InspectorExpression* Create(const InspectorContext* c) override {
    // The caller owns the new object; last merely lets a test set up the fake behind the interface
    // pointer, and must not be used once that expression is deleted.
    return last = new FakeExpression(c, log);
  }
  bool SeemsUnchanged(const InspectionFingerprint& f, const InspectorContext* c) override {
    // Needs both a certain fingerprint and a context, so a true result shows that the two
    // arguments arrived.
    return f.globals == 1 && c != nullptr;
  }
  std::vector<std::string> log;
  FakeExpression* last = nullptr;
};

class EvaluationInterface : public ::testing::Test {
 protected:
  // Each type is added after the parent it names, giving the chain special folder, folder, file.
  void SetUp() override {
    v_.CoreTypes();
    v_.Type("file", 16);
    v_.Type("folder", 32, "file");
    v_.Type("special folder", 32, "folder");
    SetInspectorExpressionEngine(&engine_);
  }
  // The installed pointer is global while engine_ dies with the fixture, so it has to be taken out
  // before then.
  void TearDown() override { SetInspectorExpressionEngine(nullptr); }
  const GuardType* T(const char* name) { return context_.GetTypeRegistry().MutableLookup(D(name)); }

  // The order of these members matters: scope_ makes context_ current before v_ is built, and
  // destruction in reverse ends the scope before the context goes.
  EngineContext context_;
  EngineContextMaintainer scope_{&context_};
  TestVocabulary v_;
  FakeEngine engine_;
  InspectorContext inspectorContext_;
};

TEST_F(EvaluationInterface, CallingOrderForwardsToTheExpression) {
  InspectorExpression* e = Create_New_Inspector_Expression(&inspectorContext_);
  ASSERT_EQ(e, engine_.last);
  EXPECT_EQ(engine_.last->context, &inspectorContext_);
  engine_.last->plural = true;
  engine_.last->values = {4, 5};
  Add_Text_To_Inspector_Expression(e, U8("names of "));
  Add_Text_To_Inspector_Expression(e, U8("files"));
  End_Text_Of_Inspector_Expression(e);
  EXPECT_TRUE(Is_Inspector_Expression_Plural(e));
  EXPECT_FALSE(Is_Inspector_Expression_Singular(e));
  Coerce_Inspector_Expression(e, "string", "string");
  // Forwarding does not reject the unknown name; the expression is called with a null type.
  Coerce_Inspector_Expression(e, "no such type", "x");
  ConstData name;
  Type_Name_Of_Inspector_Expression(e, &name);
  EXPECT_EQ(S(name), "string");
  Precoercion_Type_Name_Of_Inspector_Expression(e, &name);
  EXPECT_EQ(S(name), "folder");

  std::vector<int> got;
  for (const void* v = First_Value_Of_Inspector_Expression(e); v != nullptr;
       v = Next_Value_Of_Inspector_Expression(e))
    got.push_back(*static_cast<const int*>(v));
  EXPECT_EQ(got, (std::vector<int>{4, 5}));

  InspectionFingerprint f;
  // The fake sets the sum to 7 here, and the two next-value calls raise it to 8 and 9. The second
  // of them finds no value but still counts, hence 9 and a fingerprint that no longer matches.
  EXPECT_NE(First_Value_Of_Inspector_Expression_With_Fingerprint(e, &f), nullptr);
  EXPECT_TRUE(Inspector_Expression_Seems_Unchanged(e, &f));
  EXPECT_NE(Next_Value_Of_Inspector_Expression_With_Fingerprint(e, &f), nullptr);
  EXPECT_EQ(Next_Value_Of_Inspector_Expression_With_Fingerprint(e, &f), nullptr);
  EXPECT_EQ(f.sum, 9u);
  EXPECT_FALSE(Inspector_Expression_Seems_Unchanged(e, &f));

  Reset_Inspector_Expression(e);
  Delete_Inspector_Expression(e);
  // FirstValue appears twice because the fingerprinted call passes through it as well; the
  // next-value calls leave no entry.
  EXPECT_EQ(engine_.log,
            (std::vector<std::string>{"AddText names of ", "AddText files", "EndText",
                                      "Coerce string string", "Coerce null x", "FirstValue",
                                      "FirstValue", "Reset", "deleted"}));
}

TEST_F(EvaluationInterface, NullDeleteAndMissingEngine) {
  Delete_Inspector_Expression(nullptr);
  SetInspectorExpressionEngine(nullptr);
  EXPECT_THROW(Create_New_Inspector_Expression(&inspectorContext_), NoInspectorExpressionEngine);
  InspectionFingerprint f;
  EXPECT_THROW(Fingerprint_Seems_Unchanged(&f, &inspectorContext_), NoInspectorExpressionEngine);
  // Installing again after a removal works, and the same call that threw now reaches the engine.
  SetInspectorExpressionEngine(&engine_);
  f.globals = 1;
  EXPECT_TRUE(Fingerprint_Seems_Unchanged(&f, &inspectorContext_));
}

TEST_F(EvaluationInterface, InheritanceAndRootTypeNames) {
  InspectorExpression* e = Create_New_Inspector_Expression(&inspectorContext_);
  engine_.last->resultType = T("special folder");
  EXPECT_TRUE(Does_Inspector_Expression_Inherit(e, "special folder"));
  EXPECT_TRUE(Does_Inspector_Expression_Inherit(e, "file"));
  // Two different routes to false: "integer" is a known type outside the chain, while "no such
  // type" is never found and the expression is not asked.
  EXPECT_FALSE(Does_Inspector_Expression_Inherit(e, "integer"));
  EXPECT_FALSE(Does_Inspector_Expression_Inherit(e, "no such type"));

  ConstData name;
  engine_.last->precoercionName = "special folder";
  Precoercion_Root_Type_Name_Of_Inspector_Expression(e, &name);
  EXPECT_EQ(S(name), "file");
  // Comparing addresses shows that the range comes from the registered type and not from a copy of
  // the text.
  EXPECT_EQ(name.Start(), D(T("file")->Name()).Start());  // the type's own text
  engine_.last->precoercionName = "file";
  Precoercion_Root_Type_Name_Of_Inspector_Expression(e, &name);
  EXPECT_EQ(S(name), "file");
  // A type outside the chain comes back under its own name.
  engine_.last->precoercionName = "integer";
  Precoercion_Root_Type_Name_Of_Inspector_Expression(e, &name);
  EXPECT_EQ(S(name), "integer");
  Delete_Inspector_Expression(e);
}

TEST_F(EvaluationInterface, TupleCoercionListsElementTypesThenTheWorld) {
  InspectorExpression* e = Create_New_Inspector_Expression(&inspectorContext_);
  // One known name, one unknown, and one tuple name, which the lookup resolves although the
  // fixture never added it.
  const char* names[] = {"integer", "nonsense", "( integer, string )"};
  Coerce_Inspector_Tuple_Expression(e, names, 3, "string", "string");
  EXPECT_EQ(engine_.log.back(),
            "CoerceTuple [integer] [null] [( integer, string )] [] string string");
  // No element names at all: the null array is not touched and the world type remains as the only
  // entry.
  Coerce_Inspector_Tuple_Expression(e, nullptr, 0, "boolean", "boolean");
  EXPECT_EQ(engine_.log.back(), "CoerceTuple [] boolean boolean");
  Delete_Inspector_Expression(e);
}

// One object plays both parts, so making it the current context also makes it the interrupter that
// the check consults.
struct Interrupter : InspectorContext, InspectorInterrupter {
  bool tooSoon = true;
  bool TooSoon() const override { return tooSoon; }
  void ThrowInterruptingEvent() const override { throw std::runtime_error("interrupted"); }
};

TEST_F(EvaluationInterface, CurrentContextAndInterruption) {
  EXPECT_EQ(Get_Generic_Inspector_Context(), nullptr);
  Check_For_Inspector_Interruption();  // no context: never interrupts
  Interrupter agent;
  {
    InspectorContextMaintainer outer(&agent);
    EXPECT_EQ(Get_Generic_Inspector_Context(), &agent);
    Check_For_Inspector_Interruption();  // too soon
    // Stays false from here on, so the later checks show which context is current: they throw only
    // while agent is.
    agent.tooSoon = false;
    EXPECT_THROW(Check_For_Inspector_Interruption(), std::runtime_error);
    {
      InspectorContextMaintainer inner(&inspectorContext_);  // not an interrupter
      EXPECT_EQ(Get_Generic_Inspector_Context(), &inspectorContext_);
      Check_For_Inspector_Interruption();
    }
    // Leaving the inner scope brings back agent, not null, so contexts nest.
    EXPECT_EQ(Get_Generic_Inspector_Context(), &agent);
    EXPECT_THROW(Check_For_Inspector_Interruption(), std::runtime_error);
  }
  EXPECT_EQ(Get_Generic_Inspector_Context(), nullptr);
  Check_For_Inspector_Interruption();
}

struct CacheProbe {
  const InspectorContext* seen = nullptr;
  Instant cutOff;
  bool fail = false;
  // Static, so that it can be registered as a plain callback; data is the probe's address given at
  // registration.
  static void Clear(Instant& cutOff, void* data) {
    auto* p = static_cast<CacheProbe*>(data);
    p->seen = Get_Generic_Inspector_Context();
    p->cutOff = cutOff;
    // Throws only after recording, so seen and cutOff are set even for a failing callback.
    if (p->fail)
      throw std::runtime_error("cache");
  }
};

TEST_F(EvaluationInterface, ClearInspectorCachesRunsWithTheContextCurrent) {
  CacheProbe probe;
  CacheRegistrationBlock block;
  // The block and the probe are local variables, so the registration must be removed before the
  // test returns.
  CacheRegistrationList::Add(&block, sizeof block, &CacheProbe::Clear, &probe);
  Clear_Inspector_Caches(&inspectorContext_, true);
  EXPECT_EQ(probe.seen, &inspectorContext_);
  // Clearing everything passes the largest possible cut-off, later than any cached value's time;
  // without `all` the cut-off is smaller, as checked below.
  EXPECT_EQ(probe.cutOff.Microseconds(), INT64_MAX);
  EXPECT_EQ(Get_Generic_Inspector_Context(), nullptr);
  Clear_Inspector_Caches(nullptr, false);
  // The probe held a context from the first call, so null here proves that the callback ran again
  // and saw the null context.
  EXPECT_EQ(probe.seen, nullptr);
  EXPECT_LT(probe.cutOff.Microseconds(), INT64_MAX);
  probe.fail = true;
  EXPECT_THROW(Clear_Inspector_Caches(&inspectorContext_, false), std::runtime_error);
  EXPECT_EQ(Get_Generic_Inspector_Context(), nullptr);  // restored on the way out
  CacheRegistrationList::Remove(&block);
}

// Keeps each name as a string of its own, so the list can be read after the call has returned.
struct RecordingLog : InspectorBlacklistLog {
  void LogBlacklistedInspector(ConstData name) override { names.push_back(S(name)); }
  std::vector<std::string> names;
};

TEST_F(EvaluationInterface, SetInspectorBlacklistRebuildsTheGivenRegistry) {
  v_.Property("name", "names", "", "file", "string", "name of file");
  RecordingLog log;
  Set_Inspector_Blacklist(U8("name of <file>"), &log, &context_);
  // The entry names only the singular form, yet the plural form of the same property is reported
  // too.
  EXPECT_EQ(log.names, (std::vector<std::string>{"name of <file>", "names of <file>"}));
  EXPECT_TRUE(context_.GetUnvalidatedTypeRegistry().IsValidated());
  // The type is looked up afresh after each rebuild instead of keeping a pointer from before it.
  EXPECT_THROW(T("file")->Property(D("name"), *T("")), InspectorBlacklisted);
  // The new blacklist replaces the old one instead of adding to it, so the property can be found
  // again; this call also covers running without a log.
  Set_Inspector_Blacklist(U8(""), nullptr, &context_);
  EXPECT_NO_THROW(T("file")->Property(D("name"), *T("")));
}

}  // namespace

}  // namespace orv::relevance_engine
