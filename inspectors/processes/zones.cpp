/*
 * Answers zone queries by pairing the name and ZoneCoreState that the lister finds with two later
 * sources: the kernel layer, asked by zone id, and the configuration, loaded by Config() on first
 * need. Lookups and the iterator build solaris_zone values, and the property functions then read
 * from such a value, some through KernelThenFile and others from one source directly. Absence
 * travels as a thrown NoSuchObject, which is also one of the signals that sends KernelThenFile on
 * to the configuration. Every lookup goes through Lister().
 */
#include "inspectors/processes/zones.h"

#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/errors/required_value_would_overflow.h"
#include "foundation/files/file_errors.h"
#include "inspectors/network/environment.h"
#include "inspectors/network/operating_system.h"
#include "inspectors/processes/facility_roots.h"
#include "inspectors/system/process_status.h"
#include "inspectors/system/zone_api.h"
#include "relevance/engine/as_inspector_string.h"

using namespace orv::network;
using namespace orv::system;
using namespace orv::file_inspectors;

namespace orv::processes {

using namespace orv::hardware;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace {

// The zone files folder as the settings name it, then the lister over it.
ZoneLister Lister() {
  // Applied on each call and before the lister is built, so a changed setting counts at the next
  // lookup.
  ApplyZoneFilesFolderSetting();
  return ZoneLister();
}

inspector_string Text(const std::string& text) {
  return AsInspectorString(ConstData(text.data(), text.size()));
}

// Copies by length, not up to a terminator, so a name holding a zero byte stays whole.
std::string Bytes(const inspector_string& text) {
  return std::string(reinterpret_cast<const char*>(text.Begin()), text.ByteLength());
}

// Runs kernelQuery while the zone is live; the configuration answers when it is not, or
// when the kernel has no answer for it.
template <class R, class K, class F>
R KernelThenFile(const solaris_zone& zone, K kernelQuery, F fileQuery) {
  if (zone.Core().hasID()) {
    try {
      // An empty or zero answer is still an answer and keeps the file out of it. Exceptions other
      // than the two caught below go straight to the caller.
      return kernelQuery(ZoneAPI::the(), zone.getID());
    } catch (const NoSuchObject&) {
    } catch (const ZoneGetattrError&) {
    }
  }
  // Outside the try, so a NoSuchObject from Config() or from fileQuery reaches the caller.
  return fileQuery(zone.Config());
}

// T fixes the size handed to the kernel layer, so callers name it explicitly to suit the
// attribute, such as uint16_t for kFlags.
template <class T>
T FixedAttribute(const ZoneAPI& api, int id, int attribute) {
  T value{};
  api.getZoneAttrFixedSize(id, attribute, &value, sizeof value);
  return value;
}

}  // namespace

solaris_zone::solaris_zone(const std::string& name, const ZoneCoreState& core)
    : name_(name), core_(core) {}

// Asks the kernel layer alone; there is no configured value to fall back on.
int solaris_zone::getInitPID() const {
  return FixedAttribute<std::int32_t>(ZoneAPI::the(), getID(), ZoneAPI::kInitPid);
}

const std::string& solaris_zone::getUUID() const {
  if (core_.getUUID().empty())
    throw NoSuchObject();
  return core_.getUUID();
}

const ZoneConfigFile& solaris_zone::Config() const {
  // Fills the mutable member, so a const zone can load it and later calls reuse it. The returned
  // reference points into this zone value and must not outlive it.
  if (!config_.isLoaded())
    config_.read(name_, core_.getPath());
  if (!config_.isLoaded())
    throw NoSuchObject();
  return config_;
}

solaris_zone ZoneOfProcPid(const int& pid) {
  psinfo record;
  switch (ProcPsinfoReader::read(pid, record)) {
    case ProcPsinfoReader::Ok:
      break;
    // Kept apart from the default, so a status that may not be read is an error and not an absent
    // zone.
    case ProcPsinfoReader::AccessDenied:
      throw InsufficientPrivileges();
    default:
      throw NoSuchObject();
  }
  std::string name;
  ZoneCoreState core;
  // The lister's lookups return true when nothing was found; name and core are usable only after
  // false.
  if (Lister().zoneWithID(record.pr_zoneid, name, core))
    throw NoSuchObject();
  return solaris_zone(name, core);
}

solaris_zone NamedZoneOfWorld(const inspector_string& name) {
  const std::string text = Bytes(name);
  ZoneCoreState core;
  if (Lister().zoneWithName(text, core))
    throw NoSuchObject();
  return solaris_zone(text, core);
}

solaris_zone ZoneNamedByUUID(const uuid& id) {
  std::string name;
  ZoneCoreState core;
  // Only a missing file or folder becomes an absent zone; other errors from reading the index pass
  // through unchanged.
  try {
    if (Lister().zoneWithUUID(Bytes(UuidAsString(id)), name, core))
      throw NoSuchObject();
  } catch (const FileNotFoundError&) {
    throw NoSuchObject();  // a machine without zone files has no zone of that uuid
  } catch (const DirectoryNotFoundError&) {
    throw NoSuchObject();
  }
  return solaris_zone(name, core);
}

solaris_zone NumberedZoneOfWorld(const integer& id) {
  if (id.Value() < 0)
    throw NoSuchObject();
  // Both range checks must precede the cast to int: 4294967296 cut to 32 bits would be 0 and find
  // the global zone.
  if (id.Value() > INT32_MAX)
    throw RequiredValueWouldOverflow();
  std::string name;
  ZoneCoreState core;
  if (Lister().zoneWithID(static_cast<int>(id.Value()), name, core))
    throw NoSuchObject();
  return solaris_zone(name, core);
}

solaris_zone solaris_zone_iterator::First() {
  // The back_inserter below appends, so without clearing, a second First would list the zones of
  // the earlier call again.
  zones_.clear();
  Lister().allZones(std::back_inserter(zones_));
  index_ = 0;
  return Next();
}

solaris_zone solaris_zone_iterator::Next() {
  // Also ends the iteration at once when there are no zones, since First returns through here.
  if (index_ >= zones_.size())
    throw NoSuchObject();
  const ZoneLister::Item& item = zones_[index_++];
  return solaris_zone(item.first, item.second);
}

std::vector<std::string> BootArgsOfZone(const solaris_zone& zone) {
  return KernelThenFile<std::vector<std::string>>(
      zone, [](const ZoneAPI& api, int id) { return api.getZoneBootargs(id); },
      [](const ZoneConfigFile& config) { return config.getBootArgs(); });
}

// Returned by value, so a list iterator owns its elements independently of the zone's loaded
// configuration.
std::vector<std::string> InheritedPkgDirsOfZone(const solaris_zone& zone) {
  return zone.Config().getInheritedPkgDirs();
}

std::vector<ZoneConfigFile::Network> NetworksOfZone(const solaris_zone& zone) {
  return zone.Config().getNetworks();
}

inspector_string ZoneText(const std::string& text) {
  return Text(text);
}

inspector_string ZoneAsString(const solaris_zone& zone) {
  return Text(zone.Name());
}

integer IDOfZone(const solaris_zone& zone) {
  return integer(zone.getID());
}

uuid UUIDOfZone(const solaris_zone& zone) {
  // ZoneNamedByUUID turns the value back into text to search, so parsing and formatting must agree
  // for a zone to be found by its own uuid.
  return StringAsUuid(Text(zone.getUUID()), OSIsLittleEndian());
}

inspector_string PathOfZone(const solaris_zone& zone) {
  // The index's path comes first, which gives the global zone a path although it has no usable
  // configuration.
  if (!zone.Core().getPath().empty())
    return Text(zone.Core().getPath());
  const std::string& path = zone.Config().getPath();
  if (path.empty())
    throw NoSuchObject();
  return Text(path);
}

inspector_string NameOfZone(const solaris_zone& zone) {
  return Text(zone.Name());
}

inspector_string ExecutionStateOfZone(const solaris_zone& zone) {
  // Indexed by the kernel's status number, so the order matters: the assertion below checks the
  // number of names, not their places.
  static const char* const kStates[] = {"uninitialized", "initialized",   "ready", "booting",
                                        "running",       "shutting down", "empty", "down",
                                        "dying",         "dead"};
  static_assert(sizeof kStates / sizeof kStates[0] == ZoneAPI::kDead + 1);
  const int status = ZoneAPI::the().getZoneAttrStatusWorkaround(zone.getID());
  // Guards the array access: with ten names, a status of 12 raises the error.
  if (status < 0 || status > ZoneAPI::kDead)
    throw UnknownZoneExecutionState();
  return Text(kStates[status]);
}

boolean ExclusiveIPOfZone(const solaris_zone& zone) {
  return KernelThenFile<bool>(
      zone,
      [](const ZoneAPI& api, int id) {
        // One bit decides: flags of 0x7 give false, 0x8 gives true. From the file, only the exact
        // text "exclusive" gives true.
        return (FixedAttribute<std::uint16_t>(api, id, ZoneAPI::kFlags) & 0x8) != 0;
      },
      [](const ZoneConfigFile& config) { return config.getIPType() == "exclusive"; });
}

inspector_string BrandOfZone(const solaris_zone& zone) {
  return Text(KernelThenFile<std::string>(
      zone, [](const ZoneAPI& api, int id) { return api.getZoneAttrString(id, ZoneAPI::kBrand); },
      [](const ZoneConfigFile& config) {
        // The default applies to the file's answer alone; an empty brand from the kernel is
        // returned empty.
        return config.getBrand().empty() ? std::string("native") : config.getBrand();
      }));
}

integer PhysicalMemoryCapOfZone(const solaris_zone& zone) {
  const std::uint64_t cap = KernelThenFile<std::uint64_t>(
      zone,
      [](const ZoneAPI& api, int id) {
        return FixedAttribute<std::uint64_t>(api, id, ZoneAPI::kPhysicalMemCap);
      },
      [](const ZoneConfigFile& config) { return config.getPhysicalMemoryCap(); });
  // A live zone without a cap has none, whatever its configuration names.
  if (cap == 0)
    throw NoSuchObject();
  // Compared while still unsigned: 18446744073709551615 would otherwise turn into -1 in the cast.
  if (cap > static_cast<std::uint64_t>(INT64_MAX))
    throw RequiredValueWouldOverflow();
  return integer(static_cast<long long>(cap));
}

inspector_string SchedulingClassOfZone(const solaris_zone& zone) {
  return Text(KernelThenFile<std::string>(
      zone,
      [](const ZoneAPI& api, int id) {
        return api.getZoneAttrString(id, ZoneAPI::kSchedulingClass);
      },
      [](const ZoneConfigFile& config) {
        // Thrown from the file query, so it ends the lookup; an empty class from the kernel would
        // be returned as it is.
        if (config.getSchedulingClass().empty())
          throw NoSuchObject();
        return config.getSchedulingClass();
      }));
}

inspector_string BootArgOfZone(unsigned long long n, const solaris_zone& zone) {
  const std::vector<std::string> words = BootArgsOfZone(zone);
  // Words count from 1, and zero is refused before n - 1 could wrap. For "-m verbose", 1 gives -m,
  // 2 gives verbose and 3 has no value.
  if (n == 0 || n > words.size())
    throw NoSuchObject();
  return Text(words[n - 1]);
}

boolean AutobootOfZone(const solaris_zone& zone) {
  return zone.Config().getAutoboot();
}

solaris_zone_network_interface NetworkInterfaceOfZone(const inspector_string& name,
                                                      const solaris_zone& zone) {
  const std::string wanted = Bytes(name);
  // Several networks may share a physical name; the first in the configuration's order wins.
  for (const ZoneConfigFile::Network& network : zone.Config().getNetworks())
    if (network.physical == wanted)
      return solaris_zone_network_interface(network);
  throw NoSuchObject();
}

inspector_string CommentOfZone(const solaris_zone& zone) {
  return Text(zone.Config().getComment());
}

inspector_string ConfigurationStateOfZone(const solaris_zone& zone) {
  if (zone.Core().getConfigurationState().empty())
    throw NoSuchObject();
  return Text(zone.Core().getConfigurationState());
}

inspector_string NameOfZoneNetworkInterface(const solaris_zone_network_interface& nic) {
  return Text(nic.name);
}

inspector_string AddressOfZoneNetworkInterface(const solaris_zone_network_interface& nic) {
  return Text(nic.address);
}

inspector_string ZoneNetworkInterfaceAsString(const solaris_zone_network_interface& nic) {
  return Text(nic.name);
}

solaris_zone ZoneOfProcess(const process& p) {
  return ZoneOfProcPid(std::atoi(p.PidText().c_str()));
}

process InitProcessOfZone(const solaris_zone& zone) {
  return numberedprocess_of_world(integer(static_cast<long long>(zone.getInitPID())));
}

}  // namespace orv::processes
