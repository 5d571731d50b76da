#pragma once

// Live zones of a test's own for the zone layer (inspectors/system/zone_api.h): install a
// FakeZones with InstalledZones for the test's scope, and name its zones, their ids, their
// text and fixed-size attributes. An id that the fake does not hold is NoSuchObject, as the
// kernel answers; an id in failingIds raises ZoneGetattrError for every query of it. The
// list of ids may name ids that have no zone any more (a zone that went away between the
// list and the name query).
//
//   FakeZones zones;
//   zones.Add(0, "global").Add(3, "web");
//   zones.zones[3].text[ZoneAPI::kBrand] = "native";
//   InstalledZones installed(zones);

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/base/errors/no_such_object.h"
#include "inspectors/system/zone_api.h"

struct FakeZone {
  std::string name;
  int status = orv::system::ZoneAPI::kRunning;
  std::map<int, std::string> text;                  // attribute -> text
  std::map<int, std::vector<unsigned char>> fixed;  // attribute -> bytes
};

class FakeZones : public orv::system::ZoneAPI {
 public:
  FakeZones& Add(int id, const std::string& name) {
    zones[id].name = name;
    zones[id].text[kName] = name;
    listed.push_back(id);
    return *this;
  }
  template <class T>
  void SetFixed(int id, int attribute, T value) {
    std::vector<unsigned char> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    zones[id].fixed[attribute] = bytes;
  }

  std::vector<int> zone_list() const override { return listed; }
  int getzoneidbyname(const std::string& name) const override {
    for (const auto& [id, zone] : zones)
      if (zone.name == name)
        return id;
    return -1;
  }
  std::string getzonenamebyid(int id) const override { return Find(id).name; }
  std::string getZoneAttrString(int id, int attribute) const override {
    const FakeZone& zone = Find(id);
    auto it = zone.text.find(attribute);
    if (it == zone.text.end())
      throw orv::base::NoSuchObject();
    return it->second;
  }
  void getZoneAttrFixedSize(int id, int attribute, void* buffer, std::size_t size) const override {
    const FakeZone& zone = Find(id);
    auto it = zone.fixed.find(attribute);
    if (it == zone.fixed.end())
      throw orv::base::NoSuchObject();
    if (it->second.size() != size)
      throw orv::system::ZoneGetattrError();
    std::memcpy(buffer, it->second.data(), size);
  }
  int getZoneAttrStatusWorkaround(int id) const override { return Find(id).status; }

  std::map<int, FakeZone> zones;
  std::vector<int> listed;
  std::set<int> failingIds;

 private:
  const FakeZone& Find(int id) const {
    if (failingIds.count(id) != 0)
      throw orv::system::ZoneGetattrError();
    auto it = zones.find(id);
    if (it == zones.end())
      throw orv::base::NoSuchObject();
    return it->second;
  }
};

class InstalledZones {
 public:
  explicit InstalledZones(const orv::system::ZoneAPI& api) { orv::system::SetZoneAPI(&api); }
  ~InstalledZones() { orv::system::SetZoneAPI(nullptr); }
  InstalledZones(const InstalledZones&) = delete;
  InstalledZones& operator=(const InstalledZones&) = delete;
};
