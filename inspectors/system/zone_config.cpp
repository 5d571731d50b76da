/*
 * Loads a zone's XML configuration into a ZoneConfigFile and serves the values from memory. read
 * and readText differ in where the document comes from; both end in readDocument, which fills a
 * separate InternalState and swaps it in once every check has passed. The accessors first call
 * requireLoaded, so one successful load must come before them.
 */
#include "inspectors/system/zone_config.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <optional>

#include "foundation/base/errors/no_such_object.h"
#include "inspectors/system/libxml2_api.h"
#include "inspectors/system/zone_index.h"
#include "inspectors/values/inspector_errors.h"

using namespace orv::values;
using namespace orv::base;

namespace orv::system {

namespace {

// No network, no entity substitution, no DTD loading: the file is data, not a recipe.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// The comparison is case-sensitive. The null test comes first because strcmp may not be given a
// null pointer.
bool NameIs(const xmlNode* node, const char* name) {
  return node->name != nullptr && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// Digits only, not empty, at most 2^64-1; anything else is 0.
std::uint64_t ParseCap(const std::string& text) {
  if (text.empty())
    return 0;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return 0;
    const unsigned digit = static_cast<unsigned>(c - '0');
    // Tests for overflow before multiplying. With 1844674407370955161 held, a next digit of 5
    // gives a limit of 1844674407370955161 and passes, reaching 2^64-1; a 6 gives a limit of
    // 1844674407370955160 and the whole text becomes 0.
    if (value > (UINT64_MAX - digit) / 10)
      return 0;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

// Alternates between the start of a word and the space after it. For " \t-m  verbose\n" the words
// span 2 to 4 and 6 to 13; the search from 13 then finds nothing and ends the loop. Text that is
// empty or all white space gives no words.
std::vector<std::string> SplitZoneWords(const std::string& text) {
  std::vector<std::string> words;
  const char* space = " \t\n\v\f\r";
  std::size_t at = text.find_first_not_of(space);
  while (at != std::string::npos) {
    std::size_t end = text.find_first_of(space, at);
    words.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? end : text.find_first_not_of(space, end);
  }
  return words;
}

// Each field has to be listed here: one left out would keep its old value after a successful load
// and mix two zones' settings.
void ZoneConfigFile::InternalState::swap(InternalState& other) noexcept {
  std::swap(loaded, other.loaded);
  zonePath.swap(other.zonePath);
  std::swap(autoboot, other.autoboot);
  std::swap(autobootPresent, other.autobootPresent);
  ipType.swap(other.ipType);
  bootArgs.swap(other.bootArgs);
  brand.swap(other.brand);
  schedulingClass.swap(other.schedulingClass);
  inheritedPkgDirs.swap(other.inheritedPkgDirs);
  networks.swap(other.networks);
  comment.swap(other.comment);
  std::swap(commentPresent, other.commentPresent);
  std::swap(physicalMemoryCap, other.physicalMemoryCap);
}

bool ZoneConfigFile::read(const std::string& zoneName, const std::string& expectedPath) {
  if (zoneName == "global")
    return true;
  // The name picks a file in the zone files folder and nowhere else.
  if (zoneName.empty() || zoneName == "." || zoneName == ".." ||
      zoneName.find_first_of(std::string("/\0", 2)) != std::string::npos)
    return true;
  // The name is joined into the path unescaped, which is why the checks above must come first. A
  // NUL would also end the path early at c_str(), dropping the ".xml".
  const std::string path = ZoneFilesFolder() + "/" + zoneName + ".xml";
  const LibXML2API& xml = LibXML2API::the();
  return readDocument(xml.doXMLReadFile(path.c_str(), nullptr, kParseOptions), zoneName,
                      expectedPath);
}

bool ZoneConfigFile::readText(const std::string& text, const std::string& zoneName,
                              const std::string& expectedPath) {
  if (zoneName == "global")
    return true;
  // The parser takes the length as an int, so a longer text is refused before the cast below could
  // change its size.
  if (text.size() > static_cast<std::size_t>(INT32_MAX))
    return true;
  const LibXML2API& xml = LibXML2API::the();
  return readDocument(xml.doXMLReadMemory(text.data(), static_cast<int>(text.size()), "zone.xml",
                                          nullptr, kParseOptions),
                      zoneName, expectedPath);
}

// Every early return happens before state_ is touched, so a rejected document leaves the earlier
// values readable.
bool ZoneConfigFile::readDocument(const LibXML2API::XMLDoc& doc, const std::string& zoneName,
                                  const std::string& expectedPath) {
  if (!doc)
    return true;
  const LibXML2API& xml = LibXML2API::the();
  const auto Attribute = [&xml](xmlNode* node, const char* name) {
    return xml.getProp(node, name);
  };
  xmlNode* root = xml.docGetRootElement(doc);
  if (root == nullptr || !NameIs(root, "zone"))
    return true;

  InternalState fresh;
  const std::optional<std::string> name = Attribute(root, "name");
  // The document must name the zone itself; a missing "name" is refused just like a different one.
  if (!name || *name != zoneName)
    return true;
  if (auto zonePath = Attribute(root, "zonepath"))
    fresh.zonePath = *zonePath;
  // A missing "zonepath" has left an empty string here, so it fails against a non-empty expected
  // path. An empty expected path turns the check off.
  if (!expectedPath.empty() && expectedPath != fresh.zonePath)
    return true;
  if (auto autoboot = Attribute(root, "autoboot")) {
    if (*autoboot == "true" || *autoboot == "false") {
      fresh.autoboot = *autoboot == "true";
      fresh.autobootPresent = true;
    }
  }
  if (auto ipType = Attribute(root, "ip-type"))
    fresh.ipType = *ipType;
  if (auto bootArgs = Attribute(root, "bootargs"))
    fresh.bootArgs = SplitZoneWords(*bootArgs);
  if (auto brand = Attribute(root, "brand"))
    fresh.brand = *brand;
  if (auto schedulingClass = Attribute(root, "scheduling-class"))
    fresh.schedulingClass = *schedulingClass;

  // Follows sibling links without descending, so a "network" nested inside a "device" is not seen.
  for (xmlNode* child = root->children; child != nullptr; child = child->next) {
    // White space between elements and XML comments are nodes too, and have no attributes to read.
    if (child->type != XML_ELEMENT_NODE)
      continue;
    if (NameIs(child, "inherited-pkg-dir")) {
      if (auto directory = Attribute(child, "directory"))
        fresh.inheritedPkgDirs.push_back(*directory);
    } else if (NameIs(child, "network")) {
      auto physical = Attribute(child, "physical");
      if (physical && !physical->empty())
        fresh.networks.push_back(Network{Attribute(child, "address").value_or(""), *physical});
    } else if (NameIs(child, "attr")) {
      if (Attribute(child, "name") == std::optional<std::string>("comment")) {
        fresh.commentPresent = true;
        if (auto value = Attribute(child, "value"))
          fresh.comment = *value;
      }
    } else if (NameIs(child, "mcap")) {
      // A later unusable "physcap" clears an earlier cap: "5" followed by "" ends as 0.
      if (auto physcap = Attribute(child, "physcap"))
        fresh.physicalMemoryCap = ParseCap(*physcap);
    }
  }
  fresh.loaded = true;
  // After the swap fresh holds the previous values, which are freed on return.
  state_.swap(fresh);
  return false;
}

// Each accessor passes a distinct number, which goes into the error unchanged and tells which
// accessor was called too early.
void ZoneConfigFile::requireLoaded(unsigned long line) const {
  if (!state_.loaded)
    throw InspectorInternalError("c/ZoneConfigFile", line);
}

// The reference is to a member of state_, so a later successful read changes the text behind it.
// Copy the value to keep it.
const std::string& ZoneConfigFile::getPath() const {
  requireLoaded(209);
  return state_.zonePath;
}

bool ZoneConfigFile::autobootExists() const {
  requireLoaded(215);
  return state_.autobootPresent;
}

// The separate flag is what tells autoboot="false" from an absent or unrecognised value.
bool ZoneConfigFile::getAutoboot() const {
  requireLoaded(221);
  if (!state_.autobootPresent)
    throw NoSuchObject();
  return state_.autoboot;
}

// No presence flag exists for this value: an absent attribute reads as an empty string.
const std::string& ZoneConfigFile::getIPType() const {
  requireLoaded(231);
  return state_.ipType;
}

const std::vector<std::string>& ZoneConfigFile::getBootArgs() const {
  requireLoaded(237);
  return state_.bootArgs;
}

const std::string& ZoneConfigFile::getBrand() const {
  requireLoaded(243);
  return state_.brand;
}

const std::string& ZoneConfigFile::getSchedulingClass() const {
  requireLoaded(249);
  return state_.schedulingClass;
}

const std::vector<std::string>& ZoneConfigFile::getInheritedPkgDirs() const {
  requireLoaded(255);
  return state_.inheritedPkgDirs;
}

// Elements keep the order of the document, and repeats are not merged. Pointers to single elements
// do not survive a later successful read, which replaces the vector's contents.
const std::vector<ZoneConfigFile::Network>& ZoneConfigFile::getNetworks() const {
  requireLoaded(261);
  return state_.networks;
}

bool ZoneConfigFile::commentExists() const {
  requireLoaded(267);
  return state_.commentPresent;
}

const std::string& ZoneConfigFile::getComment() const {
  requireLoaded(273);
  if (!state_.commentPresent)
    throw NoSuchObject();
  return state_.comment;
}

// Zero doubles as the mark for "no cap", so a "physcap" of "0" counts as absent too.
bool ZoneConfigFile::physicalMemoryCapExists() const {
  requireLoaded(283);
  return state_.physicalMemoryCap != 0;
}

std::uint64_t ZoneConfigFile::getPhysicalMemoryCap() const {
  requireLoaded(289);
  if (state_.physicalMemoryCap == 0)
    throw NoSuchObject();
  return state_.physicalMemoryCap;
}

}  // namespace orv::system
