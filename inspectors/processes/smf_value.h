#pragma once

// "smf value": one value of a property of the service repository, with its type as the
// repository gave it when the value was listed. Its casts turn it into ordinary values by
// that type: "integer" for counts and integers, "boolean" for booleans, "smf time" for
// times; "string" for every type (a count above 2^63-1, an opaque value and a type this
// system does not know give the empty string). A cast the type does not allow raises
// ValueNotConverted without reading the repository; "integer" of a count above 2^63-1
// raises RequiredValueWouldOverflow.
//
// The value holds its repository object (and through it the scope and the handle) for as
// long as any copy lives; the casts read the object each time they are evaluated. Made
// only by the values of a property (smf_property.h).
//
// Failures: the repository layer's error of the read that failed (ValueGetCountError and
// the like, inspectors/system/smf_errors.h); ValueTypeError when a value of the invalid
// type is made.
//
// Example:
//   smf_value v(wrapper);              // wrapper is empty now
//   smf_value_as_integer(v);           // a count or an integer, else ValueNotConverted
//
// Threads: the evaluating thread.

#include <cstdint>

#include "foundation/base/threads/sharing.h"
#include "inspectors/processes/smf_fmri_time.h"
#include "inspectors/system/smf_iterators.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"

namespace orv::processes {

class smf_value {
 public:
  using Wrapper = system::SolSCF::ObjWrapper<system::SolSCF::ValueTraits>;

  // Reads the value's type, then takes the caller's pointer over (empty afterwards). When
  // the type cannot be read the pointer is left as it was.
  explicit smf_value(base::SharingPtr<Wrapper>& value);

  static const char* TypeName() { return "smf value"; }

  const Wrapper& Object() const { return *value_; }
  std::int32_t Type() const { return type_; }

 private:
  base::SharingPtr<Wrapper> value_;
  std::int32_t type_;
};

relevance_engine::inspector_string type_of_smf_value(const smf_value& value);
relevance_engine::inspector_string smf_value_as_string(const smf_value& value);
relevance_engine::integer smf_value_as_integer(const smf_value& value);
relevance_engine::boolean smf_value_as_boolean(const smf_value& value);
smf_time smf_value_as_time(const smf_value& value);

}  // namespace orv::processes
