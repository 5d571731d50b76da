#pragma once
// The vocabulary every ordered value type shares, registered as one bundle.
//
//   ComparableInspectorRegistration<T>    "=" (6), "<" (7), "<=" (8) on T, each giving a
//                                         boolean; then the two bundles below
//   UniqueValuesInspectorRegistration<T>  the type "<N> with multiplicity" (parent N), the
//                                         aggregate "unique value"/"unique values" over N
//                                         and its "multiplicity"/"multiplicities"
//   ExtremumInspector<T>                  the aggregates "minimum"/"minima",
//                                         "maximum"/"maxima" and "extrema"/"extremas" (the
//                                         pair "( N, N )" of the least and the greatest)
//                                         over N
//   WithMultiplicity<T>                   a T followed by its count; usable as a T (the T is
//                                         its base, at offset 0)
//
// T needs operator==, operator< and operator<= (each returning boolean), a copy
// constructor and a static TypeName(). The relations are the type's own operators; the
// engine makes ">", ">=", "!=" and the phrase forms from them.
//
// Aggregates keep their state in the engine's arena, one per expression node, and start
// afresh at every evaluation:
//   - unique values: an ordered map (by ComparableLess<T>, operator< unless specialised)
//     from value to count; the first value met of a group stays its key; the results are
//     its entries in ascending order; no values, no results;
//   - minimum / maximum / extrema: the first value sets both; a later value replaces the
//     least only when strictly less and the greatest only when strictly greater (by
//     ExtremumLess<T>, operator< unless specialised), so the first of equal values stays;
//     exactly one result, none without values.
// The results are given in the aggregates' never-raising form: an aggregate used as an
// operand is evaluated every time, and its end is no exception.
//
// Lifecycle: the members register in declaration order at construction and unregister in
// the reverse order at exit.
//
// Example (in a registration file):
//   ComparableInspectorRegistration<integer> comparable(DependsOnlyOnParameters);

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "relevance/engine/registration_templates.h"
#include "relevance/engine/structured_types.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/integer.h"

namespace orv::types {

template <class T>
class WithMultiplicity : public T {
 public:
  WithMultiplicity(const T& value, std::int64_t count) : T(value), count_(count) {}

  std::int64_t Count() const { return count_; }
  const T& Value() const { return *this; }

  // N followed by " with multiplicity", built on first use and kept until exit.
  static const char* TypeName() {
    // Appended in place: GCC 12 takes the concatenation of a temporary for an overflow.
    static const std::string* name = [] {
      auto* text = new std::string(T::TypeName());
      text->append(" with multiplicity");
      return text;
    }();
    return name->c_str();
  }

 private:
  std::int64_t count_;
};

// The orders the aggregates use; both are T's own "<" unless a type specialises them.
// ComparableLess orders the map of "unique values" and must be a strict weak order: a
// type whose "<" is not one (versions, floating point numbers with NaN) specialises it.
// ExtremumLess decides "minimum", "maximum" and "extrema".
template <class T>
struct ComparableLess {
  bool operator()(const T& a, const T& b) const { return static_cast<bool>(a < b); }
};
template <class T>
struct ExtremumLess {
  bool operator()(const T& a, const T& b) const { return static_cast<bool>(a < b); }
};

// The state of "unique values".
template <class T>
class UniqueValuesAggregator {
 public:
  using Value = T;
  using Result = WithMultiplicity<T>;

  void Initialise() {
    counts_.clear();
    position_ = counts_.end();
  }
  void Aggregate(const T& value) { ++counts_.try_emplace(value, 0).first->second; }
  bool First(relevance_engine::InspectorResult<Result> result) {
    position_ = counts_.begin();
    return Current(result);
  }
  bool Next(relevance_engine::InspectorResult<Result> result) {
    if (position_ != counts_.end())
      ++position_;
    return Current(result);
  }

 private:
  bool Current(relevance_engine::InspectorResult<Result> result) const {
    if (position_ == counts_.end())
      return false;
    result.Set(position_->first, position_->second);
    return true;
  }
  std::map<T, std::int64_t, ComparableLess<T>> counts_;
  typename std::map<T, std::int64_t, ComparableLess<T>>::iterator position_ = counts_.end();
};

// The state of "minimum", "maximum" (and of the pair of both).
template <class T>
class extremum_aggregator {
 public:
  void Initialise() {
    least_.reset();
    greatest_.reset();
  }
  void Aggregate(const T& value) {
    if (!least_) {
      least_.emplace(value);
      greatest_.emplace(value);
      return;
    }
    ExtremumLess<T> less;
    if (less(value, *least_))
      least_.emplace(value);
    if (less(*greatest_, value))
      greatest_.emplace(value);
  }
  // One result: a copy of value; none before the first value.
  static bool Give(const T* value, relevance_engine::InspectorResult<T> result) {
    if (value == nullptr)
      return false;
    result.Set(*value);
    return true;
  }
  // Null before the first value.
  const T* Least() const { return least_ ? &*least_ : nullptr; }
  const T* Greatest() const { return greatest_ ? &*greatest_ : nullptr; }

 private:
  std::optional<T> least_;
  std::optional<T> greatest_;
};

template <class T>
class MinimumAggregator : public extremum_aggregator<T> {
 public:
  using Value = T;
  using Result = T;
  bool First(relevance_engine::InspectorResult<T> result) {
    return this->Give(this->Least(), result);
  }
  bool Next(relevance_engine::InspectorResult<T>) { return false; }
};

template <class T>
class MaximumAggregator : public extremum_aggregator<T> {
 public:
  using Value = T;
  using Result = T;
  bool First(relevance_engine::InspectorResult<T> result) {
    return this->Give(this->Greatest(), result);
  }
  bool Next(relevance_engine::InspectorResult<T>) { return false; }
};

// The pair of both. Its members are the aggregator's own least and greatest values, which
// stay in the property's state while the result is used (until the next evaluation).
template <class T>
class ExtremaAggregator : public extremum_aggregator<T> {
 public:
  using Value = T;
  using Result = relevance_engine::InspectorTuple2<T, T>;
  bool First(relevance_engine::InspectorResult<Result> result) {
    if (this->Least() == nullptr)
      return false;
    Result pair;
    pair.PointTo(*this->Least(), *this->Greatest());
    result.Set(std::move(pair));
    return true;
  }
  bool Next(relevance_engine::InspectorResult<Result>) { return false; }
};

template <class T>
class UniqueValuesInspectorRegistration {
 public:
  explicit UniqueValuesInspectorRegistration(relevance_engine::FingerprintFunction dependency)
      : uniqueValues_("unique value", "unique values", dependency),
        multiplicity_("multiplicity", "multiplicities", &Multiplicity, dependency) {}

 private:
  static relevance_engine::integer Multiplicity(const WithMultiplicity<T>& value) {
    return relevance_engine::integer(value.Count());
  }
  relevance_engine::DerivedType<WithMultiplicity<T>, T,
                                relevance_engine::FingerprintingChoice::None>
      type_;
  relevance_engine::SimpleAggregator<UniqueValuesAggregator<T>> uniqueValues_;
  relevance_engine::Property<WithMultiplicity<T>, relevance_engine::integer> multiplicity_;
};

template <class T>
class ExtremumInspector {
 public:
  explicit ExtremumInspector(relevance_engine::FingerprintFunction dependency)
      : minimum_("minimum", "minima", dependency),
        maximum_("maximum", "maxima", dependency),
        extrema_("extrema", "extremas", dependency) {}

 private:
  relevance_engine::SimpleAggregator<MinimumAggregator<T>> minimum_;
  relevance_engine::SimpleAggregator<MaximumAggregator<T>> maximum_;
  relevance_engine::SimpleAggregator<ExtremaAggregator<T>> extrema_;
};

template <class T>
class ComparableInspectorRegistration {
 public:
  explicit ComparableInspectorRegistration(relevance_engine::FingerprintFunction dependency)
      : equal_(&Equal, dependency),
        less_(&Less, dependency),
        lessOrEqual_(&LessOrEqual, dependency),
        uniqueValues_(dependency),
        extremum_(dependency) {}

 private:
  static relevance_engine::boolean Equal(const T& a, const T& b) { return a == b; }
  static relevance_engine::boolean Less(const T& a, const T& b) { return a < b; }
  static relevance_engine::boolean LessOrEqual(const T& a, const T& b) { return a <= b; }

  relevance_engine::RelationEqual<T, T, relevance_engine::boolean> equal_;
  relevance_engine::RelationLess<T, T, relevance_engine::boolean> less_;
  relevance_engine::RelationLessOrEqual<T, T, relevance_engine::boolean> lessOrEqual_;
  UniqueValuesInspectorRegistration<T> uniqueValues_;
  ExtremumInspector<T> extremum_;
};

}  // namespace orv::types
