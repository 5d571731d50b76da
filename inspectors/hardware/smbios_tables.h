#pragma once
// The names of the SMBIOS structure types and of their fields, by which the SMBIOS
// inspectors find a structure (by type number or name) and a field (by position or name).
// Offsets and sizes are those of the DMTF SMBIOS reference; a field that repeats along the
// formatted area has a stride (element i lies at offset + i * stride). Types 15, 31 and 42
// to 125 have no row; "inactive" (126) and "end_of_table" (127) have no fields.
//
//   const SMBTypeTableItem& system = GetSMBiosTableFromName(ConstData("System_Information"));
//   system.type;                                     // 1
//   LookupSMBValueTypeByName(system.values, ConstData("UUID"), name, kind, offset, stride,
//                            length);                // "uuid", BinaryString, 8, 0, 16
//
// Names compare ASCII case-insensitively; whatever is not in the tables raises
// NoSuchObject. The tables are constant data: any thread may read them.

#include <cstdint>

#include "foundation/base/bytes/data.h"

namespace orv::hardware {

enum SMBiosValueType : std::int32_t {
  kByte = 0,
  kWord = 1,
  kDWord = 2,
  kQWord = 3,
  kString = 4,          // a string number selecting one of the structure's strings
  kBinaryString = 5,    // `length` raw bytes
  kMultipleString = 6,  // the strings of the structure type, by their number
};

// One field of a structure type; a row with an empty name ends a field table.
struct SMBValueTableItem {
  const char* name;
  SMBiosValueType type;
  std::uint32_t offset;
  std::uint32_t stride;  // 0 for a field that does not repeat
  std::uint32_t length;  // bytes of a BinaryString field, else 0
  base::ConstData Name() const;
};

// One structure type; the row of type 255 ends the table.
struct SMBTypeTableItem {
  std::uint8_t type;
  std::uint8_t entries;  // rows of the field table, its end row included
  const char* name;
  const SMBValueTableItem* values;
  base::ConstData Name() const;
};

// Every row, the end row last.
extern const SMBTypeTableItem* const smbTypeTable;

const SMBTypeTableItem& GetSMBiosTableFromName(base::ConstData name);
const SMBTypeTableItem& GetSMBiosTableFromType(unsigned char type);
void LookupSMBValueTypeByName(const SMBValueTableItem* table, base::ConstData fieldName,
                              base::ConstData& name, SMBiosValueType& type, unsigned& offset,
                              unsigned& stride, unsigned& length);
// "Byte" ... "MultipleString"; NoSuchObject for any other value.
base::ConstData StringFromValueType(SMBiosValueType type);

}  // namespace orv::hardware
