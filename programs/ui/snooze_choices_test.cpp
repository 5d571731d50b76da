// The snooze choices and the one preselected for a remind interval.

#include "programs/ui/snooze_choices.h"

#include <gtest/gtest.h>

#include <string>

namespace orv::xorvclientui {

using namespace orv::base;

namespace {

// Distances are measured on the full interval, not on whole minutes: 7 minutes 31 seconds lies
// 2:31 from 5 and 2:29 from 10, so 10 wins, where a plain 7 would give 5. Minus 15 without a
// deadline falls to "in 1 minute", the lowest choice on that list.
TEST(SnoozeChoices, PreselectionNearestTheRemindInterval) {
  const TimeInterval minute = TimeInterval::Minute();
  struct Case {
    bool hasDeadline;
    TimeInterval interval;
    const char* chosen;
  } cases[] = {
      {false, minute * 5, "in 5 minutes"},
      {false, TimeInterval(0), "in 1 minute"},
      {true, -minute * 15, "15 minutes before deadline"},
      {false, -minute * 15, "in 1 minute"},
      {true, -minute * 5, "5 minutes before deadline"},
      {false, minute * 60, "in 1 hour"},
      {false, minute * 50, "in 45 minutes"},
      {false, minute * 3, "in 1 minute"},  // a tie: the earlier
      {false, minute * 100000, "in 5 days"},
      {true, minute * 7 + TimeInterval::Second() * 31, "in 10 minutes"},
  };
  for (const Case& c : cases) {
    std::vector<SnoozeChoice> choices = SnoozeChoices(c.hasDeadline);
    EXPECT_EQ(std::string(choices[PreselectedSnoozeChoice(choices, c.interval)].text), c.chosen)
        << c.interval.Microseconds();
  }
}

TEST(SnoozeChoices, BeforeDeadlineOnlyWithADeadline) {
  EXPECT_EQ(SnoozeChoices(false).size(), 17u);
  EXPECT_EQ(std::string(SnoozeChoices(false).front().text), "in 1 minute");
  // The two extra choices count back from the deadline and come first, so the front is -15 instead
  // of 1.
  EXPECT_EQ(SnoozeChoices(true).size(), 19u);
  EXPECT_EQ(SnoozeChoices(true).front().minutes, -15);
  // For an empty list the 0 is not a valid index.
  EXPECT_EQ(PreselectedSnoozeChoice({}, TimeInterval::Minute()), 0u);
}

}  // namespace

}  // namespace orv::xorvclientui
