// The dmi object and the structure types end to end: a firmware table written by the test
// below a machine root of its own, captured into the data folder the test gives, read back
// through relevance and, where dmidecode shows the same field, against `dmidecode --from-dump`
// of the very same table.
#include "inspectors/hardware/dmi_inspector.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>

#include "foundation/files/file_location.h"
#include "inspectors/files/storage_folders.h"
#include "inspectors/hardware/dmi_capture.h"
#include "inspectors/hardware/dmi_structure_types.h"
#include "inspectors/hardware/machine_sources.h"
#include "relevance/engine/inspector_context.h"
#include "foundation/settings/setting_value.h"
#include "foundation/settings/subsection_store.h"
#include "testing/foundation/test_support.h"
#include "testing/inspectors/dmi_fixtures.h"
#include "testing/relevance/expression_table.h"
#include "testing/foundation/settings_test_support.h"

using namespace orv::file_inspectors;

namespace orv::hardware {

using namespace orv::evaluation;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

using dmi_fixture::EntryPoint3;
using dmi_fixture::PutLE;
using dmi_fixture::Structure;
using expression_table::kNone;
using expression_table::Row;

// A structure with bytes set at offsets of its formatted area.
std::string With(std::string s, std::initializer_list<std::pair<size_t, uint64_t>> bytes,
                 int width = 1) {
  // One width holds for the whole call, which is why the tables below call this once for single
  // bytes and again for words or double words. Values are stored lowest byte first: 0xE800 with
  // width 2 becomes 00 E8. The structure is taken by value, so the caller has to assign the
  // result. Offsets count from the structure's first byte, so the fields after the four-byte
  // header start at 4. Bytes that no call sets keep the value 1 from Structure, and some expected
  // answers below depend on that.
  for (const auto& [at, value] : bytes)
    PutLE(s, at, value, width);
  return s;
}

// Formatted length 5 is the header plus the count byte at offset 4. The count is passed apart from
// the strings so that a table can claim more strings than it holds.
std::string OemStructure(uint16_t handle, uint8_t count, std::initializer_list<std::string> s) {
  return With(Structure(11, handle, 5, s), {{4, count}});
}

// The table of the expression rows.
std::string SampleTable() {
  // Bytes 4, 5 and 8 hold string numbers, counted from 1 in the list given here, while 9 and 0x14
  // to 0x16 are plain numbers. Byte 0x17, the last one within length 0x18, is left alone; it keeps
  // its fill of 1, and that is the answer the embedded controller's minor release row expects.
  std::string bios = Structure(0, 0x0000, 0x18, {"Example Firmware", "1.2.3", "01/02/2025"});
  bios = With(bios, {{4, 1}, {5, 2}, {8, 3}, {9, 0x3F}, {0x14, 2}, {0x15, 7}, {0x16, 0xFF}});
  // A two-byte field: 0xE800 reads back as 59392.
  PutLE(bios, 6, 0xE800, 2);
  PutLE(bios, 0x0A, 0x80, 8);
  // Formatted length 0x12: the characteristics (top bit set) and nothing after them.
  std::string shortBios = Structure(0, 0x0001, 0x12, {"Short"});
  shortBios = With(shortBios, {{4, 1}});
  // The field fills 0x0A to 0x11 and so ends exactly at the formatted length 0x12. The row
  // expecting no characteristics here is therefore about the value, 2^63, which does not fit a
  // signed 64-bit integer, and not about missing bytes. The major release at 0x14, in contrast,
  // really lies past the end.
  PutLE(shortBios, 0x0A, 0x8000000000000000ull, 8);

  // Bytes 4 to 7 name strings 1 to 4, and the two last bytes, 0x19 and 0x1A, name strings 5 and 6.
  // The 6 at 0x18 is not a string number but the wake-up type, so an offset slip between 0x18 and
  // 0x1A would show as a number where "Nines" is expected, or the other way round.
  std::string system =
      Structure(1, 0x0100, 0x1B, {"Example Maker", "Model Nine", "v1", "SN-42", "SKU-7", "Nines"});
  system = With(system, {{4, 1}, {5, 2}, {6, 3}, {7, 4}, {0x18, 6}, {0x19, 5}, {0x1A, 6}});
  // Fills the sixteen UUID bytes at 8 to 23 with 00, 11, 22 up to FF, so each byte can be
  // recognised in the answer. The first three groups are stored lowest byte first: bytes 00 11 22
  // 33 are shown as 33221100, then 5544 and 7766, while the remaining eight bytes keep their
  // order.
  for (int i = 0; i < 16; ++i)
    system[8 + i] = char(i * 0x11);

  // The serial number's string number, at byte 7, is 0, which means "no string"; its row expects
  // no value and not an empty one. Bytes 8 and 0x0A both name string 4, so the asset tag and the
  // location in the chassis both answer "Tag 9".
  std::string board = Structure(2, 0x0200, 0x0F, {"Board Maker", "B-1", "rev A", "Tag 9"});
  board =
      With(board,
           {{4, 1}, {5, 2}, {6, 3}, {7, 0}, {8, 4}, {9, 0x09}, {0x0A, 4}, {0x0D, 0x0A}, {0x0E, 0}});
  // The handle 0x0300, or 768, is that of the first chassis below. The property gives the number
  // as stored and does not follow it.
  PutLE(board, 0x0B, 0x0300, 2);

  // The type byte 0x83 has its top bit set, and the property keeps that bit: the row expects 131
  // and not 3. Byte 0x11 is the height, 2. The string numbers at 4, 6, 7 and 8 skip byte 5, since
  // the type sits between the manufacturer and the version.
  std::string chassis = Structure(3, 0x0300, 0x15, {"Case Maker", "C-2", "CS-1", "Asset 5"});
  chassis = With(chassis, {{4, 1},
                           {5, 0x83},
                           {6, 2},
                           {7, 3},
                           {8, 4},
                           {9, 3},
                           {0x0A, 3},
                           {0x0B, 3},
                           {0x0C, 3},
                           {0x11, 2},
                           {0x12, 1},
                           {0x13, 0},
                           {0x14, 0}});
  // Four bytes of ones must come back as 4294967295 and not as -1. ChassisOemInformation compares
  // the same word with the hexadecimal form that dmidecode prints.
  PutLE(chassis, 0x0D, 0xFFFFFFFFu, 4);
  // A second structure of the same type lets the rows check the plural form, which lists "Case
  // Maker | Second Case", and a number one past the end.
  std::string chassis2 = With(Structure(3, 0x0301, 0x15, {"Second Case"}), {{4, 1}, {5, 1}});

  // The order here decides the numbers used in expressions: the short BIOS structure follows the
  // full one and so is bios_information 2. A structure put in between would renumber those after
  // it of the same type. OEM strings are counted on across structures: a and b come from the
  // first, c from the second, so string 3 is c. The overstated count of the last one adds no sixth
  // string.
  std::string table = bios + shortBios + system + board + chassis + chassis2;
  // OEM strings: counts 2 and 1, then one whose count says 3 but which holds 2.
  table += OemStructure(0x0B00, 2, {"a", "b"}) + OemStructure(0x0B01, 1, {"c"}) +
           OemStructure(0x0B02, 3, {"d", "e"});
  // The three structures get formatted lengths 40, 39 and 38, so that the length alone tells which
  // memory device an expression picked: number 3 has to answer 38.
  for (uint16_t i = 0; i < 3; ++i)
    table += With(Structure(17, uint16_t(0x1100 + i), uint8_t(0x28 - i), {"DIMM"}), {{0x10, 1}});
  // Type 127 closes the table. It is an ordinary structure to the properties as well, which is why
  // end_of_table 1 answers its length of 4.
  table += Structure(127, 0xFEFF, 4, {});
  return table;
}

// A machine root holding the firmware table files, and the agent's global data folder.
struct Machine {
  TempFolder root;
  TempFolder data;
  TemporarySettingsRoot settings;
  // The table the current tables and snapshot stand for. The Evaluate functions with a table of
  // their own compare it with theirs and skip the install when they match. A test that leaves the
  // machine or the snapshot in another state has to clear it, or later rows would run against that
  // state.
  std::string installed;
};

// Shared by the tests of one process and built at first use. Whatever a test changes here, or in
// the global hooks, stays in place for the next test unless it is put back.
Machine& TheMachine() {
  static Machine machine;  // its folders go at exit
  return machine;
}

// The folder source hands out a pointer, so the location has to outlive the call; it is a static
// that is written anew each time. A null source, as one test below sets it, makes the folder
// lookup raise NoInspectorContext.
const FileLocation* GlobalFolder() {
  static FileLocation global;
  global = LocationAt(TheMachine().data.Path());
  return &global;
}

// Joins the evaluation context with one that carries settings, so that the disable setting can be
// found while an expression runs. A failed lookup counts as "inspection on", so without the
// settings half the tests that switch inspection off could not see any effect.
struct SettingsContext : InspectorContext, ORVSettingsContext {};
SettingsContext theContext;

// Puts the table in place of the machine's and forgets the snapshot of any earlier one.
void Install(const std::string& table) {
  Machine& m = TheMachine();
  // The assertion returns from Install alone, not from the test that called it. The installed
  // field is then still the old one, so the next evaluation that compares it tries to install
  // again.
  ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(m.root.File("sys/firmware/dmi/tables"))), 0);
  // The entry point carries the table's length, so both files have to be written together whenever
  // the table changes. The last argument, the table's address, is 0 because the table lies in a
  // file of its own; a dump file needs 32 there, see WriteDump.
  WriteFile(m.root.File("sys/firmware/dmi/tables/smbios_entry_point"),
            EntryPoint3(3, 2, uint32_t(table.size()), 0));
  WriteFile(m.root.File("sys/firmware/dmi/tables/DMI"), table);
  // Points the capture at the test's root and the snapshot at the test's data folder. Removing the
  // folder source matters too: SnapshotFolder asks it first, so one left behind by another test
  // would win over the global folder set here.
  UnixPlatform::SetDmiSourceRoot(LocationAt(m.root.Path()));
  SetGlobalDataLocationSource(&GlobalFolder);
  SetDmiSnapshotFolderSource(nullptr);
  // Without this the accessed flag would stay set and the next expression would be answered from
  // the previous table's snapshot.
  ForgetDmiSnapshot();
  m.installed = table;
}

// The whole table text is compared, not a flag, so this notices when another table group or test
// has installed something else in the meantime. In a run of rows over the same table the capture
// happens for the first row, and the rest reuse the loaded snapshot.
std::string EvaluateSample(const std::string& text, const std::vector<std::size_t>& cuts) {
  static const std::string sample = SampleTable();
  if (TheMachine().installed != sample)
    Install(sample);
  return expression_table::Evaluate(text, cuts, &theContext);
}

// Runs against whatever table is installed at the moment, so the caller has to call Install first.
std::string Evaluate(const std::string& text) {
  return expression_table::Evaluate(text, {}, &theContext);
}

// Each row is a name, an expression and the exact text of the answer; kNone stands for an
// expression without a value. 4294967297 is 2^32 + 1, so an index cut to 32 bits would wrongly
// find device 1. The negative index must not turn into a valid number when it becomes unsigned.
// Plural names are the singular with an s added, which explains spellings such as
// portable_batterys and chassiss.
const Row kDmiRows[] = {
    {"dmi-exists", "exists dmi", "boolean: True"},
    {"oem-third", "oem_string 3 of dmi", "string: c"},
    {"oem-all", "oem_strings of dmi", "plural string: a | b | c | d | e"},
    {"oem-zero", "oem_string 0 of dmi", kNone},
    {"oem-beyond", "oem_string 6 of dmi", kNone},
    {"oem-negative", "exists oem_string (0 - 1) of dmi", "boolean: False"},
    {"options-none", "system_configuration_options of dmi", "plural string:"},
    {"option-first", "exists system_configuration_option 1 of dmi", "boolean: False"},
    {"lengths-17", "lengths of memory_devices of dmi", "plural integer: 40 | 39 | 38"},
    {"numbered-17", "length of memory_device 3 of dmi", "integer: 38"},
    {"beyond-17", "exists memory_device 4 of dmi", "boolean: False"},
    {"zero-17", "exists memory_device 0 of dmi", "boolean: False"},
    {"low-bits", "exists memory_device 4294967297 of dmi", "boolean: False"},
    {"no-battery", "number of portable_batterys of dmi", "integer: 0"},
    {"end-length", "length of end_of_table 1 of dmi", "integer: 4"},
    {"bios-vendor", "vendor of bios_information 1 of dmi", "string: Example Firmware"},
    {"bios-date", "bios_release_date of bios_information 1 of dmi", "string: 01/02/2025"},
    {"bios-segment", "bios_starting_address_segment of bios_information 1 of dmi",
     "integer: 59392"},
    {"bios-rom", "bios_rom_size of bios_information 1 of dmi", "integer: 63"},
    {"bios-chars", "bios_characteristics of bios_information 1 of dmi", "integer: 128"},
    {"bios-major", "system_bios_major_release of bios_information 1 of dmi", "integer: 2"},
    {"bios-ec-minor", "embedded_controller_firmware_minor_release of bios_information 1 of dmi",
     "integer: 1"},
    {"bios-short-chars", "exists bios_characteristics of bios_information 2 of dmi",
     "boolean: False"},
    {"bios-short-major", "exists system_bios_major_release of bios_information 2 of dmi",
     "boolean: False"},
    {"bios-short-length", "length of bios_information 2 of dmi", "integer: 18"},
    {"system-uuid", "uuid of system_information 1 of dmi",
     "uuid: 33221100-5544-7766-8899-aabbccddeeff"},
    {"system-wake", "wake_up_type of system_information 1 of dmi", "integer: 6"},
    {"system-family", "family of system_information 1 of dmi", "string: Nines"},
    {"system-familys", "familys of system_informations of dmi", "plural string: Nines"},
    {"board-serial-zero", "exists serial_number of base_board_information 1 of dmi",
     "boolean: False"},
    {"board-asset", "asset_tag of base_board_information 1 of dmi", "string: Tag 9"},
    {"board-handle", "chassis_handle of base_board_information 1 of dmi", "integer: 768"},
    {"board-location", "location_in_chassiss of base_board_informations of dmi",
     "plural string: Tag 9"},
    {"board-contained", "number_of_contained_object_handles of base_board_information 1 of dmi",
     "integer: 0"},
    {"chassis-type", "type of system_enclosure_or_chassis 1 of dmi", "integer: 131"},
    {"chassis-oem", "oem_defined of system_enclosure_or_chassis 1 of dmi", "integer: 4294967295"},
    {"chassis-both", "manufacturers of system_enclosure_or_chassiss of dmi",
     "plural string: Case Maker | Second Case"},
    {"chassis-third", "exists system_enclosure_or_chassis 3 of dmi", "boolean: False"},
    {"chassis-height", "height of system_enclosure_or_chassis 1 of dmi", "integer: 2"},
};
// The rows go through EvaluateSample, which puts the sample table back if another group ran in
// between, so the order of the groups does not matter.
ORV_EXPRESSION_TABLE_WITH(DmiExpressions, kDmiRows, &EvaluateSample);

// Structures from processor to memory device, each type in a full form and, where the rows
// need it, one cut short or holding odd values.
std::string DeviceTable() {
  // The processor in full length, 0x2A or 42 bytes. Bytes 4, 7, 0x10 and 0x20 to 0x22 are string
  // numbers, here 1 to 6 in rising order, so a wrong offset would yield a neighbour's text. The
  // numbers differ from one another for the same reason: 8 cores, 6 enabled, 16 threads. The
  // family 0xB3 answers 179, and the voltage 0x8C answers 140 with its top bit kept.
  std::string cpu =
      Structure(4, 0x0400, 0x2A, {"CPU0", "Chip Maker", "Chip 9", "CS-4", "CA-4", "CP-4"});
  cpu = With(cpu, {{4, 1},
                   {5, 3},
                   {6, 0xB3},
                   {7, 2},
                   {0x10, 3},
                   {0x11, 0x8C},
                   {0x18, 0x41},
                   {0x19, 0x2C},
                   {0x20, 4},
                   {0x21, 5},
                   {0x22, 6},
                   {0x23, 8},
                   {0x24, 6},
                   {0x25, 16}});
  // The processor id takes eight bytes, 8 to 15. A small value answers 1; the short processor
  // below sets all the bits instead, which is 2^64 - 1 and too large for the integer type.
  PutLE(cpu, 0x08, 1, 8);
  // The word fields, written in a second call because they need width 2. The first cache handle,
  // 0x0700, is that of the cache structure below, while 0x0701 belongs to no structure of this
  // table. Both are simply answered as numbers, 1792 and 1793, and 0xFFFF as 65535. The second
  // family word, 0x0118 or 280, is the last field and ends at 0x2A.
  cpu = With(cpu,
             {{0x12, 100},
              {0x14, 4800},
              {0x16, 3600},
              {0x1A, 0x0700},
              {0x1C, 0x0701},
              {0x1E, 0xFFFF},
              {0x26, 0x00FC},
              {0x28, 0x0118}},
             2);
  // Ends after the upgrade byte; its id has every bit set.
  std::string cpuShort = With(Structure(4, 0x0401, 0x1A, {"CPU1"}), {{4, 1}, {0x19, 6}});
  // Length 0x1A puts the end right behind the upgrade byte at 0x19, so the cache handles, the
  // serial number and the core count have no value here. The family and status bytes lie inside
  // but are not set; their fill of 1 is the second entry in those plural rows.
  PutLE(cpuShort, 0x08, ~0ull, 8);
  // Ends after the characteristics word: no second family word.
  std::string cpu40 = With(Structure(4, 0x0402, 0x28, {"CPU2"}), {{4, 1}});
  // The characteristics word at 0x26 and 0x27 just fits into length 0x28, and the second family
  // word would start at 0x28. The two rows for this processor check both sides of that edge.
  PutLE(cpu40, 0x26, 0x0004, 2);

  // Length 0x13 is the fixed part up to byte 0x0E plus two handles of two bytes: 0x0F + 2 * 2 =
  // 0x13. The count of 2 at 0x0E therefore agrees with the length, and the property answers that
  // count.
  std::string controller =
      With(Structure(5, 0x0500, 0x13, {}),
           {{4, 3}, {5, 0x04}, {6, 0x02}, {7, 0x02}, {8, 0x0B}, {0x0D, 0x07}, {0x0E, 2}});
  // Two bit masks stored as words: the speeds 0x0011 answer 17 and the memory types 0x0500 answer
  // 1280. They start at the odd offsets 9 and 0x0B, so the reader cannot count on aligned words.
  PutLE(controller, 0x09, 0x0011, 2);
  PutLE(controller, 0x0B, 0x0500, 2);
  PutLE(controller, 0x0F, 0x0600, 2);  // the module handles: no property

  // The sizes at 9 and 0x0A are answered as raw bytes: 0x0A gives 10 and 0x8A gives 138, with the
  // top bit neither masked nor read as a sign.
  std::string module = With(Structure(6, 0x0600, 0x0C, {"SIMM 1"}),
                            {{4, 1}, {5, 0x01}, {6, 60}, {9, 0x0A}, {0x0A, 0x8A}, {0x0B, 1}});
  // The type word sits between the speed byte at 6 and the installed size at 9. 0x0104 answers
  // 260, which needs both bytes: the low one alone would give 4.
  PutLE(module, 7, 0x0104, 2);

  // The speed at 0x0F is 0, and its row expects "integer: 0": for a number field zero is a value,
  // unlike a string number of 0, which means that there is none.
  std::string cache = With(Structure(7, 0x0700, 0x13, {"L1 Cache"}),
                           {{4, 1}, {0x0F, 0}, {0x10, 4}, {0x11, 3}, {0x12, 7}});
  // Five words in a row from 5 to 0x0E: 0x0180 answers 384, 0x0120 answers 288, then 128, 32 and
  // 2. The sizes are given as stored, without turning them into bytes.
  cache = With(cache, {{5, 0x0180}, {7, 0x0120}, {9, 0x0080}, {0x0B, 0x0020}, {0x0D, 0x0002}}, 2);

  // Bytes 4 and 6 are the string numbers of the internal and external names, each followed by its
  // connector type; 0x12 answers 18. The port type at 8, 0x10, answers 16.
  std::string port = With(Structure(8, 0x0800, 0x09, {"J1", "USB 1"}),
                          {{4, 1}, {5, 0x12}, {6, 2}, {7, 0x12}, {8, 0x10}});

  std::string slot = With(Structure(9, 0x0900, 0x11, {"PCIE1"}), {{4, 1},
                                                                  {5, 0xA6},
                                                                  {6, 0x0D},
                                                                  {7, 4},
                                                                  {8, 4},
                                                                  {0x0B, 0x0C},
                                                                  {0x0C, 0x01},
                                                                  {0x0F, 0x03},
                                                                  {0x10, 0x08}});
  // The slot id takes 9 and 0x0A and the segment group 0x0D and 0x0E, so they are written as words
  // after the single bytes. The segment of 0 is again expected as a value. The type byte 0xA6
  // answers 166.
  PutLE(slot, 9, 0x0001, 2);
  PutLE(slot, 0x0D, 0x0000, 2);

  // Two devices, and one structure that lists none.
  std::string devices =
      With(Structure(10, 0x0A00, 8, {"Video", "Sound"}), {{4, 0x83}, {5, 1}, {6, 0x87}, {7, 2}});
  // (4 - 4) / 2 = 0 devices. The structure still counts as on_board_devices_information 2 and
  // answers its length of 4; only the properties of its devices have no value.
  std::string noDevices = Structure(10, 0x0A01, 4, {});
  // One byte past the header: still no device.
  std::string halfDevice = With(Structure(10, 0x0A02, 5, {"Lone"}), {{4, 0x83}});
  // The first device has no description string; the second names the one string.
  std::string unnamed =
      With(Structure(10, 0x0A03, 8, {"Net"}), {{4, 0x05}, {5, 0}, {6, 0x06}, {7, 1}});

  // Offset 4 holds the number of languages, 5 the flags and 0x15 the number of the current
  // language's string. That number is 2, so the row expects the French entry, which a reader that
  // just took the first string would miss.
  std::string languages = With(Structure(13, 0x0D00, 0x16, {"en|US|iso8859-1", "fr|FR|iso8859-1"}),
                               {{4, 2}, {5, 1}, {0x15, 2}});
  // The reserved bytes run from 6 to 0x14, and 0x15 stays the language number. The row expects the
  // fifteen letters A to O, which shows that the range starts and ends at the right byte.
  for (int i = 0; i < 15; ++i)
    languages[6 + i] = char('A' + i);  // the fifteen reserved bytes, told apart
  // Twenty bytes hold offsets 0 to 19, so one of the fifteen reserved bytes is missing and the
  // language number at 21 lies outside too. The reserved property then gives no value instead of a
  // shorter string. The flags byte of 0 is inside and answers 0.
  std::string languagesShort = With(Structure(13, 0x0D01, 20, {}), {{4, 1}, {5, 0}});

  // Three entries of three bytes follow the name: 5 + 3 * 3 = 14, the formatted length. Each is a
  // type byte and a handle word.
  std::string group =
      With(Structure(14, 0x0E00, 0x0E, {"Pair"}), {{4, 1}, {5, 4}, {8, 7}, {0x0B, 17}});
  // Handles of the three entries at 6, 9 and 0x0C. The properties read the first entry alone, so
  // the rows expect type 4 and handle 0x0400, or 1024, even where the plural form is used.
  group = With(group, {{6, 0x0400}, {9, 0x0700}, {0x0C, 0x1100}}, 2);

  // Location 3, use 3 and error correction 6 are single bytes from offset 4 on.
  std::string array = With(Structure(16, 0x1000, 0x0F, {}), {{4, 3}, {5, 3}, {6, 6}});
  // Bit 31 is set to check that four-byte fields stay unsigned: the answer is 2147483648. The
  // value is passed on as it is, with no unit applied.
  PutLE(array, 7, 0x80000000u, 4);
  PutLE(array, 0x0B, 0xFFFE, 2);
  PutLE(array, 0x0D, 2, 2);

  // The string numbers lie apart: 0x10 and 0x11 for the two locators, then 0x17 to 0x1A for maker,
  // serial, asset and part, numbered in the order of this list. The 2 at 0x1B, the last byte, is
  // the attributes field and not a string number.
  std::string dimm =
      Structure(17, 0x1100, 0x1C, {"DIMM A", "BANK 0", "Ram Maker", "RS-1", "RA-1", "RP-1"});
  dimm = With(dimm, {{0x0E, 0x09},
                     {0x0F, 0},
                     {0x10, 1},
                     {0x11, 2},
                     {0x12, 0x1A},
                     {0x17, 3},
                     {0x18, 4},
                     {0x19, 5},
                     {0x1A, 6},
                     {0x1B, 2}});
  dimm = With(
      dimm,
      {{4, 0x1000}, {6, 0xFFFE}, {8, 72}, {0x0A, 64}, {0x0C, 0x7FFF}, {0x13, 0x0080}, {0x15, 3200}},
      2);
  // No serial number string; size all ones.
  std::string dimm2 =
      With(Structure(17, 0x1101, 0x1C, {"DIMM B", "RP-2"}), {{0x10, 1}, {0x18, 0}, {0x1A, 2}});
  // The size word is answered as stored, so all ones gives 65535 next to the first module's 32767
  // in the plural row.
  PutLE(dimm2, 0x0C, 0xFFFF, 2);

  // Position decides the numbers again: the processors are 1 to 3 and the on-board structures 1 to
  // 4. The last of those has a first device without a description, and the plural of the
  // descriptions stops there: it counts 0, although asking for device 2 by number answers "Net".
  return cpu + cpuShort + cpu40 + controller + module + cache + port + slot + devices + noDevices +
         halfDevice + unnamed + languages + languagesShort + group + array + dimm + dimm2 +
         Structure(127, 0xFEFF, 4, {});
}

// Works as EvaluateSample does, with a table of its own, which is built once and kept for the
// comparison.
std::string EvaluateDevices(const std::string& text, const std::vector<std::size_t>& cuts) {
  static const std::string devices = DeviceTable();
  if (TheMachine().installed != devices)
    Install(devices);
  return expression_table::Evaluate(text, cuts, &theContext);
}

// Most numbers here are the decimal form of a hexadecimal byte or word in DeviceTable, so a
// changed table needs its row changed as well. For the on-board devices, 131 and 135 are 0x83 and
// 0x87 with the enabled flag kept, and the plural over the four structures is 131, 135, 5, 6,
// since two of them list no device.
const Row kDeviceRows[] = {
    {"cpu-length", "length of processor_information 1 of dmi", "integer: 42"},
    {"cpu-socket", "socket_designation of processor_information 1 of dmi", "string: CPU0"},
    {"cpu-type", "processor_type of processor_information 1 of dmi", "integer: 3"},
    {"cpu-family", "processor_family of processor_information 1 of dmi", "integer: 179"},
    {"cpu-familys", "processor_familys of processor_informations of dmi",
     "plural integer: 179 | 1 | 1"},
    {"cpu-maker", "processor_manufacturer of processor_information 1 of dmi", "string: Chip Maker"},
    {"cpu-id-one", "processor_id of processor_information 1 of dmi", "integer: 1"},
    // Numbers from DMI are unsigned: all bits set do not fit and give no value.
    {"cpu-id-all-ones", "exists processor_id of processor_information 2 of dmi", "boolean: False"},
    {"cpu-version", "processor_version of processor_information 1 of dmi", "string: Chip 9"},
    {"cpu-voltage", "voltage of processor_information 1 of dmi", "integer: 140"},
    {"cpu-external", "external_clock of processor_information 1 of dmi", "integer: 100"},
    {"cpu-max", "max_speed of processor_information 1 of dmi", "integer: 4800"},
    {"cpu-current", "current_speed of processor_information 1 of dmi", "integer: 3600"},
    {"cpu-status", "status of processor_information 1 of dmi", "integer: 65"},
    {"cpu-statuss", "statuss of processor_informations of dmi", "plural integer: 65 | 1 | 1"},
    {"cpu-upgrade", "processor_upgrade of processor_information 1 of dmi", "integer: 44"},
    {"cpu-l1", "l1_cache_handle of processor_information 1 of dmi", "integer: 1792"},
    {"cpu-l2", "l2_cache_handle of processor_information 1 of dmi", "integer: 1793"},
    {"cpu-l3", "l3_cache_handle of processor_information 1 of dmi", "integer: 65535"},
    {"cpu-serial", "serial_number of processor_information 1 of dmi", "string: CS-4"},
    {"cpu-asset", "asset_tag of processor_information 1 of dmi", "string: CA-4"},
    {"cpu-part", "part_number of processor_information 1 of dmi", "string: CP-4"},
    {"cpu-cores", "core_count of processor_information 1 of dmi", "integer: 8"},
    {"cpu-enabled", "core_enabled of processor_information 1 of dmi", "integer: 6"},
    {"cpu-threads", "thread_count of processor_information 1 of dmi", "integer: 16"},
    {"cpu-chars", "processor_characteristics of processor_information 1 of dmi", "integer: 252"},
    {"cpu-family-2", "processor_family_2 of processor_information 1 of dmi", "integer: 280"},
    {"cpu26-upgrade", "processor_upgrade of processor_information 2 of dmi", "integer: 6"},
    {"cpu26-l1", "exists l1_cache_handle of processor_information 2 of dmi", "boolean: False"},
    {"cpu26-serial", "exists serial_number of processor_information 2 of dmi", "boolean: False"},
    {"cpu26-cores", "exists core_count of processor_information 2 of dmi", "boolean: False"},
    {"cpu40-chars", "processor_characteristics of processor_information 3 of dmi", "integer: 4"},
    {"cpu40-family-2", "exists processor_family_2 of processor_information 3 of dmi",
     "boolean: False"},
    {"mc-detecting", "error_detecting_method of memory_controller_information 1 of dmi",
     "integer: 3"},
    {"mc-correcting", "error_correcting_capability of memory_controller_information 1 of dmi",
     "integer: 4"},
    {"mc-supported-il", "supported_interleave of memory_controller_information 1 of dmi",
     "integer: 2"},
    {"mc-current-il", "current_interleave of memory_controller_information 1 of dmi", "integer: 2"},
    {"mc-max-module", "maximum_memory_module_size of memory_controller_information 1 of dmi",
     "integer: 11"},
    {"mc-speeds", "supported_speeds of memory_controller_information 1 of dmi", "integer: 17"},
    {"mc-types", "supported_memory_types of memory_controller_information 1 of dmi",
     "integer: 1280"},
    {"mc-voltage", "memory_module_voltage of memory_controller_information 1 of dmi", "integer: 7"},
    {"mc-slots", "number_of_associated_memory_slots of memory_controller_information 1 of dmi",
     "integer: 2"},
    {"mm-socket", "socket_designation of memory_module_information 1 of dmi", "string: SIMM 1"},
    {"mm-bank", "bank_connections of memory_module_information 1 of dmi", "integer: 1"},
    {"mm-speed", "current_speed of memory_module_information 1 of dmi", "integer: 60"},
    {"mm-type", "current_memory_type of memory_module_information 1 of dmi", "integer: 260"},
    {"mm-installed", "installed_size of memory_module_information 1 of dmi", "integer: 10"},
    {"mm-enabled", "enabled_size of memory_module_information 1 of dmi", "integer: 138"},
    {"mm-error", "error_status of memory_module_information 1 of dmi", "integer: 1"},
    {"cache-socket", "socket_designation of cache_information 1 of dmi", "string: L1 Cache"},
    {"cache-config", "cache_configuration of cache_information 1 of dmi", "integer: 384"},
    {"cache-max", "maximum_cache_size of cache_information 1 of dmi", "integer: 288"},
    {"cache-installed", "installed_size of cache_information 1 of dmi", "integer: 128"},
    {"cache-supported", "supported_sram_type of cache_information 1 of dmi", "integer: 32"},
    {"cache-current", "current_sram_type of cache_information 1 of dmi", "integer: 2"},
    {"cache-speed", "cache_speed of cache_information 1 of dmi", "integer: 0"},
    {"cache-ecc", "error_correction_type of cache_information 1 of dmi", "integer: 4"},
    {"cache-system", "system_cache_type of cache_information 1 of dmi", "integer: 3"},
    {"cache-assoc", "associativitys of cache_informations of dmi", "plural integer: 7"},
    {"port-internal", "internal_reference_designator of port_connector_information 1 of dmi",
     "string: J1"},
    {"port-internal-type", "internal_connector_type of port_connector_information 1 of dmi",
     "integer: 18"},
    {"port-external", "external_reference_designator of port_connector_information 1 of dmi",
     "string: USB 1"},
    {"port-external-type", "external_connector_type of port_connector_information 1 of dmi",
     "integer: 18"},
    {"port-type", "port_type of port_connector_information 1 of dmi", "integer: 16"},
    {"slot-designation", "slot_designation of system_slots 1 of dmi", "string: PCIE1"},
    {"slot-type", "slot_type of system_slots 1 of dmi", "integer: 166"},
    {"slot-width", "slot_data_bus_width of system_slots 1 of dmi", "integer: 13"},
    {"slot-usage", "current_usage of system_slots 1 of dmi", "integer: 4"},
    {"slot-length", "slot_length of system_slots 1 of dmi", "integer: 4"},
    {"slot-id", "slot_id of system_slots 1 of dmi", "integer: 1"},
    {"slot-chars-1", "slot_characteristics_1 of system_slots 1 of dmi", "integer: 12"},
    {"slot-chars-2", "slot_characteristics_2 of system_slots 1 of dmi", "integer: 1"},
    {"slot-segment", "segment_group_number of system_slots 1 of dmi", "integer: 0"},
    {"slot-bus", "bus_number of system_slots 1 of dmi", "integer: 3"},
    {"slot-devfn", "device_function_numbers of system_slotss of dmi", "plural integer: 8"},
    {"onboard-first", "description_string of on_board_devices_information 1 of dmi",
     "string: Video"},
    {"onboard-none", "exists description_string of on_board_devices_information 2 of dmi",
     "boolean: False"},
    {"onboard-length", "length of on_board_devices_information 2 of dmi", "integer: 4"},
    {"devices-types", "device_types of on_board_devices_information 1 of dmi",
     "plural integer: 131 | 135"},
    {"devices-second-type", "device_type 2 of on_board_devices_information 1 of dmi",
     "integer: 135"},
    {"devices-descriptions", "device_descriptions of on_board_devices_information 1 of dmi",
     "plural string: Video | Sound"},
    {"devices-second-description", "device_description 2 of on_board_devices_information 1 of dmi",
     "string: Sound"},
    {"devices-third-type", "device_type 3 of on_board_devices_information 1 of dmi", kNone},
    {"devices-third-description", "device_description 3 of on_board_devices_information 1 of dmi",
     kNone},
    {"devices-zero", "device_type 0 of on_board_devices_information 1 of dmi", kNone},
    {"devices-negative", "exists device_type (0 - 1) of on_board_devices_information 1 of dmi",
     "boolean: False"},
    {"devices-none", "number of device_types of on_board_devices_information 2 of dmi",
     "integer: 0"},
    {"devices-half", "number of device_types of on_board_devices_information 3 of dmi",
     "integer: 0"},
    {"devices-half-first", "exists device_description 1 of on_board_devices_information 3 of dmi",
     "boolean: False"},
    {"devices-every-type", "device_types of on_board_devices_informations of dmi",
     "plural integer: 131 | 135 | 5 | 6"},
    {"devices-unnamed", "exists device_description 1 of on_board_devices_information 4 of dmi",
     "boolean: False"},
    {"devices-unnamed-list",
     "number of device_descriptions of on_board_devices_information 4 of dmi", "integer: 0"},
    {"devices-named-after", "device_description 2 of on_board_devices_information 4 of dmi",
     "string: Net"},
    {"lang-count", "installable_languages of bios_language_information 1 of dmi", "integer: 2"},
    {"lang-flags", "flags of bios_language_information 1 of dmi", "integer: 1"},
    {"lang-reserved-size", "length of reserved of bios_language_information 1 of dmi",
     "integer: 15"},
    {"lang-reserved", "reserved of bios_language_information 1 of dmi",
     "binary_string: ABCDEFGHIJKLMNO"},
    {"lang-current", "current_language of bios_language_information 1 of dmi",
     "string: fr|FR|iso8859-1"},
    {"lang20-count", "installable_languages of bios_language_information 2 of dmi", "integer: 1"},
    {"lang20-flags", "flags of bios_language_information 2 of dmi", "integer: 0"},
    {"lang20-reserved", "exists reserved of bios_language_information 2 of dmi", "boolean: False"},
    {"lang20-current", "exists current_language of bios_language_information 2 of dmi",
     "boolean: False"},
    {"group-name", "group_name of group_associations 1 of dmi", "string: Pair"},
    {"group-type", "item_types of group_associationss of dmi", "plural integer: 4"},
    {"group-handle", "item_handle of group_associations 1 of dmi", "integer: 1024"},
    {"array-location", "location of physical_memory_array 1 of dmi", "integer: 3"},
    {"array-use", "use of physical_memory_array 1 of dmi", "integer: 3"},
    {"array-ecc", "memory_error_correction of physical_memory_array 1 of dmi", "integer: 6"},
    {"array-capacity", "maximum_capacity of physical_memory_array 1 of dmi", "integer: 2147483648"},
    {"array-error", "memory_error_information_handle of physical_memory_array 1 of dmi",
     "integer: 65534"},
    {"array-devices", "number_of_memory_devices of physical_memory_array 1 of dmi", "integer: 2"},
    {"dimm-array", "memory_array_handle of memory_device 1 of dmi", "integer: 4096"},
    {"dimm-error", "memory_error_information_handle of memory_device 1 of dmi", "integer: 65534"},
    {"dimm-total", "total_width of memory_device 1 of dmi", "integer: 72"},
    {"dimm-data", "data_width of memory_device 1 of dmi", "integer: 64"},
    {"dimm-sizes", "sizes of memory_devices of dmi", "plural integer: 32767 | 65535"},
    {"dimm-form", "form_factor of memory_device 1 of dmi", "integer: 9"},
    {"dimm-set", "device_set of memory_device 1 of dmi", "integer: 0"},
    {"dimm-locator", "device_locators of memory_devices of dmi", "plural string: DIMM A | DIMM B"},
    {"dimm-bank", "bank_locator of memory_device 1 of dmi", "string: BANK 0"},
    {"dimm-type", "memory_type of memory_device 1 of dmi", "integer: 26"},
    {"dimm-detail", "type_detail of memory_device 1 of dmi", "integer: 128"},
    {"dimm-speed", "speed of memory_device 1 of dmi", "integer: 3200"},
    {"dimm-maker", "manufacturer of memory_device 1 of dmi", "string: Ram Maker"},
    {"dimm-serial", "serial_number of memory_device 1 of dmi", "string: RS-1"},
    {"dimm-asset", "asset_tag of memory_device 1 of dmi", "string: RA-1"},
    {"dimm-part", "part_numbers of memory_devices of dmi", "plural string: RP-1 | RP-2"},
    {"dimm-attributes", "attributes of memory_device 1 of dmi", "integer: 2"},
    {"dimm2-no-serial", "exists serial_number of memory_device 2 of dmi", "boolean: False"},
};
ORV_EXPRESSION_TABLE_WITH(DmiDeviceExpressions, kDeviceRows, &EvaluateDevices);

// Structures from memory error to temperature probe: each type in a full form holding values
// with their top bits set, and where the rows need it one cut short.
std::string ProbeTable() {
  // Three single bytes from 4 to 6 come ahead of the double words, which therefore start at 7, an
  // odd offset.
  std::string error32 = With(Structure(18, 0x1200, 0x17, {}), {{4, 0x03}, {5, 0x02}, {6, 0x04}});
  // Four double words at 7, 0x0B, 0x0F and 0x13, the last ending at the formatted length 0x17. All
  // ones answers 4294967295 and the lone top bit 2147483648, both positive. 0x12345678 answers
  // 305419896, and a wrong byte order would change that.
  error32 =
      With(error32, {{7, 0xFFFFFFFF}, {0x0B, 0x80000000}, {0x0F, 0x12345678}, {0x13, 0x40}}, 4);
  // Formatted length 10: the operation byte at 6, not the syndrome's four bytes at 7.
  std::string error32Short = With(Structure(18, 0x1201, 10, {}), {{4, 0x0E}, {6, 0x05}});

  // The fields that have rows end with the partition width at 0x0E. The sixteen bytes from 0x0F up
  // to the length 0x1F keep their fill, and no row reads them.
  std::string arrayMap = With(Structure(19, 0x1300, 0x1F, {}), {{0x0E, 2}});
  // A starting address of 0 is a real address and is expected as "integer: 0". The ending address
  // 0x003FFFFF answers 4194303, with no scaling.
  arrayMap = With(arrayMap, {{4, 0x00000000}, {8, 0x003FFFFF}}, 4);
  PutLE(arrayMap, 0x0C, 0x1000, 2);

  // The last three bytes are row position, interleave position and interleave depth. Their values
  // 255, 1 and 2 differ, so a shift by one byte would show.
  std::string deviceMap =
      With(Structure(20, 0x1400, 0x13, {}), {{0x10, 0xFF}, {0x11, 1}, {0x12, 2}});
  deviceMap = With(deviceMap, {{4, 0x00100000}, {8, 0x001FFFFF}}, 4);
  // The two handles follow the addresses: 0x1100 answers 4352 for the memory device, which has no
  // structure in this table, and 0x1300 answers 4864 for the array mapping above. Neither is
  // looked up.
  deviceMap = With(deviceMap, {{0x0C, 0x1100}, {0x0E, 0x1300}}, 2);

  // Type, interface and number of buttons are the three bytes after the header, with falling
  // values 5, 4 and 3 so that they cannot be confused.
  std::string pointer = With(Structure(21, 0x1500, 7, {}), {{4, 5}, {5, 4}, {6, 3}});

  // Seven strings, named by bytes 4 to 8, 0x0E and 0x14. The battery has two kinds of similar
  // fields: a plain serial number as a string at 7 and an SBDS one as a word at 0x10, and the same
  // for the dates and the chemistry.
  std::string battery =
      Structure(22, 0x1600, 0x1A,
                {"Rear Bay", "Cell Maker", "03/04/2024", "BAT-77", "Pack Nine", "1.1", "LiP"});
  battery = With(battery, {{4, 1},
                           {5, 2},
                           {6, 3},
                           {7, 4},
                           {8, 5},
                           {9, 0x02},
                           {0x0E, 6},
                           {0x0F, 5},
                           {0x14, 7},
                           {0x15, 10}});
  // The capacity is answered as 4800 although the multiplier at 0x15 is 10: the two are separate
  // properties and are not multiplied. The SBDS serial 0x1234 answers 4660, and the date word
  // 0xFFFF stays the number 65535 without being split into a date.
  battery = With(battery, {{0x0A, 4800}, {0x0C, 11100}, {0x10, 0x1234}, {0x12, 0xFFFF}}, 2);
  // Four bytes up to the end at 0x1A. With the top bit set the answer has to be 2309737967, which
  // a signed 32-bit reading would make negative.
  PutLE(battery, 0x16, 0x89ABCDEF, 4);
  // Formatted length 16, and no serial number string.
  std::string batteryShort =
      With(Structure(22, 0x1601, 16, {"Front Bay"}), {{4, 1}, {5, 1}, {7, 0}, {0x0F, 9}});

  std::string reset = With(Structure(23, 0x1700, 0x0D, {}), {{4, 0x2B}});
  // Four words from offset 5 to the end at 0x0D. The timeout 0x8000 answers 32768 and not -32768;
  // dmidecode shows the same number with the unit "min" added.
  reset = With(reset, {{5, 5}, {7, 10}, {9, 60}, {0x0B, 0x8000}}, 2);

  // The smallest structure with a field: four header bytes and one value, 0x5A, answered whole as
  // 90 without taking the settings in it apart.
  std::string security = With(Structure(24, 0x1800, 5, {}), {{4, 0x5A}});

  // The date as stored: hour 0x12 is 18, not twelve.
  std::string power =
      With(Structure(25, 0x1900, 9, {}), {{4, 0x12}, {5, 0x31}, {6, 0x12}, {7, 0x59}, {8, 0x00}});

  // Byte 5 joins location and status in one number; 0x67 is answered undivided as 103.
  std::string voltage = With(Structure(26, 0x1A00, 0x16, {"Core Rail"}), {{4, 1}, {5, 0x67}});
  // The words are read as unsigned numbers throughout: a maximum of 0x8000 answers 32768 and a
  // minimum of 0xFFFF answers 65535, so the "minimum" here is the larger one. The nominal value at
  // 0x14 lies behind the four OEM bytes at 0x10, which are written separately below because of
  // their width.
  voltage =
      With(voltage,
           {{6, 0x8000}, {8, 0xFFFF}, {0x0A, 100}, {0x0C, 0x8000}, {0x0E, 50}, {0x14, 1200}}, 2);
  PutLE(voltage, 0x10, 0xDEADBEEF, 4);

  // Long enough to hold a description byte at 0x0E, which has no property.
  std::string cooling = With(Structure(27, 0x1B00, 0x0F, {}), {{6, 0x67}, {7, 1}, {0x0E, 0}});
  // The handle 0x1C00, or 7168, is that of the temperature probe built next. The speed 0x8000
  // answers 32768, checking that the top bit is no sign here either.
  cooling = With(cooling, {{4, 0x1C00}, {0x0C, 0x8000}}, 2);
  PutLE(cooling, 8, 0x00000010, 4);

  // Has the same layout as the voltage probe, with a location and status of 0x63, or 99. The
  // different numbers make it visible if a property were to pick a structure of the wrong probe
  // type.
  std::string temperature = With(Structure(28, 0x1C00, 0x16, {"Ambient"}), {{4, 1}, {5, 0x63}});
  // The accuracy 0x0FA0 answers 4000 and the minimum 0x8000 answers 32768; neither is turned into
  // degrees.
  temperature =
      With(temperature,
           {{6, 0x0400}, {8, 0x8000}, {0x0A, 10}, {0x0C, 20}, {0x0E, 0x0FA0}, {0x14, 250}}, 2);
  PutLE(temperature, 0x10, 1, 4);

  // Each type with two structures has the full one first, so number 1 in the rows is the complete
  // form and number 2 the one cut short. The comparisons with dmidecode need this order too, as
  // they use the first line that it prints for a type.
  return error32 + error32Short + arrayMap + deviceMap + pointer + battery + batteryShort + reset +
         security + power + voltage + cooling + temperature + Structure(127, 0xFEFF, 4, {});
}

// Works as the other table evaluators do: installs its table when another one is in place, then
// evaluates.
std::string EvaluateProbes(const std::string& text, const std::vector<std::size_t>& cuts) {
  static const std::string probes = ProbeTable();
  if (TheMachine().installed != probes)
    Install(probes);
  return expression_table::Evaluate(text, cuts, &theContext);
}

// The power-on date shows that digits are not decoded: the stored 0x31 and 0x59 answer 49 and 89.
// The short battery is 16 bytes long, so its maximum error at 0x0F, value 9, is the last field
// with an answer, and those from 0x10 on have none. Its maker and its location name the same
// string, which is why "manufacturer" answers "Front Bay".
const Row kProbeRows[] = {
    {"err32-length", "lengths of b32_bit_memory_error_informations of dmi",
     "plural integer: 23 | 10"},
    {"err32-type", "error_type of b32_bit_memory_error_information 1 of dmi", "integer: 3"},
    {"err32-granularity", "error_granularity of b32_bit_memory_error_information 1 of dmi",
     "integer: 2"},
    {"err32-operation", "error_operations of b32_bit_memory_error_informations of dmi",
     "plural integer: 4 | 5"},
    {"err32-syndrome", "vendor_syndrome of b32_bit_memory_error_information 1 of dmi",
     "integer: 4294967295"},
    {"err32-array", "memory_array_error_address of b32_bit_memory_error_information 1 of dmi",
     "integer: 2147483648"},
    {"err32-device", "device_error_address of b32_bit_memory_error_information 1 of dmi",
     "integer: 305419896"},
    {"err32-resolution", "error_resolution of b32_bit_memory_error_information 1 of dmi",
     "integer: 64"},
    {"err32-short-syndrome", "exists vendor_syndrome of b32_bit_memory_error_information 2 of dmi",
     "boolean: False"},
    {"err32-short-syndromes", "vendor_syndromes of b32_bit_memory_error_informations of dmi",
     "plural integer: 4294967295"},
    {"amap-start", "starting_address of memory_array_mapped_address 1 of dmi", "integer: 0"},
    {"amap-end", "ending_address of memory_array_mapped_address 1 of dmi", "integer: 4194303"},
    {"amap-handle", "memory_array_handle of memory_array_mapped_address 1 of dmi", "integer: 4096"},
    {"amap-width", "partition_widths of memory_array_mapped_addresss of dmi", "plural integer: 2"},
    {"dmap-start", "starting_address of memory_device_mapped_address 1 of dmi", "integer: 1048576"},
    {"dmap-end", "ending_address of memory_device_mapped_address 1 of dmi", "integer: 2097151"},
    {"dmap-device", "memory_device_handle of memory_device_mapped_address 1 of dmi",
     "integer: 4352"},
    {"dmap-array", "memory_array_mapped_address_handle of memory_device_mapped_address 1 of dmi",
     "integer: 4864"},
    {"dmap-row", "partition_row_position of memory_device_mapped_address 1 of dmi", "integer: 255"},
    {"dmap-interleave", "interleave_position of memory_device_mapped_address 1 of dmi",
     "integer: 1"},
    {"dmap-depth", "interleaved_data_depth of memory_device_mapped_address 1 of dmi", "integer: 2"},
    {"pointer-type", "type of built_in_pointing_device 1 of dmi", "integer: 5"},
    {"pointer-interface", "interface of built_in_pointing_device 1 of dmi", "integer: 4"},
    {"pointer-buttons", "number_of_buttonss of built_in_pointing_devices of dmi",
     "plural integer: 3"},
    {"battery-location", "locations of portable_batterys of dmi",
     "plural string: Rear Bay | Front Bay"},
    {"battery-maker", "manufacturer of portable_battery 1 of dmi", "string: Cell Maker"},
    {"battery-date", "manufacture_date of portable_battery 1 of dmi", "string: 03/04/2024"},
    {"battery-serial", "serial_number of portable_battery 1 of dmi", "string: BAT-77"},
    {"battery-name", "device_name of portable_battery 1 of dmi", "string: Pack Nine"},
    {"battery-chemistry", "device_chemistry of portable_battery 1 of dmi", "integer: 2"},
    {"battery-capacity", "design_capacity of portable_battery 1 of dmi", "integer: 4800"},
    {"battery-voltage", "design_voltage of portable_battery 1 of dmi", "integer: 11100"},
    {"battery-sbds-version", "sbds_version_number of portable_battery 1 of dmi", "string: 1.1"},
    {"battery-max-error", "maximum_error_in_battery_datas of portable_batterys of dmi",
     "plural integer: 5 | 9"},
    {"battery-sbds-serial", "sbds_serial_number of portable_battery 1 of dmi", "integer: 4660"},
    {"battery-sbds-date", "sbds_manufacture_date of portable_battery 1 of dmi", "integer: 65535"},
    {"battery-sbds-chemistry", "sbds_device_chemistry of portable_battery 1 of dmi", "string: LiP"},
    {"battery-multiplier", "design_capacity_multiplier of portable_battery 1 of dmi",
     "integer: 10"},
    {"battery-oem", "oem_specific of portable_battery 1 of dmi", "integer: 2309737967"},
    {"battery16-length", "length of portable_battery 2 of dmi", "integer: 16"},
    {"battery16-sbds-serial", "exists sbds_serial_number of portable_battery 2 of dmi",
     "boolean: False"},
    {"battery16-sbds-date", "exists sbds_manufacture_date of portable_battery 2 of dmi",
     "boolean: False"},
    {"battery16-sbds-chemistry", "exists sbds_device_chemistry of portable_battery 2 of dmi",
     "boolean: False"},
    {"battery16-multiplier", "exists design_capacity_multiplier of portable_battery 2 of dmi",
     "boolean: False"},
    {"battery16-oem", "exists oem_specific of portable_battery 2 of dmi", "boolean: False"},
    {"battery16-no-serial", "exists serial_number of portable_battery 2 of dmi", "boolean: False"},
    {"battery16-maker", "manufacturer of portable_battery 2 of dmi", "string: Front Bay"},
    {"battery-third", "length of portable_battery 3 of dmi", kNone},
    {"reset-capabilities", "capabilities of system_reset 1 of dmi", "integer: 43"},
    {"reset-count", "reset_count of system_reset 1 of dmi", "integer: 5"},
    {"reset-limit", "reset_limit of system_reset 1 of dmi", "integer: 10"},
    {"reset-interval", "timer_interval of system_reset 1 of dmi", "integer: 60"},
    {"reset-timeout", "timeouts of system_resets of dmi", "plural integer: 32768"},
    {"security-settings", "hardware_security_settings of hardware_security 1 of dmi",
     "integer: 90"},
    {"security-length", "lengths of hardware_securitys of dmi", "plural integer: 5"},
    {"power-month", "next_scheduled_power_on_month of system_power_controls 1 of dmi",
     "integer: 18"},
    {"power-day", "next_scheduled_power_on_day_of_month of system_power_controls 1 of dmi",
     "integer: 49"},
    {"power-hour", "next_scheduled_power_on_hours of system_power_controlss of dmi",
     "plural integer: 18"},
    {"power-minute", "next_scheduled_power_on_minute of system_power_controls 1 of dmi",
     "integer: 89"},
    {"power-second", "next_scheduled_power_on_second of system_power_controls 1 of dmi",
     "integer: 0"},
    {"voltage-description", "description of voltage_probe 1 of dmi", "string: Core Rail"},
    {"voltage-status", "location_and_status of voltage_probe 1 of dmi", "integer: 103"},
    {"voltage-max", "maximum_value of voltage_probe 1 of dmi", "integer: 32768"},
    {"voltage-min", "minimum_value of voltage_probe 1 of dmi", "integer: 65535"},
    {"voltage-resolution", "resolution of voltage_probe 1 of dmi", "integer: 100"},
    {"voltage-tolerance", "tolerance of voltage_probe 1 of dmi", "integer: 32768"},
    {"voltage-accuracy", "accuracys of voltage_probes of dmi", "plural integer: 50"},
    {"voltage-oem", "oem_defined of voltage_probe 1 of dmi", "integer: 3735928559"},
    {"voltage-nominal", "nominal_value of voltage_probe 1 of dmi", "integer: 1200"},
    {"cooling-probe", "temperature_probe_handle of cooling_device 1 of dmi", "integer: 7168"},
    {"cooling-type", "device_type_and_status of cooling_device 1 of dmi", "integer: 103"},
    {"cooling-group", "cooling_unit_group of cooling_device 1 of dmi", "integer: 1"},
    {"cooling-oem", "oem_defined of cooling_device 1 of dmi", "integer: 16"},
    {"cooling-speed", "nominal_speed of cooling_device 1 of dmi", "integer: 32768"},
    {"cooling-length", "length of cooling_device 1 of dmi", "integer: 15"},
    // A phrase of the probe types is no property of the cooling device.
    {"cooling-no-description", "description of cooling_device 1 of dmi",
     "error: The operator \"description\" is not defined."},
    {"temperature-description", "descriptions of temperature_probes of dmi",
     "plural string: Ambient"},
    {"temperature-status", "location_and_status of temperature_probe 1 of dmi", "integer: 99"},
    {"temperature-max", "maximum_value of temperature_probe 1 of dmi", "integer: 1024"},
    {"temperature-min", "minimum_value of temperature_probe 1 of dmi", "integer: 32768"},
    {"temperature-resolution", "resolution of temperature_probe 1 of dmi", "integer: 10"},
    {"temperature-tolerance", "tolerance of temperature_probe 1 of dmi", "integer: 20"},
    {"temperature-accuracy", "accuracy of temperature_probe 1 of dmi", "integer: 4000"},
    {"temperature-oem", "oem_defined of temperature_probe 1 of dmi", "integer: 1"},
    {"temperature-nominal", "nominal_value of temperature_probe 1 of dmi", "integer: 250"},
};
ORV_EXPRESSION_TABLE_WITH(DmiProbeExpressions, kProbeRows, &EvaluateProbes);

// Structures from current probe to end of table, each type in a full form and, where the
// rows need it, one cut short.
std::string EndTable() {
  // A current probe in the layout of the voltage probe. Its description must come from its own
  // string set, "Rail 12V", even though the next structure has a string with the same number.
  std::string current = With(Structure(29, 0x1D00, 0x16, {"Rail 12V"}), {{4, 1}, {5, 0x67}});
  current =
      With(current,
           {{6, 0x8000}, {8, 0x0010}, {0x0A, 5}, {0x0C, 0x0100}, {0x0E, 0xFFFF}, {0x14, 900}}, 2);
  // The OEM double word answers 2147483648. The cut-short probe that follows leaves these four
  // bytes at their fill of 1, so its row expects 0x01010101, which is 16843009.
  PutLE(current, 0x10, 0x80000000u, 4);
  // Formatted length 20: everything but the nominal value's two bytes at 20.
  std::string currentShort =
      With(Structure(29, 0x1D01, 20, {"Rail 5V"}), {{4, 1}, {5, 0x66}, {6, 0x34}, {7, 0x12}});

  // Length 6 leaves room for the maker's string number and one byte of connection bits, 0x03,
  // answered as 3.
  std::string remote = With(Structure(30, 0x1E00, 6, {"Remote Works"}), {{4, 1}, {5, 0x03}});

  std::string boot = Structure(32, 0x2000, 0x0B, {});
  // Replaces six bytes by six, so the structure's size and whatever follows its formatted area
  // stay where they are. The letters show that the property returns offsets 4 to 9 in order.
  boot.replace(4, 6, "ABCDEF");
  // The byte behind the reserved ones, at offset 10, is not part of the answer; the size row
  // expects 6.
  boot[10] = 0;
  // Nine bytes hold just five of the six reserved ones, offsets 4 to 8, so the property has no
  // value while "length" still answers 9. The next structure, one byte longer, is the first length
  // at which it does answer.
  std::string bootShort = Structure(32, 0x2001, 9, {});
  // Exactly long enough for the six reserved bytes.
  std::string bootTen = Structure(32, 0x2002, 10, {});
  bootTen.replace(4, 6, "UVWXYZ");

  std::string error64 = With(Structure(33, 0x2100, 0x1F, {}), {{4, 0x03}, {5, 0x02}, {6, 0x04}});
  // The syndrome at 7 and the resolution at 0x1B are double words on either side of two eight-byte
  // addresses. With the resolution ending at 0x1F, the formatted length, the row for it also
  // checks that both addresses were counted with their full width.
  error64 = With(error64, {{7, 0xFFFFFFFF}, {0x1B, 0x80000000}}, 4);
  // 2^63 is one more than the largest signed 64-bit integer, so the row expects no value. The same
  // bit in a four-byte field, as in the resolution, is an ordinary number.
  PutLE(error64, 0x0B, 0x8000000000000000ull, 8);
  // 2^32 has its lower four bytes all zero, so reading just four bytes would give 0; the row
  // expects 4294967296.
  PutLE(error64, 0x13, 0x0000000100000000ull, 8);

  std::string management =
      With(Structure(34, 0x2200, 0x0B, {"Monitor A"}), {{4, 1}, {5, 0x04}, {0x0A, 0x03}});
  // Four bytes from 6 to 9, between the type at 5 and the address type at 0x0A: 0x290 answers 656.
  PutLE(management, 6, 0x00000290, 4);

  std::string component = With(Structure(35, 0x2300, 0x0B, {"Sensor Link"}), {{4, 1}});
  // The first handle, 0x2200, is the management device above and the last, 0x2400, the threshold
  // data below, while 0x1A00 has no structure in this table. The answers are plain numbers, 8704,
  // 6656 and 9216, so the missing target makes no difference.
  component = With(component, {{5, 0x2200}, {7, 0x1A00}, {9, 0x2400}}, 2);

  // Six words fill offsets 4 to 0x0F. Lower and upper limits alternate for each level, and the
  // values 1, 2, 3, 4 follow the storage order, so swapped properties would be noticed. The last
  // two, 32768 and 65535, check the unsigned reading.
  std::string threshold = With(
      Structure(36, 0x2400, 0x10, {}),
      {{4, 0x0001}, {6, 0x0002}, {8, 0x0003}, {0x0A, 0x0004}, {0x0C, 0x8000}, {0x0E, 0xFFFF}}, 2);

  // Two device entries; only the first is read.
  std::string channel =
      With(Structure(37, 0x2500, 0x0D, {}), {{4, 0x04}, {5, 8}, {6, 2}, {7, 2}, {0x0A, 3}});
  // Entries take three bytes, a load and a handle, so two of them end at 7 + 2 * 3 = 13, the
  // formatted length. The row expects the first handle, 0x1100 or 4352. In the next structure the
  // length ends at 7, so the load and handle have no value although the count answers 0.
  channel = With(channel, {{8, 0x1100}, {0x0B, 0x1101}}, 2);
  // No device entries at all.
  std::string channelEmpty = With(Structure(37, 0x2501, 7, {}), {{4, 0x01}, {5, 4}, {6, 0}});

  // Revision and slave address are both 0x20 and answer 32 undecoded. Bit 4 of the byte at 0x10 is
  // set by 0x90; dmidecode takes the lowest bit of the address it prints from there, so it shows
  // the address stored below unchanged.
  std::string ipmi = With(Structure(38, 0x2600, 0x12, {}),
                          {{4, 0x01}, {5, 0x20}, {6, 0x20}, {7, 0xFF}, {0x10, 0x90}, {0x11, 0}});
  // An eight-byte field. 0xCA3 answers 3235, and its set lowest bit is what makes dmidecode add
  // "(I/O)" in EndNumbersMatch.
  PutLE(ipmi, 8, 0x0000000000000CA3ull, 8);

  std::string supply = Structure(
      39, 0x2700, 0x16, {"Bay 1", "Supply One", "Power Maker", "PS-9", "PA-9", "PM-9", "R2"});
  // Byte 4 is the power unit group, a number, and the string numbers begin at 5. So the 1 at
  // offset 4 is answered as "integer: 1", while the 1 at offset 5 leads to "Bay 1".
  supply = With(supply, {{4, 1}, {5, 1}, {6, 2}, {7, 3}, {8, 4}, {9, 5}, {0x0A, 6}, {0x0B, 7}});
  // The capacity 0x8000 answers 32768, and the characteristics 0x11A2 answer 4514 as one number.
  // Of the three handles at 0x10, 0x12 and 0x14 the last, 0x1D00, belongs to the first current
  // probe of this table; the order is voltage probe, cooling device, current probe.
  supply = With(
      supply, {{0x0C, 0x8000}, {0x0E, 0x11A2}, {0x10, 0x1A00}, {0x12, 0x1B00}, {0x14, 0x1D00}}, 2);

  // One entry starts at offset 5 and gives its own length there, 6, so it ends at 11, the
  // formatted length. The rows ask for the number of entries and the structure's length.
  std::string additional = With(Structure(40, 0x2800, 0x0B, {"Extra"}),
                                {{4, 1}, {5, 6}, {8, 0x05}, {9, 1}, {0x0A, 0x42}});
  PutLE(additional, 6, 0x2700, 2);

  // Reference designation is string 1; the device type at 5 has no property.
  std::string onboard = With(Structure(41, 0x2900, 0x0B, {"Onboard LAN"}),
                             {{4, 1}, {5, 0x85}, {6, 2}, {9, 0x03}, {0x0A, 0x08}});
  // The segment group word at 7 comes ahead of the bus at 9 and the device and function byte at
  // 0x0A. The reference designation at 4 is answered as the number 1, not as the text "Onboard
  // LAN".
  PutLE(onboard, 7, 0x0001, 2);

  // Type 126 marks a structure as inactive. It has no fields of its own here, so two lengths, 4
  // and 6, tell the two structures apart in the plural and in the numbered row.
  std::string inactive = Structure(126, 0x7E00, 4, {});
  std::string inactiveLonger = Structure(126, 0x7E01, 6, {});

  return current + currentShort + remote + boot + bootShort + bootTen + error64 + management +
         component + threshold + channel + channelEmpty + ipmi + supply + additional + onboard +
         inactive + inactiveLonger + Structure(127, 0xFEFF, 4, {});
}

// Works as the other table evaluators do, for the last of the four tables.
std::string EvaluateEnd(const std::string& text, const std::vector<std::size_t>& cuts) {
  static const std::string end = EndTable();
  if (TheMachine().installed != end)
    Install(end);
  return expression_table::Evaluate(text, cuts, &theContext);
}

// The short current probe sets bytes 6 and 7 one at a time to 0x34 and 0x12, and its maximum
// answers 0x1234, or 4660, which fixes the byte order. Its nominal value is missing, so the plural
// lists 900 alone: a structure without the field is left out of the list and does not end it with
// an error.
const Row kEndRows[] = {
    {"current-description", "descriptions of electrical_current_probes of dmi",
     "plural string: Rail 12V | Rail 5V"},
    {"current-status", "location_and_status of electrical_current_probe 1 of dmi", "integer: 103"},
    {"current-max", "maximum_value of electrical_current_probe 1 of dmi", "integer: 32768"},
    {"current-min", "minimum_value of electrical_current_probe 1 of dmi", "integer: 16"},
    {"current-resolution", "resolution of electrical_current_probe 1 of dmi", "integer: 5"},
    {"current-tolerance", "tolerance of electrical_current_probe 1 of dmi", "integer: 256"},
    {"current-accuracy", "accuracy of electrical_current_probe 1 of dmi", "integer: 65535"},
    {"current-oem", "oem_defined of electrical_current_probe 1 of dmi", "integer: 2147483648"},
    {"current-nominal", "nominal_value of electrical_current_probe 1 of dmi", "integer: 900"},
    {"current20-max", "maximum_value of electrical_current_probe 2 of dmi", "integer: 4660"},
    {"current20-oem", "oem_defined of electrical_current_probe 2 of dmi", "integer: 16843009"},
    {"current20-nominal", "exists nominal_value of electrical_current_probe 2 of dmi",
     "boolean: False"},
    {"current-nominals", "nominal_values of electrical_current_probes of dmi",
     "plural integer: 900"},
    {"remote-maker", "manufacturer_name of out_of_band_remote_access 1 of dmi",
     "string: Remote Works"},
    {"remote-connections", "connectionss of out_of_band_remote_accesss of dmi",
     "plural integer: 3"},
    {"boot-reserved", "reserved of system_boot_information 1 of dmi", "binary_string: ABCDEF"},
    {"boot-reserved-size", "length of reserved of system_boot_information 1 of dmi", "integer: 6"},
    {"boot9-reserved", "exists reserved of system_boot_information 2 of dmi", "boolean: False"},
    {"boot9-length", "length of system_boot_information 2 of dmi", "integer: 9"},
    {"boot10-reserved", "reserved of system_boot_information 3 of dmi", "binary_string: UVWXYZ"},
    {"err64-type", "error_type of b64_bit_memory_error_information 1 of dmi", "integer: 3"},
    {"err64-granularity", "error_granularity of b64_bit_memory_error_information 1 of dmi",
     "integer: 2"},
    {"err64-operation", "error_operation of b64_bit_memory_error_information 1 of dmi",
     "integer: 4"},
    {"err64-syndrome", "vendor_syndrome of b64_bit_memory_error_information 1 of dmi",
     "integer: 4294967295"},
    // Numbers from DMI are unsigned: 2^63 does not fit and gives no value, never a negative.
    {"err64-array-top-bit",
     "exists memory_array_error_address of b64_bit_memory_error_information 1 of dmi",
     "boolean: False"},
    {"err64-device", "device_error_address of b64_bit_memory_error_information 1 of dmi",
     "integer: 4294967296"},
    {"err64-resolution", "error_resolution of b64_bit_memory_error_information 1 of dmi",
     "integer: 2147483648"},
    {"err64-length", "length of b64_bit_memory_error_information 1 of dmi", "integer: 31"},
    {"mgmt-description", "description of management_device 1 of dmi", "string: Monitor A"},
    {"mgmt-type", "type of management_device 1 of dmi", "integer: 4"},
    {"mgmt-address", "address of management_device 1 of dmi", "integer: 656"},
    {"mgmt-address-type", "address_types of management_devices of dmi", "plural integer: 3"},
    {"component-description", "description of management_device_component 1 of dmi",
     "string: Sensor Link"},
    {"component-device", "management_device_handle of management_device_component 1 of dmi",
     "integer: 8704"},
    {"component-component", "component_handle of management_device_component 1 of dmi",
     "integer: 6656"},
    {"component-threshold", "threshold_handle of management_device_component 1 of dmi",
     "integer: 9216"},
    {"threshold-lower-nc",
     "lower_threshold_non_critical of management_device_threshold_data 1 of dmi", "integer: 1"},
    {"threshold-upper-nc",
     "upper_threshold_non_critical of management_device_threshold_data 1 of dmi", "integer: 2"},
    {"threshold-lower-c", "lower_threshold_critical of management_device_threshold_data 1 of dmi",
     "integer: 3"},
    {"threshold-upper-c", "upper_threshold_critical of management_device_threshold_data 1 of dmi",
     "integer: 4"},
    {"threshold-lower-nr",
     "lower_threshold_non_recoverable of management_device_threshold_data 1 of dmi",
     "integer: 32768"},
    {"threshold-upper-nr",
     "upper_threshold_non_recoverables of management_device_threshold_datas of dmi",
     "plural integer: 65535"},
    {"channel-type", "channel_type of memory_channel 1 of dmi", "integer: 4"},
    {"channel-load", "maximum_channel_load of memory_channel 1 of dmi", "integer: 8"},
    {"channel-count", "memory_device_counts of memory_channels of dmi", "plural integer: 2 | 0"},
    {"channel-device-load", "memory_device_load of memory_channel 1 of dmi", "integer: 2"},
    {"channel-device-handle", "memory_device_handle of memory_channel 1 of dmi", "integer: 4352"},
    {"channel7-device-load", "exists memory_device_load of memory_channel 2 of dmi",
     "boolean: False"},
    {"channel7-device-handle", "exists memory_device_handle of memory_channel 2 of dmi",
     "boolean: False"},
    {"ipmi-interface", "interface_type of ipmi_device_information 1 of dmi", "integer: 1"},
    {"ipmi-revision", "ipmi_specification_revision of ipmi_device_information 1 of dmi",
     "integer: 32"},
    {"ipmi-i2c", "i2c_slave_address of ipmi_device_information 1 of dmi", "integer: 32"},
    {"ipmi-nv", "nv_storage_device_address of ipmi_device_information 1 of dmi", "integer: 255"},
    {"ipmi-base", "base_addresss of ipmi_device_informations of dmi", "plural integer: 3235"},
    {"supply-group", "power_unit_group of system_power_supply 1 of dmi", "integer: 1"},
    {"supply-location", "location of system_power_supply 1 of dmi", "string: Bay 1"},
    {"supply-name", "device_name of system_power_supply 1 of dmi", "string: Supply One"},
    {"supply-maker", "manufacturer of system_power_supply 1 of dmi", "string: Power Maker"},
    {"supply-serial", "serial_number of system_power_supply 1 of dmi", "string: PS-9"},
    {"supply-asset", "asset_tag_number of system_power_supply 1 of dmi", "string: PA-9"},
    {"supply-model", "model_part_number of system_power_supply 1 of dmi", "string: PM-9"},
    {"supply-revision", "revision_level of system_power_supply 1 of dmi", "string: R2"},
    {"supply-capacity", "max_power_capacity of system_power_supply 1 of dmi", "integer: 32768"},
    {"supply-characteristics", "power_supply_characteristicss of system_power_supplys of dmi",
     "plural integer: 4514"},
    {"supply-voltage-probe", "input_voltage_probe_handle of system_power_supply 1 of dmi",
     "integer: 6656"},
    {"supply-cooling", "cooling_device_handle of system_power_supply 1 of dmi", "integer: 6912"},
    {"supply-current-probe", "input_current_probe_handle of system_power_supply 1 of dmi",
     "integer: 7424"},
    {"additional-count",
     "number_of_additional_information_entries of additional_information 1 of dmi", "integer: 1"},
    {"additional-length", "length of additional_information 1 of dmi", "integer: 11"},
    {"onboard-designation",
     "reference_designation of onboard_devices_extended_information 1 of dmi", "integer: 1"},
    {"onboard-instance", "device_type_instance of onboard_devices_extended_information 1 of dmi",
     "integer: 2"},
    {"onboard-segment", "segment_group_number of onboard_devices_extended_information 1 of dmi",
     "integer: 1"},
    {"onboard-bus", "bus_number of onboard_devices_extended_information 1 of dmi", "integer: 3"},
    {"onboard-function", "device_function_numbers of onboard_devices_extended_informations of dmi",
     "plural integer: 8"},
    // The device type byte at 5 has no property; the on-board devices' phrase is not borrowed.
    {"onboard-no-device-type", "device_type of onboard_devices_extended_information 1 of dmi",
     "error: The operator \"device_type\" is not defined."},
    {"inactive-lengths", "lengths of inactives of dmi", "plural integer: 4 | 6"},
    {"inactive-second", "length of inactive 2 of dmi", "integer: 6"},
    {"end-lengths", "lengths of end_of_tables of dmi", "plural integer: 4"},
    {"end-zero", "length of end_of_table 0 of dmi", kNone},
};
ORV_EXPRESSION_TABLE_WITH(DmiEndExpressions, kEndRows, &EvaluateEnd);

// The device count comes from the formatted length, bounded by the bytes the snapshot holds.
TEST(DmiOnBoardDevices, CountBoundedByTheStoredBytes) {
  // "formatted" is what the structure claims in byte 1, "stored" is how many bytes the snapshot
  // really holds, and the smaller of the two sets the number of devices.
  struct Case {
    uint8_t formatted;
    uint32_t stored;
    unsigned long long device;
    int type;  // -1: no such device
  };
  // With 8 claimed and 6 stored, (6 - 4) / 2 = 1 device remains. With 7 stored, device 2 has its
  // type byte but not its description number, and so does not count. Length 9 has an odd byte left
  // over and still gives 2. Length 3 is shorter than the header and must give 0, not a
  // wrapped-around count. Device 0 does not exist, as counting starts at 1.
  const Case kCases[] = {
      {8, 8, 1, 0x83}, {8, 8, 2, 0x87}, {8, 8, 3, -1}, {8, 6, 1, 0x83}, {8, 6, 2, -1},
      {8, 7, 2, -1},   {9, 9, 2, 0x87}, {5, 8, 1, -1}, {3, 8, 1, -1},   {8, 8, 0, -1},
  };
  for (const Case& c : kCases) {
    // Bytes past the stored length hold a device that must not be read.
    const unsigned char bytes[] = {10, c.formatted, 0, 0, 0x83, 1, 0x87, 2, 0x99, 0};
    dmi_on_board_devices_information s;
    // The structure is set up by hand, without a capture or a loaded snapshot, because the device
    // type needs nothing but these two fields. The array has to live as long as the structure uses
    // it, here one turn of the loop.
    s.bytes = bytes;
    s.length = c.stored;
    const std::string where = std::to_string(c.formatted) + "/" + std::to_string(c.stored) +
                              " device " + std::to_string(c.device);
    if (c.type < 0)
      EXPECT_THROW(func_device_type_of(c.device, s), NoSuchObject) << where;
    else
      EXPECT_EQ(func_device_type_of(c.device, s).Value(), c.type) << where;
  }
}

// dmidecode, also where Debian installs it (/usr/sbin, which a plain user's PATH leaves out).
const std::string& Dmidecode() {
  // Looked up once per process. SetUp treats an empty result as "not installed".
  static const std::string path = ToolPath("dmidecode");
  return path;
}

// The tests that compare with dmidecode's view of a table.
class DmiAgainstDmidecode : public ::testing::Test {
 protected:
  // The test bodies put the path straight into a command line, so whether the tool is there is
  // settled here, before each of them.
  void SetUp() override { ORV_REQUIRE_PEER(!Dmidecode().empty(), "the program dmidecode"); }
};

// The table as a dump file that dmidecode reads: the entry point, then the table at 32.
void WriteDump(const std::string& path, const std::string& table) {
  // The address in the entry point is the table's offset within the dump file. It has to match the
  // padding below: the entry point is filled up with zeros to 32 bytes and the table follows right
  // there.
  std::string dump = EntryPoint3(3, 2, uint32_t(table.size()), 32);
  dump.resize(32, '\0');
  WriteFile(path, dump + table);
}

// Each string field against what dmidecode shows for the same table.
TEST_F(DmiAgainstDmidecode, StringsAndUuidMatch) {
  // The same bytes go both ways, into the machine that the expressions read and into the dump that
  // dmidecode reads, so a difference lies in the reading and not in the data.
  const std::string table = SampleTable();
  Install(table);
  TempFolder dir;
  WriteDump(dir.File("dump"), table);
  // An expression and the name that dmidecode's -s option uses for the same field.
  struct Pair {
    const char* expression;
    const char* keyword;
  };
  // These ask for the first structure of each type, the one whose value is compared below. The
  // board's serial number is not in the list: its string number is 0, for which the expression has
  // no value while dmidecode prints a placeholder text.
  const Pair kPairs[] = {
      {"vendor of bios_information 1 of dmi", "bios-vendor"},
      {"bios_version of bios_information 1 of dmi", "bios-version"},
      {"bios_release_date of bios_information 1 of dmi", "bios-release-date"},
      {"manufacturer of system_information 1 of dmi", "system-manufacturer"},
      {"product_name of system_information 1 of dmi", "system-product-name"},
      {"version of system_information 1 of dmi", "system-version"},
      {"serial_number of system_information 1 of dmi", "system-serial-number"},
      {"sku_number of system_information 1 of dmi", "system-sku-number"},
      {"family of system_information 1 of dmi", "system-family"},
      {"uuid of system_information 1 of dmi", "system-uuid"},
      {"manufacturer of base_board_information 1 of dmi", "baseboard-manufacturer"},
      {"product of base_board_information 1 of dmi", "baseboard-product-name"},
      {"version of base_board_information 1 of dmi", "baseboard-version"},
      {"asset_tag of base_board_information 1 of dmi", "baseboard-asset-tag"},
      {"manufacturer of system_enclosure_or_chassis 1 of dmi", "chassis-manufacturer"},
      {"version of system_enclosure_or_chassis 1 of dmi", "chassis-version"},
      {"serial_number of system_enclosure_or_chassis 1 of dmi", "chassis-serial-number"},
      {"asset_tag_number of system_enclosure_or_chassis 1 of dmi", "chassis-asset-tag"},
  };
  for (const Pair& p : kPairs) {
    // One run of dmidecode per keyword, with the path and the dump's name quoted for the shell.
    std::string shown = CommandOutput(ShellQuote(Dmidecode()) + " --from-dump " +
                                      ShellQuote(dir.File("dump")) + " -s " + p.keyword);
    // dmidecode shows the first structure of the type, one line each.
    shown = shown.substr(0, shown.find('\n'));
    std::string answer = Evaluate(p.expression);
    // Cuts off the type name in front, so "string: 1.2.3" becomes "1.2.3" and "uuid: ..." loses
    // its prefix as well. The first ": " is used, so a value that contains one itself stays whole.
    answer = answer.substr(answer.find(": ") + 2);
    // Only the UUID is put into lower case; doing it for the strings as well would hide a
    // difference in their letters. The cast keeps tolower's argument within the range that it
    // accepts.
    if (std::string(p.keyword) == "system-uuid")  // dmidecode writes the digits upper case
      for (char& c : shown)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(answer, shown) << p.expression;
  }
}

// A string field and the label dmidecode shows it under, for the type's first structure.
// A number field gives the printf form (of a long long) in which dmidecode shows it.
struct LabelledField {
  // Also the argument of dmidecode's -t option, so the output holds structures of this type and a
  // label need not be unique over the whole table.
  int type;
  const char* expression;
  const char* label;
  const char* number = nullptr;
};

// The answer as dmidecode would show it: the string itself, or the number in its form.
std::string AsShown(const LabelledField& field) {
  // Brings string and number fields to one form, so that the caller can compare both with the text
  // dmidecode printed after the label.
  const std::string answer = Evaluate(field.expression);
  if (field.number == nullptr)
    return answer;
  const std::string prefix = "integer: ";
  // An answer that is no integer, such as an error or no value, is passed on as it is. The
  // comparison then fails and shows that text, where stoll would have thrown.
  if (answer.rfind(prefix, 0) != 0)
    return answer;
  char text[64];
  // The format has to take exactly one long long. 4294967295 with "0x%08llX" becomes "0xFFFFFFFF",
  // and 11100 with "%lld mV" becomes "11100 mV", unit included.
  std::snprintf(text, sizeof text, field.number, std::stoll(answer.substr(prefix.size())));
  return "string: " + std::string(text);
}

// Each field's answer over the table against the first line "<label>: value" that
// `dmidecode --from-dump -t <type>` shows for the same table.
void ExpectAsDmidecodeShows(const std::string& table, const std::vector<LabelledField>& fields) {
  // The table is installed once for the whole list, and the fields are then evaluated from one
  // loaded snapshot.
  Install(table);
  TempFolder dir;
  WriteDump(dir.File("dump"), table);
  for (const LabelledField& p : fields) {
    const std::string shown =
        CommandOutput(ShellQuote(Dmidecode()) + " --from-dump " + ShellQuote(dir.File("dump")) +
                      " -t " + std::to_string(p.type));
    // The tab in front keeps a short label from matching the end of a longer one: "Locator" would
    // otherwise also be found inside "Bank Locator".
    const std::string key = std::string("\t") + p.label + ": ";
    // The first hit belongs to the first structure of the type, so the expressions in the lists
    // have to ask for number 1.
    const size_t at = shown.find(key);
    // Without this check a missing label would lead to a substring from a meaningless position. It
    // returns from this function alone, which skips the remaining fields of the list.
    ASSERT_NE(at, std::string::npos) << p.label << "\n" << shown;
    const size_t from = at + key.size();
    // The value runs to the end of the line. If there is no line break, the length becomes very
    // large and substr stops at the end of the text.
    const std::string value = shown.substr(from, shown.find('\n', from) - from);
    EXPECT_EQ(AsShown(p), "string: " + value) << p.expression;
  }
}

// The string fields from processor to memory device.
TEST_F(DmiAgainstDmidecode, DeviceStringsMatch) {
  // Type 10 appears twice on purpose: the description string of the structure and the description
  // of its device 1 are two ways to the same text, "Video", the first Description line that
  // dmidecode prints.
  ExpectAsDmidecodeShows(
      DeviceTable(),
      {
          {4, "socket_designation of processor_information 1 of dmi", "Socket Designation"},
          {4, "processor_manufacturer of processor_information 1 of dmi", "Manufacturer"},
          {4, "processor_version of processor_information 1 of dmi", "Version"},
          {4, "serial_number of processor_information 1 of dmi", "Serial Number"},
          {4, "asset_tag of processor_information 1 of dmi", "Asset Tag"},
          {4, "part_number of processor_information 1 of dmi", "Part Number"},
          {6, "socket_designation of memory_module_information 1 of dmi", "Socket Designation"},
          {7, "socket_designation of cache_information 1 of dmi", "Socket Designation"},
          {8, "internal_reference_designator of port_connector_information 1 of dmi",
           "Internal Reference Designator"},
          {8, "external_reference_designator of port_connector_information 1 of dmi",
           "External Reference Designator"},
          {9, "slot_designation of system_slots 1 of dmi", "Designation"},
          {10, "description_string of on_board_devices_information 1 of dmi", "Description"},
          {10, "device_description 1 of on_board_devices_information 1 of dmi", "Description"},
          {13, "current_language of bios_language_information 1 of dmi",
           "Currently Installed Language"},
          {14, "group_name of group_associations 1 of dmi", "Name"},
          {17, "device_locator of memory_device 1 of dmi", "Locator"},
          {17, "bank_locator of memory_device 1 of dmi", "Bank Locator"},
          {17, "manufacturer of memory_device 1 of dmi", "Manufacturer"},
          {17, "serial_number of memory_device 1 of dmi", "Serial Number"},
          {17, "asset_tag of memory_device 1 of dmi", "Asset Tag"},
          {17, "part_number of memory_device 1 of dmi", "Part Number"},
      });
}

// The string fields from memory error to temperature probe.
TEST_F(DmiAgainstDmidecode, ProbeStringsMatch) {
  // These string numbers are spread widely in the battery, from byte 4 to 0x14, which makes it the
  // best check of the offsets in this table. The probes have one string each.
  ExpectAsDmidecodeShows(
      ProbeTable(),
      {
          {22, "location of portable_battery 1 of dmi", "Location"},
          {22, "manufacturer of portable_battery 1 of dmi", "Manufacturer"},
          {22, "manufacture_date of portable_battery 1 of dmi", "Manufacture Date"},
          {22, "serial_number of portable_battery 1 of dmi", "Serial Number"},
          {22, "device_name of portable_battery 1 of dmi", "Name"},
          {22, "sbds_version_number of portable_battery 1 of dmi", "SBDS Version"},
          {22, "sbds_device_chemistry of portable_battery 1 of dmi", "SBDS Chemistry"},
          {26, "description of voltage_probe 1 of dmi", "Description"},
          {28, "description of temperature_probe 1 of dmi", "Description"},
      });
}

// The number fields that dmidecode shows as stored, from memory error to temperature probe.
TEST_F(DmiAgainstDmidecode, ProbeNumbersMatch) {
  // Upper-case digits with leading zeros, four for a handle and eight for a double word, as
  // dmidecode prints them: 4096 becomes 0x1000 and 64 becomes 0x00000040.
  const char* hex16 = "0x%04llX";
  const char* hex32 = "0x%08llX";
  // Units belong to the format and not to the answer: the interval 60 is compared as "60 min", and
  // "%lld%%" turns the maximum error 5 into "5%".
  ExpectAsDmidecodeShows(
      ProbeTable(),
      {
          {18, "vendor_syndrome of b32_bit_memory_error_information 1 of dmi", "Vendor Syndrome",
           hex32},
          {18, "device_error_address of b32_bit_memory_error_information 1 of dmi",
           "Device Address", hex32},
          {18, "error_resolution of b32_bit_memory_error_information 1 of dmi", "Resolution",
           hex32},
          {19, "memory_array_handle of memory_array_mapped_address 1 of dmi",
           "Physical Array Handle", hex16},
          {19, "partition_width of memory_array_mapped_address 1 of dmi", "Partition Width",
           "%lld"},
          {20, "memory_device_handle of memory_device_mapped_address 1 of dmi",
           "Physical Device Handle", hex16},
          {20, "memory_array_mapped_address_handle of memory_device_mapped_address 1 of dmi",
           "Memory Array Mapped Address Handle", hex16},
          {20, "interleave_position of memory_device_mapped_address 1 of dmi",
           "Interleave Position", "%lld"},
          {20, "interleaved_data_depth of memory_device_mapped_address 1 of dmi",
           "Interleaved Data Depth", "%lld"},
          {21, "number_of_buttons of built_in_pointing_device 1 of dmi", "Buttons", "%lld"},
          {22, "design_voltage of portable_battery 1 of dmi", "Design Voltage", "%lld mV"},
          {22, "maximum_error_in_battery_data of portable_battery 1 of dmi", "Maximum Error",
           "%lld%%"},
          {22, "oem_specific of portable_battery 1 of dmi", "OEM-specific Information", hex32},
          {23, "reset_count of system_reset 1 of dmi", "Reset Count", "%lld"},
          {23, "reset_limit of system_reset 1 of dmi", "Reset Limit", "%lld"},
          {23, "timer_interval of system_reset 1 of dmi", "Timer Interval", "%lld min"},
          {23, "timeout of system_reset 1 of dmi", "Timeout", "%lld min"},
          {26, "oem_defined of voltage_probe 1 of dmi", "OEM-specific Information", hex32},
          {27, "temperature_probe_handle of cooling_device 1 of dmi", "Temperature Probe Handle",
           hex16},
          {27, "cooling_unit_group of cooling_device 1 of dmi", "Cooling Unit Group", "%lld"},
          {27, "oem_defined of cooling_device 1 of dmi", "OEM-specific Information", hex32},
          {28, "oem_defined of temperature_probe 1 of dmi", "OEM-specific Information", hex32},
      });
}

// The string fields from current probe to end of table.
TEST_F(DmiAgainstDmidecode, EndStringsMatch) {
  // For the power supply the six strings after the location are checked in the order of their
  // numbers, 2 to 7, so the whole run from byte 5 to 0x0B is compared with dmidecode.
  ExpectAsDmidecodeShows(
      EndTable(),
      {
          {29, "description of electrical_current_probe 1 of dmi", "Description"},
          {30, "manufacturer_name of out_of_band_remote_access 1 of dmi", "Manufacturer Name"},
          {34, "description of management_device 1 of dmi", "Description"},
          {35, "description of management_device_component 1 of dmi", "Description"},
          {39, "location of system_power_supply 1 of dmi", "Location"},
          {39, "device_name of system_power_supply 1 of dmi", "Name"},
          {39, "manufacturer of system_power_supply 1 of dmi", "Manufacturer"},
          {39, "serial_number of system_power_supply 1 of dmi", "Serial Number"},
          {39, "asset_tag_number of system_power_supply 1 of dmi", "Asset Tag"},
          {39, "model_part_number of system_power_supply 1 of dmi", "Model Part Number"},
          {39, "revision_level of system_power_supply 1 of dmi", "Revision"},
      });
}

// The number fields that dmidecode shows as stored, from current probe to end of table.
// (dmidecode reads a memory channel's device entries one entry late, so they are left out.)
TEST_F(DmiAgainstDmidecode, EndNumbersMatch) {
  const char* hex16 = "0x%04llX";
  const char* hex32 = "0x%08llX";
  // The 64-bit device address needs sixteen digits: 4294967296 becomes 0x0000000100000000. The
  // IPMI base address has the same width plus the "(I/O)" that dmidecode adds. The 64-bit array
  // address is not compared, as its value of 2^63 has no answer as an integer.
  ExpectAsDmidecodeShows(
      EndTable(),
      {
          {29, "oem_defined of electrical_current_probe 1 of dmi", "OEM-specific Information",
           hex32},
          {33, "vendor_syndrome of b64_bit_memory_error_information 1 of dmi", "Vendor Syndrome",
           hex32},
          {33, "device_error_address of b64_bit_memory_error_information 1 of dmi",
           "Device Address", "0x%016llX"},
          {34, "address of management_device 1 of dmi", "Address", hex32},
          {35, "management_device_handle of management_device_component 1 of dmi",
           "Management Device Handle", hex16},
          {35, "component_handle of management_device_component 1 of dmi", "Component Handle",
           hex16},
          {35, "threshold_handle of management_device_component 1 of dmi", "Threshold Handle",
           hex16},
          {36, "lower_threshold_non_critical of management_device_threshold_data 1 of dmi",
           "Lower Non-critical Threshold", "%lld"},
          {36, "upper_threshold_non_critical of management_device_threshold_data 1 of dmi",
           "Upper Non-critical Threshold", "%lld"},
          {36, "lower_threshold_critical of management_device_threshold_data 1 of dmi",
           "Lower Critical Threshold", "%lld"},
          {36, "upper_threshold_critical of management_device_threshold_data 1 of dmi",
           "Upper Critical Threshold", "%lld"},
          {37, "maximum_channel_load of memory_channel 1 of dmi", "Maximal Load", "%lld"},
          {37, "memory_device_count of memory_channel 1 of dmi", "Devices", "%lld"},
          {38, "base_address of ipmi_device_information 1 of dmi", "Base Address",
           "0x%016llX (I/O)"},
          {39, "power_unit_group of system_power_supply 1 of dmi", "Power Unit Group", "%lld"},
          {39, "input_voltage_probe_handle of system_power_supply 1 of dmi",
           "Input Voltage Probe Handle", hex16},
          {39, "cooling_device_handle of system_power_supply 1 of dmi", "Cooling Device Handle",
           hex16},
          {39, "input_current_probe_handle of system_power_supply 1 of dmi",
           "Input Current Probe Handle", hex16},
          {41, "device_type_instance of onboard_devices_extended_information 1 of dmi",
           "Type Instance", "%lld"},
      });
}

// The one value dmidecode shows in hexadecimal: the chassis' OEM-defined word.
TEST_F(DmiAgainstDmidecode, ChassisOemInformation) {
  const std::string table = SampleTable();
  Install(table);
  TempFolder dir;
  WriteDump(dir.File("dump"), table);
  // Type 3 is the chassis. Its first structure holds all ones in the OEM word and the second the
  // fill value, so the text searched for can come from the first alone.
  std::string shown = CommandOutput(ShellQuote(Dmidecode()) + " --from-dump " +
                                    ShellQuote(dir.File("dump")) + " -t 3");
  EXPECT_NE(shown.find("OEM Information: 0xFFFFFFFF"), std::string::npos) << shown;
  EXPECT_EQ(Evaluate("oem_defined of system_enclosure_or_chassis 1 of dmi"), "integer: 4294967295");
}

// Every structure type answers "length" with byte 1 of its structure.
TEST(DmiStructureTypes, EveryTypeHasItsLength) {
  // Builds one structure per known type, with a length of 4 plus the type number modulo 7.
  // Neighbouring types so get different lengths from 4 to 10, and an expression that reached the
  // wrong type would usually answer a wrong number.
  std::string table;
  for (const DmiStructureNames& names : kDmiStructureNames)
    table += Structure(names.number, uint16_t(names.number), uint8_t(4 + names.number % 7), {});
  Install(table);
  for (const DmiStructureNames& names : kDmiStructureNames)
    EXPECT_EQ(Evaluate(std::string("length of ") + names.singular + " 1 of dmi"),
              "integer: " + std::to_string(4 + names.number % 7))
        << names.singular;
  // Names that already end in s get another one in the plural. The singular "system_slots" must
  // still mean a single structure: type 9 answers 4 + 9 % 7 = 6 below.
  EXPECT_EQ(Evaluate("number of system_slotss of dmi"), "integer: 1");
  EXPECT_EQ(Evaluate("number of group_associationss of dmi"), "integer: 1");
  EXPECT_EQ(Evaluate("length of system_slots 1 of dmi"), "integer: 6");
}

// A 64-bit field of 2^63 or more is no value: DMI numbers are never shown negative.
TEST(DmiStructureTypes, TopBitOfCharacteristicsIsNoNegativeNumber) {
  // Length 0x18 includes the whole field from 0x0A to 0x11. With the length row answering 24, the
  // missing value can be put down to its size and not to a missing structure or field.
  std::string bios = Structure(0, 0, 0x18, {});
  PutLE(bios, 0x0A, 0x8000000000000000ull, 8);
  Install(bios);
  EXPECT_EQ(Evaluate("bios_characteristics of bios_information 1 of dmi"), kNone);
  EXPECT_EQ(Evaluate("length of bios_information 1 of dmi"), "integer: 24");
}

// Stores the characters without the terminating zero, since the switch compares the whole stored
// value: "1" has to be exactly one byte. The setting outlasts the call, so a test that switches
// inspection off has to undo it.
void SetDisable(const char* value) {
  ASSERT_TRUE(SetSettingValueString(U8("_ORVClient_Inspector_DisableDMI"),
                                    UStringRef<UTF8>(reinterpret_cast<const uint8_t*>(value),
                                                     reinterpret_cast<const uint8_t*>(value) +
                                                         std::char_traits<char>::length(value))));
}

TEST(DmiSwitch, OnlyExactlyOneSwitchesInspectionOff) {
  Install(SampleTable());
  struct Case {
    const char* value;
    const char* answer;
  };
  // The values are tried in this order on one machine. The first "1" comes before anything is
  // captured, the second after "0" and others have loaded the snapshot, so both states are
  // covered. "01" and " 1" show that the value is neither read as a number nor trimmed.
  const Case kCases[] = {{"1", "error: dmi inspector is disabled"},
                         {"0", "boolean: True"},
                         {"true", "boolean: True"},
                         {"01", "boolean: True"},
                         {" 1", "boolean: True"},
                         {"1", "error: dmi inspector is disabled"},
                         {"", "boolean: True"}};
  for (const Case& c : kCases) {
    // Nothing is installed again between the cases: the setting is read anew at each evaluation,
    // so a changed value works at once.
    SetDisable(c.value);
    EXPECT_EQ(Evaluate("exists dmi"), c.answer) << "[" << c.value << "]";
  }
  // Off again after the snapshot was loaded, for the structure types too.
  SetDisable("1");
  EXPECT_EQ(Evaluate("length of end_of_table 1 of dmi"), "error: dmi inspector is disabled");
  // Undone because the settings are shared by the tests of this process; the rows of other groups
  // would otherwise answer the "disabled" error.
  SetDisable("");
}

TEST(DmiCapture, SnapshotLiesInTheGlobalDataFolder) {
  Install(SampleTable());
  const std::string snapshot = TheMachine().data.File("info.dmi");
  // Removes a file that an earlier test may have left, so that the check below can be met only by
  // a capture made here.
  ASSERT_EQ(RunCommand("rm -f " + ShellQuote(snapshot)), 0);
  EXPECT_EQ(Evaluate("exists dmi"), "boolean: True");
  // "test -s" asks for a file that exists and is not empty.
  EXPECT_EQ(RunCommand("test -s " + ShellQuote(snapshot)), 0);
  EXPECT_EQ(Evaluate("vendor of bios_information 1 of dmi"), "string: Example Firmware");
  // Captured once: with the file removed afterwards, what was read stays and nothing is
  // captured again.
  ASSERT_EQ(RunCommand("rm -f " + ShellQuote(snapshot)), 0);
  // Comes from the loaded data, as the file is gone by now. The last check finds still no file,
  // which shows that these evaluations did not capture again: DmiInfo_of_world skips the capture
  // once the accessed flag is set.
  EXPECT_EQ(Evaluate("vendor of bios_information 1 of dmi"), "string: Example Firmware");
  EXPECT_EQ(Evaluate("exists dmi"), "boolean: True");
  EXPECT_NE(RunCommand("test -e " + ShellQuote(snapshot)), 0);
}

TEST(DmiCapture, AFolderOfItsOwnIsUsedInsteadOfTheAgents) {
  Install(SampleTable());
  // The folder source is a plain function pointer, so the lambda cannot capture a local variable;
  // it reads this static one instead.
  static TempFolder* own = nullptr;
  own = new TempFolder;
  SetDmiSnapshotFolderSource([] { return LocationAt(own->Path()); });
  const std::string agents = TheMachine().data.File("info.dmi");
  // The agent's folder may hold a snapshot from an earlier test. With that removed, its absence
  // after the evaluation proves that the capture went to the folder given here.
  ASSERT_EQ(RunCommand("rm -f " + ShellQuote(agents)), 0);
  EXPECT_EQ(Evaluate("exists dmi"), "boolean: True");
  EXPECT_EQ(RunCommand("test -s " + ShellQuote(own->File("info.dmi"))), 0);
  EXPECT_NE(RunCommand("test -e " + ShellQuote(agents)), 0);
  // Snapshot and source go before the folder is deleted, since the source reads the pointer and
  // must not be asked afterwards. Clearing the installed table makes the next group install its
  // own again, with the usual folders.
  ForgetDmiSnapshot();
  SetDmiSnapshotFolderSource(nullptr);
  delete own;
  TheMachine().installed.clear();
}

TEST(DmiCapture, WithoutAnyFolderThereIsNoContextAndALaterCallCaptures) {
  Install(SampleTable());
  // With no global folder source and none of its own, the lookup raises NoInspectorContext, and
  // Dmi_of_world passes an empty location, so SnapshotFolder has nothing to fall back on and lets
  // the error through.
  SetGlobalDataLocationSource(nullptr);
  // Called directly and not as an expression, so that the type of the exception can be checked and
  // not just its text.
  EXPECT_THROW(Dmi_of_world(), NoInspectorContext);
  SetGlobalDataLocationSource(&GlobalFolder);
  // Works without a new Install because the failed call never reached the line that sets the
  // accessed flag.
  EXPECT_EQ(Evaluate("exists dmi"), "boolean: True");
}

TEST(DmiCapture, AFailedCaptureIsTriedAgainLater) {
  Install(SampleTable());
  Machine& m = TheMachine();
  // Takes away the entry point and the table, so the capture has no source below this root.
  ASSERT_EQ(RunCommand("rm -rf " + ShellQuote(m.root.File("sys"))), 0);
  const std::string first = Evaluate("exists dmi");
  // rfind with position 0 tests whether the text starts this way. The detail in the parentheses
  // depends on how the capture failed and is left open.
  EXPECT_EQ(first.rfind("error: dmi inspector error creating dmi.info (", 0), 0u) << first;
  // The same error again shows that the capture was repeated. Had the first failure counted as
  // finished, the second answer would be "boolean: False", for a snapshot that is not loaded.
  EXPECT_EQ(Evaluate("exists dmi"), first);
  // The tables appear: the next evaluation reads them, without a restart.
  const std::string table = SampleTable();
  // The files are written by hand instead of through Install, because Install calls
  // ForgetDmiSnapshot and would hide whether the retry happens by itself. The content is the
  // sample table again, so the installed field stays true.
  ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(m.root.File("sys/firmware/dmi/tables"))), 0);
  WriteFile(m.root.File("sys/firmware/dmi/tables/smbios_entry_point"),
            EntryPoint3(3, 2, uint32_t(table.size()), 0));
  WriteFile(m.root.File("sys/firmware/dmi/tables/DMI"), table);
  EXPECT_EQ(Evaluate("oem_string 1 of dmi"), "string: a");
}

// A plain global because the capture hook is a function pointer without a place for data of its
// own.
int shortCaptures = 0;
// Writes a file too short to be a snapshot, as a capture that succeeded.
bool WriteShortSnapshot(const files::UnixPlatform::FileLocation& snapshot) {
  // Counts the captures, so the test can tell a repeated capture from a repeated answer. Returning
  // true reports success, which moves the failure from the capture to the reader.
  ++shortCaptures;
  WriteFile(StringOf(snapshot.PathRef()), "short");
  return true;
}

TEST(DmiCapture, ASnapshotTheReaderRefusesIsNoObjectAndNotCapturedAgain) {
  Install(SampleTable());
  // Set after Install, which does not touch this hook. It takes the place of the normal source, so
  // the valid tables below the root are not what ends up in the snapshot.
  UnixPlatform::SetDmiPreferredSource(&WriteShortSnapshot);
  shortCaptures = 0;
  // The capture returned normally and the accessed flag is set, but the reader has nothing loaded,
  // so DmiInfo_of_world raises NoSuchObject. "exists" turns that into False, and the plural below
  // has no value.
  EXPECT_EQ(Evaluate("exists dmi"), "boolean: False");
  EXPECT_EQ(Evaluate("oem_strings of dmi"), kNone);
  // Two evaluations and one capture: a refused snapshot is final until ForgetDmiSnapshot, unlike a
  // capture that throws.
  EXPECT_EQ(shortCaptures, 1);
  UnixPlatform::SetDmiPreferredSource(nullptr);
  // The installed field still names the sample table while nothing is loaded. Without clearing it,
  // EvaluateSample would find a match, skip Install, and its rows would have no dmi.
  TheMachine().installed.clear();
}

// The machine's identity comes from the table when there is one, and from the kernel's
// identity files when DMI inspection has no snapshot.
TEST(DmiIdentity, TableFirstKernelFilesWithout) {
  Install(SampleTable());
  Machine& m = TheMachine();
  ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(m.root.File("sys/class/dmi/id"))), 0);
  // Like the kernel's files, the text ends with a line break; the expected serial "KERNEL-SN" has
  // none. It differs from the table's "SN-42", so the answer tells its source.
  WriteFile(m.root.File("sys/class/dmi/id/product_serial"), "KERNEL-SN\n");
  WriteFile(m.root.File("sys/class/dmi/id/product_uuid"), "ffeeddcc-bbaa-9988-7766-554433221100\n");
  // The identity files are looked up below this root, apart from the DMI source root that Install
  // sets. Both point to the same folder here.
  SetMachineRoot(m.root.Path());
  struct Case {
    const char* disable;
    const char* expression;
    const char* answer;
  };
  // With inspection off, the UUID comes from the file's text and its first three groups are
  // byte-reversed: ffeeddcc-bbaa-9988 becomes ccddeeff-aabb-8899, while the last two groups stay.
  // From the table the bytes appear in stored order, 00112233, unlike the dmi property, which
  // shows 33221100 for the same bytes.
  const Case kCases[] = {
      {"", "serial of hardware", "string: SN-42"},
      // The stored bytes 00 11 .. ff, read as the kernel shows current tables.
      {"", "uuid of hardware", "uuid: 00112233-4455-6677-8899-aabbccddeeff"},
      {"1", "serial of hardware", "string: KERNEL-SN"},
      {"1", "uuid of hardware", "uuid: ccddeeff-aabb-8899-7766-554433221100"},
  };
  for (const Case& c : kCases) {
    SetDisable(c.disable);
    EXPECT_EQ(Evaluate(c.expression), c.answer) << c.expression << " [" << c.disable << "]";
  }
  SetDisable("");
  {
    // ReadFirmwareIdentity is called directly here, so the context that an evaluation would
    // otherwise provide has to be made current first. The braces limit it to these checks.
    InspectorContextMaintainer current(&theContext);
    FirmwareIdentity id = ReadFirmwareIdentity();
    EXPECT_EQ(id.biosVersion, "1.2.3");
    EXPECT_EQ(id.systemManufacturer, "Example Maker");
    EXPECT_EQ(id.boardProduct, "B-1");
    EXPECT_EQ(id.chassisManufacturer, "Case Maker");
    // Just the strings of the first OEM structure. "oem_strings of dmi" goes on through the other
    // two and lists a to e.
    EXPECT_EQ(id.oemStrings, (std::vector<std::string>{"a", "b"}));
  }
  // Puts the real root back, since the setting is global to the process and the test's folders are
  // temporary.
  SetMachineRoot("/");
}

TEST(DmiInspectorFailedError, MessageFromDetailAndContext) {
  // Without a detail there are no parentheses at all. The detail goes in square brackets, and a
  // context, if there is one, stands directly before them: "C" and "D" give "(C[D])".
  // AFailedCaptureIsTriedAgainLater relies on the same opening words.
  EXPECT_EQ(DmiInspectorFailedError(nullptr, nullptr).MessageText(),
            "dmi inspector error creating dmi.info");
  EXPECT_EQ(DmiInspectorFailedError("D", nullptr).MessageText(),
            "dmi inspector error creating dmi.info ([D])");
  EXPECT_EQ(DmiInspectorFailedError("D", "C").MessageText(),
            "dmi inspector error creating dmi.info (C[D])");
}

}  // namespace

}  // namespace orv::hardware
