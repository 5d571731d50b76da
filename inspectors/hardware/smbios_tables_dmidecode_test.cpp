// The field tables against dmidecode: a dump of structures whose fields are placed at the
// offsets the tables give, read back by `dmidecode --from-dump`, must show each value under
// the field's own label.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "inspectors/hardware/smbios_tables.h"
#include "testing/foundation/test_support.h"

namespace orv::hardware {

using namespace orv::base;

namespace {

struct FieldValue {
  const char* field;
  std::uint64_t value;  // a String field: its text is "s<value>"
  const char* shown;    // the line dmidecode prints for it
};

struct StructureRow {
  const char* structure;
  std::vector<FieldValue> fields;
};

ConstData D(const char* s) {
  return ConstData(s, s + std::char_traits<char>::length(s));
}

// One structure with the given fields set, the rest zero; strings numbered in field order.
std::string Structure(const StructureRow& row, std::uint16_t handle) {
  const SMBTypeTableItem& type = GetSMBiosTableFromName(D(row.structure));
  const unsigned sizes[] = {1, 2, 4, 8, 1, 0, 0};
  unsigned formatted = 4;
  for (const SMBValueTableItem* f = type.values; f->name[0] != '\0'; ++f)
    formatted =
        std::max(formatted, f->offset + (f->type == kBinaryString ? f->length : sizes[f->type]));
  std::string bytes(formatted, '\0');
  bytes[0] = char(type.type);
  bytes[1] = char(formatted);
  bytes[2] = char(handle & 0xff);
  bytes[3] = char(handle >> 8);
  std::string strings;
  int number = 0;
  for (const FieldValue& v : row.fields) {
    ConstData name;
    SMBiosValueType kind;
    unsigned offset, stride, length;
    LookupSMBValueTypeByName(type.values, D(v.field), name, kind, offset, stride, length);
    if (kind == kString) {
      bytes[offset] = char(++number);
      strings += "s" + std::to_string(v.value) + '\0';
    } else {
      for (unsigned i = 0; i < sizes[kind]; ++i)
        bytes[offset + i] = char((v.value >> (8 * i)) & 0xff);
    }
  }
  return bytes + (strings.empty() ? std::string(2, '\0') : strings + '\0');
}

// A dump as dmidecode writes one: a 64-bit entry point at 0, the table at 32.
std::string Dump(const std::string& table) {
  std::string ep = "_SM3_";
  ep += std::string{'\0', 0x18, 3, 0, 0, 1, 0};
  for (int i = 0; i < 4; ++i)
    ep += char((table.size() >> (8 * i)) & 0xff);
  ep += std::string{32, 0, 0, 0, 0, 0, 0, 0};
  unsigned sum = 0;
  for (char c : ep)
    sum += static_cast<unsigned char>(c);
  ep[5] = char((0x100 - (sum & 0xff)) & 0xff);
  return ep + std::string(32 - ep.size(), '\0') + table;
}

const StructureRow kRows[] = {
    {"bios_information",
     {{"vendor", 1, "Vendor: s1"},
      {"bios_version", 2, "Version: s2"},
      {"bios_release_date", 3, "Release Date: s3"},
      {"system_bios_major_release", 4, "BIOS Revision: 4.5"},
      {"system_bios_minor_release", 5, "BIOS Revision: 4.5"}}},
    {"system_information",
     {{"manufacturer", 1, "Manufacturer: s1"},
      {"product_name", 2, "Product Name: s2"},
      {"version", 3, "Version: s3"},
      {"serial_number", 4, "Serial Number: s4"},
      {"sku_number", 5, "SKU Number: s5"},
      {"family", 6, "Family: s6"}}},
    {"base_board_information",
     {{"manufacturer", 1, "Manufacturer: s1"},
      {"product", 2, "Product Name: s2"},
      {"version", 3, "Version: s3"},
      {"serial_number", 4, "Serial Number: s4"},
      {"asset_tag", 5, "Asset Tag: s5"},
      {"location_in_chassis", 6, "Location In Chassis: s6"}}},
    {"system_enclosure_or_chassis",
     {{"manufacturer", 1, "Manufacturer: s1"},
      {"version", 2, "Version: s2"},
      {"serial_number", 3, "Serial Number: s3"},
      {"asset_tag_number", 4, "Asset Tag: s4"},
      {"number_of_power_cords", 2, "Number Of Power Cords: 2"}}},
    {"processor_information",
     {{"socket_designation", 1, "Socket Designation: s1"},
      {"processor_manufacturer", 2, "Manufacturer: s2"},
      {"processor_version", 3, "Version: s3"},
      {"max_speed", 4660, "Max Speed: 4660 MHz"},
      {"current_speed", 1234, "Current Speed: 1234 MHz"},
      {"serial_number", 4, "Serial Number: s4"},
      {"asset_tag", 5, "Asset Tag: s5"},
      {"part_number", 6, "Part Number: s6"},
      {"core_count", 7, "Core Count: 7"},
      {"core_enabled", 6, "Core Enabled: 6"},
      {"thread_count", 9, "Thread Count: 9"}}},
    {"system_power_supply",
     {{"location", 1, "Location: s1"},
      {"device_name", 2, "Name: s2"},
      {"manufacturer", 3, "Manufacturer: s3"},
      {"serial_number", 4, "Serial Number: s4"},
      {"asset_tag_number", 5, "Asset Tag: s5"},
      {"model_part_number", 6, "Model Part Number: s6"},
      {"revision_level", 7, "Revision: s7"}}},
};

TEST(SmbiosTablesAgainstDmidecode, FieldsShowUnderTheirLabels) {
  // Debian installs dmidecode in /usr/sbin, which a plain user's PATH leaves out.
  const std::string dmidecode = ToolPath("dmidecode");
  ORV_REQUIRE_PEER(!dmidecode.empty(), "the program dmidecode");
  TempFolder dir;
  std::string table;
  std::uint16_t handle = 0;
  for (const StructureRow& row : kRows)
    table += Structure(row, handle++);
  table += std::string{127, 4, char(handle), 0, 0, 0};
  WriteFile(dir.File("dump"), Dump(table));
  const std::string out =
      CommandOutput(ShellQuote(dmidecode) + " --from-dump " + ShellQuote(dir.File("dump")));
  handle = 0;
  for (const StructureRow& row : kRows) {
    // The structure's own section: from its handle line to the next one.
    char head[32];
    std::snprintf(head, sizeof head, "Handle 0x%04X,", unsigned(handle++));
    std::size_t from = out.find(head);
    ASSERT_NE(from, std::string::npos) << row.structure << "\n" << out;
    std::string section = out.substr(from, out.find("Handle 0x", from + 1) - from);
    for (const FieldValue& v : row.fields)
      EXPECT_NE(section.find(std::string("\t") + v.shown + "\n"), std::string::npos)
          << row.structure << " " << v.field << "\n"
          << section;
  }
}

}  // namespace

}  // namespace orv::hardware
