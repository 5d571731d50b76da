// The generic SMBIOS inspectors end to end: a table written by the test below a machine root
// of its own, captured into the data folder the test gives and walked through relevance; the
// texts also against `dmidecode --from-dump` of the very same table.
#include "inspectors/hardware/smbios_inspectors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "inspectors/hardware/dmi_snapshot.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/inspector_context.h"
#include "foundation/settings/setting_value.h"
#include "foundation/settings/subsection_store.h"
#include "testing/inspectors/dmi_fixtures.h"
#include "testing/inspectors/dmi_machine.h"
#include "testing/relevance/expression_table.h"
#include "testing/foundation/settings_test_support.h"

using namespace orv::file_inspectors;

namespace orv::hardware {

using namespace orv::evaluation;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::settings;

namespace {

using dmi_fixture::PutLE;
using dmi_fixture::Structure;
using expression_table::kNone;
using expression_table::Row;

constexpr const char* kNonUnique = "error: Singular expression refers to non-unique object.";

// Sets single bytes at offsets counted from the start of the structure. The header takes bytes 0
// to 3, so field offsets start at 4. The string is taken by value, and the caller gets a changed
// copy.
std::string With(std::string s, std::initializer_list<std::pair<size_t, uint64_t>> bytes) {
  for (const auto& [at, value] : bytes)
    PutLE(s, at, value, 1);
  return s;
}

// Types 0, 1 (three: whole, SMBIOS 2.0 length, a version string numbered 0), 4, 10, 11
// (two), 15 (no row), 17 (two) and 127.
std::string SampleTable() {
  // The arguments are type, handle, formatted length and string set. Formatted bytes left unset
  // hold 1, as the expected values of the processor structure show: eight of them read as
  // 72340172838076673, which is 0x0101010101010101.
  std::string bios = Structure(0, 0x0000, 0x18, {"Example Firmware", "1.2.3", "01/02/2025"});
  bios = With(bios,
              {{4, 1}, {5, 2}, {8, 3}, {9, 0x3F}, {0x14, 2}, {0x15, 7}, {0x16, 0xFF}, {0x17, 0}});
  PutLE(bios, 6, 0xE800, 2);
  // Only the top bit is set. That is 9223372036854775808, one more than a signed 64-bit integer
  // can hold, so the decimal text and the hexadecimal exist while the integer form finds nothing.
  PutLE(bios, 0x0A, 0x8000000000000000ull, 8);

  std::string system =
      Structure(1, 0x0100, 0x1B, {"Example Maker", "Model Nine", "v1", "SN-42", "SKU-7", "Nines"});
  system = With(system, {{4, 1}, {5, 2}, {6, 3}, {7, 4}, {0x18, 6}, {0x19, 5}, {0x1A, 6}});
  // Fills the uuid with 00, 11, 22 up to ff. The byte 88 after 77 cannot start a UTF-8 character,
  // which makes the uuid fail as text and stop the walk that gathers texts.
  for (int i = 0; i < 16; ++i)
    system[8 + i] = char(i * 0x11);
  // Eight formatted bytes end right after the serial number at offset 7, so uuid and sku_number
  // lie beyond this structure.
  std::string oldSystem = Structure(1, 0x0101, 8, {"Old Maker", "Old Model", "v0", "SN-1"});
  oldSystem = With(oldSystem, {{4, 1}, {5, 2}, {6, 3}, {7, 4}});
  // Length 0x19 is 25 and ends with the wake-up type at 0x18. String number 0 means no string: a
  // walk over the values stops at version, while wake_up_type is still found by name.
  std::string gapSystem = Structure(1, 0x0102, 0x19, {"Gap Maker", "Gap Model"});
  gapSystem = With(gapSystem, {{4, 1}, {5, 2}, {6, 0}, {7, 0}, {0x18, 3}});

  std::string processor = Structure(4, 0x0400, 0x2A, {"CPU0", "Chip Maker", "Chip 9"});
  processor = With(processor, {{4, 1}, {7, 2}, {0x10, 3}, {0x20, 1}, {0x21, 1}, {0x22, 1}});
  PutLE(processor, 0x14, 3000, 2);

  // Three pairs of a type byte and a string number fill offsets 4 to 9. Each field therefore has
  // three elements two bytes apart: device_type at 4, 6 and 8, description_string at 5, 7 and 9.
  std::string devices = Structure(10, 0x0A00, 10, {"Video", "Sound", "Net"});
  devices = With(devices, {{4, 0x83}, {5, 1}, {6, 0x05}, {7, 2}, {8, 0x85}, {9, 3}});

  // The two structures of type 11 differ in length, 5 and 6, so a row can select either. Their
  // strings are nevertheless read as one run: the rows expect a, b and c whichever structure was
  // chosen.
  std::string oem = With(Structure(11, 0x0B00, 5, {"a", "b"}), {{4, 2}});
  std::string oem2 = With(Structure(11, 0x0B01, 6, {"c"}), {{4, 1}});
  // This one stands between the two structures of type 11, which are listed together all the same.
  std::string noRow = Structure(15, 0x0F00, 0x10, {});
  std::string memory = Structure(17, 0x1100, 0x1C, {"DIMM 0"});
  std::string memory2 = Structure(17, 0x1101, 0x1C, {"DIMM 1"});
  return bios + system + oldSystem + gapSystem + processor + devices + oem + noRow + oem2 + memory +
         memory2 + Structure(127, 0xFEFF, 4, {});
}

struct SettingsContext : InspectorContext, ORVSettingsContext {};

// Member order matters: the temporary settings root is built before the context and destroyed
// after it.
struct World {
  TemporarySettingsRoot settings;
  SettingsContext context;
};

// Built on first use and shared by the tests of the process, so a setting changed by one test
// remains for the next unless it is put back.
World& TheWorld() {
  static World world;
  return world;
}

// Installs the sample before each evaluation, so a row does not depend on the table another test
// left behind.
std::string EvaluateSample(const std::string& text, const std::vector<std::size_t>& cuts) {
  dmi_machine::Install(SampleTable());
  return expression_table::Evaluate(text, cuts, &TheWorld().context);
}

// In the table installed last.
std::string Evaluate(const std::string& text) {
  return expression_table::Evaluate(text, {}, &TheWorld().context);
}

// Picks one of the three system structures by its formatted length: 27 is the whole one, 8 the
// short one, 25 the one with a version numbered 0. The argument is turned into text and joins the
// neighbouring string literals into one expression.
#define SYS(filter) "structures \"system_information\" whose (length of it = " #filter ") of smbios"

// Each row gives a name, an expression and the expected answer. Structures come by ascending type,
// then by instance, whatever their place in the table. A singular property over several structures
// is an error, not the first of them.
const Row kStructureRows[] = {
    {"exists", "exists smbios", "boolean: True"},
    {"names-in-table-order", "names of structures of smbios",
     "plural string: bios_information | system_information | system_information | "
     "system_information | processor_information | on_board_devices_information | "
     "oem_strings | oem_strings | memory_device | memory_device | end_of_table"},
    {"types-in-table-order", "types of structures of smbios",
     "plural integer: 0 | 1 | 1 | 1 | 4 | 10 | 11 | 11 | 17 | 17 | 127"},
    {"lengths-are-formatted", "lengths of structures of smbios",
     "plural integer: 24 | 27 | 8 | 25 | 42 | 10 | 5 | 6 | 28 | 28 | 4"},
    {"singular-non-unique", "name of structure of smbios", kNonUnique},
    {"by-name-any-case", "lengths of structures \"SYSTEM_Information\" of smbios",
     "plural integer: 27 | 8 | 25"},
    {"by-name-space-finds-none", "number of structures \"system information\" of smbios",
     "integer: 0"},
    {"by-name-never-a-number", "number of structures \"1\" of smbios", "integer: 0"},
    {"by-name-singular", "type of structure \"processor_information\" of smbios", "integer: 4"},
    {"by-name-singular-many", "name of structure \"memory_device\" of smbios", kNonUnique},
    {"by-name-missing", "name of structure \"portable_battery\" of smbios", kNone},
    {"inactive-none", "exists structure \"inactive\" of smbios", "boolean: False"},
    {"end-of-table-no-values", "number of values of structure \"end_of_table\" of smbios",
     "integer: 0"},
};
ORV_EXPRESSION_TABLE_WITH(SmbiosStructures, kStructureRows, &EvaluateSample);

// The walk yields all elements of one field before the next field, hence offsets 4, 6, 8, 5, 7, 9.
// The keyed hexadecimal accepts only string kinds, so a number's hexadecimal is asked of its
// value. Numbers come without leading zeros, so 0x3F gives 3f and 6 gives 6, while strings and the
// uuid give two digits for each byte: "Ex" becomes 4578.
const Row kValueRows[] = {
    {"bios-positions", "names of values of structure \"bios_information\" of smbios",
     "plural string: vendor | bios_version | bios_starting_address_segment | bios_release_date | "
     "bios_rom_size | bios_characteristics | system_bios_major_release | "
     "system_bios_minor_release | embedded_controller_firmware_major_release | "
     "embedded_controller_firmware_minor_release"},
    {"short-system-four", "names of values of " SYS(8),
     "plural string: manufacturer | product_name | version | serial_number"},
    {"string-zero-ends-values", "names of values of " SYS(25),
     "plural string: manufacturer | product_name"},
    {"string-zero-named-later", "integer \"wake_up_type\" of " SYS(25), "integer: 3"},
    {"string-zero-named", "string \"version\" of " SYS(25), kNone},
    {"values-as-string", "values of structure \"processor_information\" of smbios as string",
     "plural string: CPU0 | 1 | 1 | Chip Maker | 72340172838076673 | Chip 9 | 1 | 257 | 3000 | "
     "257 | 1 | 1 | 257 | 257 | 257 | CPU0 | CPU0 | CPU0 | 1 | 1 | 1 | 257 | 257"},
    {"stride-offsets", "offsets of values of structure \"on_board_devices_information\" of smbios",
     "plural integer: 4 | 6 | 8 | 5 | 7 | 9"},
    {"stride-types", "types of values of structure \"on_board_devices_information\" of smbios",
     "plural string: Byte | Byte | Byte | String | String | String"},
    {"stride-strings",
     "strings \"description_string\" of structure \"on_board_devices_information\" of smbios",
     "plural string: Video | Sound | Net"},
    {"stride-integers",
     "integers \"device_type\" of structure \"on_board_devices_information\" of smbios",
     "plural integer: 131 | 5 | 133"},
    {"oem-over-all-structures",
     "strings \"string\" of structures \"oem_strings\" whose "
     "(length of it = 6) of smbios",
     "plural string: a | b | c"},
    {"oem-offsets",
     "offsets of string values \"string\" of structures \"oem_strings\" whose "
     "(length of it = 6) of smbios",
     "plural integer: 5 | 5 | 5"},
    {"oem-any-filter",
     "integer values \"string\" of structures \"oem_strings\" whose "
     "(length of it = 5) of smbios as string",
     "plural string: a | b | c"},
    {"oem-singular-many",
     "value \"string\" of structures \"oem_strings\" whose (length of it = 5) "
     "of smbios",
     kNonUnique},
    {"oem-integer-none",
     "integers \"string\" of structures \"oem_strings\" whose "
     "(length of it = 5) of smbios",
     "plural integer:"},
    {"oem-values",
     "values of structures \"oem_strings\" whose (length of it = 6) of smbios as "
     "string",
     "plural string: 1 | a | b | c"},
    {"name-any-case", "name of value \"SERIAL_NUMBER\" of " SYS(27), "string: serial_number"},
    {"name-unknown", "value \"serial number\" of " SYS(27), kNone},
    {"string-kind-filter", "number of integer values \"manufacturer\" of " SYS(27), "integer: 0"},
    {"string-kind-one", "number of string values \"manufacturer\" of " SYS(27), "integer: 1"},
    {"integer-of-byte", "integer \"wake_up_type\" of " SYS(27), "integer: 6"},
    {"integer-value-of-string",
     "integer value \"vendor\" of structure \"bios_information\" of smbios", kNone},
    {"string-of-bios", "string \"vendor\" of structure \"bios_information\" of smbios",
     "string: Example Firmware"},
    {"hex-of-string", "hexadecimal \"vendor\" of structure \"bios_information\" of smbios",
     "string: 4578616d706c65204669726d77617265"},
    {"hex-of-uuid", "hexadecimals \"uuid\" of " SYS(27),
     "plural string: 00112233445566778899aabbccddeeff"},
    {"hex-of-byte-filtered", "hexadecimals \"wake_up_type\" of " SYS(27), "plural string:"},
    {"hex-property-of-byte", "hexadecimal of value \"wake_up_type\" of " SYS(27), "string: 6"},
    {"hex-of-word",
     "hexadecimal of value \"bios_starting_address_segment\" of structure "
     "\"bios_information\" of smbios",
     "string: e800"},
    {"hex-of-zero",
     "value \"embedded_controller_firmware_minor_release\" of structure "
     "\"bios_information\" of smbios as hexadecimal",
     "string: 0"},
    {"hex-cast-of-byte",
     "value \"bios_rom_size\" of structure \"bios_information\" of smbios as "
     "hexadecimal",
     "string: 3f"},
    {"uuid-type", "type of value \"uuid\" of " SYS(27), "string: BinaryString"},
    {"uuid-not-text", "value \"uuid\" of " SYS(27) " as string",
     "error: Unrepresentable binary data in binary_string. Not UTF-8."},
    {"uuid-beyond-short", "value \"uuid\" of " SYS(8), kNone},
    {"sku-beyond-short", "string \"sku_number\" of " SYS(8), kNone},
    {"top-bit-unsigned",
     "value \"bios_characteristics\" of structure \"bios_information\" of "
     "smbios as string",
     "string: 9223372036854775808"},
    {"top-bit-no-integer",
     "integer \"bios_characteristics\" of structure \"bios_information\" of smbios", kNone},
    {"top-bit-hex",
     "hexadecimal of value \"bios_characteristics\" of structure "
     "\"bios_information\" of smbios",
     "string: 8000000000000000"},
    {"structure-of-value",
     "name of structure of value \"vendor\" of structure "
     "\"bios_information\" of smbios",
     "string: bios_information"},
    {"offset-of-value", "offset of value \"sku_number\" of " SYS(27), "integer: 25"},
    {"chassis-type-is-field",
     "exists value \"type\" of structure \"processor_information\" of "
     "smbios",
     "boolean: False"},
};
ORV_EXPRESSION_TABLE_WITH(SmbiosValues, kValueRows, &EvaluateSample);

// The texts of the structures against dmidecode's view of the same table.
TEST(SmbiosAgainstDmidecode, TextsShowUnderTheirLabels) {
  // Debian installs dmidecode in /usr/sbin, which a plain user's PATH leaves out.
  const std::string dmidecode = ToolPath("dmidecode");
  ORV_REQUIRE_PEER(!dmidecode.empty(), "the program dmidecode");
  dmi_machine::Install(SampleTable());
  struct Case {
    int type;
    const char* expression;
    const char* label;
  };
  const Case kCases[] = {
      {0, "string \"vendor\" of structure \"bios_information\" of smbios", "Vendor"},
      {0, "string \"bios_version\" of structure \"bios_information\" of smbios", "Version"},
      {0, "string \"bios_release_date\" of structure \"bios_information\" of smbios",
       "Release Date"},
      {1, "string \"manufacturer\" of " SYS(27), "Manufacturer"},
      {1, "string \"product_name\" of " SYS(27), "Product Name"},
      {1, "string \"serial_number\" of " SYS(27), "Serial Number"},
      {1, "string \"sku_number\" of " SYS(27), "SKU Number"},
      {1, "string \"family\" of " SYS(27), "Family"},
      {4, "string \"processor_manufacturer\" of structure \"processor_information\" of smbios",
       "Manufacturer"},
      {4, "string \"processor_version\" of structure \"processor_information\" of smbios",
       "Version"},
      {4, "integer \"max_speed\" of structure \"processor_information\" of smbios", "Max Speed"},
  };
  const std::string dump = dmi_machine::Dump();
  for (const Case& c : kCases) {
    const std::string answer = Evaluate(c.expression);
    // For "integer: 3000" the colon is at 7 and the value starts at 9. Only the first ": " counts,
    // so a value with a colon stays whole. An "error: " answer passes the assertion below and
    // fails at the comparison.
    const std::size_t colon = answer.find(": ");
    ASSERT_NE(colon, std::string::npos) << c.expression << " -> " << answer;
    const std::string value = answer.substr(colon + 2);
    const std::string shown =
        CommandOutput(ShellQuote(dmidecode) + " -t " + std::to_string(c.type) + " --from-dump " +
                      ShellQuote(dump));
    // The tab pins the label to the start of its field, so a longer label with the same ending
    // does not match. The value needs to match only as a prefix, which lets "Max Speed: 3000 MHz"
    // pass for 3000.
    EXPECT_NE(shown.find(std::string("\t") + c.label + ": " + value), std::string::npos)
        << c.expression << " -> " << answer << "\n"
        << shown;
  }
}

TEST(SmbiosLookups, NamedValueOfNamedStructure) {
  dmi_machine::Install(SampleTable());
  const dmi d = Dmi_of_world();
  struct Case {
    const char* structure;
    const char* field;
    const char* text;
  };
  const Case kCases[] = {
      {"system_information", "manufacturer", "Example Maker"},  // the first of three
      {"System_Information", "SERIAL_NUMBER", "SN-42"},
      {"system_information", "wake_up_type", ""},  // a byte has no text
      {"system_information", "no_such_field", ""},
      {"portable_battery", "location", ""},  // no such structure in the table
      {"no_such_structure", "location", ""},
      {"on_board_devices_information", "description_string", "Video"},
      {"oem_strings", "string", "a"},
  };
  for (const Case& c : kCases) {
    inspector_string text = GetNamedValueOfNamedBIOSStructure(
        d, AsInspectorString(ConstData(c.structure, c.structure + strlen(c.structure))),
        AsInspectorString(ConstData(c.field, c.field + strlen(c.field))));
    EXPECT_EQ(std::string(text.Begin(), text.End()), c.text) << c.structure << " " << c.field;
  }
}

// Puts each text in brackets, so that boundaries show and one empty text, "[]", differs from none
// at all, "".
std::string AllTexts(const char* structure) {
  std::string joined;
  for (const inspector_string& s : GetAllNamedValueOfNamedBIOSStructure(
           Dmi_of_world(),
           UStringRef<UTF8>(reinterpret_cast<const uint8_t*>(structure),
                            reinterpret_cast<const uint8_t*>(structure) + strlen(structure))))
    joined += "[" + std::string(s.Begin(), s.End()) + "]";
  return joined;
}

TEST(SmbiosLookups, AllTextsOfNamedStructure) {
  dmi_machine::Install(SampleTable());
  // The count byte is of an integer kind and is left out; the strings of both type 11 structures
  // follow.
  EXPECT_EQ(AllTexts("oem_strings"), "[a][b][c]");
  EXPECT_EQ(AllTexts("bios_information"), "[Example Firmware][1.2.3][01/02/2025]");
  // The uuid is no text: the walk ends there with what it has.
  EXPECT_EQ(AllTexts("system_information"), "[Example Maker][Model Nine][v1][SN-42]");
  EXPECT_EQ(AllTexts("no_such_structure"), "");
  EXPECT_EQ(AllTexts("portable_battery"), "");
}

// The assertion returns from this helper only; the calling test goes on after a failure here.
void SetDisable(const char* value) {
  ASSERT_TRUE(SetSettingValueString(
      U8("_ORVClient_Inspector_DisableDMI"),
      UStringRef<UTF8>(reinterpret_cast<const uint8_t*>(value),
                       reinterpret_cast<const uint8_t*>(value) + strlen(value))));
}

TEST(SmbiosSwitch, DisabledInspectionIsAnErrorNotFalse) {
  dmi_machine::Install(SampleTable());
  EXPECT_EQ(Evaluate("exists smbios"), "boolean: True");
  // From here on only the setting differs, not the table, so the errors below come from the
  // switch.
  SetDisable("1");
  EXPECT_EQ(Evaluate("exists smbios"), "error: dmi inspector is disabled");
  EXPECT_EQ(Evaluate("number of structures of smbios"), "error: dmi inspector is disabled");
  // Clears the switch, because the setting would outlive this test and disable the ones after it.
  // The count shows that inspection works again.
  SetDisable("");
  EXPECT_EQ(Evaluate("number of structures of smbios"), "integer: 11");
}

// A table of nothing but rows without a structure type lists nothing.
TEST(SmbiosStructures, TypesWithoutRowAreNeverListed) {
  // The walk asks for types 15, 31 and 42 and gets nothing; type 200 it never asks for, since it
  // jumps from 42 to 126 and stops after 127.
  dmi_machine::Install(Structure(15, 0, 0x10, {}) + Structure(31, 1, 0x10, {}) +
                       Structure(42, 2, 0x10, {}) + Structure(200, 3, 0x10, {}) +
                       Structure(127, 4, 4, {}));
  EXPECT_EQ(Evaluate("names of structures of smbios"), "plural string: end_of_table");
  EXPECT_EQ(Evaluate("name of structure of smbios"), "string: end_of_table");
  dmi_machine::Install(Structure(15, 0, 0x10, {}));
  EXPECT_EQ(Evaluate("name of structure of smbios"), kNone);
}

// A snapshot whose second memory device cannot be read: its table-of-contents row says it
// has no bytes.
std::string damagedTable;
// Passed as a plain function pointer, so the table reaches it through the global damagedTable,
// which must be filled before a snapshot is loaded. It writes a complete snapshot first and then
// damages one row of it in place.
bool DamagedSnapshot(const files::UnixPlatform::FileLocation& snapshot) {
  if (!WriteDmiInfoFile(snapshot, 0x32, reinterpret_cast<const unsigned char*>(damagedTable.data()),
                        unsigned(damagedTable.size())))
    return false;
  const std::string path(reinterpret_cast<const char*>(snapshot.LibPath().begin()));
  std::string file;
  {
    // The inner block closes the input stream before the same path is opened for writing below.
    std::ifstream in(path, std::ios::binary);
    file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Reads four bytes from the highest address down, so 10 02 00 00 gives 0x0210, or 528. The cast
  // keeps a byte of 0x80 or more from being sign-extended. Offsets are not checked against the
  // file size.
  auto le32 = [&](std::size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
      v = v << 8 | uint8_t(file[at + i]);
    return v;
  };
  // The header holds the position of the table of contents at 22 and its number of rows at 26; a
  // row takes 8 bytes.
  const uint32_t toc = le32(22), rows = le32(26);
  for (uint32_t r = 0; r < rows; ++r) {
    std::size_t row = toc + 8 * std::size_t(r);
    // Byte 0 of a row is the type and byte 1 the instance counted from 0, so 1 means the second
    // device, which the iterators call instance 2. Bytes 6 and 7 hold the length, now zero.
    if (uint8_t(file[row]) == 17 && uint8_t(file[row + 1]) == 1)
      file[row + 6] = file[row + 7] = 0;
  }
  // The unnamed stream is destroyed at the end of this statement, so the file is written and
  // closed before the function returns.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << file;
  return true;
}

// An unreadable structure ends its own type there, and the later types still follow.
TEST(SmbiosStructures, AnUnreadableStructureEndsOnlyItsType) {
  // DIMM 2 is intact and comes after the damaged DIMM 1: that it is missing from the answers shows
  // that the first failure ends the type. Type 19 then shows that the walk goes on.
  damagedTable = Structure(17, 0, 0x1C, {"DIMM 0"}) + Structure(17, 1, 0x1C, {"DIMM 1"}) +
                 Structure(17, 2, 0x1C, {"DIMM 2"}) + Structure(19, 3, 0x0F, {}) +
                 Structure(127, 4, 4, {});
  dmi_machine::Install(damagedTable);
  UnixPlatform::SetDmiPreferredSource(&DamagedSnapshot);
  // Drops the cached snapshot, so that the next evaluation loads one through DamagedSnapshot.
  ForgetDmiSnapshot();
  EXPECT_EQ(Evaluate("types of structures of smbios"), "plural integer: 17 | 19 | 127");
  EXPECT_EQ(Evaluate("number of structures \"memory_device\" of smbios"), "integer: 1");
  EXPECT_EQ(Evaluate("exists structure \"memory_array_mapped_address\" of smbios"),
            "boolean: True");
  // Takes the damaging source out again for later tests. Failed expectations above do not skip
  // this step, as assertions would.
  UnixPlatform::SetDmiPreferredSource(nullptr);
  dmi_machine::Break();  // the next table is captured anew
}

}  // namespace

}  // namespace orv::hardware
