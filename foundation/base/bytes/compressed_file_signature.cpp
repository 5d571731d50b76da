#include "foundation/base/bytes/compressed_file_signature.h"

namespace orv::base {

ConstData CompressedFileSignature() {
  // Constant-initialised, so it exists before any code runs.
  static constexpr unsigned char signature[8] = {'#', '#', 'S', 'C', '0', '0', '1', 0};
  return ConstData(signature, sizeof signature);
}

}  // namespace orv::base
