// Reading one field of a structure held in memory: kinds against filters, positions,
// elements of repeating fields, the bounds of the formatted area and the value's forms.
#include "inspectors/hardware/smbios_values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "foundation/base/errors/no_such_object.h"
#include "relevance/types/binary_string.h"
#include "testing/inspectors/dmi_fixtures.h"

namespace orv::hardware {

using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace {

using dmi_fixture::PutLE;
using dmi_fixture::Structure;

struct Held {
  std::string bytes;
  smbios_structure Get() const {
    smbios_structure s;
    s.row = &GetSMBiosTableFromType(uint8_t(bytes[0]));
    s.bytes = reinterpret_cast<const unsigned char*>(bytes.data());
    s.length = uint32_t(bytes.size());
    return s;
  }
};

Held Bios() {
  std::string b = Structure(0, 0, 0x18, {"Vendor", "1.0"});
  b[4] = 1;
  b[5] = 2;
  b[8] = 0;  // a string number 0 in a structure with strings
  PutLE(b, 6, 0x00AB, 2);
  PutLE(b, 0x0A, 0, 8);
  b[0x17] = 0x42;
  return {b};
}

Held Devices() {
  std::string b = Structure(10, 0, 8, {"Video", "Net"});
  b[4] = char(0x83);
  b[5] = 1;
  b[6] = 0x05;
  b[7] = 2;
  return {b};
}

std::string Text(const inspector_string& s) {
  return std::string(s.Begin(), s.End());
}

// What a read gives: its kind name and its hexadecimal form, or "none".
std::string Read(const smbios_structure& s, const char* field, uint32_t element,
                 SMBStringOrInteger filter) {
  try {
    std::string name = field;
    smbios_value v = smbiosValueByNameAndIndex(
        UStringRef<UTF8>(reinterpret_cast<const uint8_t*>(name.data()),
                         reinterpret_cast<const uint8_t*>(name.data()) + name.size()),
        s, element, filter);
    ConstData kind = v.GetValueType();
    return std::string(kind.begin(), kind.end()) + " " + Text(v.GetHexValue()) + " @" +
           std::to_string(v.offset);
  } catch (const NoSuchObject&) {
    return "none";
  }
}

TEST(SmbiosValues, KindsAgainstFilters) {
  const Held bios = Bios(), devices = Devices();
  struct Case {
    const Held* held;
    const char* field;
    uint32_t element;
    SMBStringOrInteger filter;
    const char* answer;
  };
  const Case kCases[] = {
      {&bios, "bios_starting_address_segment", 0, kSMBStringKinds, "none"},
      {&bios, "bios_starting_address_segment", 0, kSMBIntegerKinds, "Word ab @6"},
      {&bios, "BIOS_Starting_Address_Segment", 0, kSMBAnyKind, "Word ab @6"},
      {&bios, "bios_characteristics", 0, kSMBAnyKind, "QWord 0 @10"},
      {&bios, "vendor", 0, kSMBIntegerKinds, "none"},
      {&bios, "vendor", 0, kSMBStringKinds, "String 56656e646f72 @4"},
      {&bios, "vendor", 1, kSMBAnyKind, "none"},             // no stride: element 0 only
      {&bios, "bios_release_date", 0, kSMBAnyKind, "none"},  // string number 0
      {&bios, "embedded_controller_firmware_minor_release", 0, kSMBAnyKind, "Byte 42 @23"},
      {&devices, "device_type", 0, kSMBAnyKind, "Byte 83 @4"},
      {&devices, "device_type", 1, kSMBAnyKind, "Byte 5 @6"},
      {&devices, "device_type", 2, kSMBAnyKind, "none"},  // beyond the formatted area
      {&devices, "description_string", 1, kSMBStringKinds, "String 4e6574 @7"},
      // An element so far out that its offset leaves 32 bits is no value, never one that
      // wrapped around onto the first element.
      {&devices, "device_type", 0x80000000u, kSMBAnyKind, "none"},
      {&devices, "description_string", 0x80000000u, kSMBAnyKind, "none"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(Read(c.held->Get(), c.field, c.element, c.filter), c.answer)
        << c.field << " " << c.element << " " << c.filter;
}

TEST(SmbiosValues, PositionsEndWithTheFieldTable) {
  const Held bios = Bios();
  const smbios_structure s = bios.Get();
  ConstData ninth = smbiosValueByPosition(s, 9, 0, kSMBAnyKind).name;
  EXPECT_EQ(std::string(ninth.begin(), ninth.end()), "embedded_controller_firmware_minor_release");
  EXPECT_THROW(smbiosValueByPosition(s, 10, 0, kSMBAnyKind), NoSuchObject);
  EXPECT_THROW(smbiosValueByPosition(s, UINT64_MAX, 0, kSMBAnyKind), NoSuchObject);
  smbios_structure end;
  end.row = &GetSMBiosTableFromType(127);
  EXPECT_THROW(smbiosValueByPosition(end, 0, 0, kSMBAnyKind), NoSuchObject);
}

TEST(SmbiosValues, MadeDirectly) {
  const Held bios = Bios();
  const smbios_structure s = bios.Get();
  struct Case {
    int kind;
    SMBStringOrInteger filter;
    bool made;
  };
  const Case kCases[] = {
      {kByte, kSMBStringKinds, false},
      {kByte, kSMBIntegerKinds, true},
      {kQWord, kSMBAnyKind, true},
      {kString, kSMBIntegerKinds, false},
      {kString, kSMBStringKinds, true},
      {kBinaryString, kSMBStringKinds, true},
      {kBinaryString, kSMBIntegerKinds, false},
      {kMultipleString, kSMBAnyKind, true},
      {kMultipleString, kSMBIntegerKinds, false},
      {7, kSMBAnyKind, false},
      {-1, kSMBAnyKind, false},
  };
  for (const Case& c : kCases) {
    bool made = true;
    try {
      MakeValidSMBiosValue(s, SMBiosValueType(c.kind), ConstData(), 4, 2, c.filter);
    } catch (const NoSuchObject&) {
      made = false;
    }
    EXPECT_EQ(made, c.made) << c.kind << " " << c.filter;
  }
  // Bytes made directly as a multiple string read as their text.
  smbios_value v = MakeValidSMBiosValue(s, kMultipleString, ConstData(), 4, 2, kSMBAnyKind);
  EXPECT_EQ(Text(v.GetStringValue()), std::string("\x01\x02", 2));
  EXPECT_EQ(Text(v.GetHexValue()), "0102");
}

TEST(SmbiosValues, NumbersAreUnsigned) {
  std::string b = Bios().bytes;
  PutLE(b, 0x0A, 0x8000000000000000ull, 8);
  const Held held{b};
  smbios_value v =
      smbiosValueByNameAndIndex(U8("bios_characteristics"), held.Get(), 0, kSMBAnyKind);
  EXPECT_THROW(v.GetIntegerValue(), NoSuchObject);
  EXPECT_EQ(Text(v.GetDecimalValue()), "9223372036854775808");
  EXPECT_EQ(Text(v.GetHexValue()), "8000000000000000");
  PutLE(b, 0x0A, 0x7FFFFFFFFFFFFFFFull, 8);
  const Held largest{b};
  EXPECT_EQ(smbiosValueByNameAndIndex(U8("bios_characteristics"), largest.Get(), 0, kSMBAnyKind)
                .GetIntegerValue(),
            INT64_MAX);
}

TEST(SmbiosValues, FormsOfEachKind) {
  std::string b = Structure(1, 0, 0x1B, {"Maker"});
  b[4] = 1;
  for (int i = 0; i < 16; ++i)
    b[8 + i] = char('A' + i);
  const Held text{b};
  smbios_value uuid = smbiosValueByNameAndIndex(U8("uuid"), text.Get(), 0, kSMBAnyKind);
  EXPECT_EQ(Text(uuid.GetStringValue()), "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(Text(uuid.GetHexValue()), "4142434445464748494a4b4c4d4e4f50");
  EXPECT_THROW(uuid.GetIntegerValue(), NoSuchObject);
  b[8] = char(0xFF);
  const Held bytes{b};
  EXPECT_THROW(smbiosValueByNameAndIndex(U8("uuid"), bytes.Get(), 0, kSMBAnyKind).GetStringValue(),
               UnrepresentableBinaryStringU8);
  smbios_value maker = smbiosValueByNameAndIndex(U8("manufacturer"), text.Get(), 0, kSMBAnyKind);
  EXPECT_THROW(maker.GetIntegerValue(), NoSuchObject);
  EXPECT_THROW(maker.GetDecimalValue(), NoSuchObject);
  smbios_value wake = smbiosValueByNameAndIndex(U8("wake_up_type"), text.Get(), 0, kSMBAnyKind);
  EXPECT_THROW(wake.GetStringValue(), NoSuchObject);
  EXPECT_EQ(Text(wake.GetDecimalValue()), "1");
}

}  // namespace

}  // namespace orv::hardware
