#pragma once
// Test helper for the logical and whose nodes: hand-built leaf nodes with scripted values
// and a fixture with its own engine context, arena and vocabulary.
//
//   Values     a leaf of integers or booleans, singular or plural, that counts how often
//              it is asked, can throw at a chosen point, and feeds each value it yields
//              into a fingerprint (1000 + value) so that tests see what was evaluated
//   LogicTest  fixture: the core types (boolean and integer fingerprintable), "parent"
//              and "child" (child derives from parent), an integer "less than" relation
//              and an interrupter whose TooSoon calls are counted (and which can end
//              the run at a chosen one); Pull reads a root's
//              values as a consumer does, ExpectRunFeedsAndReplayAgrees checks a
//              fingerprinted run against its replay

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <initializer_list>
#include <new>
#include <utility>
#include <vector>

#include "foundation/base/errors/stacks.h"
#include "relevance/engine/engine_context.h"
#include "relevance/engine/expression_tree.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/inspector_interruption.h"
#include "relevance/engine/operators.h"
#include "testing/relevance/test_vocabulary.h"
#include "relevance/engine/type_registry.h"

namespace logic_test {

using Error = orv::relevance_engine::Expression::Error;
using Int = std::int64_t;

inline void LessThan(void* result, const void* l, const void* r, const void*) {
  *static_cast<unsigned char*>(result) =
      *static_cast<const Int*>(l) < *static_cast<const Int*>(r) ? 1 : 0;
}

class Interruption : public orv::relevance_engine::InspectorInterruption {};

// Never too soon when `interrupt` is set, nor at the question numbered `interruptAt` (from
// 1; 0: none); counts the questions.
class CountingContext : public orv::relevance_engine::InspectorContext,
                        public orv::relevance_engine::InspectorInterrupter {
 public:
  bool TooSoon() const override {
    ++asked;
    return !interrupt && asked != interruptAt;
  }
  void ThrowInterruptingEvent() const override { throw Interruption(); }
  mutable int asked = 0;
  bool interrupt = false;
  int interruptAt = 0;
};

// Scripted leaf. Booleans are stored as integers 0 and 1 and shown as one byte.
class Values : public orv::relevance_engine::Expression {
 public:
  enum Kind { integers, booleans };
  Values(std::vector<Int> values, bool isPlural, Kind kind = integers)
      : values_(std::move(values)), plural_(isPlural), kind_(kind) {}

  // Thrown by GetFirst (when throwAt is 0) or by the GetNext that would show value n.
  std::function<void()> thrower;
  std::size_t throwAt = 0;
  void SetValues(std::vector<Int> values) { values_ = std::move(values); }
  // Used instead of the kind's type when set.
  const char* typeName = nullptr;

  Error GetFirst() override {
    ++firsts;
    position_ = 0;
    if (thrower && throwAt == 0)
      thrower();
    return Show();
  }
  Error GetNext() override {
    ++nexts;
    ++position_;
    if (thrower && throwAt == position_)
      thrower();
    return Show();
  }
  Error Stop() override {
    ++stops;
    value.object = nullptr;
    return NoError;
  }
  Error GetFirstWithFingerprint(orv::relevance_engine::Fingerprinter& fp,
                                orv::relevance_engine::EvaluationPathWriter&) override {
    Error e = GetFirst();
    Feed(fp);
    return e;
  }
  Error GetNextWithFingerprint(orv::relevance_engine::Fingerprinter& fp,
                               orv::relevance_engine::EvaluationPathWriter&) override {
    Error e = GetNext();
    Feed(fp);
    return e;
  }
  Error StopWithFingerprint(orv::relevance_engine::Fingerprinter&,
                            orv::relevance_engine::EvaluationPathWriter&) override {
    return Stop();
  }
  // Feeds what a full run feeds.
  Error Fingerprint(orv::relevance_engine::Fingerprinter& fp,
                    orv::relevance_engine::EvaluationPathReader&) override {
    ++replays;
    for (Int v : values_)
      fp.AccumulateConstant(static_cast<unsigned char>(v + 100));
    return NoError;
  }
  bool Fingerprintable() const override { return true; }
  bool DependencyOnItKnown() const override { return true; }
  void AddDependencyOnIt(orv::relevance_engine::Fingerprinter& fp) const override {
    fp.AccumulateConstant(7);
  }
  void Bind(const Expression*, orv::base::StackAllocatorBase&) override {
    orv::relevance_engine::TypeRegistry& registry =
        orv::relevance_engine::GetEngineContext().GetTypeRegistry();
    type = typeName != nullptr
               ? registry.MutableLookup(orv::base::ConstData(typeName, std::strlen(typeName)))
           : kind_ == booleans ? registry.Boolean()
                               : registry.Integer();
    plural = plural_;
  }
  bool StateIsValid() const override { return true; }
  void Accept(orv::relevance_engine::InspectorExpressionVisitor&) const override {}
  orv::relevance_engine::ExpressionLeaves GetLeaf() const override { return {}; }
  const char* GetExpressionName() const override { return "Values"; }

  int firsts = 0;
  int nexts = 0;
  int stops = 0;
  int replays = 0;

 private:
  Error Show() {
    if (position_ < values_.size()) {
      byte_ = static_cast<unsigned char>(values_[position_]);
      value.object = kind_ == booleans ? static_cast<const void*>(&byte_) : &values_[position_];
    } else {
      value.object = nullptr;
    }
    return NoError;
  }
  void Feed(orv::relevance_engine::Fingerprinter& fp) {
    if (HoldsValue())
      fp.AccumulateConstant(static_cast<unsigned char>(values_[position_] + 100));
  }

  std::vector<Int> values_;
  bool plural_;
  Kind kind_;
  std::size_t position_ = 0;
  unsigned char byte_ = 0;
};

// A leaf whose Bind throws what it is given.
class Unbindable : public Values {
 public:
  explicit Unbindable(std::function<void()> raise) : Values({}, false), raise_(std::move(raise)) {}
  void Bind(const Expression*, orv::base::StackAllocatorBase&) override { raise_(); }

 private:
  std::function<void()> raise_;
};

class LogicTest : public ::testing::Test {
 protected:
  LogicTest()
      : engineScope_(&engine_),
        arena_(orv::base::Data(buffer_, sizeof buffer_)),
        allocatorScope_(arena_),
        contextScope_(&context_) {
    v_.TypeWith("", 0, &TestVocabulary::NoDestroy);
    v_.TypeWith("boolean", 1, &TestVocabulary::NoDestroy, &TestVocabulary::FingerprintBoolean);
    v_.TypeWith("integer", 8, &TestVocabulary::NoDestroy, &TestVocabulary::FingerprintInteger);
    v_.TypeWith("string", 16, &TestVocabulary::NoDestroy);
    v_.TypeWith("undefined", 0, &TestVocabulary::NoDestroy);
    v_.TypeWith("parent", 8, &TestVocabulary::NoDestroy, nullptr);
    v_.TypeWith("child", 8, &TestVocabulary::NoDestroy, nullptr, "parent");
    v_.BinaryWith(orv::relevance_engine::BinaryOperatorID::LessThan, "integer", "integer",
                  "boolean", &LessThan);
  }

  static bool Bool(const orv::relevance_engine::Expression& e) {
    return *static_cast<const unsigned char*>(e.value.object) != 0;
  }
  static Int AsInt(const orv::relevance_engine::Expression& e) {
    return *static_cast<const Int*>(e.value.object);
  }

  // Every value of a bound root as a consumer pulls them (singular rule included).
  struct Pulled {
    std::vector<Int> values;
    Error error;
  };
  static Pulled Pull(orv::relevance_engine::Expression& root, bool booleans = false) {
    Pulled result{{}, orv::relevance_engine::Expression::NoError};
    orv::relevance_engine::TentativeValue guard(root, !root.plural);
    Error e = guard.GetFirst();
    while (e == orv::relevance_engine::Expression::NoError && root.HoldsValue()) {
      EXPECT_TRUE(root.StateIsValid());
      result.values.push_back(booleans ? (Bool(root) ? 1 : 0) : AsInt(root));
      e = guard.GetNext();
    }
    EXPECT_TRUE(root.StateIsValid());
    result.error = e;
    return result;
  }

  // Runs a bound root to its end with a fingerprint (path bit set first, as a caller does),
  // expects the run to have fed `fed` in that order, and a replay along the recorded path to
  // feed the same.
  static void ExpectRunFeedsAndReplayAgrees(orv::relevance_engine::Expression& root,
                                            std::initializer_list<unsigned char> fed) {
    orv::relevance_engine::Fingerprinter run;
    std::uint32_t path = 0;
    orv::relevance_engine::EvaluationPathWriter writer(path);
    writer << true;
    Error e = root.GetFirstWithFingerprint(run, writer);
    while (e == orv::relevance_engine::Expression::NoError && root.HoldsValue())
      e = root.GetNextWithFingerprint(run, writer);
    ASSERT_EQ(e, orv::relevance_engine::Expression::NoError);
    orv::relevance_engine::Fingerprinter expected;
    for (unsigned char c : fed)
      expected.AccumulateConstant(c);
    EXPECT_EQ(run.sum, expected.sum);
    orv::relevance_engine::Fingerprinter replay;
    orv::relevance_engine::EvaluationPathReader reader(path);
    ASSERT_EQ(root.Fingerprint(replay, reader), orv::relevance_engine::Expression::NoError);
    EXPECT_EQ(replay.sum, run.sum);
  }

  orv::relevance_engine::EngineContext engine_;
  orv::relevance_engine::EngineContextMaintainer engineScope_;
  TestVocabulary v_;
  alignas(16) unsigned char buffer_[8192];
  orv::base::StackAllocatorBase arena_;
  orv::relevance_engine::InspectorAllocatorProvider allocatorScope_;
  CountingContext context_;
  orv::relevance_engine::InspectorContextMaintainer contextScope_;
};

using Ints = std::vector<Int>;

}  // namespace logic_test
