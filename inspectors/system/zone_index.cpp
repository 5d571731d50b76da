/*
 * Reads the zone index, a text file of name:state:path:uuid lines, and looks zones up in it.
 * WalkIndex opens the file, passes each line through ParseZoneIndexLine and hands good entries to
 * a callback; getZones, zoneWithName and zoneWithUUID are such callbacks. The two lookups read the
 * file again on each call, while nextZone works from a list loaded once per pending request. The
 * folder is shared by the whole process and is not locked.
 */
#include "inspectors/system/zone_index.h"

#include <cctype>
#include <functional>

#include "foundation/base_services/file_line_reader.h"
#include "foundation/files/file_location.h"

namespace orv::system {

using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

namespace {

std::string& Folder() {
  static std::string folder = "/etc/zones";
  return folder;
}

// Calls visit with each entry of the index in file order until it returns true.
void WalkIndex(const std::function<bool(std::string&, ZoneIndexFileReader::ZoneInfo&)>& visit) {
  const std::string path = ZoneFilesFolder() + "/index";
  // Both objects are reused for every line. A callback may move or swap their contents away,
  // because ParseZoneIndexLine clears them before filling them again.
  std::string name;
  ZoneIndexFileReader::ZoneInfo info;
  // A line that is no text of the file's encoding is no entry, like any malformed line.
  for (FileLineReader reader{FileLocation(path.c_str()), FileLineReader::InvalidLines::Skip};
       reader.Unfinished(); ++reader) {
    const UStringRef<UTF8>& line = reader.Line();
    std::string text(reinterpret_cast<const char*>(line.begin()), line.SizeInUnits());
    if (ParseZoneIndexLine(text, name, info) && visit(name, info))
      return;
  }
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The cast matters: tolower is undefined for a negative char other than EOF.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

void SetZoneFilesFolder(const std::string& folder) {
  Folder() = folder.empty() ? std::string("/etc/zones") : folder;
}

const std::string& ZoneFilesFolder() {
  return Folder();
}

// Checks the shape 8-4-4-4-12: hyphens at 8, 13, 18 and 23, and hexadecimal digits of either case
// elsewhere.
bool solarisUUIDStringIsValid(const std::string& text) {
  if (text.size() != 36)
    return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
      return false;
  }
  return true;
}

void normalizeUUIDString(std::string& text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

void ZoneIndexFileReader::ZoneInfo::clear() {
  state.clear();
  path.clear();
  uuid.clear();
}

void ZoneIndexFileReader::ZoneInfo::swap(ZoneInfo& other) noexcept {
  state.swap(other.state);
  path.swap(other.path);
  uuid.swap(other.uuid);
}

// Returns true for a usable entry. The name is handed over only on success, so after false both
// name and info are empty. Path and uuid may be missing: "web:installed" is a full entry, while
// "web:" and "web::/z" are refused for lack of a state.
bool ParseZoneIndexLine(const std::string& line, std::string& name,
                        ZoneIndexFileReader::ZoneInfo& info) {
  name.clear();
  info.clear();
  if (line.empty() || line[0] == '#')
    return false;
  // name
  std::size_t colon = line.find(':');
  if (colon == std::string::npos || colon == 0)
    return false;
  std::string zoneName = line.substr(0, colon);
  std::size_t at = colon + 1;
  // state
  if (at >= line.size())
    return false;
  colon = line.find(':', at);
  if (colon == at)
    return false;
  if (colon == std::string::npos) {
    info.state = line.substr(at);
    name.swap(zoneName);
    return true;
  }
  info.state = line.substr(at, colon - at);
  at = colon + 1;
  // path
  if (at >= line.size()) {
    name.swap(zoneName);
    return true;
  }
  if (line[at] == '"') {
    // Searching from the end lets a quoted path hold colons and quotes: web:installed:"/a:b" gives
    // /a:b. If the last quote is the opening one, the path is unterminated.
    const std::size_t close = line.rfind('"');
    if (close == at) {
      info.clear();
      return false;
    }
    info.path = line.substr(at + 1, close - at - 1);
    // Must come before the test of the next character, which would otherwise look past the end of
    // the text.
    if (close + 1 == line.size()) {
      name.swap(zoneName);
      return true;
    }
    if (line[close + 1] != ':') {
      info.clear();
      return false;
    }
    // Skips the closing quote and the colon. This may land exactly on the end of the line, which
    // means no uuid.
    at = close + 2;
  } else {
    colon = line.find(':', at);
    if (colon == std::string::npos) {
      info.path = line.substr(at);
      name.swap(zoneName);
      return true;
    }
    info.path = line.substr(at, colon - at);
    at = colon + 1;
  }
  // uuid
  if (at < line.size()) {
    // Takes the whole rest of the line, so an extra field after the uuid makes it invalid and the
    // entry is dropped.
    std::string uuid = line.substr(at);
    if (!solarisUUIDStringIsValid(uuid)) {
      info.clear();
      return false;
    }
    normalizeUUIDString(uuid);
    info.uuid.swap(uuid);
  }
  name.swap(zoneName);
  return true;
}

void ZoneIndexFileReader::getZones() {
  std::vector<Entry> fresh;
  // Returning false keeps the walk going to the last entry. The list is built aside, so an
  // exception during reading leaves entries_ as it was.
  WalkIndex([&](std::string& name, ZoneInfo& info) {
    fresh.emplace_back(std::move(name), std::move(info));
    return false;
  });
  entries_.swap(fresh);
}

ZoneIndexFileReader::Entry* ZoneIndexFileReader::nextZone() {
  if (loadPending_) {
    getZones();
    // Cleared only after getZones has returned; if that throws, the next call tries to load again.
    loadPending_ = false;
    handedOut_ = false;
  }
  return HandOutFromEnd(entries_, handedOut_);
}

// Returns true when nothing was found. The first matching line wins, and out is left alone when
// there is none.
bool ZoneIndexFileReader::zoneWithName(const std::string& name, ZoneInfo& out) const {
  bool notFound = true;
  WalkIndex([&](std::string& lineName, ZoneInfo& info) {
    if (lineName != name)
      return false;
    out.swap(info);
    notFound = false;
    return true;
  });
  return notFound;
}

bool ZoneIndexFileReader::zoneWithUUID(const std::string& uuid, std::string& name,
                                       ZoneInfo& out) const {
  bool notFound = true;
  WalkIndex([&](std::string& lineName, ZoneInfo& info) {
    // Stored uuids are already in lower case, but the caller's may not be, so case is ignored
    // here.
    if (!SameIgnoringCase(info.uuid, uuid))
      return false;
    name.swap(lineName);
    out.swap(info);
    notFound = false;
    return true;
  });
  return notFound;
}

}  // namespace orv::system
