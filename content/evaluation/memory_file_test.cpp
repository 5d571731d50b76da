/*
 * Runs one table of cases over what a destroyed MemoryFile leaves on disk: a file remains if the
 * content was written out, or if it was there before and the content never spilled.
 */
#include "content/evaluation/memory_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "testing/foundation/test_support.h"

namespace orv::evaluation {

using namespace orv::base;
using namespace orv::files;

namespace {

class MemoryFileTest : public ::testing::Test {
 protected:
  void SetUp() override { path = dir.File("results.tmp"); }
  // The location is made from the bytes of path taken as UTF-8, without the terminating zero.
  FileLocation Location() const {
    const auto* p = reinterpret_cast<const std::uint8_t*>(path.data());
    return FileLocation(UStringRef<UTF8>(p, p + path.size()));
  }

  TempFolder dir;
  std::string path;
};

TEST_F(MemoryFileTest, OnlyContentWrittenOutStaysOnDisk) {
  struct Case {
    const char* name;
    std::size_t capacity;
    bool leftFromEarlierRun;
    bool writeOut;
    bool fileStays;
  } cases[] = {
      {"spilled, abandoned", 4, false, false, false},
      {"in memory, abandoned, earlier file untouched", 64, true, false, true},
      {"spilled, abandoned, earlier file", 4, true, false, false},
      {"spilled, written out", 4, false, true, true},
      {"in memory, written out", 64, true, true, true},
  };
  for (const Case& c : cases) {
    if (c.leftFromEarlierRun)
      std::ofstream(path) << "stale results";
    {
      // The inner block destroys results before the disk is looked at, since the destructor does
      // the removing. Ten bytes outgrow a capacity of 4 and stay in memory under 64.
      MemoryFile results(Location(), c.capacity);
      results.Append(ConstData("0123456789"));
      ASSERT_EQ(results.InFile(), c.capacity < 10) << c.name;
      if (c.writeOut)
        results.WriteToFile();
    }
    EXPECT_EQ(std::filesystem::exists(path), c.fileStays) << c.name;
    if (c.fileStays) {
      std::ifstream in(path);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(text, c.writeOut ? "0123456789" : "stale results") << c.name;
    }
    // The cases share one path, so a file left here would be taken for the next case's.
    std::filesystem::remove(path);
  }
}

}  // namespace

}  // namespace orv::evaluation
