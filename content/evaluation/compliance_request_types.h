#pragma once

// The kinds of request and response that the compliance interface exchanges in its request
// and response files: its file reader compares the kind it reads with these, its writer
// writes them.
//
//   xDatClientComplianceTypeOpen()       "Open"      (4 bytes)
//   xDatClientComplianceTypeClose()      "Close"     (5 bytes)
//   xDatClientComplianceTypeProgress()   "Progress"  (8 bytes)
//
// Each is made once, on first use, and refers to static text that is never freed: the views
// stay valid for the life of the process and may be read on any thread. They are reached
// through functions rather than as namespace-scope objects so that code running during
// static initialisation of another file (a table of request handlers, say) finds them set.
// No view includes a terminating NUL.
//
// Example:
//   if (CompareIgnoreCase(kind, xDatClientComplianceTypeOpen()) == 0) ...

#include "foundation/base/text/ustring.h"

namespace orv::evaluation {

const base::UStringRef<base::UTF8>& xDatClientComplianceTypeOpen();
const base::UStringRef<base::UTF8>& xDatClientComplianceTypeClose();
const base::UStringRef<base::UTF8>& xDatClientComplianceTypeProgress();

}  // namespace orv::evaluation
