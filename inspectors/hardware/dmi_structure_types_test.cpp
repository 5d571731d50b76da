#include "inspectors/hardware/dmi_structure_types.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/files/file_location.h"
#include "inspectors/hardware/dmi_reader.h"
#include "inspectors/hardware/dmi_snapshot.h"
#include "testing/foundation/test_support.h"
#include "testing/inspectors/dmi_fixtures.h"

namespace orv::hardware {

using namespace orv::base;

namespace {

using dmi_fixture::Structure;

TEST(DmiStructureTypes, NamesFollowOnePattern) {
  EXPECT_EQ(std::size(kDmiStructureNames), 40u);
  std::set<unsigned> numbers;
  for (const DmiStructureNames& n : kDmiStructureNames) {
    numbers.insert(n.number);
    EXPECT_EQ(std::string(n.typeName), "dmi " + std::string(n.singular));
    EXPECT_EQ(std::string(n.plural), std::string(n.singular) + "s");
  }
  EXPECT_EQ(numbers.size(), 40u);
  for (unsigned none : {11u, 12u, 15u, 31u, 42u, 125u, 128u})
    EXPECT_EQ(DmiStructureNamesOf(none), nullptr) << none;
  EXPECT_STREQ(dmi_structure<9>::TypeName(), "dmi system_slots");
  EXPECT_STREQ(DmiStructureNamesOf(9)->plural, "system_slotss");
  EXPECT_STREQ(DmiStructureNamesOf(18)->singular, "b32_bit_memory_error_information");
  EXPECT_STREQ(dmi_structure<127>::TypeName(), "dmi end_of_table");
}

class DmiStructureOfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UnloadDmiInfo();
    std::string top = Structure(17, 0x1100, 0x28, {"DIMM 0"}, '\xFF');
    std::string table = Structure(0, 0, 0x18, {"v"}) + top +
                        Structure(17, 0x1101, 0x28, {}, '\x7F') + Structure(127, 0x7F00, 4, {});
    const auto* bytes = reinterpret_cast<const unsigned char*>(table.data());
    ASSERT_TRUE(WriteDmiInfoFile(LocationAt(path), 0x32, bytes, unsigned(table.size())));
    LoadDmiInfo(LocationAt(path));
  }
  void TearDown() override { UnloadDmiInfo(); }

  TempFolder dir;
  std::string path = dir.File(cDMI_INFO_FILE);
};

TEST_F(DmiStructureOfTest, StructuresByIndexFromOne) {
  EXPECT_EQ(DmiIntegerField(DmiStructureOf<17>(1), GetWORD, 2), 0x1100);
  EXPECT_EQ(DmiIntegerField(DmiStructureOf<17>(2), GetWORD, 2), 0x1101);
  EXPECT_EQ(DmiIntegerField(DmiStructureOf<127>(1), GetBYTE, 1), 4);
  for (uint64_t index : {0ull, 3ull, 4294967296ull})
    EXPECT_THROW(DmiStructureOf<17>(index), NoSuchObject) << index;
  EXPECT_THROW(DmiStructureOf<1>(1), NoSuchObject);
}

TEST_F(DmiStructureOfTest, IntegerFieldsAreNeverNegative) {
  dmi_structure<17> first = DmiStructureOf<17>(1);  // filled with FF
  EXPECT_EQ(DmiIntegerField(first, GetDWORD, 8), 4294967295);
  EXPECT_THROW(DmiIntegerField(first, GetQWORD, 8), NoSuchObject);
  dmi_structure<17> second = DmiStructureOf<17>(2);  // filled with 7F
  EXPECT_EQ(DmiIntegerField(second, GetQWORD, 8), 0x7F7F7F7F7F7F7F7F);
  EXPECT_THROW(DmiIntegerField(second, GetBYTE, 0x28), NoSuchObject);
}

}  // namespace

}  // namespace orv::hardware
