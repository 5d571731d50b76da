// The relay's answer to an upload chunk (ParseUploadResult, exchange/reports/upload_manager.h).
//
// Checks, for the input:
// - as a header value: anything but NotSuccess only after "Success=" in some case, and the
//   numbers are left alone unless it is Success;
// - as numbers: three 64-bit values from the input, written as the relay writes them,
//   read back as themselves.
#include <cstddef>
#include <cstdint>
#include <cctype>
#include <string>

#include "fuzz/fuzz_support.h"
#include "exchange/reports/upload_manager.h"

using namespace orv::reports;
using namespace orv::http;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string value = fuzz::Bytes(data, size);
  std::uint64_t held = 1;
  std::uint64_t rate = 2;
  std::uint64_t limit = 3;
  const UploadResult result = ParseUploadResult(value, held, rate, limit);
  bool prefix = value.size() >= 8;
  for (std::size_t i = 0; prefix && i < 8; ++i)
    prefix = std::tolower(static_cast<unsigned char>(value[i])) == "success="[i];
  fuzz::Check((result != UploadResult::NotSuccess) == prefix, "upload result: prefix", value);
  if (result != UploadResult::Success)
    fuzz::Check(held == 1 && rate == 2 && limit == 3, "upload result: numbers set on failure",
                value);

  const std::uint64_t a = fuzz::Hash(data, size, 1);
  const std::uint64_t b = fuzz::Hash(data, size, 2) >> (a & 63);
  const std::uint64_t c = fuzz::Hash(data, size, 3) % 100000;
  const std::string written = (a & 1 ? "SUCCESS=" : "Success=") + std::to_string(a) + "," +
                              std::to_string(b) + "," + std::to_string(c);
  std::uint64_t h = 0, r = 0, l = 0;
  fuzz::Check(ParseUploadResult(written, h, r, l) == UploadResult::Success,
              "upload result: written value refused", written);
  fuzz::Check(h == a && r == b && l == c, "upload result: numbers differ", written);
  return 0;
}
