#include "inspectors/hardware/smbios_tables.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "foundation/base/errors/no_such_object.h"

namespace orv::hardware {

using namespace orv::base;

namespace {

std::string S(ConstData d) {
  return std::string(d.begin(), d.end());
}

ConstData D(const char* s) {
  return ConstData(s, s + std::char_traits<char>::length(s));
}

TEST(SmbiosTables, StructuresByName) {
  struct Case {
    const char* name;
    int type;  // -1: no row
  } const cases[] = {
      {"system_information", 1},   {"SYSTEM_Information", 1},
      {"system information", -1},  {"end_of_table", 127},
      {"inactive", 126},           {"on_board_devices_information", 10},
      {"system_power_supply", 39}, {"", -1},
      {"system_informatio", -1},
  };
  for (const Case& c : cases) {
    if (c.type < 0) {
      EXPECT_THROW(GetSMBiosTableFromName(D(c.name)), NoSuchObject) << c.name;
    } else {
      EXPECT_EQ(GetSMBiosTableFromName(D(c.name)).type, c.type) << c.name;
    }
  }
}

TEST(SmbiosTables, StructuresByType) {
  std::set<int> missing = {15, 31, 255};
  for (int t = 42; t <= 125; ++t)
    missing.insert(t);
  int rows = 0;
  for (int t = 0; t <= 255; ++t) {
    if (missing.count(t)) {
      EXPECT_THROW(GetSMBiosTableFromType(static_cast<unsigned char>(t)), NoSuchObject) << t;
      continue;
    }
    if (t > 127)
      continue;
    const SMBTypeTableItem& row = GetSMBiosTableFromType(static_cast<unsigned char>(t));
    EXPECT_EQ(row.type, t);
    // The entry count is the rows of the field table with its end row.
    int fields = 0;
    while (row.values[fields].name[0] != '\0')
      ++fields;
    EXPECT_EQ(row.entries, fields + 1) << t;
    EXPECT_EQ(&GetSMBiosTableFromName(row.Name()), &row);
    ++rows;
  }
  EXPECT_EQ(rows, 42);
}

TEST(SmbiosTables, FieldsByName) {
  struct Case {
    const char* structure;
    const char* field;
    const char* name;  // nullptr: not found
    SMBiosValueType type;
    unsigned offset, stride, length;
  } const cases[] = {
      {"system_information", "UUID", "uuid", kBinaryString, 8, 0, 16},
      {"system_enclosure_or_chassis", "type", "type", kByte, 5, 0, 0},
      {"on_board_devices_information", "device_type", "device_type", kByte, 4, 2, 0},
      {"on_board_devices_information", "Description_String", "description_string", kString, 5, 2,
       0},
      {"memory_channel", "memory_device_handle", "memory_device_handle", kWord, 8, 3, 0},
      {"oem_strings", "string", "string", kMultipleString, 5, 0, 0},
      {"bios_information", "bios_characteristics", "bios_characteristics", kQWord, 10, 0, 0},
      {"b64_bit_memory_error_information", "device_error_address", "device_error_address", kQWord,
       19, 0, 0},
      {"bios_language_information", "reserved", "reserved", kBinaryString, 6, 0, 15},
      {"temperature_probe", "nominal_value", "nominal_value", kWord, 20, 0, 0},
      {"system_information", "uu id", nullptr, kByte, 0, 0, 0},
      {"end_of_table", "type", nullptr, kByte, 0, 0, 0},
      {"inactive", "", nullptr, kByte, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const SMBTypeTableItem& row = GetSMBiosTableFromName(D(c.structure));
    ConstData name;
    SMBiosValueType type = kByte;
    unsigned offset = 99, stride = 99, length = 99;
    if (c.name == nullptr) {
      EXPECT_THROW(
          LookupSMBValueTypeByName(row.values, D(c.field), name, type, offset, stride, length),
          NoSuchObject)
          << c.field;
      continue;
    }
    LookupSMBValueTypeByName(row.values, D(c.field), name, type, offset, stride, length);
    EXPECT_EQ(S(name), c.name);
    EXPECT_EQ(type, c.type) << c.field;
    EXPECT_EQ(offset, c.offset) << c.field;
    EXPECT_EQ(stride, c.stride) << c.field;
    EXPECT_EQ(length, c.length) << c.field;
  }
}

// Every field of every type lies in the order and the room the standard gives: offsets
// rise, and no field overlaps the next.
TEST(SmbiosTables, FieldsAreOrderedAndDoNotOverlap) {
  const unsigned sizes[] = {1, 2, 4, 8, 1, 0, 0};
  for (const SMBTypeTableItem* row = smbTypeTable; row->type != 255; ++row) {
    for (const SMBValueTableItem* f = row->values; f->name[0] != '\0'; ++f) {
      EXPECT_GE(f->offset, 4u) << row->name << " " << f->name;
      unsigned size = f->type == kBinaryString ? f->length : sizes[f->type];
      const SMBValueTableItem* next = f + 1;
      if (next->name[0] != '\0' && f->stride == 0 && f->type != kMultipleString) {
        EXPECT_LE(f->offset + size, next->offset) << row->name << " " << f->name;
      }
    }
  }
}

TEST(SmbiosTables, KindNames) {
  const char* const names[] = {"Byte",   "Word",         "DWord",         "QWord",
                               "String", "BinaryString", "MultipleString"};
  for (int k = 0; k < 7; ++k)
    EXPECT_EQ(S(StringFromValueType(static_cast<SMBiosValueType>(k))), names[k]);
  EXPECT_THROW(StringFromValueType(static_cast<SMBiosValueType>(7)), NoSuchObject);
  EXPECT_THROW(StringFromValueType(static_cast<SMBiosValueType>(-1)), NoSuchObject);
}

}  // namespace

}  // namespace orv::hardware
