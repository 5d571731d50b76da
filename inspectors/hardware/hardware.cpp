/*
 * Takes the firmware identity into a hardware value once and answers serial and uuid from that
 * copy, while the virtual machine and machine id answers go to their own sources.
 */
#include "inspectors/hardware/hardware.h"

#include "foundation/base/errors/no_such_object.h"
#include "inspectors/hardware/dmi_capture.h"
#include "inspectors/hardware/hypervisor.h"

using namespace orv::network;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace orv::hardware {

hardware hardware_of_world() {
  hardware h;
  h.identity = ReadFirmwareIdentity();
  return h;
}

namespace {

// Serial and uuid need the firmware's identity; without one the DMI inspection failed.
void RequireIdentity(const hardware& h) {
  // Checked before any field, so that a missing identity raises the inspector's error and is not
  // taken for a missing field.
  if (!h.identity.present)
    throw DmiInspectorFailedError(nullptr, nullptr);
}

}  // namespace

inspector_string hardware_serial(const hardware& h) {
  RequireIdentity(h);
  // Counts bytes, so a serial of "0" has no value while "00" is returned.
  if (h.identity.systemSerial.size() < 2)
    throw NoSuchObject();
  return SystemText(h.identity.systemSerial);
}

uuid hardware_uuid(const hardware& h) {
  RequireIdentity(h);
  if (h.identity.systemUuid.empty())
    throw NoSuchObject();
  try {
    return StringAsUuid(SystemText(h.identity.systemUuid), false);
  } catch (const InvalidUUID&) {
    // Malformed text ends like an absent uuid, so "exists" can answer for both.
    throw NoSuchObject();
  }
}

boolean hardware_is_virtual(const hardware&) {
  return VirtualMachine_of(Os_of_world());
}

boolean hardware_is_proxied(const hardware&) {
  return boolean(false);
}

uuid Uuid_of(const operating_system&) {
  std::string text = ReadMachineFile("etc/machine-id");
  if (text.empty())
    throw NoSuchObject();
  try {
    return StringAsUuid(SystemText(text));
  } catch (const InvalidUUID&) {
    throw NoSuchObject();
  }
}

}  // namespace orv::hardware
