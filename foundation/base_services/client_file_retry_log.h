#pragma once

// ClientFileRetryLog: the agent's process-wide FileRetryLog, which writes one client-log
// line for every retried file operation that finally succeeded or failed at its last
// attempt:
//   "Retry warning, attempt {n} succeeded for {op} ({first})"
//   "Retry error, attempt {n} failed for {op} ({first} ,{second})"
// ({second} and the " ," before it only for operations on two locations; paths in their
// display form).
//
// The client log sits above this library, so the lines go to a writer its owner installs
// at start-up (SetLineWriter; actions/commands/file_retry_log_writer.h installs the client
// log's). Until then, and after it is removed, the log is as silent as the base
// FileRetryLog, which is what the code that runs before the client log needs.
//
// Threads: The() returns one constant object that is never destroyed; the operations keep
// no state. The writer is an atomic pointer: any thread may log, and the writer decides
// what a line from a thread other than the main thread becomes.
//
// Example:
//   ForceNonexistenceWithRetry(location, ClientFileRetryLog::The());
//   ClientFileRetryLog::FormatLine(true, U8("CopyFile"), &a, &b, 3);
//     // "Retry warning, attempt 3 succeeded for CopyFile (/a ,/b)"

#include <cstdint>

#include "foundation/base/text/ustring.h"
#include "foundation/files/retry.h"

namespace orv::base_services {

class ClientFileRetryLog : public files::FileRetryLog {
 public:
  using LineWriter = void (*)(const base::UStringRef<base::UTF8>& line);

  static const ClientFileRetryLog& The();

  void LogRetrySuccess(const base::UStringRef<base::UTF8>& operation,
                       const files::FileLocation* first, const files::FileLocation* second,
                       uint32_t attempt) const override;
  void LogRetryFailure(const base::UStringRef<base::UTF8>& operation,
                       const files::FileLocation* first, const files::FileLocation* second,
                       uint32_t attempt) const override;

  // The line of one retried operation; first may be null (then nothing stands before the
  // second path or the parenthesis).
  static base::AutoUString<base::UTF8> FormatLine(bool succeeded,
                                                  const base::UStringRef<base::UTF8>& operation,
                                                  const files::FileLocation* first,
                                                  const files::FileLocation* second,
                                                  uint32_t attempt);

  // Installs the writer (null: silent again); returns the previous one.
  static LineWriter SetLineWriter(LineWriter writer);

 private:
  ClientFileRetryLog() = default;
};

}  // namespace orv::base_services
