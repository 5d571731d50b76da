// An application-usage ".stat" file as found in the statistics folder: its version and
// count, its records and path section, and the conversion of the old versions. Whatever a
// file holds, reading it either fails cleanly or gives records that write back to bytes
// which read back to the same records.

#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "inspectors/system/usage_statistics.h"

using namespace orv::system;
using namespace orv::base;

using fuzz::Check;
using fuzz::CheckEqual;

namespace {

void CheckRoundTrip(const StatRecords& image) {
  std::string bytes = SerializeStatFile(image, true);
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  StatRecords back;
  Check(LoadStatFileBytes(data, bytes.size(), uint32_t(image.records.size()), back),
        "a written file reads back");
  CheckEqual(SerializeStatFile(back, true), bytes, "records survive a round trip");
  if (!image.records.empty()) {
    StatFileCount facts = CountStatFileBytes(data, bytes.size());
    Check(facts.version == cUsageVersion && facts.count == image.records.size(),
          "a written file counts as version 5 with its records");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StatFileCount facts;
  try {
    facts = CountStatFileBytes(data, size);
  } catch (const InvalidStatFile&) {
    return 0;
  } catch (const RequiredValueWouldOverflow&) {
    return 0;
  }
  StatRecords image;
  if (LoadStatFileBytes(data, size, facts.count, image))
    CheckRoundTrip(image);
  StatRecords bare;
  if (LoadStatRecordsOnly(data, size, facts.count, bare))
    CheckRoundTrip(bare);
  StatRecords old;
  if (LoadOldStatFileBytes(data, size, facts, old))
    CheckRoundTrip(old);
  return 0;
}
