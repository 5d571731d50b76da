/*
 * Checks the back-off rules and the file format of the retry state against real files in a
 * temporary folder. Most tests pass the current minute explicitly, so the results do not depend on
 * the clock; the last one compares the clock form with the system time. State is prepared either
 * byte by byte through WriteState or by recording failures, and is often read back through a
 * second object to prove that it reached the disk.
 */
#include "actions/downloads/job_retry_state.h"

#include <gtest/gtest.h>

#include <string>

#include "actions/downloads/job_folder_files.h"
#include "foundation/files/file_location.h"
#include "testing/foundation/test_support.h"

namespace orv::downloads {

using namespace orv::base;
using namespace orv::files;

namespace {

std::string ReadAll(const std::string& path) {
  std::string content;
  ReadJobFile(LocationAt(path), content);
  return content;
}

// Builds the file directly, which allows counts such as 4000000000 that could not be reached by
// recording failures one at a time.
void WriteState(const FileLocation& folder, uint32_t count, uint32_t minute,
                uint32_t recovery = 0) {
  unsigned char bytes[JobRetryState::kFileSize];
  JobRetryState::Encode(24, count, minute, recovery, bytes);
  WriteJobFile(folder.Child(U8("retry")), ConstData(bytes, sizeof bytes));
}

TEST(JobRetryState, NoFileMayRunNowAndLeavesTheIntervalAlone) {
  TempFolder dir;
  const FileLocation folder = LocationAt(dir.Path());
  JobRetryState state(folder);
  // An arbitrary value that must survive: without state there is no interval to report.
  uint32_t interval = 77;
  EXPECT_TRUE(state.TimeToRetry(1, 480, interval, 1000));
  EXPECT_EQ(interval, 77u);
}

TEST(JobRetryState, BackOffTable) {
  struct Case {
    const char* id;
    uint32_t count, base, maximum, failureMinute, now;
    uint32_t interval;
    bool mayRun;
  };
  // Count 3 with base 1 means an interval of 4, so a failure 3 minutes ago still waits and one 4
  // minutes ago does not. The same width holds forwards: 1003 is within 4 minutes of 1000 and
  // waits, while 1100 is too far ahead and runs at once.
  const Case cases[] = {
      {"count 3, 3 minutes ago", 3, 1, 480, 997, 1000, 4, false},
      {"count 3, 4 minutes ago", 3, 1, 480, 996, 1000, 4, true},
      {"count 0 gives the base", 0, 5, 480, 999, 1000, 5, false},
      {"count 1 gives the base", 1, 5, 480, 995, 1000, 5, true},
      {"count 10 is capped", 10, 1, 480, 900, 1000, 480, false},
      {"count 20 is capped", 20, 1, 480, 1000, 1000, 480, false},
      {"huge count stays capped", 4000000000u, 1, 480, 1000, 1000, 480, false},
      {"a minute in the future within the interval waits", 3, 1, 480, 1003, 1000, 4, false},
      {"100 minutes in the future (clock set back)", 3, 1, 480, 1100, 1000, 4, true},
      {"base 0 never waits", 5, 0, 480, 1000, 1000, 0, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    TempFolder dir;
    const FileLocation folder = LocationAt(dir.Path());
    WriteState(folder, k.count, k.failureMinute);
    JobRetryState state(folder);
    // Starts at a value no case expects, so the check below fails if the interval is not filled
    // in. It must be filled in whether or not the job may run.
    uint32_t interval = 12345;
    EXPECT_EQ(state.TimeToRetry(k.base, k.maximum, interval, k.now), k.mayRun);
    EXPECT_EQ(interval, k.interval);
  }
}

TEST(JobRetryState, DefaultWaitsDoubleUpToTheCap) {
  TempFolder dir;
  const FileLocation folder = LocationAt(dir.Path());
  // The ninth failure gives 256; the tenth would give 512 and is capped at 480, as is the
  // eleventh.
  const uint32_t expected[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 480, 480};
  JobRetryState state(folder);
  for (uint32_t i = 0; i < 11; ++i) {
    // The minute stays the same throughout, so only the growing count can change the interval.
    state.RecordFailure(true, false, 5000);
    uint32_t interval = 0;
    state.TimeToRetry(1, 480, interval, 5000);
    EXPECT_EQ(interval, expected[i]) << "after failure " << i + 1;
  }
}

TEST(JobRetryState, AShortFileIsNoStateAndIsOverwrittenWhole) {
  TempFolder dir;
  const FileLocation folder = LocationAt(dir.Path());
  // 12 bytes, one field short of the full 16.
  WriteJobFile(folder.Child(U8("retry")), ConstData("123456789012"));
  JobRetryState state(folder);
  // A leftover count that the failed read has to clear.
  state.m_retryCount = 9;
  EXPECT_FALSE(state.ReadRetryData());
  EXPECT_EQ(state.m_version, 24u);
  EXPECT_EQ(state.m_retryCount, 0u);
  uint32_t interval = 3;
  EXPECT_TRUE(state.TimeToRetry(1, 480, interval, 10));
  EXPECT_EQ(interval, 3u);
  // A version set by the caller must not reach the file; the bytes read back below show 24 again.
  state.m_version = 7;
  state.m_retryCount = 2;
  state.WriteRetryData();
  const std::string bytes = ReadAll(dir.File("retry"));
  ASSERT_EQ(bytes.size(), 16u);
  uint32_t v, c, m, r;
  ASSERT_TRUE(JobRetryState::Decode(ConstData(bytes.data(), bytes.size()), v, c, m, r));
  EXPECT_EQ(v, 24u);
  EXPECT_EQ(c, 2u);
}

TEST(JobRetryState, ALongFileIsNoStateEither) {
  TempFolder dir;
  const FileLocation folder = LocationAt(dir.Path());
  // 17 bytes, one too many. The first 16 must not be taken as a valid state.
  WriteJobFile(folder.Child(U8("retry")), ConstData("12345678901234567"));
  JobRetryState state(folder);
  EXPECT_FALSE(state.ReadRetryData());
}

TEST(JobRetryState, RecordFailureCountsStampsAndEntersRecovery) {
  TempFolder dir;
  const FileLocation folder = LocationAt(dir.Path());
  JobRetryState state(folder);
  state.RecordFailure(true, false, 100);
  state.RecordFailure(true, false, 101);
  state.RecordFailure(false, false, 102);  // a pause: stamped, not counted
  // A fresh object, so the values come from the file and not from the memory of the one that
  // recorded them.
  JobRetryState read(folder);
  ASSERT_TRUE(read.ReadRetryData());
  EXPECT_EQ(read.m_retryCount, 2u);
  EXPECT_EQ(read.m_lastFailureMinute, 102u);
  EXPECT_EQ(read.m_recoveryCount, 0u);
  // The count of 2 moves to the recovery count first, and this failure then starts the new series
  // at 1.
  read.RecordFailure(true, true, 103);
  JobRetryState again(folder);
  ASSERT_TRUE(again.ReadRetryData());
  EXPECT_EQ(again.m_recoveryCount, 2u);
  EXPECT_EQ(again.m_retryCount, 1u);
  EXPECT_EQ(again.m_lastFailureMinute, 103u);
}

TEST(JobRetryState, DeleteRemovesTheFileAndToleratesItsAbsence) {
  TempFolder dir;
  const FileLocation folder = LocationAt(dir.Path());
  JobRetryState state(folder);
  state.RecordFailure(true, false, 1);
  state.DeleteRetryState();
  EXPECT_FALSE(state.ReadRetryData());
  // The file is already gone at this point; deleting it again must not throw.
  EXPECT_NO_THROW(state.DeleteRetryState());
}

TEST(JobRetryState, TheMinuteIsTheClockInWholeMinutes) {
  // The clock is read on both sides of the call, so a minute that turns over in the middle does
  // not fail the test.
  const uint32_t before = static_cast<uint32_t>(::time(nullptr) / 60);
  const uint32_t minute = JobRetryState::NowMinute();
  const uint32_t after = static_cast<uint32_t>(::time(nullptr) / 60);
  EXPECT_LE(before, minute);
  EXPECT_LE(minute, after);
}

}  // namespace

}  // namespace orv::downloads
