/*
 * Checks the offset parser on a table of texts, then the refresh rule of ClockOffsetFile and its
 * effect on Instant::Now, using real files in a temporary folder. Refresh intervals of zero and of
 * an hour make the caching tests independent of how fast they run.
 */
#include "foundation/base/time/clock_offset_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "foundation/base/time/instant.h"
#include "testing/foundation/test_support.h"

namespace orv::base {

namespace {

TEST(ParseClockOffset, Table) {
  // The limit itself is accepted either way and one second more gives 0. The long row of nines is
  // refused at its eleventh digit, before the value could overflow.
  struct Case {
    const char* text;
    int64_t offset;
  } cases[] = {
      {"0", 0},
      {"3600", 3600},
      {"-86400\n", -86400},
      {"  +42 \r\n", 42},
      {"", 0},
      {"\n", 0},
      {"-", 0},
      {"12a", 0},
      {"1 2", 0},
      {"0x10", 0},
      {"10000000000", kMaxClockOffsetSeconds},
      {"-10000000000", -kMaxClockOffsetSeconds},
      {"10000000001", 0},
      {"99999999999999999999999", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParseClockOffset(c.text), c.offset) << '"' << c.text << '"';
}

class ClockOffsetFileTest : public ::testing::Test {
 protected:
  void SetUp() override { path_ = folder_.File("clock-offset"); }
  // The source is global to the process, so one left installed would shift Instant::Now for tests
  // that run later.
  void TearDown() override { SetWallClockOffsetSource(nullptr); }
  void Write(const std::string& text) {
    // Put in place by a rename, as the driving process does.
    std::string partial = path_ + ".partial";
    FILE* f = std::fopen(partial.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
    ASSERT_EQ(std::rename(partial.c_str(), path_.c_str()), 0);
  }
  TempFolder folder_;
  std::string path_;
};

TEST_F(ClockOffsetFileTest, MissingFileIsNoOffsetAndAChangeIsSeenAfterTheRefresh) {
  // With no refresh time the deadline equals the mark of the read, and a mark not below it counts
  // as stale, so each Offset call reads the file.
  ClockOffsetFile file(path_, TimeInterval::Zero());
  EXPECT_EQ(file.Offset(), 0);
  Write("-7200\n");
  EXPECT_EQ(file.Offset(), -7200);
  Write("300");
  EXPECT_EQ(file.Offset(), 300);
  // A file that has gone gives 0; the 300 read before is not kept.
  unlink(path_.c_str());
  EXPECT_EQ(file.Offset(), 0);
}

TEST_F(ClockOffsetFileTest, KeepsItsValueWithinTheRefreshInterval) {
  Write("60");
  ClockOffsetFile file(path_, TimeInterval::Second() * 3600);
  EXPECT_EQ(file.Offset(), 60);
  Write("120");
  EXPECT_EQ(file.Offset(), 60);
  file.SetPath(path_);  // a new path is read at once
  EXPECT_EQ(file.Offset(), 120);
}

TEST_F(ClockOffsetFileTest, InstalledFileMovesInstantNowBothWays) {
  constexpr int64_t kDay = 86400;
  Write(std::to_string(10 * kDay));
  InstallClockOffsetFile(path_);
  // Both clocks are cut to whole seconds and read one after the other, so the difference can be a
  // second off; the bounds allow two.
  int64_t ahead = Instant::Now().Microseconds() / 1000000 - std::time(nullptr);
  EXPECT_GE(ahead, 10 * kDay - 2);
  EXPECT_LE(ahead, 10 * kDay + 2);
  // A fresh path is read at once; the value back in time shows the same way.
  Write(std::to_string(-3 * kDay));
  // The path is unchanged, but installing again goes through SetPath, which drops the cached ten
  // days that could otherwise stay fresh for a second.
  InstallClockOffsetFile(path_);
  int64_t behind = Instant::Now().Microseconds() / 1000000 - std::time(nullptr);
  EXPECT_GE(behind, -3 * kDay - 2);
  EXPECT_LE(behind, -3 * kDay + 2);
  SetWallClockOffsetSource(nullptr);
  int64_t none = Instant::Now().Microseconds() / 1000000 - std::time(nullptr);
  EXPECT_GE(none, -2);
  EXPECT_LE(none, 2);
}

}  // namespace

}  // namespace orv::base
