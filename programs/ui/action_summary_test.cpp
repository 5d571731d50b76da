// Summaries of action requests and the remaining time in words.

#include "programs/ui/action_summary.h"

#include <gtest/gtest.h>

#include "foundation/base/format/format_override.h"
#include "testing/foundation/utf8_views.h"

namespace orv::xorvclientui {

using namespace orv::base;

using testing_text::Str;

namespace {

constexpr TimeInterval kSecond = TimeInterval::Second();
constexpr TimeInterval kMinute = TimeInterval::Minute();
constexpr TimeInterval kHour = TimeInterval::Hour();

// The rows sit in pairs around the day, hour and five-minute limits, one exactly at the limit and
// one a second past it, because the comparisons are strict: 24 hours still reads "24 hours", and
// one second more reads "1 day". Rounding is pinned the same way, with 36 hours giving "1 day" and
// 36 hours and 1 second giving "2 days".
TEST(FormattedDeadline, RemainingTimes) {
  struct Case {
    TimeInterval remaining;
    // Set only in rows of five minutes or less, where it changes the text: five minutes reads
    // "Now" without it and "5 minutes, 0 seconds" with it.
    bool autoRun;
    // Adds its words only to a time still to come: 3 hours becomes "3 hours from now", while "Now"
    // and "Overdue" stay as they are.
    bool fromNow;
    const char* text;
  } cases[] = {
      {kHour * 2 + kMinute * 30, false, false, "2 hours"},
      {kHour * 2 + kMinute * 30 + kSecond, false, false, "3 hours"},
      {kHour * 24, false, false, "24 hours"},
      {kHour * 24 + kSecond, false, false, "1 day"},
      {kHour * 36, false, false, "1 day"},
      {kHour * 36 + kSecond, false, false, "2 days"},
      {kMinute * 59 + kSecond * 59, false, false, "59 minutes"},
      {kMinute * 60, false, false, "60 minutes"},
      {kMinute * 60 + kSecond, false, false, "1 hour"},
      {kMinute * 5 + kSecond, false, false, "5 minutes"},
      {kMinute * 5, false, false, "Now"},
      {TimeInterval(0), false, false, "Now"},
      {-kSecond, false, false, "Overdue"},
      {kMinute * 5, true, false, "5 minutes, 0 seconds"},
      {kSecond * 61, true, false, "1 minute, 1 second"},
      {kSecond * 60, true, false, "1 minute, 0 seconds"},
      {kMinute * 3 + kSecond, true, false, "3 minutes, 1 second"},
      {kMinute * 2 + kSecond * 7, true, false, "2 minutes, 7 seconds"},
      {kSecond + kSecond / 2, true, false, "1 second"},
      {kSecond / 2, true, false, "0 seconds"},
      {TimeInterval(0), true, false, "0 seconds"},
      {-kSecond, true, false, "0 seconds"},
      {-kSecond, true, true, "Running..."},
      {-kSecond, false, true, "Overdue"},
      {kHour * 3, false, true, "3 hours from now"},
      {kSecond * 30, true, true, "30 seconds from now"},
      {kMinute * 2, false, true, "Now"},
      {TimeInterval::Day() * 400, false, false, "400 days"},
  };
  // The failure message prints the interval and both flags because the expected text does not
  // identify a row: "0 seconds" occurs three times.
  for (const Case& c : cases)
    EXPECT_EQ(Str(FormattedDeadline(c.remaining, c.autoRun, c.fromNow).Ref()), c.text)
        << c.remaining.Microseconds() << " " << c.autoRun << c.fromNow;
  // The cast makes the multiplication 64-bit. 1767225600 fits a 32-bit int, but the product, about
  // 1.77e15, does not.
  Instant now(int64_t(1767225600) * 1000000);
  // Both instants have the same type, so the compiler cannot catch a swap: with now first, the
  // remaining time would be -3 hours and the text "Overdue".
  EXPECT_EQ(Str(FormattedDeadline(now + kHour * 3, now, false, false).Ref()), "3 hours");
}

// Builds the facts of one request with its deadline given relative to `now`, so -kHour means an
// hour overdue. The four flags are all bool; a row must keep the order save, restart, shutdown,
// force.
SummaryFacts Request(uint64_t id, bool save, bool restart, bool shutdown, bool force,
                     std::optional<TimeInterval> in, Instant now) {
  SummaryFacts f;
  f.id = id;
  f.requestSave = save;
  f.restart = restart;
  f.shutdown = shutdown;
  f.forceRun = force;
  // Tests whether an interval was given, not its value: an interval of zero would still set a
  // deadline, equal to `now`, while an empty optional leaves the request without one.
  if (in)
    f.deadline = now + *in;
  return f;
}

// A request that asks for nothing has an empty summary, and forceRun without a deadline adds no
// sentence. The second row sets both restart and shutdown and expects the restart wording.
TEST(ActionSummary, OneRequest) {
  const Instant now(int64_t(1767225600) * 1000000);
  const std::optional<TimeInterval> none;
  struct Case {
    SummaryFacts request;
    const char* text;
  } cases[] = {
      {Request(1, false, false, false, false, none, now), ""},
      {Request(1, true, true, true, false, none, now),
       "You should save your work before taking this action, as it will require a system "
       "restart."},
      {Request(1, false, false, true, false, none, now),
       "This action will require a system shutdown."},
      {Request(1, true, false, false, false, none, now),
       "You should save your work before taking this action."},
      {Request(1, false, false, false, false, kMinute * 4, now), "You must take this action now."},
      {Request(1, false, false, false, false, kMinute * 5, now),
       "You must take this action within Now."},
      {Request(1, false, false, false, false, kMinute * 6, now),
       "You must take this action within 6 minutes."},
      {Request(1, false, false, false, false, -kHour, now), "You must take this action now."},
      {Request(1, false, false, false, true, -kMinute, now),
       "This action will run automatically in 0 seconds."},
      {Request(1, false, true, false, true, kMinute * 2, now),
       "This action will require a system restart.  This action will run automatically in 2 "
       "minutes, 0 seconds."},
      {Request(1, false, false, false, true, none, now), ""},
      {Request(1, true, false, true, true, none, now),
       "You should save your work before taking this action, as it will require a system "
       "shutdown."},
  };
  // Passes the same instant the rows were built from, so the remaining time is exactly the
  // interval written in the row and the five-minute limit can be hit precisely.
  for (const Case& c : cases)
    EXPECT_EQ(Str(ActionSummaryAt(c.request, now).Ref()), c.text);
}

// The two sentences may come from different requests: in the last row request 3 supplies the
// advice to save and request 4 the deadline. Its 50 hours are 2 days and 2 hours, less than half a
// day over, so they read "2 days".
TEST(ActionSummary, SetsOfRequests) {
  const Instant now(int64_t(1767225600) * 1000000);
  const std::optional<TimeInterval> none;
  using Set = std::vector<SummaryFacts>;
  struct Case {
    // Ids ascend in every row, as ActionSummaryAt requires. The tie rows depend on it: 7 stands
    // before 9, so the missing forceRun of 7 decides and nothing is said to run automatically.
    Set requests;
    bool allPending;
    const char* text;
  } cases[] = {
      {{}, true, ""},
      {{Request(1, true, true, true, false, none, now)},
       true,
       "You should save your work before taking these actions, as they will require a system "
       "shutdown when they are complete."},
      {{Request(1, false, true, false, false, none, now),
        Request(2, false, false, true, false, none, now)},
       false,
       "The selected actions will require a system shutdown when they are complete."},
      {{Request(1, false, true, false, false, none, now)},
       false,
       "The selected actions will require a system restart when they are complete."},
      // The earliest deadline decides, with its own ForceRun.
      {{Request(7, false, false, false, false, kMinute * 10, now),
        Request(9, false, false, false, true, kMinute * 2, now)},
       true,
       "At least one of these actions will run automatically in 2 minutes, 0 seconds."},
      // On a tie the lower id keeps it.
      {{Request(7, false, false, false, false, kMinute * 10, now),
        Request(9, false, false, false, true, kMinute * 10, now)},
       true,
       "There is at least one action you must take within 10 minutes."},
      {{Request(7, false, false, false, false, kMinute * 3, now),
        Request(9, false, false, false, true, kMinute * 3, now)},
       false,
       "There is at least one selected action you must take now."},
      {{Request(3, true, false, false, false, none, now),
        Request(4, false, false, false, false, kHour * 50, now)},
       true,
       "You should save your work before taking these actions.  There is at least one action "
       "you must take within 2 days."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Str(ActionSummaryAt(c.requests, c.allPending, now).Ref()), c.text);
}

// The catalogue is looked up once, on its first use: a translation installed later does
// not reach it, while the deadline texts are looked up on every call.
TEST(ActionSummary, CatalogueIsLookedUpOnce) {
  const Instant now(int64_t(1767225600) * 1000000);
  // Twenty minutes is past the "now" limit, so the summary takes the sentence with a
  // {DeadlineText} slot, filled from a second text, "{minutes} minutes".
  SummaryFacts r = Request(1, false, false, false, false, kMinute * 20, now);
  // Must run before the override becomes active. When this test runs alone, this call is the first
  // use of the catalogue, and it has to find the English sentence.
  std::string before = Str(ActionSummaryAt(r, now).Ref());
  // Each line is an English key, a tab and its translation. The key has to equal the whole source
  // text, placeholders and full stop included.
  static const char kTexts[] =
      "You must take this action within {DeadlineText}.\tBinnen {DeadlineText}!\n"
      "{minutes} minutes\t{minutes} Minuten\n";
  FormatOverrideSet set(U8(kTexts));
  // Declared after `set`, so it is destroyed first and `set` outlives it.
  FormatOverrideScope active(set, GlobalFormatOverrideContext());
  EXPECT_EQ(before, "You must take this action within 20 minutes.");
  // A fresh lookup of the sentence would give "Binnen 20 Minuten!"; the mixed text shows that only
  // the time was looked up again.
  EXPECT_EQ(Str(ActionSummaryAt(r, now).Ref()), "You must take this action within 20 Minuten.");
}

}  // namespace

}  // namespace orv::xorvclientui
