/*
 * Turns the outcome of a retried file operation into one line of text and hands it to a
 * process-wide writer. Both logging methods go through Write, which formats only when a writer is
 * set, so with none installed a report is dropped. The writer pointer is the only shared state the
 * logging uses, and it is atomic.
 */
#include "foundation/base_services/client_file_retry_log.h"

#include <atomic>
#include <string>

#include "foundation/base/seams/seams.h"

namespace orv::base_services {

using namespace orv::base;
using namespace orv::files;

namespace {

std::atomic<ClientFileRetryLog::LineWriter> gWriter{nullptr};

void Write(bool succeeded, const UStringRef<UTF8>& operation, const FileLocation* first,
           const FileLocation* second, uint32_t attempt) {
  // Loaded once, so the null test and the call use the same pointer even if SetLineWriter swaps it
  // between them; a replaced writer may therefore still get a call.
  ClientFileRetryLog::LineWriter writer = gWriter.load(std::memory_order_acquire);
  if (writer == nullptr)
    return;
  // The formatted line is a temporary that dies when this statement ends.
  writer(ClientFileRetryLog::FormatLine(succeeded, operation, first, second, attempt).Ref());
}

}  // namespace

const ClientFileRetryLog& ClientFileRetryLog::The() {
  static const ClientFileRetryLog* const log = new ClientFileRetryLog();  // never destroyed
  return *log;
}

void ClientFileRetryLog::LogRetrySuccess(const UStringRef<UTF8>& operation,
                                         const FileLocation* first, const FileLocation* second,
                                         uint32_t attempt) const {
  Write(true, operation, first, second, attempt);
}

void ClientFileRetryLog::LogRetryFailure(const UStringRef<UTF8>& operation,
                                         const FileLocation* first, const FileLocation* second,
                                         uint32_t attempt) const {
  Write(false, operation, first, second, attempt);
}

// Either location may be null: attempt 2 of "copy" that succeeded with neither gives "Retry
// warning, attempt 2 succeeded for copy ()".
AutoUString<UTF8> ClientFileRetryLog::FormatLine(bool succeeded, const UStringRef<UTF8>& operation,
                                                 const FileLocation* first,
                                                 const FileLocation* second, uint32_t attempt) {
  std::string number = std::to_string(attempt);
  const uint8_t* digits = reinterpret_cast<const uint8_t*>(number.data());
  AutoUString<UTF8> line =
      MakeUString(succeeded ? U8("Retry warning, attempt ") : U8("Retry error, attempt "));
  line += UStringRef<UTF8>(digits, digits + number.size());
  line += succeeded ? U8(" succeeded for ") : U8(" failed for ");
  line += operation;
  line += U8(" (");
  if (first != nullptr)
    line += first->GetDisplayPath().Ref();
  if (second != nullptr) {
    line += U8(" ,");
    line += second->GetDisplayPath().Ref();
  }
  line += U8(")");
  return line;
}

// Null turns logging off; the previous writer is returned, so a caller can restore it.
ClientFileRetryLog::LineWriter ClientFileRetryLog::SetLineWriter(LineWriter writer) {
  base::seams::MarkInstalled(base::seams::Seam::FileRetryLogLineWriter, writer != nullptr);
  return gWriter.exchange(writer, std::memory_order_acq_rel);
}

}  // namespace orv::base_services
