// Dotted four-part versions as the registration answer gives them (the minimum supported
// agent and relay versions, runtime/control/control_manager.h).
//
// The input is the text. Checks:
// - reading never fails and every part fits its 32 bits;
// - the version written back as "a.b.c.d" reads as itself;
// - anything after a fourth dot changes nothing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/control/control_manager.h"
#include "fuzz/fuzz_support.h"

using namespace orv::control;
using namespace orv::http;
using namespace orv::base;

namespace {

FourPartVersion Read(const std::string& text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  return ParseFourPartVersion(UStringRef<UTF8>(p, p + text.size()));
}

std::string Write(const FourPartVersion& v) {
  return std::to_string(v.parts[0]) + "." + std::to_string(v.parts[1]) + "." +
         std::to_string(v.parts[2]) + "." + std::to_string(v.parts[3]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = fuzz::Bytes(data, size);
  const FourPartVersion version = Read(input);
  fuzz::Check(version.count == 4, "version: a version without four parts", input);
  const std::string written = Write(version);
  fuzz::Check(Read(written) == version, "version: a written version reads otherwise", input,
              written);
  fuzz::Check(Read(written + "." + input) == version,
              "version: text after the fourth part changed the version", input, written);
  return 0;
}
