#pragma once

// The DMI structure types: one relevance type per SMBIOS structure type that is read field by
// field, all made from one list (ORV_DMI_STRUCTURES below) so that they cannot drift apart.
// For the structure name N (lower case, words joined by "_"; a name that would start with a
// digit is prefixed "b"):
//   value type       dmi_structure<number>, relevance name "dmi N"
//   phrases on dmi   "N" / "Ns" (the plural is always the singular with "s" appended)
// A value is a view of one structure as the snapshot reader (dmi_reader.h) holds it: its
// first byte and its stored length. It owns nothing; the reader keeps the bytes until exit.
//
// Types 11 and 12 (their strings are offered on dmi itself), 15, 31 and 42 to 125 have none.
//
// Failures: DmiStructureOf throws NoSuchObject exactly when GetDMIStructure does (index 0,
// above 4294967295, beyond the last structure of the type, a structure under 4 bytes).
// DmiIntegerField throws NoSuchObject, too, for a field whose unsigned value does not fit a
// relevance integer (a 64-bit field of 2^63 or more): DMI numbers are never shown negative.
//
// Threads: as the reader, one thread at a time.
//
// Example:
//   dmi_structure<17> dimm = DmiStructureOf<17>(2);          // the second memory device
//   int64_t speed = DmiIntegerField(dimm, GetWORD, 0x15);

#include <cstdint>

#include "foundation/base/errors/no_such_object.h"
#include "inspectors/hardware/dmi_reader.h"

// X(SMBIOS type number, structure name), in ascending type number.
#define ORV_DMI_STRUCTURES(X)                 \
  X(0, bios_information)                      \
  X(1, system_information)                    \
  X(2, base_board_information)                \
  X(3, system_enclosure_or_chassis)           \
  X(4, processor_information)                 \
  X(5, memory_controller_information)         \
  X(6, memory_module_information)             \
  X(7, cache_information)                     \
  X(8, port_connector_information)            \
  X(9, system_slots)                          \
  X(10, on_board_devices_information)         \
  X(13, bios_language_information)            \
  X(14, group_associations)                   \
  X(16, physical_memory_array)                \
  X(17, memory_device)                        \
  X(18, b32_bit_memory_error_information)     \
  X(19, memory_array_mapped_address)          \
  X(20, memory_device_mapped_address)         \
  X(21, built_in_pointing_device)             \
  X(22, portable_battery)                     \
  X(23, system_reset)                         \
  X(24, hardware_security)                    \
  X(25, system_power_controls)                \
  X(26, voltage_probe)                        \
  X(27, cooling_device)                       \
  X(28, temperature_probe)                    \
  X(29, electrical_current_probe)             \
  X(30, out_of_band_remote_access)            \
  X(32, system_boot_information)              \
  X(33, b64_bit_memory_error_information)     \
  X(34, management_device)                    \
  X(35, management_device_component)          \
  X(36, management_device_threshold_data)     \
  X(37, memory_channel)                       \
  X(38, ipmi_device_information)              \
  X(39, system_power_supply)                  \
  X(40, additional_information)               \
  X(41, onboard_devices_extended_information) \
  X(126, inactive)                            \
  X(127, end_of_table)

namespace orv::hardware {

struct DmiStructureNames {
  uint8_t number;
  const char* typeName;  // "dmi N"
  const char* singular;  // "N"
  const char* plural;    // "Ns"
};

#define ORV_DMI_STRUCTURE_NAMES(number, name) {number, "dmi " #name, #name, #name "s"},
inline constexpr DmiStructureNames kDmiStructureNames[] = {
    ORV_DMI_STRUCTURES(ORV_DMI_STRUCTURE_NAMES)};
#undef ORV_DMI_STRUCTURE_NAMES

// The names of an SMBIOS type that has a structure type; null for the others.
constexpr const DmiStructureNames* DmiStructureNamesOf(unsigned number) {
  for (const DmiStructureNames& names : kDmiStructureNames)
    if (names.number == number)
      return &names;
  return nullptr;
}

constexpr bool HasDmiStructureType(unsigned number) {
  for (const DmiStructureNames& names : kDmiStructureNames)
    if (names.number == number)
      return true;
  return false;
}

template <uint8_t Number>
class dmi_structure {
  static_assert(HasDmiStructureType(Number), "an SMBIOS type without a structure type");

 public:
  static constexpr uint8_t kNumber = Number;
  static const char* TypeName() { return DmiStructureNamesOf(Number)->typeName; }

  const unsigned char* bytes = nullptr;
  uint32_t length = 0;
};

// The index-th structure (from 1) of the type.
template <uint8_t Number>
dmi_structure<Number> DmiStructureOf(uint64_t index) {
  dmi_structure<Number> s;
  GetDMIStructure(Number, index, s.bytes, s.length);
  return s;
}

// A number field through one of the reader's accessors, as a relevance integer.
template <uint8_t Number>
int64_t DmiIntegerField(const dmi_structure<Number>& s,
                        uint64_t (*accessor)(const unsigned char*, uint32_t, uint32_t),
                        uint32_t offset) {
  uint64_t value = accessor(s.bytes, s.length, offset);
  if (value > uint64_t(INT64_MAX))
    throw base::NoSuchObject();
  return int64_t(value);
}

}  // namespace orv::hardware
