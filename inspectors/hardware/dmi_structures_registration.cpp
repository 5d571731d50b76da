// The DMI structure types (dmi_structure_types.h) and their vocabulary: for every SMBIOS
// type of ORV_DMI_STRUCTURES, in ascending type number, the type, the plural and numbered
// properties on dmi, "length", then its other fields in ascending offset order. Each field is
// one reader accessor at a fixed offset of the structure; nothing is decoded or combined,
// except the uuid of the system information. Every property depends on its object alone.
#include <cstdint>

#include "inspectors/hardware/dmi_inspector.h"
#include "inspectors/hardware/dmi_structure_types.h"
#include "inspectors/hardware/uuid.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/integer.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/binary_string.h"
#include "relevance/types/reflection_support.h"

namespace orv::hardware {

using namespace orv::relevance_engine;
using namespace orv::types;

namespace {

constexpr FingerprintFunction depends = &DependsOnlyOnParameters;
using Accessor = uint64_t (*)(const unsigned char*, uint32_t, uint32_t);

template <uint8_t N>
dmi_structure<N> StructureOf(unsigned long long index, const dmi&) {
  return DmiStructureOf<N>(index);
}

// Structures 1, 2, ... of the type; the first missing one ends the list.
template <uint8_t N>
struct Structures {
  uint64_t index = 0;
  dmi_structure<N> First(const dmi&) { return DmiStructureOf<N>(index = 1); }
  dmi_structure<N> Next(const dmi&) { return DmiStructureOf<N>(++index); }
};

template <uint8_t N, Accessor A, uint32_t Offset>
integer IntegerField(const dmi_structure<N>& s) {
  return integer(DmiIntegerField(s, A, Offset));
}

template <uint8_t N, uint32_t Offset>
inspector_string StringField(const dmi_structure<N>& s) {
  return inspector_string(GetString(s.bytes, s.length, Offset), 0, UINT64_MAX);
}

template <uint8_t N, uint32_t Offset, uint32_t Width>
binary_string BinaryField(const dmi_structure<N>& s) {
  return binary_string(GetBinary(s.bytes, s.length, Offset, Width));
}

uuid SystemUuid(const dmi_structure<1>& s) {
  return BinaryStringAsUuid(binary_string(GetBinary(s.bytes, s.length, 8, 16)));
}

// The fields after "length" of a type; a type without a list here has "length" alone.
template <uint8_t N>
struct Fields {};

#define ORV_DMI_INTEGER(name, accessor, offset)               \
  Property<dmi_structure<kN>, integer> name{#name, #name "s", \
                                            &IntegerField<kN, &accessor, offset>, depends};
#define ORV_DMI_STRING(name, offset)                                                             \
  Property<dmi_structure<kN>, inspector_string> name{#name, #name "s", &StringField<kN, offset>, \
                                                     depends};
#define ORV_DMI_BINARY(name, offset, width)                         \
  Property<dmi_structure<kN>, binary_string> name{#name, #name "s", \
                                                  &BinaryField<kN, offset, width>, depends};

template <>
struct Fields<0> {
  static constexpr uint8_t kN = 0;
  ORV_DMI_STRING(vendor, 0x04)
  ORV_DMI_STRING(bios_version, 0x05)
  ORV_DMI_INTEGER(bios_starting_address_segment, GetWORD, 0x06)
  ORV_DMI_STRING(bios_release_date, 0x08)
  ORV_DMI_INTEGER(bios_rom_size, GetBYTE, 0x09)
  ORV_DMI_INTEGER(bios_characteristics, GetQWORD, 0x0A)
  ORV_DMI_INTEGER(system_bios_major_release, GetBYTE, 0x14)
  ORV_DMI_INTEGER(system_bios_minor_release, GetBYTE, 0x15)
  ORV_DMI_INTEGER(embedded_controller_firmware_major_release, GetBYTE, 0x16)
  ORV_DMI_INTEGER(embedded_controller_firmware_minor_release, GetBYTE, 0x17)
};

template <>
struct Fields<1> {
  static constexpr uint8_t kN = 1;
  ORV_DMI_STRING(manufacturer, 0x04)
  ORV_DMI_STRING(product_name, 0x05)
  ORV_DMI_STRING(version, 0x06)
  ORV_DMI_STRING(serial_number, 0x07)
  Property<dmi_structure<1>, uuid> uuidField{"uuid", "uuids", &SystemUuid, depends};
  ORV_DMI_INTEGER(wake_up_type, GetBYTE, 0x18)
  ORV_DMI_STRING(sku_number, 0x19)
  ORV_DMI_STRING(family, 0x1A)
};

template <>
struct Fields<2> {
  static constexpr uint8_t kN = 2;
  ORV_DMI_STRING(manufacturer, 0x04)
  ORV_DMI_STRING(product, 0x05)
  ORV_DMI_STRING(version, 0x06)
  ORV_DMI_STRING(serial_number, 0x07)
  ORV_DMI_STRING(asset_tag, 0x08)
  ORV_DMI_INTEGER(feature_flags, GetBYTE, 0x09)
  ORV_DMI_STRING(location_in_chassis, 0x0A)
  ORV_DMI_INTEGER(chassis_handle, GetWORD, 0x0B)
  ORV_DMI_INTEGER(board_type, GetBYTE, 0x0D)
  ORV_DMI_INTEGER(number_of_contained_object_handles, GetBYTE, 0x0E)
};

template <>
struct Fields<3> {
  static constexpr uint8_t kN = 3;
  ORV_DMI_STRING(manufacturer, 0x04)
  ORV_DMI_INTEGER(type, GetBYTE, 0x05)
  ORV_DMI_STRING(version, 0x06)
  ORV_DMI_STRING(serial_number, 0x07)
  ORV_DMI_STRING(asset_tag_number, 0x08)
  ORV_DMI_INTEGER(bootup_state, GetBYTE, 0x09)
  ORV_DMI_INTEGER(power_supply_state, GetBYTE, 0x0A)
  ORV_DMI_INTEGER(thermal_state, GetBYTE, 0x0B)
  ORV_DMI_INTEGER(security_status, GetBYTE, 0x0C)
  ORV_DMI_INTEGER(oem_defined, GetDWORD, 0x0D)
  ORV_DMI_INTEGER(height, GetBYTE, 0x11)
  ORV_DMI_INTEGER(number_of_power_cords, GetBYTE, 0x12)
  ORV_DMI_INTEGER(contained_element_count, GetBYTE, 0x13)
  ORV_DMI_INTEGER(contained_element_record_length, GetBYTE, 0x14)
};

template <>
struct Fields<4> {
  static constexpr uint8_t kN = 4;
  ORV_DMI_STRING(socket_designation, 0x04)
  ORV_DMI_INTEGER(processor_type, GetBYTE, 0x05)
  ORV_DMI_INTEGER(processor_family, GetBYTE, 0x06)
  ORV_DMI_STRING(processor_manufacturer, 0x07)
  ORV_DMI_INTEGER(processor_id, GetQWORD, 0x08)
  ORV_DMI_STRING(processor_version, 0x10)
  ORV_DMI_INTEGER(voltage, GetBYTE, 0x11)
  ORV_DMI_INTEGER(external_clock, GetWORD, 0x12)
  ORV_DMI_INTEGER(max_speed, GetWORD, 0x14)
  ORV_DMI_INTEGER(current_speed, GetWORD, 0x16)
  ORV_DMI_INTEGER(status, GetBYTE, 0x18)
  ORV_DMI_INTEGER(processor_upgrade, GetBYTE, 0x19)
  ORV_DMI_INTEGER(l1_cache_handle, GetWORD, 0x1A)
  ORV_DMI_INTEGER(l2_cache_handle, GetWORD, 0x1C)
  ORV_DMI_INTEGER(l3_cache_handle, GetWORD, 0x1E)
  ORV_DMI_STRING(serial_number, 0x20)
  ORV_DMI_STRING(asset_tag, 0x21)
  ORV_DMI_STRING(part_number, 0x22)
  ORV_DMI_INTEGER(core_count, GetBYTE, 0x23)
  ORV_DMI_INTEGER(core_enabled, GetBYTE, 0x24)
  ORV_DMI_INTEGER(thread_count, GetBYTE, 0x25)
  ORV_DMI_INTEGER(processor_characteristics, GetWORD, 0x26)
  ORV_DMI_INTEGER(processor_family_2, GetWORD, 0x28)
};

// The fixed part only: the module handle list that follows has no property.
template <>
struct Fields<5> {
  static constexpr uint8_t kN = 5;
  ORV_DMI_INTEGER(error_detecting_method, GetBYTE, 0x04)
  ORV_DMI_INTEGER(error_correcting_capability, GetBYTE, 0x05)
  ORV_DMI_INTEGER(supported_interleave, GetBYTE, 0x06)
  ORV_DMI_INTEGER(current_interleave, GetBYTE, 0x07)
  ORV_DMI_INTEGER(maximum_memory_module_size, GetBYTE, 0x08)
  ORV_DMI_INTEGER(supported_speeds, GetWORD, 0x09)
  ORV_DMI_INTEGER(supported_memory_types, GetWORD, 0x0B)
  ORV_DMI_INTEGER(memory_module_voltage, GetBYTE, 0x0D)
  ORV_DMI_INTEGER(number_of_associated_memory_slots, GetBYTE, 0x0E)
};

template <>
struct Fields<6> {
  static constexpr uint8_t kN = 6;
  ORV_DMI_STRING(socket_designation, 0x04)
  ORV_DMI_INTEGER(bank_connections, GetBYTE, 0x05)
  ORV_DMI_INTEGER(current_speed, GetBYTE, 0x06)
  ORV_DMI_INTEGER(current_memory_type, GetWORD, 0x07)
  ORV_DMI_INTEGER(installed_size, GetBYTE, 0x09)
  ORV_DMI_INTEGER(enabled_size, GetBYTE, 0x0A)
  ORV_DMI_INTEGER(error_status, GetBYTE, 0x0B)
};

template <>
struct Fields<7> {
  static constexpr uint8_t kN = 7;
  ORV_DMI_STRING(socket_designation, 0x04)
  ORV_DMI_INTEGER(cache_configuration, GetWORD, 0x05)
  ORV_DMI_INTEGER(maximum_cache_size, GetWORD, 0x07)
  ORV_DMI_INTEGER(installed_size, GetWORD, 0x09)
  ORV_DMI_INTEGER(supported_sram_type, GetWORD, 0x0B)
  ORV_DMI_INTEGER(current_sram_type, GetWORD, 0x0D)
  ORV_DMI_INTEGER(cache_speed, GetBYTE, 0x0F)
  ORV_DMI_INTEGER(error_correction_type, GetBYTE, 0x10)
  ORV_DMI_INTEGER(system_cache_type, GetBYTE, 0x11)
  ORV_DMI_INTEGER(associativity, GetBYTE, 0x12)
};

template <>
struct Fields<8> {
  static constexpr uint8_t kN = 8;
  ORV_DMI_STRING(internal_reference_designator, 0x04)
  ORV_DMI_INTEGER(internal_connector_type, GetBYTE, 0x05)
  ORV_DMI_STRING(external_reference_designator, 0x06)
  ORV_DMI_INTEGER(external_connector_type, GetBYTE, 0x07)
  ORV_DMI_INTEGER(port_type, GetBYTE, 0x08)
};

template <>
struct Fields<9> {
  static constexpr uint8_t kN = 9;
  ORV_DMI_STRING(slot_designation, 0x04)
  ORV_DMI_INTEGER(slot_type, GetBYTE, 0x05)
  ORV_DMI_INTEGER(slot_data_bus_width, GetBYTE, 0x06)
  ORV_DMI_INTEGER(current_usage, GetBYTE, 0x07)
  ORV_DMI_INTEGER(slot_length, GetBYTE, 0x08)
  ORV_DMI_INTEGER(slot_id, GetWORD, 0x09)
  ORV_DMI_INTEGER(slot_characteristics_1, GetBYTE, 0x0B)
  ORV_DMI_INTEGER(slot_characteristics_2, GetBYTE, 0x0C)
  ORV_DMI_INTEGER(segment_group_number, GetWORD, 0x0D)
  ORV_DMI_INTEGER(bus_number, GetBYTE, 0x0F)
  ORV_DMI_INTEGER(device_function_number, GetBYTE, 0x10)
};

// The first device's description; every device by number is in dmi_registration.cpp.
template <>
struct Fields<10> {
  static constexpr uint8_t kN = 10;
  ORV_DMI_STRING(description_string, 0x05)
};

template <>
struct Fields<13> {
  static constexpr uint8_t kN = 13;
  ORV_DMI_INTEGER(installable_languages, GetBYTE, 0x04)
  ORV_DMI_INTEGER(flags, GetBYTE, 0x05)
  ORV_DMI_BINARY(reserved, 0x06, 15)
  ORV_DMI_STRING(current_language, 0x15)
};

// The first item of the group only.
template <>
struct Fields<14> {
  static constexpr uint8_t kN = 14;
  ORV_DMI_STRING(group_name, 0x04)
  ORV_DMI_INTEGER(item_type, GetBYTE, 0x05)
  ORV_DMI_INTEGER(item_handle, GetWORD, 0x06)
};

template <>
struct Fields<16> {
  static constexpr uint8_t kN = 16;
  ORV_DMI_INTEGER(location, GetBYTE, 0x04)
  ORV_DMI_INTEGER(use, GetBYTE, 0x05)
  ORV_DMI_INTEGER(memory_error_correction, GetBYTE, 0x06)
  ORV_DMI_INTEGER(maximum_capacity, GetDWORD, 0x07)
  ORV_DMI_INTEGER(memory_error_information_handle, GetWORD, 0x0B)
  ORV_DMI_INTEGER(number_of_memory_devices, GetWORD, 0x0D)
};

template <>
struct Fields<17> {
  static constexpr uint8_t kN = 17;
  ORV_DMI_INTEGER(memory_array_handle, GetWORD, 0x04)
  ORV_DMI_INTEGER(memory_error_information_handle, GetWORD, 0x06)
  ORV_DMI_INTEGER(total_width, GetWORD, 0x08)
  ORV_DMI_INTEGER(data_width, GetWORD, 0x0A)
  ORV_DMI_INTEGER(size, GetWORD, 0x0C)
  ORV_DMI_INTEGER(form_factor, GetBYTE, 0x0E)
  ORV_DMI_INTEGER(device_set, GetBYTE, 0x0F)
  ORV_DMI_STRING(device_locator, 0x10)
  ORV_DMI_STRING(bank_locator, 0x11)
  ORV_DMI_INTEGER(memory_type, GetBYTE, 0x12)
  ORV_DMI_INTEGER(type_detail, GetWORD, 0x13)
  ORV_DMI_INTEGER(speed, GetWORD, 0x15)
  ORV_DMI_STRING(manufacturer, 0x17)
  ORV_DMI_STRING(serial_number, 0x18)
  ORV_DMI_STRING(asset_tag, 0x19)
  ORV_DMI_STRING(part_number, 0x1A)
  ORV_DMI_INTEGER(attributes, GetBYTE, 0x1B)
};

template <>
struct Fields<18> {
  static constexpr uint8_t kN = 18;
  ORV_DMI_INTEGER(error_type, GetBYTE, 0x04)
  ORV_DMI_INTEGER(error_granularity, GetBYTE, 0x05)
  ORV_DMI_INTEGER(error_operation, GetBYTE, 0x06)
  ORV_DMI_INTEGER(vendor_syndrome, GetDWORD, 0x07)
  ORV_DMI_INTEGER(memory_array_error_address, GetDWORD, 0x0B)
  ORV_DMI_INTEGER(device_error_address, GetDWORD, 0x0F)
  ORV_DMI_INTEGER(error_resolution, GetDWORD, 0x13)
};

template <>
struct Fields<19> {
  static constexpr uint8_t kN = 19;
  ORV_DMI_INTEGER(starting_address, GetDWORD, 0x04)
  ORV_DMI_INTEGER(ending_address, GetDWORD, 0x08)
  ORV_DMI_INTEGER(memory_array_handle, GetWORD, 0x0C)
  ORV_DMI_INTEGER(partition_width, GetBYTE, 0x0E)
};

template <>
struct Fields<20> {
  static constexpr uint8_t kN = 20;
  ORV_DMI_INTEGER(starting_address, GetDWORD, 0x04)
  ORV_DMI_INTEGER(ending_address, GetDWORD, 0x08)
  ORV_DMI_INTEGER(memory_device_handle, GetWORD, 0x0C)
  ORV_DMI_INTEGER(memory_array_mapped_address_handle, GetWORD, 0x0E)
  ORV_DMI_INTEGER(partition_row_position, GetBYTE, 0x10)
  ORV_DMI_INTEGER(interleave_position, GetBYTE, 0x11)
  ORV_DMI_INTEGER(interleaved_data_depth, GetBYTE, 0x12)
};

template <>
struct Fields<21> {
  static constexpr uint8_t kN = 21;
  ORV_DMI_INTEGER(type, GetBYTE, 0x04)
  ORV_DMI_INTEGER(interface, GetBYTE, 0x05)
  ORV_DMI_INTEGER(number_of_buttons, GetBYTE, 0x06)
};

template <>
struct Fields<22> {
  static constexpr uint8_t kN = 22;
  ORV_DMI_STRING(location, 0x04)
  ORV_DMI_STRING(manufacturer, 0x05)
  ORV_DMI_STRING(manufacture_date, 0x06)
  ORV_DMI_STRING(serial_number, 0x07)
  ORV_DMI_STRING(device_name, 0x08)
  ORV_DMI_INTEGER(device_chemistry, GetBYTE, 0x09)
  ORV_DMI_INTEGER(design_capacity, GetWORD, 0x0A)
  ORV_DMI_INTEGER(design_voltage, GetWORD, 0x0C)
  ORV_DMI_STRING(sbds_version_number, 0x0E)
  ORV_DMI_INTEGER(maximum_error_in_battery_data, GetBYTE, 0x0F)
  ORV_DMI_INTEGER(sbds_serial_number, GetWORD, 0x10)
  ORV_DMI_INTEGER(sbds_manufacture_date, GetWORD, 0x12)
  ORV_DMI_STRING(sbds_device_chemistry, 0x14)
  ORV_DMI_INTEGER(design_capacity_multiplier, GetBYTE, 0x15)
  ORV_DMI_INTEGER(oem_specific, GetDWORD, 0x16)
};

template <>
struct Fields<23> {
  static constexpr uint8_t kN = 23;
  ORV_DMI_INTEGER(capabilities, GetBYTE, 0x04)
  ORV_DMI_INTEGER(reset_count, GetWORD, 0x05)
  ORV_DMI_INTEGER(reset_limit, GetWORD, 0x07)
  ORV_DMI_INTEGER(timer_interval, GetWORD, 0x09)
  ORV_DMI_INTEGER(timeout, GetWORD, 0x0B)
};

template <>
struct Fields<24> {
  static constexpr uint8_t kN = 24;
  ORV_DMI_INTEGER(hardware_security_settings, GetBYTE, 0x04)
};

// The date and time as stored (BCD), not decoded.
template <>
struct Fields<25> {
  static constexpr uint8_t kN = 25;
  ORV_DMI_INTEGER(next_scheduled_power_on_month, GetBYTE, 0x04)
  ORV_DMI_INTEGER(next_scheduled_power_on_day_of_month, GetBYTE, 0x05)
  ORV_DMI_INTEGER(next_scheduled_power_on_hour, GetBYTE, 0x06)
  ORV_DMI_INTEGER(next_scheduled_power_on_minute, GetBYTE, 0x07)
  ORV_DMI_INTEGER(next_scheduled_power_on_second, GetBYTE, 0x08)
};

// Voltage, temperature and current probes share one layout; each type registers its own.
template <uint8_t N>
struct ProbeFields {
  static constexpr uint8_t kN = N;
  ORV_DMI_STRING(description, 0x04)
  ORV_DMI_INTEGER(location_and_status, GetBYTE, 0x05)
  ORV_DMI_INTEGER(maximum_value, GetWORD, 0x06)
  ORV_DMI_INTEGER(minimum_value, GetWORD, 0x08)
  ORV_DMI_INTEGER(resolution, GetWORD, 0x0A)
  ORV_DMI_INTEGER(tolerance, GetWORD, 0x0C)
  ORV_DMI_INTEGER(accuracy, GetWORD, 0x0E)
  ORV_DMI_INTEGER(oem_defined, GetDWORD, 0x10)
  ORV_DMI_INTEGER(nominal_value, GetWORD, 0x14)
};

template <>
struct Fields<26> : ProbeFields<26> {};

template <>
struct Fields<27> {
  static constexpr uint8_t kN = 27;
  ORV_DMI_INTEGER(temperature_probe_handle, GetWORD, 0x04)
  ORV_DMI_INTEGER(device_type_and_status, GetBYTE, 0x06)
  ORV_DMI_INTEGER(cooling_unit_group, GetBYTE, 0x07)
  ORV_DMI_INTEGER(oem_defined, GetDWORD, 0x08)
  ORV_DMI_INTEGER(nominal_speed, GetWORD, 0x0C)
};

template <>
struct Fields<28> : ProbeFields<28> {};

template <>
struct Fields<29> : ProbeFields<29> {};

template <>
struct Fields<30> {
  static constexpr uint8_t kN = 30;
  ORV_DMI_STRING(manufacturer_name, 0x04)
  ORV_DMI_INTEGER(connections, GetBYTE, 0x05)
};

// The six reserved bytes; the boot status after them has no property.
template <>
struct Fields<32> {
  static constexpr uint8_t kN = 32;
  ORV_DMI_BINARY(reserved, 0x04, 6)
};

template <>
struct Fields<33> {
  static constexpr uint8_t kN = 33;
  ORV_DMI_INTEGER(error_type, GetBYTE, 0x04)
  ORV_DMI_INTEGER(error_granularity, GetBYTE, 0x05)
  ORV_DMI_INTEGER(error_operation, GetBYTE, 0x06)
  ORV_DMI_INTEGER(vendor_syndrome, GetDWORD, 0x07)
  ORV_DMI_INTEGER(memory_array_error_address, GetQWORD, 0x0B)
  ORV_DMI_INTEGER(device_error_address, GetQWORD, 0x13)
  ORV_DMI_INTEGER(error_resolution, GetDWORD, 0x1B)
};

template <>
struct Fields<34> {
  static constexpr uint8_t kN = 34;
  ORV_DMI_STRING(description, 0x04)
  ORV_DMI_INTEGER(type, GetBYTE, 0x05)
  ORV_DMI_INTEGER(address, GetDWORD, 0x06)
  ORV_DMI_INTEGER(address_type, GetBYTE, 0x0A)
};

template <>
struct Fields<35> {
  static constexpr uint8_t kN = 35;
  ORV_DMI_STRING(description, 0x04)
  ORV_DMI_INTEGER(management_device_handle, GetWORD, 0x05)
  ORV_DMI_INTEGER(component_handle, GetWORD, 0x07)
  ORV_DMI_INTEGER(threshold_handle, GetWORD, 0x09)
};

template <>
struct Fields<36> {
  static constexpr uint8_t kN = 36;
  ORV_DMI_INTEGER(lower_threshold_non_critical, GetWORD, 0x04)
  ORV_DMI_INTEGER(upper_threshold_non_critical, GetWORD, 0x06)
  ORV_DMI_INTEGER(lower_threshold_critical, GetWORD, 0x08)
  ORV_DMI_INTEGER(upper_threshold_critical, GetWORD, 0x0A)
  ORV_DMI_INTEGER(lower_threshold_non_recoverable, GetWORD, 0x0C)
  ORV_DMI_INTEGER(upper_threshold_non_recoverable, GetWORD, 0x0E)
};

// The first memory device entry only, whatever the count says.
template <>
struct Fields<37> {
  static constexpr uint8_t kN = 37;
  ORV_DMI_INTEGER(channel_type, GetBYTE, 0x04)
  ORV_DMI_INTEGER(maximum_channel_load, GetBYTE, 0x05)
  ORV_DMI_INTEGER(memory_device_count, GetBYTE, 0x06)
  ORV_DMI_INTEGER(memory_device_load, GetBYTE, 0x07)
  ORV_DMI_INTEGER(memory_device_handle, GetWORD, 0x08)
};

// Nothing from offset 16 on.
template <>
struct Fields<38> {
  static constexpr uint8_t kN = 38;
  ORV_DMI_INTEGER(interface_type, GetBYTE, 0x04)
  ORV_DMI_INTEGER(ipmi_specification_revision, GetBYTE, 0x05)
  ORV_DMI_INTEGER(i2c_slave_address, GetBYTE, 0x06)
  ORV_DMI_INTEGER(nv_storage_device_address, GetBYTE, 0x07)
  ORV_DMI_INTEGER(base_address, GetQWORD, 0x08)
};

template <>
struct Fields<39> {
  static constexpr uint8_t kN = 39;
  ORV_DMI_INTEGER(power_unit_group, GetBYTE, 0x04)
  ORV_DMI_STRING(location, 0x05)
  ORV_DMI_STRING(device_name, 0x06)
  ORV_DMI_STRING(manufacturer, 0x07)
  ORV_DMI_STRING(serial_number, 0x08)
  ORV_DMI_STRING(asset_tag_number, 0x09)
  ORV_DMI_STRING(model_part_number, 0x0A)
  ORV_DMI_STRING(revision_level, 0x0B)
  ORV_DMI_INTEGER(max_power_capacity, GetWORD, 0x0C)
  ORV_DMI_INTEGER(power_supply_characteristics, GetWORD, 0x0E)
  ORV_DMI_INTEGER(input_voltage_probe_handle, GetWORD, 0x10)
  ORV_DMI_INTEGER(cooling_device_handle, GetWORD, 0x12)
  ORV_DMI_INTEGER(input_current_probe_handle, GetWORD, 0x14)
};

// The count of the entries; the entries themselves have no property.
template <>
struct Fields<40> {
  static constexpr uint8_t kN = 40;
  ORV_DMI_INTEGER(number_of_additional_information_entries, GetBYTE, 0x04)
};

// The reference designation is its string number, not the text; the device type byte at 5
// has no property.
template <>
struct Fields<41> {
  static constexpr uint8_t kN = 41;
  ORV_DMI_INTEGER(reference_designation, GetBYTE, 0x04)
  ORV_DMI_INTEGER(device_type_instance, GetBYTE, 0x06)
  ORV_DMI_INTEGER(segment_group_number, GetWORD, 0x07)
  ORV_DMI_INTEGER(bus_number, GetBYTE, 0x09)
  ORV_DMI_INTEGER(device_function_number, GetBYTE, 0x0A)
};

#undef ORV_DMI_INTEGER
#undef ORV_DMI_STRING
#undef ORV_DMI_BINARY

// One structure type's registrations, made (and undone in reverse) in member order.
template <uint8_t N>
struct StructureVocabulary {
  using T = dmi_structure<N>;
  Type<T, FingerprintingChoice::None> type;
  IteratedPropertyOf<Structures<N>, dmi, T> plural{
      DmiStructureNamesOf(N)->singular, DmiStructureNamesOf(N)->plural, &Structures<N>::First,
      &Structures<N>::Next, depends};
  NumberedProperty<dmi, T> numbered{DmiStructureNamesOf(N)->singular,
                                    DmiStructureNamesOf(N)->plural, &StructureOf<N>, depends};
  Property<T, integer> length{"length", "lengths", &IntegerField<N, &GetBYTE, 1>, depends};
  Fields<N> fields;
};

#define ORV_DMI_VOCABULARY(number, name) StructureVocabulary<number> vocabulary_##name;
ORV_DMI_STRUCTURES(ORV_DMI_VOCABULARY)
#undef ORV_DMI_VOCABULARY

}  // namespace

}  // namespace orv::hardware
