#pragma once
// Timed values: an integer or a boolean tagged with the time range for which it holds.
//
// An expression makes one by multiplying a "time range" (the calendar inspectors' value)
// with an integer or a boolean, in either order:
//   <time range> * <integer>, <integer> * <time range>   "timed( time range, integer )"
//   <time range> * <boolean>, <boolean> * <time range>   "timed( time range, boolean )"
// The result is a two-member tuple, the time range first whatever its side, under the
// tagged structured type "timed" followed by the tuple type name. No type is registered
// under these names: the type registry makes the tagged type the first time the name is
// looked up. Other parts of the agent treat a result whose type name begins with "timed("
// as a timed value; nothing else (no property, cast or relation) is registered here, the
// engine gives what every tuple has (item access, text form).
//
// The members refer to the operand values, nothing is copied: a timed value lives no
// longer than its operands, like every tuple value. The time range is never read here, so
// its class is only declared; until the calendar inspectors register "time range", the
// operators name a type that does not exist and the registry leaves them out.
//
// Lifecycle: TimedValueRegistration<T> registers (time range * T, then T * time range) at
// construction and removes them in the reverse order at exit. The type names are made on
// first use (during registration) and kept until exit.
//
// Example (a registration file):
//   TimedValueRegistration<integer> timedInteger;
//   TimedValue<integer>::TypeName();   // "timed( time range, integer )"

#include <string>

#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/operators.h"
#include "relevance/engine/registration.h"
#include "relevance/engine/structured_types.h"

// The calendar inspectors' "time range" value.
namespace orv::calendar {
class time_range;
}  // namespace orv::calendar

namespace orv::types {

inline constexpr const char* kTimeRangeTypeName = "time range";

template <class T>
class TimedValue : public relevance_engine::InspectorTuple2<calendar::time_range, T> {
 public:
  // "( time range, <T> )".
  static const char* TupleTypeName() {
    static const std::string* name =
        new std::string(relevance_engine::MakeTupleTypeName(kTimeRangeTypeName, T::TypeName()));
    return name->c_str();
  }
  // "timed( time range, <T> )": no blank between the tag and "(".
  static const char* TypeName() {
    static const std::string* name = new std::string(std::string("timed") + TupleTypeName());
    return name->c_str();
  }
};

template <class T>
class TimedValueRegistration {
 public:
  TimedValueRegistration() {
    Register_Binary_Operator(&rangeTimesValue_, sizeof rangeTimesValue_,
                             relevance_engine::BinaryOperatorID::Times, kTimeRangeTypeName,
                             T::TypeName(), TimedValue<T>::TypeName(), &OperateRangeTimesValue,
                             this, &relevance_engine::DependsOnlyOnParameters);
    Register_Binary_Operator(&valueTimesRange_, sizeof valueTimesRange_,
                             relevance_engine::BinaryOperatorID::Times, T::TypeName(),
                             kTimeRangeTypeName, TimedValue<T>::TypeName(), &OperateValueTimesRange,
                             this, &relevance_engine::DependsOnlyOnParameters);
  }
  ~TimedValueRegistration() {
    Unregister_Binary_Operator(&valueTimesRange_);
    Unregister_Binary_Operator(&rangeTimesValue_);
  }
  TimedValueRegistration(const TimedValueRegistration&) = delete;
  TimedValueRegistration& operator=(const TimedValueRegistration&) = delete;

  static TimedValue<T> RangeTimesValue(const calendar::time_range& range, const T& value) {
    TimedValue<T> timed;
    timed.PointTo(range, value);
    return timed;
  }
  static TimedValue<T> ValueTimesRange(const T& value, const calendar::time_range& range) {
    TimedValue<T> timed;
    timed.PointTo(range, value);
    return timed;
  }

 private:
  // The thunks build the pair in the result place, pointing at the two operand values.
  static void OperateRangeTimesValue(void* result, const void* left, const void* right,
                                     const void*) {
    if (result != nullptr)
      new (result) TimedValue<T>(RangeTimesValue(*static_cast<const calendar::time_range*>(left),
                                                 *static_cast<const T*>(right)));
  }
  static void OperateValueTimesRange(void* result, const void* left, const void* right,
                                     const void*) {
    if (result != nullptr)
      new (result) TimedValue<T>(ValueTimesRange(*static_cast<const T*>(left),
                                                 *static_cast<const calendar::time_range*>(right)));
  }

  relevance_engine::BinaryOperatorRegistrationBlock rangeTimesValue_;
  relevance_engine::BinaryOperatorRegistrationBlock valueTimesRange_;
};

}  // namespace orv::types
