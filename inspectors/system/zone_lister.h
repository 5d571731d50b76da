#pragma once

// ZoneLister: the zones of the computer, merged from the kernel's live zones (ZoneAPI,
// zone_api.h) and the zone index (ZoneIndexFileReader, zone_index.h), and lookups by
// name, live id and uuid. ZoneCoreState holds what the two sources say of one zone.
//
// nextZone hands the merged list out in descending byte order of name (the list is built
// by the first call, in ascending order, and consumed from its end); allZones copies every
// item in that order. A zone named twice in the index takes its last line. An unreadable
// index counts as an empty one, except for zoneWithUUID, whose file error reaches the
// caller. The lookups return false when found (out filled), true when not (out untouched).
// Every build and lookup asks both sources afresh: nothing is cached.
//
// Example:
//   ZoneLister lister;
//   while (const ZoneLister::Item* zone = lister.nextZone()) Show(zone->first);
//
// Threads: a lister belongs to the evaluating thread; make one per lookup or listing.

#include <string>
#include <utility>
#include <vector>

namespace orv::system {

class ZoneCoreState {
 public:
  ZoneCoreState() = default;
  ZoneCoreState(std::string state, std::string path, std::string uuid)
      : state_(std::move(state)), path_(std::move(path)), uuid_(std::move(uuid)) {}
  ZoneCoreState(std::string state, std::string path, std::string uuid, int id)
      : state_(std::move(state)),
        path_(std::move(path)),
        uuid_(std::move(uuid)),
        id_(id),
        hasID_(true) {}

  // NoSuchObject when the zone is not live.
  int getID() const;
  bool hasID() const { return hasID_; }
  const std::string& getConfigurationState() const { return state_; }
  const std::string& getPath() const { return path_; }
  const std::string& getUUID() const { return uuid_; }
  void swap(ZoneCoreState& other) noexcept;

 private:
  std::string state_;
  std::string path_;
  std::string uuid_;
  int id_ = 0;
  bool hasID_ = false;
};

class ZoneLister {
 public:
  using Item = std::pair<std::string, ZoneCoreState>;

  const Item* nextZone();

  template <class OutputIterator>
  void allZones(OutputIterator out) {
    restart_ = true;
    for (const Item* item = nextZone(); item != nullptr; item = nextZone())
      *out++ = *item;
  }

  bool zoneWithName(const std::string& name, ZoneCoreState& out) const;
  bool zoneWithID(int id, std::string& name, ZoneCoreState& out) const;
  bool zoneWithUUID(const std::string& uuid, std::string& name, ZoneCoreState& out) const;

 private:
  void getZones();

  bool restart_ = true;
  bool handedOut_ = false;
  std::vector<Item> zones_;
};

}  // namespace orv::system
