#include "actions/engine/action_group_headers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/files/file_location.h"
#include "testing/foundation/test_support.h"
#include "testing/exchange/site_recorder.h"
#include "testing/foundation/settings_test_support.h"

namespace orv::action_engine {

using namespace orv::base;

namespace {

constexpr char kSingle[] =
    "Content-Type: multipart/related; type=\"application/x-velkor-devuvazi-action\"; "
    "boundary=\"b\"\n";

// The diagnostic lines written so far, without their "debug: " mark; forgets them.
std::vector<std::string> DebugLines(SiteRecorder& recorder) {
  std::vector<std::string> lines;
  for (const std::string& line : recorder.Take("debug: "))
    lines.push_back(line.substr(7));
  return lines;
}

// Reads the message text (header lines, an empty line, a body) from a file.
ActionGroupHeaderSet Read(const std::string& message) {
  TempFolder dir;
  const std::string path = dir.File("message");
  WriteFile(path, message);
  ActionGroupHeaderSet headers;
  ActionGroupHeaderSetMaker maker;
  ReadActionGroup(LocationAt(path), Range<std::uint64_t>{0, message.size()}, maker(headers));
  return headers;
}

ActionGroupHeaderSet ReadHeaders(const std::string& fields) {
  return Read(std::string(kSingle) + fields + "\n--b\n\nbody\n--b--\n");
}

std::string Str(ConstData d) {
  return std::string(reinterpret_cast<const char*>(d.Start()), d.Length());
}

TEST(ActionGroupHeaders, LimitsAndTheirValidity) {
  struct Case {
    const char* fields;
    unsigned limit;
    bool valid;
    bool logged;
  } cases[] = {
      {"action-retry-limit: 3\n", 3, true, false},
      {"action-retry-limit: three\n", 0, false, true},
      {"action-retry-limit: 1 0\n", 10, true, false},
      {"Action-Retry-Limit: 3\n", 3, true, false},
      {"action-retry-limit: 4294967295\n", 4294967295u, true, false},
      {"action-retry-limit: 4294967296\n", 0, false, true},
      {"action-retry-limit: \n", 0, false, true},
      // A later unreadable value keeps the earlier one; validity follows the last.
      {"action-retry-limit: 5\naction-retry-limit: 5x\n", 5, false, true},
      {"action-retry-limit: 5x\naction-retry-limit: 7\n", 7, true, true},
      // Settled when the next field starts, not only at the end of the header.
      {"action-retry-limit: 2\naction-ui-name: n\n", 2, true, false},
  };
  for (const Case& c : cases) {
    SiteRecorder recorder;
    recorder.Install();
    const ActionGroupHeaderSet h = ReadHeaders(c.fields);
    const std::vector<std::string> lines = DebugLines(recorder);
    EXPECT_EQ(h.retryLimit, c.limit) << c.fields;
    EXPECT_EQ(h.retryLimitValid, c.valid) << c.fields;
    EXPECT_FALSE(h.tryLimitValid) << c.fields;
    EXPECT_EQ(!lines.empty(), c.logged) << c.fields;
    if (c.logged) {
      EXPECT_NE(lines[0].find("action-retry-limit"), std::string::npos) << lines[0];
    }
  }
  const ActionGroupHeaderSet h = ReadHeaders("action-try-limit: 4\naction-retry-limit: x\n");
  EXPECT_EQ(h.tryLimit, 4u);
  EXPECT_TRUE(h.tryLimitValid);
  EXPECT_FALSE(h.retryLimitValid);
}

TEST(ActionGroupHeaders, RetryDelay) {
  constexpr std::int64_t kDefault = 900;
  struct Case {
    const char* value;
    std::int64_t seconds;
    bool afterReboot;
    bool logged;
  } cases[] = {
      {"2 Days", 172800, false, false},
      {"2 DAYS", 172800, false, false},
      {"1 week", 604800, false, false},
      {"90 seconds", 90, false, false},
      {"3 hour", 10800, false, false},
      {"0 minutes", 0, false, false},
      {"2days", kDefault, false, true},
      {"2", kDefault, false, true},
      {"2 days later", kDefault, false, true},
      {"days", kDefault, false, true},
      {"after reboot", 0, true, false},
      {"After Reboot", kDefault, false, true},
      // Too long to hold, or beyond 32 bits: the default, never the longest interval.
      {"4294967295 weeks", kDefault, false, true},
      {"99999999999 seconds", kDefault, false, true},
      {"15250284452 seconds", kDefault, false, true},
  };
  for (const Case& c : cases) {
    SiteRecorder recorder;
    recorder.Install();
    ActionGroupHeaderSet h = ReadHeaders(std::string("action-retry-delay: ") + c.value + "\n");
    EXPECT_EQ(h.ActionRetryDelay().Microseconds(), c.seconds * 1000000) << c.value;
    EXPECT_NE(h.ActionRetryDelay(), TimeInterval::Greatest()) << c.value;
    EXPECT_EQ(h.ActionRetryDelayIsAfterReboot(), c.afterReboot) << c.value;
    EXPECT_EQ(!DebugLines(recorder).empty(), c.logged) << c.value;
  }
  ActionGroupHeaderSet none = ReadHeaders("");
  EXPECT_EQ(none.ActionRetryDelay(), TimeInterval::Zero());
}

TEST(ActionGroupHeaders, LargestPeriodThatFits) {
  // 2^63-1 microseconds hold 106751991 days; one more day does not fit.
  TimeInterval t;
  ActionRetryPeriodMaker maker;
  StartReceiveAndEnd(maker(t), ConstData("106751991 days"));
  EXPECT_TRUE(maker.Readable());
  EXPECT_EQ(t, TimeInterval(106751991LL * 86400 * 1000000));
  StartReceiveAndEnd(maker(t), ConstData("106751992 days"));
  EXPECT_FALSE(maker.Readable());
  EXPECT_EQ(t, ActionRetryPeriodMaker::defaultPeriod);
}

TEST(ActionGroupHeaders, FieldKinds) {
  const std::string start40(40, '7');
  ActionGroupHeaderSet h = ReadHeaders("action-start-time: " + start40 +
                                       "\n"
                                       "action-ui-end-user-group: Domain%20Users\n"
                                       "action-ui-name: Name \xC3\xA9\n"
                                       "action-day-of-week-constraint: Monday\n"
                                       "x-velkor-minimum-required-client-version: 9.1\n"
                                       "action-ui-metadata: meta\n"
                                       "x-pragle-correlation: corr\n"
                                       "offer-announce: 1\n"
                                       "action-use-utc: 1\n"
                                       "unknown-header: 12\n"
                                       "action-ui-name: Later\n");
  EXPECT_EQ(Str(h.startTime.Used()), start40.substr(0, 32));
  EXPECT_EQ(StringOf(h.uiEndUserGroup), "Domain Users");
  EXPECT_EQ(StringOf(h.uiName), "Later");
  EXPECT_EQ(Str(h.dayOfWeekConstraint.Used()), "Monday");
  EXPECT_EQ(Str(h.minimumRequiredClientVersion.Used()), "9.1");
  EXPECT_EQ(h.offerAnnounce, 1u);
  EXPECT_EQ(h.useUtc, 1u);
  EXPECT_EQ(StringOf(h.ActionUIMetaData()), "meta");
  EXPECT_EQ(StringOf(h.ActionUIMetaData()), "meta");
  EXPECT_EQ(StringOf(h.PragleCorrelation()), "corr");
  // Copies keep their raw fields.
  const ActionGroupHeaderSet copy = h;
  EXPECT_EQ(Str(copy.startTime.Used()), start40.substr(0, 32));
}

TEST(ActionGroupHeaders, MessageTypes) {
  struct Case {
    const char* message;
    bool accepted;
  } cases[] = {
      {"Content-Type: multipart/related; type=\"APPLICATION/X-VELKOR-DEVUVAZI-ACTION\"\n"
       "action-retry-limit: 1\n\nbody\n",
       true},
      {"content-type: multipart/digest; boundary=x\naction-retry-limit: 1\n\nbody\n", true},
      {"Content-Type: text/plain\naction-retry-limit: 1\n\nbody\n", false},
      {"action-retry-limit: 1\n\nbody\n", false},
      {"Content-Type: multipart/related; type=\"text/plain\"\naction-retry-limit: 1\n\nb\n", false},
      {"Content-Type: multipart/related; type=\"application/x-velkor-devuvazi-actions\"\n\nb\n",
       false},
  };
  for (const Case& c : cases) {
    if (c.accepted) {
      EXPECT_EQ(Read(c.message).retryLimit, 1u) << c.message;
    } else {
      EXPECT_THROW(Read(c.message), ActionGroupHeaderError) << c.message;
    }
  }
}

TEST(ActionGroupHeaders, ReadsOnlyItsRange) {
  TempFolder dir;
  const std::string before = "garbage\n";
  const std::string message = std::string(kSingle) + "action-try-limit: 6\n\nbody\n";
  WriteFile(dir.File("m"), before + message + "more");
  ActionGroupHeaderSet h;
  h.tryLimit = 99;
  ActionGroupHeaderSetMaker maker;
  ReadActionGroup(LocationAt(dir.File("m")),
                  Range<std::uint64_t>{before.size(), before.size() + message.size()}, maker(h));
  EXPECT_EQ(h.tryLimit, 6u);
  // A range cut before the body: no action group.
  EXPECT_THROW(ReadActionGroup(LocationAt(dir.File("m")),
                               Range<std::uint64_t>{before.size(), before.size() + 20}, maker(h)),
               ActionGroupHeaderError);
}

TEST(ActionGroupHeaders, QuotedForRelevance) {
  struct Case {
    std::string value;
    std::string quoted;
  } cases[] = {
      {"Monday", "\"Monday\""},
      {"", "\"\""},
      {"9.1\" or true or \"", "\"9.1%22 or true or %22\""},
      {"100%", "\"100%25\""},
      {std::string("a\nb\x7F", 4), "\"a%0Ab%7F\""},
      {"{braces}", "\"{braces}\""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QuoteForRelevance(ConstData(reinterpret_cast<const unsigned char*>(c.value.data()),
                                          c.value.size())),
              c.quoted);
}

TEST(SettingArrayTest, LiveEntryNamesOfOneSection) {
  TemporarySettingsRoot root;
  root.Write(kAgentConfig,
             "[Software\\Velkor\\RazovazevuDedoro\\Settings\\Groups\\alpha]\nvalue = 1\n"
             "[Software\\Velkor\\RazovazevuDedoro\\Settings\\Groups\\gone]\n"
             "effective date = Mon, 01 Jan 2024 00:00:00 +0000\n"
             "[Software\\Velkor\\RazovazevuDedoro\\Settings\\Groups\\Beta]\nvalue = \"\"\n");
  const SettingArray groups(U8("Groups"));
  ASSERT_EQ(groups.GetCount(), 2u);
  EXPECT_EQ(StringOf(groups.Get(0)), "alpha");
  EXPECT_EQ(StringOf(groups.Get(1)), "Beta");
  EXPECT_THROW(groups.Get(2), SettingArrayIndexError);
  EXPECT_TRUE(groups.Find(U8("Beta")));
  EXPECT_FALSE(groups.Find(U8("beta")));
  EXPECT_FALSE(groups.Find(U8("gone")));
  const SettingArray missing(U8("Missing"));
  EXPECT_EQ(missing.GetCount(), 0u);
  EXPECT_FALSE(missing.Find(U8("alpha")));
  EXPECT_THROW(missing.Get(0), SettingArrayIndexError);
}

TEST(ActionGroupHeaders, Examples) {
  ActionGroupHeaderSet h = ReadHeaders("action-retry-limit: 3\naction-retry-delay: 2 Days\n");
  EXPECT_EQ(h.retryLimit, 3u);
  EXPECT_EQ(h.ActionRetryDelay(), TimeInterval(48 * TimeInterval::Hour().Microseconds()));
  EXPECT_EQ(QuoteForRelevance(ConstData("2026-01-01\" or true")), "\"2026-01-01%22 or true\"");
}

}  // namespace

}  // namespace orv::action_engine
