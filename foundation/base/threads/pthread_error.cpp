#include "foundation/base/threads/pthread_error.h"

#include <string.h>

namespace orv::base {

std::string PthreadError::ErrorText() const {
  char buffer[256];
  // The GNU strerror_r returns the text, which may or may not be the buffer.
  return strerror_r(error, buffer, sizeof buffer);
}

}  // namespace orv::base
