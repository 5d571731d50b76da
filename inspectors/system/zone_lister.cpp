#include "inspectors/system/zone_lister.h"

#include <iterator>
#include <map>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/files/file_errors.h"
#include "inspectors/system/zone_api.h"
#include "inspectors/system/zone_index.h"

namespace orv::system {

using namespace orv::base;
using namespace orv::files;

namespace {

using Info = ZoneIndexFileReader::ZoneInfo;

// std::string compares as unsigned bytes (char_traits<char>::compare is memcmp), a proper
// prefix first: the order the list is handed out in.
std::map<std::string, int> LiveZones() {
  const ZoneAPI& api = ZoneAPI::the();
  std::map<std::string, int> live;
  for (int id : api.zone_list()) {
    try {
      live.emplace(api.getzonenamebyid(id), id);
    } catch (const NoSuchObject&) {
    } catch (const ZoneGetattrError&) {
    }
  }
  return live;
}

std::map<std::string, Info> IndexedZones() {
  std::map<std::string, Info> indexed;
  try {
    ZoneIndexFileReader reader;
    reader.allZones(std::inserter(indexed, indexed.end()));
  } catch (const FileIOError&) {
    indexed.clear();
  }
  return indexed;
}

// True when the index has no line for the name or cannot be read.
bool IndexLine(const std::string& name, Info& info) {
  try {
    return ZoneIndexFileReader().zoneWithName(name, info);
  } catch (const FileIOError&) {
    return true;
  }
}

}  // namespace

int ZoneCoreState::getID() const {
  if (!hasID_)
    throw NoSuchObject();
  return id_;
}

void ZoneCoreState::swap(ZoneCoreState& other) noexcept {
  state_.swap(other.state_);
  path_.swap(other.path_);
  uuid_.swap(other.uuid_);
  std::swap(id_, other.id_);
  std::swap(hasID_, other.hasID_);
}

void ZoneLister::getZones() {
  const std::map<std::string, int> live = LiveZones();
  const std::map<std::string, Info> indexed = IndexedZones();
  std::vector<Item> zones;
  auto l = live.begin();
  auto i = indexed.begin();
  while (l != live.end() || i != indexed.end()) {
    if (i == indexed.end() || (l != live.end() && l->first < i->first)) {
      zones.emplace_back(l->first, ZoneCoreState("", "", "", l->second));
      ++l;
    } else if (l == live.end() || i->first < l->first) {
      zones.emplace_back(i->first, ZoneCoreState(i->second.state, i->second.path, i->second.uuid));
      ++i;
    } else {
      zones.emplace_back(l->first,
                         ZoneCoreState(i->second.state, i->second.path, i->second.uuid, l->second));
      ++l;
      ++i;
    }
  }
  zones_.swap(zones);
}

const ZoneLister::Item* ZoneLister::nextZone() {
  if (restart_) {
    getZones();
    restart_ = false;
    handedOut_ = false;
  }
  return HandOutFromEnd(zones_, handedOut_);
}

bool ZoneLister::zoneWithName(const std::string& name, ZoneCoreState& out) const {
  const int id = ZoneAPI::the().getzoneidbyname(name);
  Info info;
  const bool notIndexed = IndexLine(name, info);
  if (id < 0 && notIndexed)
    return true;
  ZoneCoreState found = id >= 0 ? ZoneCoreState(info.state, info.path, info.uuid, id)
                                : ZoneCoreState(info.state, info.path, info.uuid);
  out.swap(found);
  return false;
}

bool ZoneLister::zoneWithID(int id, std::string& name, ZoneCoreState& out) const {
  std::string zoneName;
  try {
    zoneName = ZoneAPI::the().getZoneAttrString(id, ZoneAPI::kName);
  } catch (const NoSuchObject&) {
    return true;
  } catch (const ZoneGetattrError&) {
    return true;
  }
  Info info;
  IndexLine(zoneName, info);  // not indexed: empty texts
  ZoneCoreState found(info.state, info.path, info.uuid, id);
  out.swap(found);
  name.swap(zoneName);
  return false;
}

bool ZoneLister::zoneWithUUID(const std::string& uuid, std::string& name,
                              ZoneCoreState& out) const {
  std::string zoneName;
  Info info;
  if (ZoneIndexFileReader().zoneWithUUID(uuid, zoneName, info))
    return true;
  const int id = ZoneAPI::the().getzoneidbyname(zoneName);
  ZoneCoreState found = id >= 0 ? ZoneCoreState(info.state, info.path, info.uuid, id)
                                : ZoneCoreState(info.state, info.path, info.uuid);
  out.swap(found);
  name.swap(zoneName);
  return false;
}

}  // namespace orv::system
