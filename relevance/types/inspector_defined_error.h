#pragma once
// InspectorDefinedError: the base of the failures an inspector describes in words (the
// inspector families derive their own; the generic value inspectors' InspectorInternalError
// records where an impossible state was met). Not NoSuchObject: the evaluation ends, and
// Message() is the whole text a user of the query tools or the author of a content item is
// shown (content/evaluation/expression_message_maker.h), unprefixed. what() and uwhat()
// stay the class name, as for every DebuggableException.
//
// It lives with the core types, below the inspector families and the message maker, so
// that both can see it.
//
// Example:
//   class NoSuchZone : public InspectorDefinedError {
//    public:
//     ConstData Message() const override { return ConstData("No such zone."); }
//   };

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/debuggable_exception.h"

namespace orv::types {

class InspectorDefinedError : public base::DebuggableException {
 public:
  // UTF-8 bytes, not NUL-terminated, valid as long as the exception.
  virtual base::ConstData Message() const = 0;
};

}  // namespace orv::types
