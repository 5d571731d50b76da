// The section lines of an old settings file, as the settings upgrade re-encodes them
// (runtime/control/settings_upgrade.h).
//
// The first byte chooses the local encoding the old line is read in (UTF-8, ISO-8859-1 or
// Shift_JIS); the rest is the line. Checks:
// - a line that converts comes out as bytes of the kept set and escapes of "%" and two
//   lower-case hexadecimal digits only, so it can never hold a line break or a NUL;
// - its escapes decode to valid UTF-8, and converting the result again (as UTF-8) gives it
//   back unchanged: a second upgrade would change nothing;
// - in ISO-8859-1, where every byte is a character, every line converts.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "runtime/control/settings_upgrade.h"
#include "foundation/charsets/encoding_validation.h"
#include "foundation/files/percent_coding.h"
#include "fuzz/fuzz_support.h"
#include "foundation/settings/registry_simulator.h"

using namespace orv::control;
using namespace orv::base;
using namespace orv::settings;
using namespace orv::charsets;
using namespace orv::files;

namespace {

std::string S(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

bool IsLowerHex(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  static const char* const kLocal[] = {"UTF-8", "ISO-8859-1", "Shift_JIS"};
  const char* local = kLocal[data[0] % 3];
  settings_upgrade_internal::SetLocalEncodingName(local);
  const UStringRef<UTF8> line(data + 1, data + size);

  std::string upgraded;
  try {
    upgraded = S(UpgradeSectionLine(line).Ref());
  } catch (const std::exception& e) {
    fuzz::Check(std::string(local) != "ISO-8859-1", "a Latin-1 line failed", fuzz::Outcome(e));
    return 0;
  }

  const ByteSet& kept = SafeByteSet();
  for (size_t i = 0; i < upgraded.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(upgraded[i]);
    if (c == '%') {
      fuzz::Check(
          i + 2 < upgraded.size() && IsLowerHex(upgraded[i + 1]) && IsLowerHex(upgraded[i + 2]),
          "a broken escape", upgraded);
      i += 2;
      continue;
    }
    fuzz::Check(kept.Contains(c), "a byte outside the kept set", upgraded);
  }

  const UStringRef<UTF8> result(
      reinterpret_cast<const uint8_t*>(upgraded.data()),
      reinterpret_cast<const uint8_t*>(upgraded.data()) + upgraded.size());
  AutoUString<UTF8> decoded = PercentDecodeUTF8(result);
  fuzz::Check(ValidateEncoding(decoded.Ref()).IsSuccess(), "decodes to invalid UTF-8", upgraded);

  settings_upgrade_internal::SetLocalEncodingName("UTF-8");
  try {
    fuzz::CheckEqual(S(UpgradeSectionLine(result).Ref()), upgraded, "a second upgrade changes it");
  } catch (const std::exception& e) {
    fuzz::Fail("a second upgrade raised", fuzz::Outcome(e), upgraded);
  }
  return 0;
}
