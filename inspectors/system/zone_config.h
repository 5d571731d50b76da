#pragma once

// ZoneConfigFile: the values of one non-global zone's configuration file,
// <zone files folder>/<name>.xml (zone_index.h names the folder), read with libxml2:
//
//   <zone name="web" zonepath="/zones/web" autoboot="true" ip-type="exclusive"
//         bootargs="-m verbose" brand="native" scheduling-class="FSS">
//     <inherited-pkg-dir directory="/usr"/>
//     <network physical="e1000g0" address="192.0.2.7/24"/>
//     <attr name="comment" value="web front end"/>
//     <mcap physcap="1073741824"/>
//   </zone>
//
// Only the root's attributes and its direct children are looked at; names match exactly.
// autoboot counts only as "true" or "false"; bootargs is split at white space; a "network"
// without "physical" (or with an empty one) is no interface; the last "attr" named "comment"
// wins, and one without "value" is an empty comment; the last "mcap" wins and a "physcap"
// that is not a decimal numeral of at most 64 bits is 0, no cap.
//
// read() answers false when the file was loaded (its values replace the held ones as a
// whole), true when nothing was: for the zone "global" and for a name that would lead out
// of the folder ("/", NUL, "." or "..": the file system is not touched), a missing or
// malformed file, a root that is not "zone", a "name" other than the zone's and
// a "zonepath" other than a non-empty expected path. No error, no message. The parser loads
// nothing from the network and substitutes no entities. libxml2 is loaded on first use
// (libxml2_api.h): when it cannot be, read() raises LibXML2APIOpenError or
// LibXML2APISymError, which end the evaluation with their text.
//
// The accessors raise InspectorInternalError before a successful read; getAutoboot,
// getComment and getPhysicalMemoryCap raise NoSuchObject for an absent value.
//
// Example:
//   ZoneConfigFile config;
//   if (!config.read("web", "/zones/web") && config.commentExists()) Show(config.getComment());
//
// Threads: one object belongs to one thread.

#include <cstdint>
#include <string>
#include <vector>

#include "inspectors/system/libxml2_api.h"

namespace orv::system {

class ZoneConfigFile {
 public:
  struct Network {
    std::string address;
    std::string physical;
    bool operator==(const Network&) const = default;
  };

  struct InternalState {
    bool loaded = false;
    std::string zonePath;
    bool autoboot = false;
    bool autobootPresent = false;
    std::string ipType;
    std::vector<std::string> bootArgs;
    std::string brand;
    std::string schedulingClass;
    std::vector<std::string> inheritedPkgDirs;
    std::vector<Network> networks;
    std::string comment;
    bool commentPresent = false;
    std::uint64_t physicalMemoryCap = 0;

    void swap(InternalState& other) noexcept;
  };

  bool read(const std::string& zoneName, const std::string& expectedPath);
  // The same from a document's text instead of the file.
  bool readText(const std::string& text, const std::string& zoneName,
                const std::string& expectedPath);

  bool isLoaded() const { return state_.loaded; }

  const std::string& getPath() const;
  bool autobootExists() const;
  bool getAutoboot() const;
  const std::string& getIPType() const;
  const std::vector<std::string>& getBootArgs() const;
  const std::string& getBrand() const;
  const std::string& getSchedulingClass() const;
  const std::vector<std::string>& getInheritedPkgDirs() const;
  const std::vector<Network>& getNetworks() const;
  bool commentExists() const;
  const std::string& getComment() const;
  bool physicalMemoryCapExists() const;
  std::uint64_t getPhysicalMemoryCap() const;

 private:
  // True when the document was not loaded.
  bool readDocument(const LibXML2API::XMLDoc& doc, const std::string& zoneName,
                    const std::string& expectedPath);
  void requireLoaded(unsigned long line) const;

  InternalState state_;
};

// Runs of space, tab, newline, vertical tab, form feed and carriage return separate the
// words; no empty word.
std::vector<std::string> SplitZoneWords(const std::string& text);

}  // namespace orv::system
