#pragma once

// The copiers of the system's transfer and download failures, and the sorting of a failed
// download attempt into "retry later" or "give up".
//
//   InitializeExceptionCopiers()   registers (caught_exception.h) the copiers of the HTTP
//                                  client's and download engine's exceptions, ExceptionPL and
//                                  FormatError, bases before derived classes; runs before
//                                  main and returns true. Idempotent.
//   HandleDownloadException(r, f)  inside the catch-all handler of a download attempt:
//                                  rethrows HttpHandlerKilled and HttpHandlerCANCEL
//                                  unchanged; otherwise sets exactly one of the two texts
//                                  (replacing it) and returns. A set retry text means try the
//                                  download again later, a set failure text means give up.
//                                  The text is the caught class's name, the error's own text
//                                  for Http_err_SSL, the what() bytes for any other
//                                  std::exception (failure), and "Unexpected communications
//                                  error" for anything else (retry).
//
// Threads: HandleDownloadException touches only its arguments; any thread may call it.
//
// Example:
//   try { Attempt(); }
//   catch (...) {
//     CopiedUString<UTF8> retry, failure;
//     HandleDownloadException(retry, failure);   // may rethrow a kill or a cancellation
//     if (retry.SizeInUnits()) ScheduleRetry(retry); else Fail(failure);
//   }

#include "foundation/base/text/ustring.h"

namespace orv::base {

bool InitializeExceptionCopiers();

void HandleDownloadException(CopiedUString<UTF8>& retryReason, CopiedUString<UTF8>& failureReason);

}  // namespace orv::base
