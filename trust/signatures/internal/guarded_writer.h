#pragma once

// A writer between the crypto library's streams and an output of the system's, so that a
// failed write can never pass for a written one.
//
// The library's streams over a DataWriter (trust/crypto/bio.h) turn the writer's exception into
// the library's failure value, and some filters (Base64) then report the bytes they took
// before the failure as written, or try again with the rest. GuardedWriter keeps the first
// exception of its target and refuses every later write, so nothing reaches the output
// after a failure; RethrowFailure raises that exception again, whatever the library
// reported. A writer of a library stream over an output therefore calls RethrowFailure
// both when the library operation raised (so that the output's own failure wins) and after
// it returned.
//
// Example:
//   GuardedWriter guarded(output);
//   AutoBIO stream = NewWritingBIO(guarded);
//   try {
//     WritePKCS7(stream, structure);
//   } catch (...) {
//     guarded.RethrowFailure();
//     throw;
//   }
//   guarded.RethrowFailure();
//
// Threads: one stream on one thread.

#include <exception>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/errors/debuggable_exception.h"

namespace orv::signatures {

namespace trust_internal {

// A write after the target failed.
class WriteAfterFailure : public base::DebuggableException {};

class GuardedWriter : public base::DataWriter {
 public:
  explicit GuardedWriter(base::DataWriter& target) : target_(&target) {}
  GuardedWriter(const GuardedWriter&) = delete;
  GuardedWriter& operator=(const GuardedWriter&) = delete;
  ~GuardedWriter() = default;

  GuardedWriter& operator<<(base::ConstData d) override;

  bool Failed() const { return static_cast<bool>(failure_); }
  // The target's first exception, if it threw.
  void RethrowFailure() const;

 private:
  base::DataWriter* target_;
  std::exception_ptr failure_;
};

}  // namespace trust_internal

}  // namespace orv::signatures
