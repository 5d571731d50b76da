/*
 * Builds the error text once, at construction, so that Message() only hands out a view of it.
 */
#include "inspectors/values/inspector_errors.h"

#include <cstdint>

namespace orv::values {

using namespace orv::base;

InspectorInternalError::InspectorInternalError(const char* file, unsigned long line) {
  message_ = "Inspector internal error (file: ";
  // A null file is written as an empty name.
  message_ += file != nullptr ? file : "";
  message_ += " line: ";
  message_ += std::to_string(static_cast<std::uint32_t>(line));
  message_ += ")";
}

ConstData InspectorInternalError::Message() const {
  // The view points into message_, so it must not outlive the exception object.
  const auto* p = reinterpret_cast<const unsigned char*>(message_.data());
  return ConstData(p, p + message_.size());
}

}  // namespace orv::values
