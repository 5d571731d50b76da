#pragma once

// The zone index: the text file "index" in the zone files folder ("/etc/zones" unless
// SetZoneFilesFolder names another) that lists every configured zone, running or not, one
// line each:
//
//   name:state[:path[:uuid]]       path may be quoted ("/zones/a:b"), uuid 8-4-4-4-12 hex
//
// Empty lines and lines starting with "#" are comments. Field text is kept as written (no
// trimming, no escapes); the uuid is stored in lower case. A line that breaks this form is
// skipped without a word; the lines around it are still read.
//
//   ParseZoneIndexLine   one line (pure): true and the entry when it is one
//   ZoneIndexFileReader  the file: all entries last line first (nextZone, allZones), or the
//                        first line with a name or a uuid (zoneWithName, zoneWithUUID)
//
// Results of the lookups follow the zone layer's rule: false when found (the out records
// filled), true when not found (the out records untouched). Every load and lookup opens the
// file afresh; the file errors of opening and reading (foundation/files/file_errors.h) reach the
// caller, the held entries and out records unchanged. The reader never writes the file.
//
// Example:
//   ZoneIndexFileReader reader;
//   ZoneIndexFileReader::ZoneInfo info;
//   if (!reader.zoneWithName("web", info)) Use(info.state, info.path, info.uuid);
//
// Threads: a reader belongs to one thread; SetZoneFilesFolder before evaluations start.

#include <string>
#include <utility>
#include <vector>

namespace orv::system {

// "" goes back to "/etc/zones". The index is <folder>/index, a zone's configuration
// <folder>/<name>.xml.
void SetZoneFilesFolder(const std::string& folder);
const std::string& ZoneFilesFolder();

// 36 characters: 8, 4, 4, 4 and 12 hexadecimal digits (either case) joined by "-".
bool solarisUUIDStringIsValid(const std::string& text);
// Every character through tolower, in place.
void normalizeUUIDString(std::string& text);

class ZoneIndexFileReader {
 public:
  struct ZoneInfo {
    std::string state;
    std::string path;
    std::string uuid;  // lower case; empty when the line has none

    void clear();
    void swap(ZoneInfo& other) noexcept;
    bool operator==(const ZoneInfo&) const = default;
  };
  using Entry = std::pair<std::string, ZoneInfo>;

  ZoneIndexFileReader() = default;

  // The whole file, in file order, in place of the held entries.
  void getZones();

  // The first call after construction (or allZones) loads the file and returns its last
  // entry; each later call drops the entry returned before and returns the new last one.
  // Null when none is left; null again on further calls until the next load. The pointer
  // is valid until the next call.
  Entry* nextZone();

  // Copies of every entry, read afresh, last line first.
  template <class OutputIterator>
  void allZones(OutputIterator out) {
    loadPending_ = true;
    for (Entry* entry = nextZone(); entry != nullptr; entry = nextZone())
      *out++ = *entry;
  }

  // The first line whose name equals name exactly.
  bool zoneWithName(const std::string& name, ZoneInfo& out) const;
  // The first line whose uuid equals uuid ignoring letter case (same length).
  bool zoneWithUUID(const std::string& uuid, std::string& name, ZoneInfo& out) const;

 private:
  bool loadPending_ = true;
  bool handedOut_ = false;  // the last entry was returned and goes at the next call
  std::vector<Entry> entries_;
};

// The hand-out of the zone lists (nextZone here and in zone_lister.h): drops the item handed
// out before, if any, and hands out the new last one; null when none is left.
template <class T>
T* HandOutFromEnd(std::vector<T>& items, bool& handedOut) {
  if (handedOut && !items.empty())
    items.pop_back();
  handedOut = !items.empty();
  return items.empty() ? nullptr : &items.back();
}

// One line of the index (without its ending): true with name and info filled when it is an
// entry; false for comments and malformed lines (name and info emptied either way).
bool ParseZoneIndexLine(const std::string& line, std::string& name,
                        ZoneIndexFileReader::ZoneInfo& info);

}  // namespace orv::system
