#pragma once
// The aggregates that reduce a whole list to one value: the sum and the product of
// integers, the mean and the population standard deviation of integers or floating point
// numbers, and the conjunction and disjunction of booleans. Each is a state class in the
// shape SimpleAggregator (relevance/engine/registration_templates.h) drives: Initialise,
// Aggregate once per item in list order, then exactly one result from First (none from
// Next).
//
//   IntegerSum, IntegerProduct  exact 64-bit totals; the first item that would leave the
//                               range marks the total as overflowed for good (later items
//                               are not looked at), and an overflowed total has no value.
//                               No items: 0 and 1.
//   Mean<V>                     V is integer or floating_point; integers are converted
//                               with asFloatingPoint. sum / count with the floating point
//                               arithmetic (thresholds and flags carried); no items gives
//                               0 / 0, a NaN with the invalid flag, never an error.
//   StandardDeviation<V>        sqrt(mean of squares - square of mean), divided by the
//                               number of items; the threshold is the mean's, the flags
//                               those of both means and of the final plain arithmetic. A
//                               difference that rounding leaves below zero gives NaN.
//   BooleanAggregate<identity>  true: the conjunction (true until an item is false);
//                               false: the disjunction (false until an item is true).
//
// Example:
//   IntegerSum s;  s.Initialise();  s.Aggregate(integer(2));  s.Aggregate(integer(3));
//   s.First(result);                                     // 5

#include <cstdint>

#include "relevance/engine/boolean.h"
#include "relevance/engine/integer.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/floating_point.h"

namespace orv::values {

// The running total of "sum" (product = false) or "product" (product = true).
template <bool product>
class IntegerTotal {
 public:
  using Value = relevance_engine::integer;
  using Result = relevance_engine::integer;
  void Initialise() {
    total_ = product ? 1 : 0;
    overflowed_ = false;
  }
  void Aggregate(const relevance_engine::integer& item);
  bool First(relevance_engine::InspectorResult<relevance_engine::integer> result) const {
    if (overflowed_)
      return false;
    result.Set(total_);
    return true;
  }
  bool Next(relevance_engine::InspectorResult<relevance_engine::integer>) const { return false; }

 private:
  std::int64_t total_ = product ? 1 : 0;
  bool overflowed_ = false;
};
using IntegerSum = IntegerTotal<false>;
using IntegerProduct = IntegerTotal<true>;

// The empty sum the means start from: 0, the smallest normal threshold, no flags.
types::floating_point EmptyFloatingSum();
types::floating_point AsFloatingItem(const relevance_engine::integer& item);
inline const types::floating_point& AsFloatingItem(const types::floating_point& item) {
  return item;
}
// sqrt(meanOfSquares - mean * mean) in plain double arithmetic, with the flags of both
// means and those the last three operations raise; the mean's threshold.
types::floating_point DeviationFromMeans(const types::floating_point& mean,
                                         const types::floating_point& meanOfSquares);

template <class V>
class Mean {
 public:
  using Value = V;
  using Result = types::floating_point;
  void Initialise() {
    sum_ = EmptyFloatingSum();
    count_ = relevance_engine::integer(0);
  }
  void Aggregate(const V& item) {
    sum_ = sum_ + AsFloatingItem(item);
    count_ = count_ + relevance_engine::integer(1);
  }
  bool First(relevance_engine::InspectorResult<types::floating_point> result) const {
    result.Set(sum_ / count_);
    return true;
  }
  bool Next(relevance_engine::InspectorResult<types::floating_point>) const { return false; }

 private:
  types::floating_point sum_ = EmptyFloatingSum();
  relevance_engine::integer count_{0};
};

template <class V>
class StandardDeviation {
 public:
  using Value = V;
  using Result = types::floating_point;
  void Initialise() {
    sumOfSquares_ = EmptyFloatingSum();
    sum_ = EmptyFloatingSum();
    count_ = relevance_engine::integer(0);
  }
  void Aggregate(const V& value) {
    const types::floating_point& item = AsFloatingItem(value);
    sumOfSquares_ = sumOfSquares_ + item * item;
    sum_ = sum_ + item;
    count_ = count_ + relevance_engine::integer(1);
  }
  bool First(relevance_engine::InspectorResult<types::floating_point> result) const {
    result.Set(DeviationFromMeans(sum_ / count_, sumOfSquares_ / count_));
    return true;
  }
  bool Next(relevance_engine::InspectorResult<types::floating_point>) const { return false; }

 private:
  types::floating_point sumOfSquares_ = EmptyFloatingSum();
  types::floating_point sum_ = EmptyFloatingSum();
  relevance_engine::integer count_{0};
};

template <bool identity>
class BooleanAggregate {
 public:
  using Value = relevance_engine::boolean;
  using Result = relevance_engine::boolean;
  void Initialise() { result_ = identity; }
  void Aggregate(const relevance_engine::boolean& item) {
    if (result_ == identity)
      result_ = bool(item);
  }
  bool First(relevance_engine::InspectorResult<relevance_engine::boolean> result) const {
    result.Set(result_);
    return true;
  }
  bool Next(relevance_engine::InspectorResult<relevance_engine::boolean>) const { return false; }

 private:
  bool result_ = identity;
};
using Conjunction = BooleanAggregate<true>;
using Disjunction = BooleanAggregate<false>;

}  // namespace orv::values
