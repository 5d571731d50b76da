#include "foundation/base/text/transcode.h"

namespace transcode_internal {

// Out of line, so that the decoding loops stay small.
void ThrowInvalidTextEncoding() {
  throw InvalidTextEncoding();
}

}  // namespace transcode_internal
