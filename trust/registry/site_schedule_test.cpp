#include "trust/registry/site_schedule.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/base/bytes/data.h"
#include "foundation/base/text/text_receivers.h"
#include "testing/foundation/test_support.h"

namespace orv::registry {

using namespace orv::base;

namespace {

TEST(SiteSchedule, RepeatIndexFromSeconds) {
  struct Case {
    uint32_t seconds;
    unsigned index;
  } cases[] = {{0, 0},     {900, 0},     {901, 1},      {1800, 1},     {86399, 5},       {86400, 5},
               {86401, 6}, {2419200, 9}, {4838400, 10}, {5000000, 10}, {4294967295u, 10}};
  for (const Case& c : cases)
    EXPECT_EQ(SiteSchedule::GetRepeatIndexFromSeconds(c.seconds), c.index) << c.seconds;
}

TEST(SiteSchedule, RepeatSecondsFromDescription) {
  struct Case {
    const char* description;
    uint32_t seconds;
  } cases[] = {
      {"Fifteen Minutes", 900}, {"Two Weeks", 1209600}, {"Month", 2419200}, {"Two Months", 4838400},
      {"day", 86400},           {"Fortnight", 86400},   {"Week ", 86400},   {"", 86400},
      {"Half Hour", 1800}};
  for (const Case& c : cases)
    EXPECT_EQ(SiteSchedule::GetRepeatSecondsFromDescription(TextRef(c.description)), c.seconds)
        << c.description;
}

TEST(SiteSchedule, LookupsByIndexFallBackToDay) {
  struct Case {
    unsigned index;
    uint32_t seconds;
    const char* description;
  } cases[] = {{0, 900, "Fifteen Minutes"},
               {3, 28800, "Eight Hours"},
               {10, 4838400, "Two Months"},
               {11, 86400, "Day"},
               {4000000000u, 86400, "Day"}};
  for (const Case& c : cases) {
    EXPECT_EQ(SiteSchedule::GetRepeatSecondsFromIndex(c.index), c.seconds) << c.index;
    EXPECT_EQ(StringOf(SiteSchedule::GetRepeatDescriptionFromIndex(c.index)), c.description)
        << c.index;
  }
  EXPECT_EQ(SiteSchedule::GetRepeatSelectionCount(), 11u);
}

TEST(SiteSchedule, StoredFormIsTwelveLittleEndianBytes) {
  SiteSchedule s;
  s.option = CustomSchedule;
  s.userRepeat = 3600;
  s.publisherRepeat = 86400;
  std::string bytes;
  StringReceiver out(bytes);
  out.Start();
  s.Write(out);
  EXPECT_EQ(bytes, std::string("\x01\x00\x00\x00\x10\x0E\x00\x00\x80\x51\x01\x00", 12));

  SiteSchedule back;
  back.option = DisabledSchedule;
  ConstDataReader in(ConstData(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
  back.Read(in);
  EXPECT_EQ(back.option, CustomSchedule);
  EXPECT_EQ(back.userRepeat, 3600u);
  EXPECT_EQ(back.publisherRepeat, 86400u);
}

TEST(SiteSchedule, ShortStoredFormRaises) {
  std::string bytes("\x01\x00\x00\x00\x10\x0E\x00\x00\x80\x51\x01", 11);
  ConstDataReader in(ConstData(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
  SiteSchedule s;
  EXPECT_ANY_THROW(s.Read(in));
}

TEST(SiteStatistics, StartsNowWithLastStatusTrue) {
  Instant before = Instant::Now();
  SiteStatistics stats;
  EXPECT_GE(stats.startDate, before);
  EXPECT_EQ(stats.lastDate, Instant());
  EXPECT_EQ(stats.lastScheduled, Instant());
  EXPECT_EQ(stats.totalEvaluationTime, 0);
  EXPECT_EQ(stats.numberOfEvaluations, 0u);
  EXPECT_TRUE(stats.lastStatus);
  EXPECT_EQ(stats.failuresCount, 0u);
  EXPECT_EQ(stats.skipGatheringCount, 0u);
}

}  // namespace

}  // namespace orv::registry
