// The aggregate "sum" over time intervals: one registration. It belongs with the core types
// but needs the time interval of the value inspectors, so it is registered here.
#include "foundation/base/errors/overflow.h"
#include "inspectors/values/time_interval.h"
#include "relevance/engine/dependency_functions.h"
#include "foundation/base/errors/no_such_object.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/engine/integer.h"

namespace orv::values {

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

// Exact to the microsecond; once an addition would leave 64 bits the sum has no value,
// whatever follows.
class time_interval_sum {
 public:
  using Value = time_interval;
  using Result = time_interval;
  void Initialise() {
    total_ = 0;
    overflowed_ = false;
  }
  void Aggregate(const time_interval& t) {
    if (overflowed_)
      return;
    std::int64_t n = (t / microsecond_of()).Value();
    if (CanAdd(total_, n))
      total_ += n;
    else
      overflowed_ = true;
  }
  bool First(InspectorResult<time_interval> result) {
    if (overflowed_)
      return false;
    result.Set(integer(total_) * microsecond_of());
    return true;
  }
  bool Next(InspectorResult<time_interval>) { return false; }

 private:
  std::int64_t total_ = 0;
  bool overflowed_ = false;
};

SimpleAggregator<time_interval_sum> sum("sum", "sums", &DependsOnlyOnParameters);

}  // namespace

}  // namespace orv::values
