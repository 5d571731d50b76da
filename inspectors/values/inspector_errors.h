#pragma once
// InspectorInternalError: an inspector met a state its own invariants rule out (for one,
// a regular-expression search that left no record of its match). It names the source file
// and line: Message() is "Inspector internal error (file: <file> line: <line>)", the line
// as the unsigned decimal of its low 32 bits. what() stays the class name. The base,
// InspectorDefinedError, is relevance/types/inspector_defined_error.h: the evaluation
// ends and its user is shown Message().
//
// Thrown by value, caught by reference; copies copy the text. Any thread.
//
// Example:
//   throw InspectorInternalError(__FILE__, __LINE__);

#include <string>

#include "foundation/base/bytes/data.h"
#include "relevance/types/inspector_defined_error.h"

namespace orv::values {

class InspectorInternalError : public types::InspectorDefinedError {
 public:
  // file: the raising source file, relative to the source tree (a NUL-terminated literal).
  InspectorInternalError(const char* file, unsigned long line);

  base::ConstData Message() const override;

 private:
  std::string message_;
};

}  // namespace orv::values
