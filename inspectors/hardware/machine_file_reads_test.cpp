// A machine file whose read fails part way is unreadable, as one that cannot be opened:
// never the part read before the failure (a /proc/cpuinfo cut short counts fewer
// processors). The reads fail through the test layer's read fault.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "inspectors/hardware/machine_sources.h"
#include "testing/foundation/file_system_faults.h"
#include "testing/foundation/test_support.h"
#include "testing/inspectors/machine_test_support.h"

namespace orv::hardware {
namespace {

class MachineFileReads : public ::testing::Test {
 protected:
  void SetUp() override {
    // Longer than the reader's buffer, so that a whole reading takes several reads.
    for (int i = 0; i < 3000; ++i)
      text_ += "processor\t: " + std::to_string(i) + "\n";
    machine_test::WriteTree(root_.Path(), {{"proc/cpuinfo", text_ + "\n"}});
    SetMachineRoot(root_.Path());
  }
  void TearDown() override { SetMachineRoot(""); }

  TempFolder root_;
  std::string text_;
};

TEST_F(MachineFileReads, AWholeReadingGivesTheFileWithoutItsFinalLineFeed) {
  EXPECT_EQ(ReadMachineFile("proc/cpuinfo"), text_);
  EXPECT_EQ(ReadMachineFile("proc/missing"), "");
}

TEST_F(MachineFileReads, AReadThatFailsAtAnyPointLeavesTheFileUnreadable) {
  int reads = 0;
  {
    ReadFault count(1000000, EIO, root_.Path());
    ASSERT_EQ(ReadMachineFile("proc/cpuinfo"), text_);
    reads = count.Reads();
  }
  ASSERT_GT(reads, 2) << "the fixture must take several reads";
  for (int nth : {1, 2, reads / 2, reads - 1, reads}) {
    SCOPED_TRACE("read " + std::to_string(nth) + " of " + std::to_string(reads) + " fails");
    ReadFault fault(nth, EIO, root_.Path());
    EXPECT_EQ(ReadMachineFile("proc/cpuinfo"), "");
    EXPECT_TRUE(fault.Failed());
  }
}

}  // namespace
}  // namespace orv::hardware
