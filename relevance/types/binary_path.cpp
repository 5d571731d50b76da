#include "relevance/types/binary_path.h"

namespace orv::types {

using namespace orv::files;

namespace UnixPlatform {

binary_string BinaryPath(const FileLocation& location) {
  return binary_string(location.BinaryPathRef());
}

}  // namespace UnixPlatform

}  // namespace orv::types
