// The readers of the operating system's texts under the system inspectors
// (inspectors/network/operating_system.h, environment.h, system_locale.h): an os-release
// description, an environment block as /proc/<pid>/environ holds it, a locale name.
//
// The first byte chooses the reader, the rest is its input. Checks:
// - the pretty name is a piece of one line of the description, without line breaks;
// - every environment entry has a non-empty name without "=" or NUL, and "name=value"
//   occurs in the block; an entry is refused as too large only when the block is longer
//   than the limit;
// - a locale name's parts lie where the name says: a two-byte language at 0, a two-byte
//   country at 3 after "_", a code set without "@" after a ".".
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "inspectors/network/environment.h"
#include "inspectors/network/operating_system.h"
#include "inspectors/network/system_locale.h"

using namespace orv::network;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::string input = fuzz::Bytes(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      std::string pretty = ParseOsReleasePrettyName(input);
      fuzz::Check(pretty.find('\n') == std::string::npos, "a pretty name holds a line break", input,
                  pretty);
      fuzz::Check(input.find(pretty) != std::string::npos, "a pretty name not in the text", input,
                  pretty);
      break;
    }
    case 1: {
      try {
        for (const auto& [name, value] : ParseEnvironmentBlock(input.data(), input.size())) {
          fuzz::Check(!name.empty() && name.find('=') == std::string::npos &&
                          name.find('\0') == std::string::npos,
                      "an environment name that is empty or holds = or NUL", input, name);
          fuzz::Check(input.find(name + "=" + value) != std::string::npos,
                      "an environment entry not in the block", input, name);
        }
      } catch (const ProcessEnvTooLarge&) {
        fuzz::Check(input.size() > kMaxEnvironmentEntry, "a short block refused as too large",
                    input);
      }
      break;
    }
    default: {
      language l(input);
      std::string lang = l.LanguagePart(), country = l.CountryPart(), codeset = l.CodesetPart();
      fuzz::Check(lang.empty() ? input.size() < 2 : lang == input.substr(0, 2),
                  "a language part out of place", input, lang);
      fuzz::Check(country.empty() || (input[2] == '_' && country == input.substr(3, 2)),
                  "a country part out of place", input, country);
      fuzz::Check(codeset.find('@') == std::string::npos, "a code set holds @", input, codeset);
      fuzz::Check(codeset.empty() || input.find("." + codeset) != std::string::npos,
                  "a code set not after a dot", input, codeset);
      break;
    }
  }
  return 0;
}
