#pragma once
// The failure of a POSIX thread call (thread creation and joining,
// reader-writer locks), with the call's error number.

#include <cstdint>
#include <string>

#include "foundation/base/errors/debuggable_exception.h"

namespace orv::base {

class PthreadError : public DebuggableException {
 public:
  explicit PthreadError(std::int32_t number) : error(number) {}

  // The C library's description of the error number ("Resource deadlock
  // avoided"), in the local encoding.
  std::string ErrorText() const;

  std::int32_t error;  // the POSIX error number
};

// Raises PthreadError(error) when error is not 0.
inline void ThrowPthreadError(int error) {
  if (error != 0)
    throw PthreadError(error);
}

}  // namespace orv::base
