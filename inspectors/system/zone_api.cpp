/*
 * Answers zone queries either from an installed ZoneAPI or from a built-in one that knows just the
 * global zone. ZoneAPI::the() picks between them on each call, through one process-wide pointer
 * that SetZoneAPI changes without locking.
 */
#include "inspectors/system/zone_api.h"

#include <cstdint>
#include <cstring>

#include "foundation/base/errors/no_such_object.h"
#include "inspectors/system/zone_config.h"

namespace orv::system {

using namespace orv::base;

namespace {

// The global zone alone.
class MachineZones : public ZoneAPI {
 public:
  std::vector<int> zone_list() const override { return {0}; }
  int getzoneidbyname(const std::string& name) const override { return name == "global" ? 0 : -1; }
  std::string getzonenamebyid(int id) const override {
    if (id != 0)
      throw NoSuchObject();
    return "global";
  }
  std::string getZoneAttrString(int id, int attribute) const override {
    if (id == 0 && attribute == kName)
      return "global";
    if (id == 0 && attribute == kBootArgs)
      return "";
    throw NoSuchObject();
  }
  void getZoneAttrFixedSize(int id, int attribute, void* buffer, std::size_t size) const override {
    if (id != 0)
      throw NoSuchObject();
    // The size must match the attribute's width exactly; kStatus with a 2-byte buffer ends in
    // NoSuchObject and the buffer stays untouched.
    if ((attribute == kStatus || attribute == kInitPid) && size == sizeof(std::int32_t)) {
      const std::int32_t value = attribute == kStatus ? kRunning : 1;
      std::memcpy(buffer, &value, sizeof value);
    } else if (attribute == kFlags && size == sizeof(std::uint16_t)) {
      const std::uint16_t flags = 0;
      std::memcpy(buffer, &flags, sizeof flags);
    } else {
      throw NoSuchObject();
    }
  }
  int getZoneAttrStatusWorkaround(int id) const override {
    if (id != 0)
      throw NoSuchObject();
    return kRunning;
  }
};

// Returns a reference to the pointer itself, so SetZoneAPI can assign through it. The pointer is
// borrowed and is not deleted here.
const ZoneAPI*& Installed() {
  static const ZoneAPI* installed = nullptr;
  return installed;
}

}  // namespace

const ZoneAPI& ZoneAPI::the() {
  static const MachineZones machine;
  return Installed() != nullptr ? *Installed() : machine;
}

void SetZoneAPI(const ZoneAPI* api) {
  Installed() = api;
}

// Goes through the virtual getZoneAttrString, so an installed ZoneAPI supplies the text and its
// exceptions pass through.
std::vector<std::string> ZoneAPI::getZoneBootargs(int id) const {
  return SplitZoneWords(getZoneAttrString(id, kBootArgs));
}

}  // namespace orv::system
