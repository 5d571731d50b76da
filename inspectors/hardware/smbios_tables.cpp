#include "inspectors/hardware/smbios_tables.h"

#include <cstring>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/numbers/ascii.h"

namespace orv::hardware {

using namespace orv::base;

namespace {

// clang-format off
const SMBValueTableItem smbValueTable_Type0[] = {
    {"vendor", kString, 4, 0, 0},
    {"bios_version", kString, 5, 0, 0},
    {"bios_starting_address_segment", kWord, 6, 0, 0},
    {"bios_release_date", kString, 8, 0, 0},
    {"bios_rom_size", kByte, 9, 0, 0},
    {"bios_characteristics", kQWord, 10, 0, 0},
    {"system_bios_major_release", kByte, 20, 0, 0},
    {"system_bios_minor_release", kByte, 21, 0, 0},
    {"embedded_controller_firmware_major_release", kByte, 22, 0, 0},
    {"embedded_controller_firmware_minor_release", kByte, 23, 0, 0},
    {"", kByte, 0, 0, 0},
};
const SMBValueTableItem smbValueTable_Type1[] = {
    {"manufacturer", kString, 4, 0, 0},
    {"product_name", kString, 5, 0, 0},
    {"version", kString, 6, 0, 0},
    {"serial_number", kString, 7, 0, 0},
    {"uuid", kBinaryString, 8, 0, 16},
    {"wake_up_type", kByte, 24, 0, 0},
    {"sku_number", kString, 25, 0, 0},
    {"family", kString, 26, 0, 0},
    {"", kByte, 0, 0, 0},
};
const SMBValueTableItem smbValueTable_Type2[] = {
    {"manufacturer", kString, 4, 0, 0},
    {"product", kString, 5, 0, 0},
    {"version", kString, 6, 0, 0},
    {"serial_number", kString, 7, 0, 0},
    {"asset_tag", kString, 8, 0, 0},
    {"feature_flags", kByte, 9, 0, 0},
    {"location_in_chassis", kString, 10, 0, 0},
    {"chassis_handle", kWord, 11, 0, 0},
    {"board_type", kByte, 13, 0, 0},
    {"number_of_contained_object_handles", kByte, 14, 0, 0},
    {"", kByte, 0, 0, 0},
};
const SMBValueTableItem smbValueTable_Type3[] = {
    {"manufacturer", kString, 4, 0, 0},
    {"type", kByte, 5, 0, 0},
    {"version", kString, 6, 0, 0},
    {"serial_number", kString, 7, 0, 0},
    {"asset_tag_number", kString, 8, 0, 0},
    {"bootup_state", kByte, 9, 0, 0},
    {"power_supply_state", kByte, 10, 0, 0},
    {"thermal_state", kByte, 11, 0, 0},
    {"security_status", kByte, 12, 0, 0},
    {"oem_defined", kDWord, 13, 0, 0},
    {"height", kByte, 17, 0, 0},
    {"number_of_power_cords", kByte, 18, 0, 0},
    {"contained_element_count", kByte, 19, 0, 0},
    {"contained_element_record_length", kByte, 20, 0, 0},
    {"", kByte, 0, 0, 0},
};
const SMBValueTableItem smbValueTable_Type4[] = {
    {"socket_designation", kString, 4, 0, 0},
    {"processor_type", kByte, 5, 0, 0},
    {"processor_family", kByte, 6, 0, 0},
    {"processor_manufacturer", kString, 7, 0, 0},
    {"processor_id", kQWord, 8, 0, 0},
    {"processor_version", kString, 16, 0, 0},
    {"voltage", kByte, 17, 0, 0},
    {"external_clock", kWord, 18, 0, 0},
    {"max_speed", kWord, 20, 0, 0},
    {"current_speed", kWord, 22, 0, 0},
    {"status", kByte, 24, 0, 0},
    {"processor_upgrade", kByte, 25, 0, 0},
    {"l1_cache_handle", kWord, 26, 0, 0},
    {"l2_cache_handle", kWord, 28, 0, 0},
    {"l3_cache_handle", kWord, 30, 0, 0},
    {"serial_number", kString, 32, 0, 0},
    {"asset_tag", kString, 33, 0, 0},
    {"part_number", kString, 34, 0, 0},
    {"core_count", kByte, 35, 0, 0},
    {"core_enabled", kByte, 36, 0, 0},
    {"thread_count", kByte, 37, 0, 0},
    {"processor_characteristics", kWord, 38, 0, 0},
    {"processor_family_2", kWord, 40, 0, 0},
    {"", kByte, 0, 0, 0},
};
const SMBValueTableItem smbValueTable_Type5[] = {
    {"error_detecting_method", kByte, 4, 0, 0},
    {"error_correcting_capability", kByte, 5, 0, 0},
    {"supported_interleave", kByte, 6, 0, 0},
    {"current_interleave", kByte, 7, 0, 0},
    {"maximum_memory_module_size", kByte, 8, 0, 0},
    {"supported_speeds", kWord, 9, 0, 0},
    {"supported_memory_types", kWord, 11, 0, 0},
    {"memory_module_voltage", kByte, 13, 0, 0},
    {"number_of_associated_memory_slots", kByte, 14, 0, 0},
    {"", kByte, 0, 0, 0},
};
const SMBValueTableItem smbValueTable_Type6[] = {
    {"socket_designation", kString, 4, 0, 0},
    {"bank_connections", kByte, 5, 0, 0},
    {"current_speed", kByte, 6, 0, 0},
    {"current_memory_type", kWord, 7, 0, 0},
    {"installed_size", kByte, 9, 0, 0},
    {"enabled_size", kByte, 10, 0, 0},
    {"error_status", kByte, 11, 0, 0},
    {"", kByte, 0, 0, 0},
};
const SMBValueTableItem smbValueTable_Type7[] = {
    {"socket_designation", kString, 4, 0, 0},
    {"cache_configuration", kWord, 5, 0, 0},
    {"maximum_cache_size", kWord, 7, 0, 0},
    {"installed_size", kWord, 9, 0, 0},
    {"supported_sram_type", kWord, 11, 0, 0},
    {"current_sram_type", kWord, 13, 0, 0},
    {"cache_speed", kByte, 15, 0, 0},
    {"error_correction_type", kByte, 16, 0, 0},
    {"system_cache_type", kByte, 17, 0, 0},
    {"associativity", kByte, 18, 0, 0},
    {"", kByte, 0, 0, 0},
};
const SMBValueTableItem smbValueTable_Type8[] = {
    {"internal_reference_designator", kString, 4, 0, 0},
    {"internal_connector_type", kByte, 5, 0, 0},
    {"external_reference_designator", kString, 6, 0, 0},
    {"external_connector_type", kByte, 7, 0, 0},
    {"port_type", kByte, 8, 0, 0},
    {"", kByte, 0, 0, 0},
};
const SMBValueTableItem smbValueTable_Type9[] = {
    {"slot_designation", kString, 4, 0, 0},
    {"slot_type", kByte, 5, 0, 0},
    {"slot_data_bus_width", kByte, 6, 0, 0},
    {"current_usage", kByte, 7, 0, 0},
    {"slot_length", kByte, 8, 0, 0},
    {"slot_id", kWord, 9, 0, 0},
    {"slot_characteristics_1", kByte, 11, 0, 0},
    {"slot_characteristics_2", kByte, 12, 0, 0},
    {"segment_group_number", kWord, 13, 0, 0},
    {"bus_number", kByte, 15, 0, 0},
    {"device_function_number", kByte, 16, 0, 0},
    {"", kByte, 0, 0, 0},
};
const SMBValueTableItem smbValueTable_Type10[] = {
    {"device_type", kByte, 4, 2, 0},
    {"description_string", kString, 5, 2, 0},
    {"", kByte, 0, 0, 0},
};
const SMBValueTableItem smbValueTable_Type11[] = {
    {"count", kByte, 4, 0, 0},
    {"string", kMultipleString, 5, 0, 0},
    {"", kByte, 0, 0, 0},
};
const SMBValueTableItem smbValueTable_Type12[] = {
    {"count", kByte, 4, 0, 0},
    {"string", kMultipleString, 5, 0, 0},
    {"", kByte, 0, 0, 0},
};
const SMBValueTableItem smbValueTable_Type13[] = {
    {"installable_languages", kByte, 4, 0, 0},
    {"flags", kByte, 5, 0, 0},
    {"reserved", kBinaryString, 6, 0, 15},
    {"current_language", kString, 21, 0, 0},
    {"", kByte, 0, 0, 0},
};
const SMBValueTableItem smbValueTable_Type14[] = {
    {"group_name", kString, 4, 0, 0},
    {"item_type", kByte, 5, 0, 0},
    {"item_handle", kWord, 6, 0, 0},
    {"", kByte, 0, 0, 0},
};
const SMBValueTableItem smbValueTable_Type16[] = {
    {"location", kByte, 4, 0, 0},
    {"use", kByte, 5, 0, 0},
    {"memory_error_correction", kByte, 6, 0, 0},
    {"maximum_capacity", kDWord, 7, 0, 0},
    {"memory_error_information_handle", kWord, 11, 0, 0},
    {"number_of_memory_devices", kWord, 13, 0, 0},
    {"", kByte, 0, 0, 0},
};
const SMBValueTableItem smbValueTable_Type17[] = {
    {"memory_array_handle", kWord, 4, 0, 0},
    {"memory_error_information_handle", kWord, 6, 0, 0},
    {"total_width", kWord, 8, 0, 0},
    {"data_width", kWord, 10, 0, 0},
    {"size", kWord, 12, 0, 0},
    {"form_factor", kByte, 14, 0, 0},
    {"device_set", kByte, 15, 0, 0},
    {"device_locator", kString, 16, 0, 0},
    {"bank_locator", kString, 17, 0, 0},
    {"memory_type", kByte, 18, 0, 0},
    {"type_detail", kWord, 19, 0, 0},
    {"speed", kWord, 21, 0, 0},
    {"manufacturer", kString, 23, 0, 0},
    {"serial_number", kString, 24, 0, 0},
    {"asset_tag", kString, 25, 0, 0},
    {"part_number", kString, 26, 0, 0},
    {"attributes", kByte, 27, 0, 0},
    {"", kByte, 0, 0, 0},
};
const SMBValueTableItem smbValueTable_Type18[] = {
    {"error_type", kByte, 4, 0, 0},
    {"error_granularity", kByte, 5, 0, 0},
    {"error_operation", kByte, 6, 0, 0},
    {"vendor_syndrome", kDWord, 7, 0, 0},
    {"memory_array_error_address", kDWord, 11, 0, 0},
    {"device_error_address", kDWord, 15, 0, 0},
    {"error_resolution", kDWord, 19, 0, 0},
    {"", kByte, 0, 0, 0},
};
const SMBValueTableItem smbValueTable_Type19[] = {
    {"starting_address", kDWord, 4, 0, 0},
    {"ending_address", kDWord, 8, 0, 0},
    {"memory_array_handle", kWord, 12, 0, 0},
    {"partition_width", kByte, 14, 0, 0},
    {"", kByte, 0, 0, 0},
};
const SMBValueTableItem smbValueTable_Type20[] = {
    {"starting_address", kDWord, 4, 0, 0},
    {"ending_address", kDWord, 8, 0, 0},
    {"memory_device_handle", kWord, 12, 0, 0},
    {"memory_array_mapped_address_handle", kWord, 14, 0, 0},
    {"partition_row_position", kByte, 16, 0, 0},
    {"interleave_position", kByte, 17, 0, 0},
    {"interleaved_data_depth", kByte, 18, 0, 0},
    {"", kByte, 0, 0, 0},
};
const SMBValueTableItem smbValueTable_Type21[] = {
    {"type", kByte, 4, 0, 0},
    {"interface", kByte, 5, 0, 0},
    {"number_of_buttons", kByte, 6, 0, 0},
    {"", kByte, 0, 0, 0},
};
const SMBValueTableItem smbValueTable_Type22[] = {
    {"location", kString, 4, 0, 0},
    {"manufacturer", kString, 5, 0, 0},
    {"manufacture_date", kString, 6, 0, 0},
    {"serial_number", kString, 7, 0, 0},
    {"device_name", kString, 8, 0, 0},
    {"device_chemistry", kByte, 9, 0, 0},
    {"design_capacity", kWord, 10, 0, 0},
    {"design_voltage", kWord, 12, 0, 0},
    {"sbds_version_number", kString, 14, 0, 0},
    {"maximum_error_in_battery_data", kByte, 15, 0, 0},
    {"sbds_serial_number", kWord, 16, 0, 0},
    {"sbds_manufacture_date", kWord, 18, 0, 0},
    {"sbds_device_chemistry", kString, 20, 0, 0},
    {"design_capacity_multiplier", kByte, 21, 0, 0},
    {"oem_specific", kDWord, 22, 0, 0},
    {"", kByte, 0, 0, 0},
};
const SMBValueTableItem smbValueTable_Type23[] = {
    {"capabilities", kByte, 4, 0, 0},
    {"reset_count", kWord, 5, 0, 0},
    {"reset_limit", kWord, 7, 0, 0},
    {"timer_interval", kWord, 9, 0, 0},
    {"timeout", kWord, 11, 0, 0},
    {"", kByte, 0, 0, 0},
};
const SMBValueTableItem smbValueTable_Type24[] = {
    {"hardware_security_settings", kByte, 4, 0, 0},
    {"", kByte, 0, 0, 0},
};
const SMBValueTableItem smbValueTable_Type25[] = {
    {"next_scheduled_power_on_month", kByte, 4, 0, 0},
    {"next_scheduled_power_on_day_of_month", kByte, 5, 0, 0},
    {"next_scheduled_power_on_hour", kByte, 6, 0, 0},
    {"next_scheduled_power_on_minute", kByte, 7, 0, 0},
    {"next_scheduled_power_on_second", kByte, 8, 0, 0},
    {"", kByte, 0, 0, 0},
};
// Voltage, temperature and current probes have the same fields.
const SMBValueTableItem smbProbeValueTable[] = {
    {"description", kString, 4, 0, 0},
    {"location_and_status", kByte, 5, 0, 0},
    {"maximum_value", kWord, 6, 0, 0},
    {"minimum_value", kWord, 8, 0, 0},
    {"resolution", kWord, 10, 0, 0},
    {"tolerance", kWord, 12, 0, 0},
    {"accuracy", kWord, 14, 0, 0},
    {"oem_defined", kDWord, 16, 0, 0},
    {"nominal_value", kWord, 20, 0, 0},
    {"", kByte, 0, 0, 0},
};
const SMBValueTableItem smbValueTable_Type27[] = {
    {"temperature_probe_handle", kWord, 4, 0, 0},
    {"device_type_and_status", kByte, 6, 0, 0},
    {"cooling_unit_group", kByte, 7, 0, 0},
    {"oem_defined", kDWord, 8, 0, 0},
    {"nominal_speed", kWord, 12, 0, 0},
    {"", kByte, 0, 0, 0},
};
const SMBValueTableItem smbValueTable_Type30[] = {
    {"manufacturer_name", kString, 4, 0, 0},
    {"connections", kByte, 5, 0, 0},
    {"", kByte, 0, 0, 0},
};
const SMBValueTableItem smbValueTable_Type32[] = {
    {"reserved", kBinaryString, 4, 0, 6},
    {"", kByte, 0, 0, 0},
};
const SMBValueTableItem smbValueTable_Type33[] = {
    {"error_type", kByte, 4, 0, 0},
    {"error_granularity", kByte, 5, 0, 0},
    {"error_operation", kByte, 6, 0, 0},
    {"vendor_syndrome", kDWord, 7, 0, 0},
    {"memory_array_error_address", kQWord, 11, 0, 0},
    {"device_error_address", kQWord, 19, 0, 0},
    {"error_resolution", kDWord, 27, 0, 0},
    {"", kByte, 0, 0, 0},
};
const SMBValueTableItem smbValueTable_Type34[] = {
    {"description", kString, 4, 0, 0},
    {"type", kByte, 5, 0, 0},
    {"address", kDWord, 6, 0, 0},
    {"address_type", kByte, 10, 0, 0},
    {"", kByte, 0, 0, 0},
};
const SMBValueTableItem smbValueTable_Type35[] = {
    {"description", kString, 4, 0, 0},
    {"management_device_handle", kWord, 5, 0, 0},
    {"component_handle", kWord, 7, 0, 0},
    {"threshold_handle", kWord, 9, 0, 0},
    {"", kByte, 0, 0, 0},
};
const SMBValueTableItem smbValueTable_Type36[] = {
    {"lower_threshold_non_critical", kWord, 4, 0, 0},
    {"upper_threshold_non_critical", kWord, 6, 0, 0},
    {"lower_threshold_critical", kWord, 8, 0, 0},
    {"upper_threshold_critical", kWord, 10, 0, 0},
    {"lower_threshold_non_recoverable", kWord, 12, 0, 0},
    {"upper_threshold_non_recoverable", kWord, 14, 0, 0},
    {"", kByte, 0, 0, 0},
};
const SMBValueTableItem smbValueTable_Type37[] = {
    {"channel_type", kByte, 4, 0, 0},
    {"maximum_channel_load", kByte, 5, 0, 0},
    {"memory_device_count", kByte, 6, 0, 0},
    {"memory_device_load", kByte, 7, 3, 0},
    {"memory_device_handle", kWord, 8, 3, 0},
    {"", kByte, 0, 0, 0},
};
const SMBValueTableItem smbValueTable_Type38[] = {
    {"interface_type", kByte, 4, 0, 0},
    {"ipmi_specification_revision", kByte, 5, 0, 0},
    {"i2c_slave_address", kByte, 6, 0, 0},
    {"nv_storage_device_address", kByte, 7, 0, 0},
    {"base_address", kQWord, 8, 0, 0},
    {"", kByte, 0, 0, 0},
};
const SMBValueTableItem smbValueTable_Type39[] = {
    {"power_unit_group", kByte, 4, 0, 0},
    {"location", kString, 5, 0, 0},
    {"device_name", kString, 6, 0, 0},
    {"manufacturer", kString, 7, 0, 0},
    {"serial_number", kString, 8, 0, 0},
    {"asset_tag_number", kString, 9, 0, 0},
    {"model_part_number", kString, 10, 0, 0},
    {"revision_level", kString, 11, 0, 0},
    {"max_power_capacity", kWord, 12, 0, 0},
    {"power_supply_characteristics", kWord, 14, 0, 0},
    {"input_voltage_probe_handle", kWord, 16, 0, 0},
    {"cooling_device_handle", kWord, 18, 0, 0},
    {"input_current_probe_handle", kWord, 20, 0, 0},
    {"", kByte, 0, 0, 0},
};
const SMBValueTableItem smbValueTable_Type40[] = {
    {"number_of_additional_information_entries", kByte, 4, 0, 0},
    {"", kByte, 0, 0, 0},
};
const SMBValueTableItem smbValueTable_Type41[] = {
    {"reference_designation", kString, 4, 0, 0},
    {"device_type", kByte, 5, 0, 0},
    {"device_type_instance", kByte, 6, 0, 0},
    {"segment_group_number", kWord, 7, 0, 0},
    {"bus_number", kByte, 9, 0, 0},
    {"device_function_number", kByte, 10, 0, 0},
    {"", kByte, 0, 0, 0},
};
const SMBValueTableItem smbValueTable_Type126[] = {
    {"", kByte, 0, 0, 0},
};
const SMBValueTableItem smbValueTable_Type127[] = {
    {"", kByte, 0, 0, 0},
};

const SMBTypeTableItem smbTypeTableRows[] = {
    {0, 11, "bios_information", smbValueTable_Type0},
    {1, 9, "system_information", smbValueTable_Type1},
    {2, 11, "base_board_information", smbValueTable_Type2},
    {3, 15, "system_enclosure_or_chassis", smbValueTable_Type3},
    {4, 24, "processor_information", smbValueTable_Type4},
    {5, 10, "memory_controller_information", smbValueTable_Type5},
    {6, 8, "memory_module_information", smbValueTable_Type6},
    {7, 11, "cache_information", smbValueTable_Type7},
    {8, 6, "port_connector_information", smbValueTable_Type8},
    {9, 12, "system_slots", smbValueTable_Type9},
    {10, 3, "on_board_devices_information", smbValueTable_Type10},
    {11, 3, "oem_strings", smbValueTable_Type11},
    {12, 3, "system_configuration_options", smbValueTable_Type12},
    {13, 5, "bios_language_information", smbValueTable_Type13},
    {14, 4, "group_associations", smbValueTable_Type14},
    {16, 7, "physical_memory_array", smbValueTable_Type16},
    {17, 18, "memory_device", smbValueTable_Type17},
    {18, 8, "b32_bit_memory_error_information", smbValueTable_Type18},
    {19, 5, "memory_array_mapped_address", smbValueTable_Type19},
    {20, 8, "memory_device_mapped_address", smbValueTable_Type20},
    {21, 4, "built_in_pointing_device", smbValueTable_Type21},
    {22, 16, "portable_battery", smbValueTable_Type22},
    {23, 6, "system_reset", smbValueTable_Type23},
    {24, 2, "hardware_security", smbValueTable_Type24},
    {25, 6, "system_power_controls", smbValueTable_Type25},
    {26, 10, "voltage_probe", smbProbeValueTable},
    {27, 6, "cooling_device", smbValueTable_Type27},
    {28, 10, "temperature_probe", smbProbeValueTable},
    {29, 10, "electrical_current_probe", smbProbeValueTable},
    {30, 3, "out_of_band_remote_access", smbValueTable_Type30},
    {32, 2, "system_boot_information", smbValueTable_Type32},
    {33, 8, "b64_bit_memory_error_information", smbValueTable_Type33},
    {34, 5, "management_device", smbValueTable_Type34},
    {35, 5, "management_device_component", smbValueTable_Type35},
    {36, 7, "management_device_threshold_data", smbValueTable_Type36},
    {37, 6, "memory_channel", smbValueTable_Type37},
    {38, 6, "ipmi_device_information", smbValueTable_Type38},
    {39, 14, "system_power_supply", smbValueTable_Type39},
    {40, 2, "additional_information", smbValueTable_Type40},
    {41, 7, "onboard_devices_extended_information", smbValueTable_Type41},
    {126, 1, "inactive", smbValueTable_Type126},
    {127, 1, "end_of_table", smbValueTable_Type127},
    {255, 0, "", nullptr},
};
// clang-format on

ConstData Text(const char* s) {
  return ConstData(s, s + std::strlen(s));
}

}  // namespace

const SMBTypeTableItem* const smbTypeTable = smbTypeTableRows;

ConstData SMBValueTableItem::Name() const {
  return Text(name);
}
ConstData SMBTypeTableItem::Name() const {
  return Text(name);
}

const SMBTypeTableItem& GetSMBiosTableFromName(ConstData name) {
  for (const SMBTypeTableItem* row = smbTypeTable; row->type != 255; ++row)
    if (Ascii::EqualIgnoringCase(row->Name(), name))
      return *row;
  throw NoSuchObject();
}

const SMBTypeTableItem& GetSMBiosTableFromType(unsigned char type) {
  for (const SMBTypeTableItem* row = smbTypeTable; row->type != 255; ++row)
    if (row->type == type)
      return *row;
  throw NoSuchObject();
}

void LookupSMBValueTypeByName(const SMBValueTableItem* table, ConstData fieldName, ConstData& name,
                              SMBiosValueType& type, unsigned& offset, unsigned& stride,
                              unsigned& length) {
  for (const SMBValueTableItem* row = table; row != nullptr && row->name[0] != '\0'; ++row) {
    if (Ascii::EqualIgnoringCase(row->Name(), fieldName)) {
      name = row->Name();
      type = row->type;
      offset = row->offset;
      stride = row->stride;
      length = row->length;
      return;
    }
  }
  throw NoSuchObject();
}

ConstData StringFromValueType(SMBiosValueType type) {
  static const char* const names[] = {"Byte",   "Word",         "DWord",         "QWord",
                                      "String", "BinaryString", "MultipleString"};
  if (type < kByte || type > kMultipleString)
    throw NoSuchObject();
  return Text(names[type]);
}

}  // namespace orv::hardware
