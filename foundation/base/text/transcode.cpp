#include "foundation/base/text/transcode.h"

namespace orv::base {

namespace transcode_internal {

// Out of line, so that the decoding loops stay small.
void ThrowInvalidTextEncoding() {
  throw InvalidTextEncoding();
}

}  // namespace transcode_internal

}  // namespace orv::base
