#pragma once
// hardware: the machine's own hardware identity, the relevance type "hardware".
//
//   hardware_of_world      a new value holding the firmware identity read when it is made
//   hardware_serial        the system serial number as the firmware holds it (nothing trimmed);
//                          NoSuchObject when it is shorter than two bytes. Serial and uuid
//                          raise DmiInspectorFailedError ("dmi inspector error creating
//                          dmi.info") when the kernel shows no DMI identity at all
//   hardware_uuid          the system uuid; NoSuchObject when the firmware has none. The
//                          kernel shows the first three groups as numbers (the form of current
//                          SMBIOS tables), so they are read most significant byte first
//   hardware_is_virtual    "virtual machine" of the operating system (hypervisor.h)
//   hardware_is_proxied    false: this agent never evaluates for a proxied device
//   Uuid_of                "uuid" of the operating system: the machine id ("etc/machine-id"
//                          below the machine root), NoSuchObject when missing or malformed
//
// Threads: the evaluating thread.

#include "inspectors/hardware/machine_sources.h"
#include "inspectors/hardware/uuid.h"
#include "inspectors/network/operating_system.h"

namespace orv::hardware {

struct hardware {
  FirmwareIdentity identity;

  static const char* TypeName() { return "hardware"; }
};

hardware hardware_of_world();
relevance_engine::inspector_string hardware_serial(const hardware& h);
uuid hardware_uuid(const hardware& h);
relevance_engine::boolean hardware_is_virtual(const hardware& h);
relevance_engine::boolean hardware_is_proxied(const hardware& h);
uuid Uuid_of(const network::operating_system& os);

}  // namespace orv::hardware
