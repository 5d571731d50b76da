// Each line of the input as a line of the zone index; an accepted entry keeps the form the
// reader promises (a name and a state without ":", a valid lower-case uuid or none).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "inspectors/system/zone_index.h"

using namespace orv::system;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('\n', start);
    if (end == std::string::npos)
      end = input.size();
    std::string name;
    ZoneIndexFileReader::ZoneInfo info;
    if (ParseZoneIndexLine(input.substr(start, end - start), name, info)) {
      if (name.empty() || name.find(':') != std::string::npos || info.state.empty() ||
          info.state.find(':') != std::string::npos)
        std::abort();
      if (!info.uuid.empty()) {
        std::string lower = info.uuid;
        normalizeUUIDString(lower);
        if (!solarisUUIDStringIsValid(info.uuid) || lower != info.uuid)
          std::abort();
      }
    }
    start = end + 1;
  }
  return 0;
}
