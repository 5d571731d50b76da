#include "foundation/settings/log_rotation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "foundation/files/file_errors.h"
#include "testing/foundation/test_support.h"

namespace orv::settings {

using namespace orv::base;
using namespace orv::files;

namespace {

bool Exists(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0;
}

class LogRotation : public ::testing::Test {
 protected:
  std::string Log() const { return dir.File("client.log"); }
  std::string Generation(unsigned g) const { return Log() + "." + std::to_string(g); }
  FileLocation Location() const { return LocationAt(Log()); }

  TempFolder dir;
};

TEST_F(LogRotation, GenerationNames) {
  EXPECT_EQ(StringOf(RotatedLocation(Location(), 0).PathRef()), Log() + ".0");
  EXPECT_EQ(StringOf(RotatedLocation(Location(), 9).PathRef()), Log() + ".9");
  EXPECT_EQ(StringOf(RotatedLocation(Location(), 12).PathRef()), Log() + ".12");
}

TEST_F(LogRotation, ALimitOfZeroNeverRotates) {
  WriteFile(Log(), std::string(100000, 'x'));
  WriteWithLogRotation(Location(), 0, U8("y"));
  EXPECT_EQ(ReadFile(Log()).size(), 100001u);
  EXPECT_FALSE(Exists(Generation(0)));
}

TEST_F(LogRotation, RotatesOnlyAFileLargerThanTheLimit) {
  WriteFile(Log(), std::string(100, 'a'));
  WriteWithLogRotation(Location(), 100, U8("b"));
  EXPECT_EQ(ReadFile(Log()), std::string(100, 'a') + "b");
  EXPECT_FALSE(Exists(Generation(0)));

  WriteWithLogRotation(Location(), 100, U8("c"));  // now 101 bytes: rotate first
  EXPECT_EQ(ReadFile(Log()), "c");
  EXPECT_EQ(ReadFile(Generation(0)), std::string(100, 'a') + "b");
  EXPECT_FALSE(Exists(Generation(1)));
}

TEST_F(LogRotation, EveryGenerationMovesUpAndTheOldestGoes) {
  WriteFile(Log(), "live");
  for (unsigned g = 0; g < 10; ++g)
    WriteFile(Generation(g), "gen" + std::to_string(g));
  RotateLogFile(Location());
  EXPECT_FALSE(Exists(Log()));
  EXPECT_EQ(ReadFile(Generation(0)), "live");
  for (unsigned g = 1; g < 10; ++g)
    EXPECT_EQ(ReadFile(Generation(g)), "gen" + std::to_string(g - 1));
  EXPECT_FALSE(Exists(Generation(10)));
}

TEST_F(LogRotation, OnlyGenerationZeroPresent) {
  WriteFile(Log(), "live");
  WriteFile(Generation(0), "old");
  RotateLogFile(Location());
  EXPECT_EQ(ReadFile(Generation(1)), "old");
  EXPECT_EQ(ReadFile(Generation(0)), "live");
  for (unsigned g = 2; g < 10; ++g)
    EXPECT_FALSE(Exists(Generation(g)));
}

TEST_F(LogRotation, TwoRollOversInADayKeepTheEarlierText) {
  WriteWithLogRotation(Location(), 4, U8("morning\n"));
  WriteWithLogRotation(Location(), 4, U8("noon\n"));
  WriteWithLogRotation(Location(), 4, U8("evening\n"));
  EXPECT_EQ(ReadFile(Log()), "evening\n");
  EXPECT_EQ(ReadFile(Generation(0)), "noon\n");
  EXPECT_EQ(ReadFile(Generation(1)), "morning\n");
}

TEST_F(LogRotation, TextsAreAppendedExactly) {
  WriteWithLogRotation(Location(), 1000, U8("one"));
  WriteWithLogRotation(Location(), 1000, U8(" line"));
  WriteWithLogRotation(Location(), 1000, {U8("a"), U8(""), U8("b\n")});
  EXPECT_EQ(ReadFile(Log()), "one lineab\n");
  EXPECT_EQ(LogFileSize(Location()), 11u);
  EXPECT_EQ(LogFileSize(LocationAt(dir.File("none"))), 0u);
}

TEST_F(LogRotation, ErrorsPassThrough) {
  EXPECT_THROW(WriteWithLogRotation(LocationAt(dir.File("missing/x.log")), 10, U8("t")),
               FileIOError);
}

}  // namespace

}  // namespace orv::settings
