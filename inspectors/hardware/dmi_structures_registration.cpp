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

#define ORV_DMI_INTEGER(name, accessor, offset)                        \
  Property<dmi_structure<kN>, integer> name{#name, #name "s",          \
                                            &IntegerField<kN, &accessor, offset>, depends};
#define ORV_DMI_STRING(name, offset)                                            \
  Property<dmi_structure<kN>, inspector_string> name{#name, #name "s",          \
                                                     &StringField<kN, offset>, depends};
#define ORV_DMI_BINARY(name, offset, width)                                            \
  Property<dmi_structure<kN>, binary_string> name{#name, #name "s",                    \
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

#undef ORV_DMI_INTEGER
#undef ORV_DMI_STRING
#undef ORV_DMI_BINARY

// One structure type's registrations, made (and undone in reverse) in member order.
template <uint8_t N>
struct StructureVocabulary {
  using T = dmi_structure<N>;
  Type<T, FingerprintingChoice::None> type;
  IteratedPropertyOf<Structures<N>, dmi, T> plural{DmiStructureNamesOf(N)->singular,
                                                  DmiStructureNamesOf(N)->plural,
                                                  &Structures<N>::First, &Structures<N>::Next,
                                                  depends};
  NumberedProperty<dmi, T> numbered{DmiStructureNamesOf(N)->singular,
                                    DmiStructureNamesOf(N)->plural, &StructureOf<N>, depends};
  Property<T, integer> length{"length", "lengths", &IntegerField<N, &GetBYTE, 1>, depends};
  Fields<N> fields;
};

#define ORV_DMI_VOCABULARY(number, name) StructureVocabulary<number> vocabulary_##name;
ORV_DMI_STRUCTURES(ORV_DMI_VOCABULARY)
#undef ORV_DMI_VOCABULARY

}  // namespace
