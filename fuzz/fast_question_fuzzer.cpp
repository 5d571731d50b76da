// The query record of the co-process (programs/query/coprocess.h), as the agent's bytes reach it.
//
// Checks:
// - decoding either gives a record or fails with FastQuestionDecodeError, nothing else;
// - a decoded record encodes to exactly the bytes it was read from (a prefix of the input:
//   bytes after the record are ignored), so no field is lost or misplaced;
// - a hostile text length fails without taking memory beyond the bytes present (libFuzzer's
//   malloc limit catches a large allocation).
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "foundation/base/bytes/data.h"
#include "fuzz/fuzz_support.h"
#include "programs/query/coprocess.h"

using namespace orv::vantel;
using namespace orv::base;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FastQuestionEvaluationData record;
  try {
    record = FastQuestionEvaluationData::Decode(ConstData(data, size));
  } catch (const FastQuestionDecodeError&) {
    return 0;
  } catch (const std::exception& e) {
    fuzz::Fail("an undecodable record raised another exception", fuzz::Outcome(e), "");
  }
  const std::string encoded = record.Encode();
  fuzz::Check(encoded.size() <= size, "the record is longer than its bytes", encoded);
  fuzz::CheckEqual(encoded, std::string(reinterpret_cast<const char*>(data), encoded.size()),
                   "the record does not encode to the bytes it was read from");
  return 0;
}
