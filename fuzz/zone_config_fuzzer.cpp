// Any bytes as the configuration document of the zone "z"; every accessor of a loaded
// configuration answers or raises NoSuchObject.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/base/errors/no_such_object.h"
#include "inspectors/system/zone_config.h"

using namespace orv::system;
using namespace orv::base;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ZoneConfigFile config;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (config.readText(text, "z", ""))
    return 0;
  if (!config.isLoaded())
    std::abort();
  for (const std::string& word : config.getBootArgs())
    if (word.empty())
      std::abort();
  for (const ZoneConfigFile::Network& network : config.getNetworks())
    if (network.physical.empty())
      std::abort();
  try {
    config.getAutoboot();
  } catch (const NoSuchObject&) {
  }
  try {
    config.getComment();
  } catch (const NoSuchObject&) {
  }
  if (config.physicalMemoryCapExists() && config.getPhysicalMemoryCap() == 0)
    std::abort();
  return 0;
}
