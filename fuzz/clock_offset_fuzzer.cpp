// The text of the wall-clock seam's file (foundation/base/time/clock_offset_file.h).
//
// The input is the file's text. Checks:
// - the offset lies within kMaxClockOffsetSeconds either way;
// - an offset other than 0 written back in decimal reads back to itself;
// - white space added around the text changes nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/base/time/clock_offset_file.h"
#include "fuzz/fuzz_support.h"

using namespace orv::base;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const int64_t offset = ParseClockOffset(text);
  fuzz::Check(offset >= -kMaxClockOffsetSeconds && offset <= kMaxClockOffsetSeconds,
              "offset within its bound", std::to_string(offset), std::string(text));
  if (offset != 0) {
    const std::string written = std::to_string(offset);
    fuzz::Check(ParseClockOffset(written) == offset, "offset read back", written,
                std::to_string(ParseClockOffset(written)));
  }
  const std::string padded = " \t" + std::string(text) + "\r\n";
  fuzz::Check(ParseClockOffset(padded) == offset, "white space around the text", padded,
              std::to_string(ParseClockOffset(padded)));
  return 0;
}
