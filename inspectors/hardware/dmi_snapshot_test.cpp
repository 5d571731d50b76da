#include "inspectors/hardware/dmi_snapshot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/files/file_location.h"
#include "testing/inspectors/dmi_fixtures.h"
#include "testing/foundation/test_support.h"

namespace orv::hardware {

namespace {

using dmi_fixture::Structure;

uint32_t U32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 |
         uint32_t(uint8_t(s[at + 2])) << 16 | uint32_t(uint8_t(s[at + 3])) << 24;
}

struct Row {
  int type, index;
  uint32_t offset;
  unsigned length;
  bool operator==(const Row&) const = default;
};

// The snapshot read back the way the inspectors read it: header, then rows at the offset.
struct Snapshot {
  int version = -1, mode = -1;
  uint32_t tocOffset = 0, count = 0;
  std::vector<Row> rows;
};

Snapshot Read(const std::string& bytes) {
  Snapshot s;
  EXPECT_GE(bytes.size(), 30u);
  EXPECT_EQ(U32(bytes, 0), 1u);
  EXPECT_EQ(bytes.substr(4, 16), std::string(16, '\0'));
  s.version = uint8_t(bytes[20]);
  s.mode = uint8_t(bytes[21]);
  s.tocOffset = U32(bytes, 22);
  s.count = U32(bytes, 26);
  EXPECT_EQ(bytes.size(), s.tocOffset + 8 * s.count);
  for (uint32_t i = 0; i < s.count; ++i) {
    size_t at = s.tocOffset + 8 * i;
    s.rows.push_back(Row{uint8_t(bytes[at]), uint8_t(bytes[at + 1]), U32(bytes, at + 2),
                         unsigned(uint8_t(bytes[at + 6]) | uint8_t(bytes[at + 7]) << 8)});
  }
  return s;
}

std::string Write(const std::string& table, unsigned char version = 0x32) {
  TempFolder dir;
  std::string path = dir.File(cDMI_INFO_FILE);
  const auto* bytes = reinterpret_cast<const unsigned char*>(table.data());
  EXPECT_TRUE(WriteDmiInfoFile(LocationAt(path), version, bytes, unsigned(table.size())));
  return ReadFile(path);
}

TEST(DmiSnapshot, EmptyTableIsAHeaderAlone) {
  std::string file = Write("", 0x27);
  ASSERT_EQ(file.size(), 30u);
  Snapshot s = Read(file);
  EXPECT_EQ(s.version, 0x27);
  EXPECT_EQ(s.mode, 2);
  EXPECT_EQ(s.tocOffset, 30u);
  EXPECT_EQ(s.count, 0u);
}

TEST(DmiSnapshot, StructuresByteForByteWithRowsLastFirst) {
  std::string a = Structure(0, 0, 0x18, {"abc"});
  std::string b = Structure(1, 1, 27, {});
  std::string c = Structure(127, 2, 4, {});
  std::string file = Write(a + b + c);
  Snapshot s = Read(file);
  EXPECT_EQ(s.mode, 2);
  EXPECT_EQ(s.tocOffset, 30 + a.size() + b.size() + c.size());
  EXPECT_EQ(a.size(), 0x18u + 5);  // "abc", its NUL and the closing NUL
  EXPECT_EQ(b.size(), 29u);        // no strings: two NULs after the formatted area
  std::vector<Row> expected = {
      {127, 0, uint32_t(30 + a.size() + b.size()), unsigned(c.size())},
      {1, 0, uint32_t(30 + a.size()), unsigned(b.size())},
      {0, 0, 30, unsigned(a.size())},
  };
  EXPECT_EQ(s.rows, expected);
  EXPECT_EQ(file.substr(30, a.size() + b.size() + c.size()), a + b + c);
}

TEST(DmiSnapshot, IndexCountsPerTypeAndWrapsAfter256) {
  std::string table;
  for (int i = 0; i < 257; ++i)
    table += Structure(17, uint16_t(i), 4, {});
  table += Structure(4, 999, 4, {"cpu"});
  Snapshot s = Read(Write(table));
  ASSERT_EQ(s.count, 258u);
  // Rows are last first: the type-4 row, then the 257th type-17 row (index 0 again).
  EXPECT_EQ(s.rows[0].type, 4);
  EXPECT_EQ(s.rows[0].index, 0);
  EXPECT_EQ(s.rows[1].index, 0);
  EXPECT_EQ(s.rows[2].index, 255);
  EXPECT_EQ(s.rows[257].index, 0);
  EXPECT_EQ(s.rows[256].index, 1);
}

TEST(DmiSnapshot, StoredLengths) {
  // type, formatted length, bytes after the formatted area, scan-all, expected length
  using Case = std::tuple<int, int, std::string, int, size_t>;
  const std::vector<Case> cases = {
      {1, 27, std::string("\0\0", 2), 1, 29},      {0, 24, std::string("abc\0\0", 5), 1, 29},
      {16, 23, std::string("\0\0", 2), 0, 25},      // mode 3, no strings, two NULs follow
      {16, 23, std::string("\x05\0\0", 3), 0, 23},  // mode 3, no strings: formatted alone
      {16, 23, std::string("\x05\0\0", 3), 1, 26},  // mode 2 scans every type
      {1, 27, std::string("ab\0\0", 4), 0, 31},     // mode 3, a type with strings scans
      {200, 4, std::string("x\0\0", 3), 0, 7},      // an unknown type counts as using strings
      {1, 27, std::string("abc", 3), 1, 30},        // no end inside the table: cut at its end
  };
  for (const auto& [type, formatted, rest, scanAll, expected] : cases) {
    std::string s(size_t(formatted), '\x07');
    s[0] = char(type);
    s[1] = char(formatted);
    s += rest;
    EXPECT_EQ(
        getLengthOfStructure(reinterpret_cast<const unsigned char*>(s.data()), s.size(), scanAll),
        expected)
        << "type " << type << " formatted " << formatted << " scanAll " << scanAll;
  }
  EXPECT_TRUE(dmiTypeUsesStrings(0));
  EXPECT_FALSE(dmiTypeUsesStrings(127));
  EXPECT_FALSE(dmiTypeUsesStrings(126));
  EXPECT_TRUE(dmiTypeUsesStrings(42));
}

TEST(DmiSnapshot, TruncatedLastStructureIsCutAtTheTableEnd) {
  std::string table = Structure(0, 0, 0x18, {"abc"}) + std::string("\x01\x10\x02\x00xy", 6);
  Snapshot s = Read(Write(table));
  ASSERT_EQ(s.count, 2u);
  EXPECT_EQ(s.rows[0].length, 6u);
  EXPECT_EQ(s.rows[0].offset + s.rows[0].length, 30 + table.size());
}

TEST(DmiSnapshot, AFileThatCannotBeOpenedIsFalseAndLeavesNothing) {
  TempFolder dir;
  std::string path = dir.File("missing/info.dmi");
  std::string table = dmi_fixture::SampleTable();
  EXPECT_FALSE(WriteDmiInfoFile(LocationAt(path), 0x32,
                                reinterpret_cast<const unsigned char*>(table.data()),
                                unsigned(table.size())));
}

TEST(DmiSnapshot, AStructureLongerThanARowCanHoldFailsAndDeletes) {
  TempFolder dir;
  std::string path = dir.File(cDMI_INFO_FILE);
  std::string table(4, '\0');
  table[1] = 4;
  table += std::string(70000, 'x') + std::string("\0\0", 2);
  EXPECT_FALSE(WriteDmiInfoFile(LocationAt(path), 0x32,
                                reinterpret_cast<const unsigned char*>(table.data()),
                                unsigned(table.size())));
  EXPECT_NE(RunCommand("test -e " + ShellQuote(path)), 0);
}

}  // namespace

}  // namespace orv::hardware
