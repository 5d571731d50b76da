/*
 * Exercises the snapshot reader on files written to a temporary folder. Snapshot lays most of them
 * out byte by byte from Entry rows, so that headers, rows and lengths can contradict the stored
 * bytes; the last test uses the real writer and compares the result with dmidecode. The reader's
 * state belongs to the process, so the fixture unloads it around each test, and a pointer from Get
 * must not be used after that.
 */
#include "inspectors/hardware/dmi_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/errors/required_value_would_overflow.h"
#include "foundation/files/file_location.h"
#include "inspectors/hardware/dmi_snapshot.h"
#include "testing/foundation/test_support.h"
#include "testing/inspectors/dmi_fixtures.h"

namespace orv::hardware {

using namespace orv::base;

namespace {

using dmi_fixture::PutLE;
using dmi_fixture::Structure;

// One row of the table of contents together with the structure bytes it describes. Leaving length
// or offset at -1 derives the value from the bytes; setting either makes the row disagree with
// what the file really holds.
struct Entry {
  uint8_t type, instance;
  std::string bytes;
  int length = -1;      // stored length when not the bytes' size
  int64_t offset = -1;  // file offset when not where the bytes were put
};

// A snapshot laid out by hand, so that damaged tables of contents can be made too.
std::string Snapshot(const std::vector<Entry>& entries, uint32_t version = 1, int64_t count = -1,
                     int64_t tocOffset = -1) {
  // The header layout matches DmiInfoWriter: format version at 0, two single bytes at 20 and 21,
  // the table's offset at 22 and its row count at 26, which fills the 30 bytes exactly.
  std::string file(30, '\0');
  PutLE(file, 0, version, 4);
  file[20] = 0x32;
  file[21] = 2;
  std::vector<uint32_t> offsets;
  for (const Entry& e : entries) {
    offsets.push_back(uint32_t(file.size()));
    file += e.bytes;
  }
  std::string toc;
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string row(8, '\0');
    row[0] = char(entries[i].type);
    row[1] = char(entries[i].instance);
    PutLE(row, 2, entries[i].offset >= 0 ? uint64_t(entries[i].offset) : offsets[i], 4);
    PutLE(row, 6, entries[i].length >= 0 ? unsigned(entries[i].length) : entries[i].bytes.size(),
          2);
    toc += row;
  }
  // The table is still in its own string here, so the file's size is the offset at which the
  // return statement appends it.
  PutLE(file, 22, tocOffset >= 0 ? uint64_t(tocOffset) : file.size(), 4);
  PutLE(file, 26, count >= 0 ? uint64_t(count) : entries.size(), 4);
  return file + toc;
}

struct Found {
  const unsigned char* s = nullptr;
  uint32_t length = 0;
};

class DmiReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { UnloadDmiInfo(); }
  void TearDown() override { UnloadDmiInfo(); }

  // Does not unload first, so a test that replaces an accepted snapshot has to call UnloadDmiInfo
  // itself.
  void Load(const std::string& bytes) {
    WriteFile(path, bytes);
    LoadDmiInfo(LocationAt(path));
  }
  Found Get(uint8_t type, uint64_t n) {
    Found f;
    GetDMIStructure(type, n, f.s, f.length);
    return f;
  }
  // Only NoSuchObject counts as absent; any other exception escapes and fails the test.
  bool Has(uint8_t type, uint64_t n) {
    try {
      Get(type, n);
      return true;
    } catch (const NoSuchObject&) {
      return false;
    }
  }

  TempFolder dir;
  std::string path = dir.File(cDMI_INFO_FILE);
};

TEST_F(DmiReaderTest, ShortFilesAndOtherVersionsAreLeftAlone) {
  Load(std::string(29, '\0'));
  EXPECT_EQ(GetLoadedDmiInfo(), nullptr);
  Load(Snapshot({{1, 0, Structure(1, 1, 27, {"a"})}}, 2));
  EXPECT_EQ(GetLoadedDmiInfo(), nullptr);
  EXPECT_FALSE(Has(1, 1));
  EXPECT_THROW(GetStringBlockStringFromPosAndType(1, 11), NoSuchObject);
}

TEST_F(DmiReaderTest, MissingFileIsAFileError) {
  // The handlers are spelled out because the exact error type is left open: NoSuchObject fails the
  // test and everything else passes.
  try {
    LoadDmiInfo(LocationAt(dir.File("none")));
    ADD_FAILURE() << "no error";
  } catch (const NoSuchObject&) {
    ADD_FAILURE() << "a missing file is not a missing value";
  } catch (...) {
  }
  EXPECT_EQ(GetLoadedDmiInfo(), nullptr);
}

TEST_F(DmiReaderTest, UnreadableTablesOfContentsLeaveNoStructures) {
  std::string bios = Structure(0, 0, 0x18, {"x"});
  // The cut file keeps the header, both structures and 12 of the table's 16 bytes, so the intact
  // first row must be dropped along with the half row. The count 0xFFFFFFFF times 8 bytes a row
  // does not fit in 32 bits, so a size computed in that width would come out wrong.
  struct Case {
    const char* what;
    std::string file;
  } cases[] = {
      {"no entries", Snapshot({{0, 0, bios}}, 1, 0)},
      {"last entry cut short",
       Snapshot({{0, 0, bios}, {0, 1, bios}}).substr(0, 30 + 2 * bios.size() + 12)},
      {"count beyond the file", Snapshot({{0, 0, bios}}, 1, 0xFFFFFFFF)},
      {"offset beyond the file", Snapshot({{0, 0, bios}}, 1, 1, 0xFFFFFFF0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UnloadDmiInfo();
    Load(c.file);
    // The header itself is valid, so the record exists although its table is empty.
    ASSERT_NE(GetLoadedDmiInfo(), nullptr);
    EXPECT_EQ(GetLoadedDmiInfo()->EntryCount(), 0u);
    EXPECT_FALSE(Has(0, 1));
  }
}

TEST_F(DmiReaderTest, InstancesAreCountedFromOne) {
  // Instance 1 is stored before instance 0, so the lookup has to go by the instance byte: n = 1
  // finds instance 0 with handle 0x10.
  Load(Snapshot({{17, 1, Structure(17, 0x11, 0x28, {"B"})},
                 {17, 0, Structure(17, 0x10, 0x28, {"A"})},
                 {127, 0, Structure(127, 0x7F, 4, {})}}));
  EXPECT_EQ(GetWORD(Get(17, 1).s, Get(17, 1).length, 2), 0x10u);
  EXPECT_EQ(GetWORD(Get(17, 2).s, Get(17, 2).length, 2), 0x11u);
  // 4294967296 would become 0 if cut to 32 bits, and 257 asks for instance 256, which would become
  // 0 in one byte; neither may find a structure. Type 126 has a slot but no row here, while 42 and
  // 200 have no slot.
  struct {
    uint8_t type;
    uint64_t n;
    bool found;
  } rows[] = {{17, 3, false},
              {17, 0, false},
              {17, 4294967296ull, false},
              {17, 4000000000ull, false},
              {127, 1, true},
              {42, 1, false},
              {200, 1, false},
              {126, 1, false},
              {17, 257, false}};
  for (const auto& r : rows)
    EXPECT_EQ(Has(r.type, r.n), r.found) << int(r.type) << " " << r.n;
}

TEST_F(DmiReaderTest, AWalkStopsAtTheLastOfAType) {
  // 256 instances, the most one byte numbers; a wrapped 257th row must not be reached.
  std::vector<Entry> entries;
  for (int i = 0; i < 256; ++i)
    entries.push_back({4, uint8_t(i), Structure(4, uint16_t(i), 0x30, {})});
  // The handle 0xFFFF tells this duplicate of instance 0 from the others, whose handles run from 0
  // to 255.
  entries.push_back({4, 0, Structure(4, 0xFFFF, 0x30, {})});
  Load(Snapshot(entries));
  Found last = Get(4, 256);
  EXPECT_EQ(GetWORD(last.s, last.length, 2), 255u);
  EXPECT_FALSE(Has(4, 257));
  EXPECT_FALSE(Has(4, 300));
}

TEST_F(DmiReaderTest, StoredLengthsOutsideTheLimitsAreAbsentEveryTime) {
  std::string big = Structure(2, 2, 0x10, {std::string(5000, 'x')});
  // Type 2 states 4096, the first length refused; type 3 states 0; type 5 has three bytes, one
  // short of the minimum; type 6 points 1 MiB into a much smaller file.
  std::vector<Entry> entries = {{2, 0, big, 4096},
                                {3, 0, Structure(3, 3, 0x10, {}), 0},
                                {5, 0, std::string("\x05\x03\x00", 3)},
                                {6, 0, Structure(6, 6, 0x10, {}), -1, 1 << 20}};
  Load(Snapshot(entries));
  // The second round asks again after the failed load, since a remembered failure must not turn
  // into a found structure.
  for (int round = 0; round < 2; ++round)
    for (uint8_t type : {2, 3, 5, 6})
      EXPECT_FALSE(Has(type, 1)) << int(type) << " round " << round;
}

TEST_F(DmiReaderTest, FieldsAreBoundedByTheFormattedLength) {
  std::string s = Structure(0, 0, 0x18, {"v"}, '\xFF');
  Load(Snapshot({{0, 0, s}}));
  Found f = Get(0, 1);
  // The formatted length is 0x18, so 23 is the last readable position and a qword fits at 16 (16 +
  // 8 = 24) but not at 17. The string bytes behind it are stored yet out of reach. The last two
  // rows wrap in 32 bits, 0xFFFFFFFE + 4 to 2 and 1 + 0xFFFFFFFF to 0, so a plain sum would let
  // them through.
  struct {
    const char* accessor;
    uint32_t pos, count;
    bool reads;
  } rows[] = {
      {"byte", 23, 1, true},           {"byte", 24, 1, false},          {"word", 22, 2, true},
      {"word", 23, 2, false},          {"qword", 16, 8, true},          {"qword", 17, 8, false},
      {"binary", 8, 16, true},         {"binary", 8, 17, false},        {"dword", 20, 4, true},
      {"dword", 0xFFFFFFFE, 4, false}, {"binary", 1, 0xFFFFFFFF, false}};
  for (const auto& r : rows) {
    std::string a = r.accessor;
    auto read = [&] {
      if (a == "byte")
        GetBYTE(f.s, f.length, r.pos);
      if (a == "word")
        GetWORD(f.s, f.length, r.pos);
      if (a == "dword")
        GetDWORD(f.s, f.length, r.pos);
      if (a == "qword")
        GetQWORD(f.s, f.length, r.pos);
      if (a == "binary")
        GetBinary(f.s, f.length, r.pos, r.count);
    };
    if (r.reads)
      EXPECT_NO_THROW(read()) << a << " " << r.pos;
    else
      EXPECT_THROW(read(), NoSuchObject) << a << " " << r.pos;
  }
  EXPECT_EQ(GetBinary(f.s, f.length, 8, 16).SizeInUnits(), 16u);
  EXPECT_THROW(GetBYTE(nullptr, 0, 0), NoSuchObject);
}

TEST_F(DmiReaderTest, NumbersAreUnsigned) {
  Load(Snapshot({{0, 0, Structure(0, 0, 0x18, {}, '\xFF')}}));
  Found f = Get(0, 1);
  EXPECT_EQ(std::to_string(GetQWORD(f.s, f.length, 16)), "18446744073709551615");
  EXPECT_EQ(GetDWORD(f.s, f.length, 16), 4294967295ull);
  EXPECT_EQ(GetWORD(f.s, f.length, 16), 65535u);
  EXPECT_EQ(GetBYTE(f.s, f.length, 16), 255u);
}

TEST_F(DmiReaderTest, ADamagedFormattedLengthIsBoundedByTheStoredBytes) {
  // The formatted-length byte claims 0xF0, but only 8 bytes are stored.
  std::string s = Structure(0, 0, 8, {});
  s[1] = char(0xF0);
  // The cut drops the string set as well, so number 0 gives the empty string and number 1 is
  // missing. The qword at 4 would end at 12, beyond the 8 stored bytes.
  Load(Snapshot({{0, 0, s.substr(0, 8)}}));
  Found f = Get(0, 1);
  EXPECT_EQ(f.length, 8u);
  EXPECT_NO_THROW(GetBYTE(f.s, f.length, 7));
  EXPECT_THROW(GetBYTE(f.s, f.length, 8), NoSuchObject);
  EXPECT_THROW(GetQWORD(f.s, f.length, 4), NoSuchObject);
  EXPECT_EQ(StringOf((GetStringBlockString(f.s, f.length, 0).Ref())), "");
  EXPECT_THROW(GetStringBlockString(f.s, f.length, 1), NoSuchObject);
}

TEST_F(DmiReaderTest, StringsOfAStructure) {
  std::string ab = Structure(1, 1, 8, {"A", "B"});
  ab[4] = 2;
  std::string none = Structure(1, 1, 8, {});
  std::string open = ab.substr(0, ab.size() - 2);  // "B" runs to the last byte
  // Number 0 is a value only for the structure without strings; in ab it is refused like 3 and
  // 256, which lie past its two strings. The last string of open has no terminator and ends where
  // the stored bytes end.
  struct {
    const std::string* s;
    uint64_t number;
    const char* text;  // null: no value
  } rows[] = {{&ab, 1, "A"},       {&ab, 2, "B"},       {&ab, 3, nullptr},
              {&ab, 0, nullptr},   {&ab, 256, nullptr}, {&none, 0, ""},
              {&none, 1, nullptr}, {&open, 2, "B"},     {&open, 3, nullptr}};
  for (const auto& r : rows) {
    const auto* s = reinterpret_cast<const unsigned char*>(r.s->data());
    uint32_t n = uint32_t(r.s->size());
    if (r.text)
      EXPECT_EQ(StringOf((GetStringBlockString(s, n, r.number).Ref())), r.text) << r.number;
    else
      EXPECT_THROW(GetStringBlockString(s, n, r.number), NoSuchObject) << r.number;
  }
  const auto* s = reinterpret_cast<const unsigned char*>(ab.data());
  EXPECT_EQ(StringOf((GetString(s, uint32_t(ab.size()), 4).Ref())), "B");
  // Position 8 holds the A of the first string, but the fields end at 7.
  EXPECT_THROW(GetString(s, uint32_t(ab.size()), 8), NoSuchObject);
}

TEST_F(DmiReaderTest, CountedStringsRunAcrossTheStructuresOfAType) {
  auto oem = [](uint8_t count, std::initializer_list<std::string> strings) {
    std::string s = Structure(11, 0x0B, 5, strings);
    s[4] = char(count);
    return s;
  };
  Load(Snapshot({{11, 0, oem(0, {})},
                 {11, 1, oem(3, {"a", "b", "c"})},
                 {11, 2, oem(2, {"d", "e"})},
                 {12, 0, Structure(12, 0x0C, 4, {"x"})}}));
  std::string all;
  // Positions count through the structures in instance order: the first adds none and the second
  // covers 1 to 3, so position 4 is the third structure's first string, d.
  for (uint64_t p = 1; p <= 5; ++p)
    all += StringOf((GetStringBlockStringFromPosAndType(p, 11).Ref()));
  EXPECT_EQ(all, "abcde");
  EXPECT_THROW(GetStringBlockStringFromPosAndType(6, 11), NoSuchObject);
  EXPECT_THROW(GetStringBlockStringFromPosAndType(0, 11), NoSuchObject);
  EXPECT_THROW(GetStringBlockStringFromPosAndType(1, 12), NoSuchObject);  // no count byte
  EXPECT_THROW(GetStringBlockStringFromPosAndType(1, 200), NoSuchObject);
}

TEST_F(DmiReaderTest, LoadedStructuresOutliveTheFile) {
  Load(Snapshot({{1, 0, Structure(1, 1, 8, {"kept"})}, {2, 0, Structure(2, 2, 8, {})}}));
  Found f = Get(1, 1);
  // Type 1 was read before the removal and is served from memory at the same address; type 2 was
  // not, so its first lookup finds no file to read and reports it absent.
  ASSERT_EQ(RunCommand("rm " + ShellQuote(path)), 0);
  EXPECT_EQ(Get(1, 1).s, f.s);
  EXPECT_EQ(StringOf((GetStringBlockString(f.s, f.length, 1).Ref())), "kept");
  EXPECT_FALSE(Has(2, 1));
}

// The structures and their strings as dmidecode reads them from a dump of the same table.
TEST_F(DmiReaderTest, FieldsAndStringsAgreeWithDmidecode) {
  // Debian installs dmidecode in /usr/sbin, which a plain user's PATH leaves out.
  const std::string dmidecode = ToolPath("dmidecode");
  ORV_REQUIRE_PEER(!dmidecode.empty(), "the program dmidecode");
  std::string system = Structure(1, 0x0100, 27, {"Maker Inc.", "Box 9", "1.0", "SN-42"}, '\0');
  system[4] = 1, system[5] = 2, system[6] = 3, system[7] = 4;
  for (int i = 0; i < 16; ++i)
    system[8 + i] = char(0xF0 + i);
  std::string memory = Structure(17, 0x1100, 0x28, {"DIMM 0", "BANK 0"}, '\x7F');
  memory[0x10] = 1, memory[0x11] = 2;
  std::string memory2 = Structure(17, 0x1101, 0x28, {"DIMM 1"}, '\x80');
  memory2[0x10] = 1, memory2[0x11] = 0;
  std::string table = system + memory + memory2 + Structure(127, 0x7F00, 4, {});
  const auto* bytes = reinterpret_cast<const unsigned char*>(table.data());
  // The writer stores its rows last first, so the two type 17 structures come back in table order
  // only through their instance bytes.
  ASSERT_TRUE(WriteDmiInfoFile(LocationAt(path), 0x32, bytes, unsigned(table.size())));
  LoadDmiInfo(LocationAt(path));

  std::string dump = dmi_fixture::EntryPoint3(3, 2, uint32_t(table.size()), 32);
  dump.resize(32, '\0');
  WriteFile(dir.File("dump.bin"), dump + table);
  std::string listing =
      CheckedOutput(ShellQuote(dmidecode) + " -u --from-dump " + ShellQuote(dir.File("dump.bin")));

  // Each structure: "Handle 0xHHHH, DMI type T", its bytes in hex, then its strings.
  std::regex head("Handle 0x([0-9A-F]{4}), DMI type ([0-9]+)");
  std::vector<int> seen(256, 0);
  int structures = 0;
  std::istringstream in(listing);
  std::string line;
  Found f;
  bool inBytes = false, inStrings = false;
  uint32_t pos = 0;
  uint64_t number = 0;
  int stringLines = 0, strings = 0;
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_search(line, m, head)) {
      int type = std::stoi(m[2]);
      // The listing follows table order, so counting the heads of a type gives the n that the
      // reader expects.
      f = Get(uint8_t(type), uint64_t(++seen[type]));
      EXPECT_EQ(GetWORD(f.s, f.length, 2), std::stoul(m[1], nullptr, 16));
      ++structures, pos = 0, number = 0, stringLines = 0, inBytes = inStrings = false;
    } else if (line.find("Header and Data:") != std::string::npos) {
      inBytes = true;
    } else if (line.find("Strings:") != std::string::npos) {
      // The bytes compared so far must add up to the formatted length in byte 1, which shows that
      // none were left out.
      EXPECT_EQ(pos, GetBYTE(f.s, f.length, 1));
      inBytes = false, inStrings = true;
    } else if (line.empty()) {
      inBytes = inStrings = false;
    } else if (inBytes) {
      std::istringstream hex(line);
      std::string b;
      while (hex >> b)
        EXPECT_EQ(GetBYTE(f.s, f.length, pos++), std::stoul(b, nullptr, 16)) << pos;
    } else if (inStrings) {
      // Each string is shown as its bytes in hex, then as text on the next line.
      if (++stringLines % 2 == 0) {
        size_t from = line.find_first_not_of('\t');
        EXPECT_EQ(StringOf((GetStringBlockString(f.s, f.length, ++number).Ref())),
                  line.substr(from));
        ++strings;
      }
    }
  }
  // Without these totals a listing in an unexpected form would match no line and the test would
  // still pass; the strings are 4 + 2 + 1 = 7.
  EXPECT_EQ(structures, 4);
  EXPECT_EQ(seen[17], 2);
  EXPECT_EQ(strings, 7);
}

}  // namespace

}  // namespace orv::hardware
