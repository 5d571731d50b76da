// The "whose" filter over 100,000 values: "<values> whose (it mod 3 = 0)" with the core
// vocabulary's integer operators, the subject a plural leaf that counts 0..99,999. Reports
// subject values filtered per second, and the arena's growth over a whole run (0 when
// memory stays flat: each condition evaluation gives its memory back).

#include <benchmark/benchmark.h>

#include <cstdint>

#include "foundation/base/errors/stacks.h"
#include "relevance/engine/engine_context.h"
#include "relevance/engine/expression_holder.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/literal_expressions.h"
#include "relevance/engine/operator_expressions.h"
#include "relevance/engine/whose_expressions.h"
#include "relevance/engine/integer.h"

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

constexpr std::int64_t kValues = 100000;

// 0, 1, ... count - 1, one per request.
class Counting : public Expression {
 public:
  explicit Counting(std::int64_t count) : count_(count) {}
  // The sequence ends with a null value.object, not with an error: with a count of 0 the first
  // request already returns NoError and no value.
  Error GetFirst() override {
    current_ = integer(0);
    value.object = count_ > 0 ? &current_ : nullptr;
    return NoError;
  }
  Error GetNext() override {
    // The one member current_ is overwritten in place, so a pointer taken from value.object shows
    // the new number after this call. After 99,999 comes 100,000, which is not below the count,
    // and value.object turns null.
    std::int64_t next = current_.Value() + 1;
    current_ = integer(next);
    value.object = next < count_ ? &current_ : nullptr;
    return NoError;
  }
  Error Stop() override {
    value.object = nullptr;
    return NoError;
  }
  bool DependencyOnItKnown() const override { return false; }
  void AddDependencyOnIt(Fingerprinter&) const override {}
  void Bind(const Expression*, StackAllocatorBase&) override {
    type = GetEngineContext().GetTypeRegistry().Integer();
    plural = true;
  }
  bool StateIsValid() const override { return true; }
  void Accept(InspectorExpressionVisitor&) const override {}
  ExpressionLeaves GetLeaf() const override { return {}; }
  const char* GetExpressionName() const override { return "Counting"; }

 private:
  std::int64_t count_;
  integer current_{0};
};

struct Context : InspectorContext {};

void BM_WhoseOverManyValues(benchmark::State& state) {
  Context context;
  InspectorContextMaintainer contextScope(&context);
  // Declared after the context scope, so the holder is destroyed while the context is still in
  // place.
  ExpressionHolder holder;
  InspectorAllocatorProvider allocatorScope(holder.Arena());
  Counting* subject = holder.Register<Counting>(kValues);
  ItExpression* it = holder.Register<ItExpression>();
  IntegerExpression* three = holder.Register<IntegerExpression>(3);
  IntegerExpression* zero = holder.Register<IntegerExpression>(0);
  auto* mod = holder.Register<BinaryOperatorExpression>(BinaryOperatorID::Mod, it, three);
  auto* equal = holder.Register<BinaryOperatorExpression>(BinaryOperatorID::Equal, mod, zero);
  WhoseExpression* filter = holder.Register<WhoseExpression>(subject, equal);
  // Binding happens once, before the timed loop, so only evaluation is measured.
  filter->Bind(nullptr, holder.Arena());

  std::int64_t kept = 0;
  // Read after binding, so memory taken by building and binding the tree does not count as growth.
  const void* before = holder.Arena().Cursor();
  for (auto _ : state) {
    // Reset for each run, so the counter reports a single run: 0, 3, ... 99,999 makes 33,334.
    kept = 0;
    // An error ends this loop just as the end of the values does; a kept count below 33,334 would
    // show it.
    for (Expression::Error e = filter->GetFirst(); e == Expression::NoError && filter->HoldsValue();
         e = filter->GetNext())
      ++kept;
    benchmark::DoNotOptimize(kept);
  }
  const void* after = holder.Arena().Cursor();
  state.counters["values"] =
      benchmark::Counter(double(state.iterations()) * double(kValues), benchmark::Counter::kIsRate);
  state.counters["kept"] = double(kept);
  // The difference is a byte count only if both cursors lie in the same piece of memory, so read
  // it together with the next counter.
  state.counters["arena_growth_bytes"] =
      double(static_cast<const unsigned char*>(after) - static_cast<const unsigned char*>(before));
  state.counters["arena_in_first_piece"] = holder.Arena().InFirstPiece() ? 1 : 0;
}
BENCHMARK(BM_WhoseOverManyValues)->Unit(benchmark::kMillisecond);

}  // namespace
