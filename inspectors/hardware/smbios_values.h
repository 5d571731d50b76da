#pragma once
// SMBIOS structures and their field values, between the snapshot reader (dmi_reader.h),
// which hands out the raw bytes of a structure, and the generic SMBIOS inspectors
// (smbios_inspectors.h). A structure is found by type number or by name, a field by its
// position in the type's field table or by its name (smbios_tables.h), and a field becomes
// a typed value with integer, text and hexadecimal forms.
//
//   smbiosStructureOfType      the index-th structure (from 1) of a type with a table row
//   smbiosStructureWithName    the same for a row name, ASCII case ignored
//   smbiosValueByPosition      field `position` of the structure's table, element `element`
//   smbiosValueByNameAndIndex  the named field (ASCII case ignored), element `element`
//   MakeValidSMBiosValue       one field read at an offset, accepted by the kind filter
//
// Elements: a field with a stride repeats along the formatted area, element i lying at its
// offset + i * stride; a plain field has element 0 only. A "MultipleString" field is the
// (element + 1)-th string counted over every structure of the type in table order, each
// contributing as many strings as its count byte (offset 4) declares; it ignores the filter.
//
// Numbers are unsigned: the integer form of a field above the largest relevance integer
// (2^63 - 1, only a "QWord" can be) does not exist, and its decimal text is unsigned.
//
// Every lookup or read that finds nothing throws NoSuchObject: no row, no such structure or
// field, a field not wholly inside the formatted area, a missing string, a kind that the
// filter or the asked form does not take.
//
// Lifetime: a structure points into the process-wide snapshot cache, whose bytes live until
// the process ends (or a test unloads the snapshot); a value holds a copy of its structure
// record and owns its text and bytes.
//
// Example:
//   smbios_structure system = smbiosStructureOfType(1, 1);
//   smbios_value v = smbiosValueByNameAndIndex(U8("Serial_Number"), system, 0, kSMBAnyKind);
//   v.GetStringValue();   // the serial number text
//   v.GetValueType();     // "String"

#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "foundation/base/text/shared_ustring.h"
#include "foundation/base/text/ustring.h"
#include "inspectors/hardware/smbios_tables.h"
#include "relevance/engine/inspector_string.h"

namespace orv::hardware {

// One structure of the snapshot: its type's table row, its bytes (formatted area, then the
// string set) and their count.
struct smbios_structure {
  const SMBTypeTableItem* row = nullptr;
  const unsigned char* bytes = nullptr;
  std::uint32_t length = 0;

  static const char* TypeName() { return "smbios structure"; }
};

// The kind filter of a read.
enum SMBStringOrInteger : std::int32_t {
  kSMBStringKinds = 0,   // "String", "BinaryString", "MultipleString"
  kSMBIntegerKinds = 1,  // "Byte", "Word", "DWord", "QWord"
  kSMBAnyKind = 2,
};

class smbios_value {
 public:
  static const char* TypeName() { return "smbios value"; }

  smbios_structure structure;
  base::ConstData name;  // the field table's spelling (static text)
  SMBiosValueType kind = kByte;
  std::uint64_t number = 0;              // the integer kinds
  base::SharedUString<base::UTF8> text;  // "String", and "MultipleString" read by position or name
  base::SharedUString<base::Binary8Bit> raw;  // "BinaryString", and "MultipleString" made directly
  std::uint32_t offset = 0;

  bool IsIntegerKind() const { return kind <= kQWord; }

  // The integer kinds: the number; NoSuchObject for the string kinds and for a number
  // above 2^63 - 1.
  std::int64_t GetIntegerValue() const;
  // The number as unsigned decimal text (the integer kinds only).
  relevance_engine::inspector_string GetDecimalValue() const;
  // "String", "MultipleString": the text; "BinaryString": its bytes as UTF-8 text
  // (UnrepresentableBinaryStringU8 when they are not); NoSuchObject for the integer kinds.
  relevance_engine::inspector_string GetStringValue() const;
  // Texts: their bytes in the process's local encoding (characters it lacks substituted),
  // two lower-case digits a byte; bytes: two lower-case digits a byte; numbers: lower-case
  // hexadecimal without leading zeros, at least one digit.
  relevance_engine::inspector_string GetHexValue() const;
  // "Byte" ... "MultipleString".
  base::ConstData GetValueType() const { return StringFromValueType(kind); }
};

smbios_structure smbiosStructureOfType(unsigned char type, std::uint64_t index);
smbios_structure smbiosStructureWithName(const base::UStringRef<base::UTF8>& name,
                                         std::uint64_t index);

smbios_value smbiosValueByPosition(const smbios_structure& s, std::uint64_t position,
                                   std::uint32_t element, SMBStringOrInteger filter);
smbios_value smbiosValueByNameAndIndex(const base::UStringRef<base::UTF8>& name,
                                       const smbios_structure& s, std::uint32_t element,
                                       SMBStringOrInteger filter);
smbios_value MakeValidSMBiosValue(const smbios_structure& s, SMBiosValueType kind,
                                  base::ConstData name, std::uint32_t offset, std::uint32_t length,
                                  SMBStringOrInteger filter);

}  // namespace orv::hardware
