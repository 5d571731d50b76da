// A relay's answer text as the client log shows it after a failed key exchange or refresh:
// whatever the bytes, the shown text is printable ASCII, at most the limit and "..." long,
// and a copy of the input (control bytes and line breaks aside) up to where it stops.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "exchange/relay/registration_authentication.h"

using namespace orv::relay;
using namespace orv::http;
using namespace orv::base;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  const size_t limit = data[0];
  const UStringRef<UTF8> text(data + 1, data + size);
  const std::string shown = PrintableRelayText(text, limit);
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  fuzz::Check(shown.size() <= limit + 3, "length", shown, input);
  const bool cut = input.size() > limit;
  fuzz::Check(shown.size() == (cut ? limit + 3 : input.size()), "cut", shown, input);
  for (size_t i = 0; i < shown.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(shown[i]);
    fuzz::Check(c >= 0x20 && c < 0x7f, "printable", shown, input);
    if (i < limit && i < input.size()) {
      const unsigned char in = static_cast<unsigned char>(input[i]);
      if (in >= 0x20 && in < 0x7f)
        fuzz::Check(c == in, "copied", shown, input);
    }
  }
  return 0;
}
