#pragma once

// The zones of the computer as relevance values ("zone", "zone network interface"), from
// the zone lister (inspectors/system/zone_lister.h: live zones and the zone index) and each
// zone's configuration file (inspectors/system/zone_config.h), read when a property first
// needs it and kept with the value. On this system the kernel layer knows the global zone
// alone; configured zones come from the zone files folder.
//
// Live facts (execution state, exclusive IP, brand, memory cap, scheduling class, boot
// arguments, init process) come from the kernel layer while the zone is live; when the
// zone is not live, or the kernel query fails (NoSuchObject, ZoneGetattrError), from the
// configuration file. A property that needs the file has no value (NoSuchObject) when the
// file cannot be used: the global zone, a missing or malformed file, another zone's name
// or a zone path other than the index's.
//
// Failures: NoSuchObject for an absent value; RequiredValueWouldOverflow for a zone number
// above 2^31-1 and a cap above 2^63-1; UnknownZoneExecutionState ("Unknown Solaris zone
// execution state"); InsufficientPrivileges for the zone of a process whose status may not
// be read; the file error of an index that exists but cannot be read, from the lookup by
// uuid (a missing one: no zone of that uuid).
//
// Example:
//   solaris_zone zone = NamedZoneOfWorld(AsInspectorString(U8("web")));
//   BrandOfZone(zone);   // the kernel's brand while web runs, else its configuration's
//
// Threads: the evaluating thread.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "inspectors/hardware/uuid.h"
#include "inspectors/processes/process.h"
#include "inspectors/system/zone_config.h"
#include "inspectors/system/zone_lister.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"
#include "foundation/base/errors/no_such_object.h"
#include "relevance/types/inspector_defined_error.h"

namespace orv::processes {

class UnknownZoneExecutionState : public types::InspectorDefinedError {
 public:
  base::ConstData Message() const override {
    return base::ConstData("Unknown Solaris zone execution state");
  }
};

class solaris_zone {
 public:
  solaris_zone(const std::string& name, const system::ZoneCoreState& core);

  static const char* TypeName() { return "zone"; }
  static const char* PluralTypeName() { return "zones"; }

  const std::string& Name() const { return name_; }
  const system::ZoneCoreState& Core() const { return core_; }
  int getID() const { return core_.getID(); }
  // The kernel's init process of the live zone.
  int getInitPID() const;
  // 36 lower-case characters from the index; NoSuchObject when empty.
  const std::string& getUUID() const;
  // The loaded configuration; NoSuchObject when it cannot be read (tried again next time).
  const system::ZoneConfigFile& Config() const;

 private:
  std::string name_;
  system::ZoneCoreState core_;
  mutable system::ZoneConfigFile config_;
};

class solaris_zone_network_interface {
 public:
  explicit solaris_zone_network_interface(const system::ZoneConfigFile::Network& network)
      : address(network.address), name(network.physical) {}
  static const char* TypeName() { return "zone network interface"; }
  std::string address;
  std::string name;
};

// The zone of a process id (its status record's zone id).
solaris_zone ZoneOfProcPid(const int& pid);

solaris_zone NamedZoneOfWorld(const relevance_engine::inspector_string& name);
solaris_zone ZoneNamedByUUID(const orv::hardware::uuid& id);
solaris_zone NumberedZoneOfWorld(const relevance_engine::integer& id);

class solaris_zone_iterator {
 public:
  solaris_zone First();
  solaris_zone Next();

 private:
  std::vector<system::ZoneLister::Item> zones_;
  std::size_t index_ = 0;
};

// The zone's current list (read, at First), handed out in order, each element made a value
// (make); NoSuchObject after the last.
template <class Value, class Element, std::vector<Element> (*read)(const solaris_zone&),
          Value (*make)(const Element&)>
class solaris_zone_list_iterator {
 public:
  Value First(const solaris_zone& zone) {
    elements_ = read(zone);
    index_ = 0;
    return Next(zone);
  }
  Value Next(const solaris_zone&) {
    if (index_ >= elements_.size())
      throw base::NoSuchObject();
    return make(elements_[index_++]);
  }

 private:
  std::vector<Element> elements_;
  std::size_t index_ = 0;
};

std::vector<std::string> BootArgsOfZone(const solaris_zone& zone);
std::vector<std::string> InheritedPkgDirsOfZone(const solaris_zone& zone);
std::vector<system::ZoneConfigFile::Network> NetworksOfZone(const solaris_zone& zone);
relevance_engine::inspector_string ZoneText(const std::string& text);
inline solaris_zone_network_interface ZoneNetworkInterface(
    const system::ZoneConfigFile::Network& n) {
  return solaris_zone_network_interface(n);
}

using solaris_zone_boot_arg_iterator =
    solaris_zone_list_iterator<relevance_engine::inspector_string, std::string, &BootArgsOfZone,
                               &ZoneText>;
using solaris_zone_inherited_pkg_dir_iterator =
    solaris_zone_list_iterator<relevance_engine::inspector_string, std::string,
                               &InheritedPkgDirsOfZone, &ZoneText>;
using solaris_zone_network_interface_iterator =
    solaris_zone_list_iterator<solaris_zone_network_interface, system::ZoneConfigFile::Network,
                               &NetworksOfZone, &ZoneNetworkInterface>;

relevance_engine::inspector_string ZoneAsString(const solaris_zone& zone);
relevance_engine::integer IDOfZone(const solaris_zone& zone);
orv::hardware::uuid UUIDOfZone(const solaris_zone& zone);
relevance_engine::inspector_string PathOfZone(const solaris_zone& zone);
relevance_engine::inspector_string NameOfZone(const solaris_zone& zone);
relevance_engine::inspector_string ExecutionStateOfZone(const solaris_zone& zone);
relevance_engine::boolean ExclusiveIPOfZone(const solaris_zone& zone);
relevance_engine::inspector_string BrandOfZone(const solaris_zone& zone);
relevance_engine::integer PhysicalMemoryCapOfZone(const solaris_zone& zone);
relevance_engine::inspector_string SchedulingClassOfZone(const solaris_zone& zone);
relevance_engine::inspector_string BootArgOfZone(unsigned long long n, const solaris_zone& zone);
relevance_engine::boolean AutobootOfZone(const solaris_zone& zone);
solaris_zone_network_interface NetworkInterfaceOfZone(
    const relevance_engine::inspector_string& name, const solaris_zone& zone);
relevance_engine::inspector_string CommentOfZone(const solaris_zone& zone);
relevance_engine::inspector_string ConfigurationStateOfZone(const solaris_zone& zone);
relevance_engine::inspector_string NameOfZoneNetworkInterface(
    const solaris_zone_network_interface& nic);
relevance_engine::inspector_string AddressOfZoneNetworkInterface(
    const solaris_zone_network_interface& nic);
relevance_engine::inspector_string ZoneNetworkInterfaceAsString(
    const solaris_zone_network_interface& nic);

solaris_zone ZoneOfProcess(const process& p);
process InitProcessOfZone(const solaris_zone& zone);

}  // namespace orv::processes
