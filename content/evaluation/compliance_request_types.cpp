#include "content/evaluation/compliance_request_types.h"

namespace orv::evaluation {

using namespace orv::base;

// A function-local static is set once, under the language's own guard, before its first use.
const UStringRef<UTF8>& xDatClientComplianceTypeOpen() {
  static const UStringRef<UTF8> value = U8("Open");
  return value;
}

const UStringRef<UTF8>& xDatClientComplianceTypeClose() {
  static const UStringRef<UTF8> value = U8("Close");
  return value;
}

const UStringRef<UTF8>& xDatClientComplianceTypeProgress() {
  static const UStringRef<UTF8> value = U8("Progress");
  return value;
}

}  // namespace orv::evaluation
