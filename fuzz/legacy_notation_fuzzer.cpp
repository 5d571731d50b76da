// Notation files of older site data as the site-data upgrade reads them: the input's first
// byte chooses the record layout (its value modulo 7) and whether the action flags are
// masked (bit 0x80); the rest is the file (a 4-byte record count, then the records).
// Checks:
// - the only failures are NotationBufferError (a record that is no notation) and the
//   reader's NoMoreData (a file shorter than its count says);
// - a conversion that succeeds writes the count and exactly that many 96-byte records, each
//   of which passes the record check;
// - the written file, converted again as the current layout (with the same masking), comes
//   out unchanged.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>

#include "foundation/base/bytes/stream.h"
#include "fuzz/fuzz_support.h"
#include "trust/registry/notation_file.h"

using namespace orv::registry;
using namespace orv::base;

namespace {

struct Collect : DataWriter {
  std::string bytes;
  DataWriter& operator<<(ConstData d) override {
    bytes.append(reinterpret_cast<const char*>(d.Start()), d.Length());
    return *this;
  }
};

// The converted file, or "!" and the failure.
std::string Convert(const std::string& in, unsigned type, bool mask) {
  ConstDataReader reader(ConstData(reinterpret_cast<const unsigned char*>(in.data()),
                                   static_cast<uint32_t>(in.size())));
  Collect out;
  bool badDates = false, badState = false, badId = false;
  NotationFile::TransformLegacyNotations(out, reader, type, mask, badDates, badState, badId);
  return out.bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1)
    return 0;
  unsigned type = data[0] % 7;
  bool mask = (data[0] & 0x80) != 0;
  std::string in(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string out;
  try {
    out = Convert(in, type, mask);
  } catch (const NotationBufferError&) {
    return 0;
  } catch (const NoMoreData&) {
    return 0;
  } catch (const std::exception& e) {
    fuzz::Fail("an unexpected failure", fuzz::Outcome(e), {});
  }
  fuzz::Check(in.size() >= 4 && out.size() >= 4, "the count is written", out);
  uint32_t count = 0;
  std::memcpy(&count, in.data(), 4);
  fuzz::CheckEqual(out.substr(0, 4), in.substr(0, 4), "the count");
  fuzz::Check(out.size() == 4 + uint64_t{count} * kNotationBuffer5Size, "one record each",
              std::to_string(out.size()), std::to_string(count));
  for (uint32_t i = 0; i < count; ++i) {
    NotationBuffer b;
    std::memcpy(b.bytes, out.data() + 4 + uint64_t{i} * kNotationBuffer5Size, kNotationBuffer5Size);
    bool badDates = false, badState = false, badId = false;
    try {
      ValidateNotationBuffer(b, count, badDates, badState, badId);
    } catch (const NotationBufferError&) {
      fuzz::Fail("a written record fails the check", std::to_string(i), {});
    }
  }
  std::string again;
  try {
    again = Convert(out, 6, mask);
  } catch (const std::exception& e) {
    fuzz::Fail("the written file does not convert", fuzz::Outcome(e), {});
  }
  fuzz::CheckEqual(again, out, "a second conversion");
  return 0;
}
