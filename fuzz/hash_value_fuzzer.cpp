// The stored form of digest values (short SHA-1 form and long form with the algorithm), as
// it is read back from files.

#include <cstddef>
#include <cstdint>

#include "foundation/base/bytes/binary_serialization.h"
#include "foundation/base/bytes/stream.h"
#include "trust/crypto/hash_value.h"

using namespace orv::crypto;
using namespace orv::base;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ConstDataReader in(ConstData(data, size));
  try {
    while (!in.Finished()) {
      OpenSSLHashValue value;
      DataSerialize(in, value);
      (void)value.AsHexString();
      (void)value.GetAlgorithmName();
    }
  } catch (...) {
  }
  try {
    (void)MakeOpenSSLHashValueFromHex(ConstData(data, size), 672);
  } catch (...) {
  }
  return 0;
}
