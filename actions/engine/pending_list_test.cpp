#include "actions/engine/pending_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/engine/action_manager.h"
#include "foundation/base/bytes/encoders.h"
#include "testing/actions/fake_action_engine_host.h"
#include "testing/actions/quiet_download_jobs.h"

using namespace orv::evaluation;
using namespace orv::base;

namespace orv::action_engine {

namespace {

ConstData Bytes(const std::string& s) {
  return ConstData(s.data(), s.size());
}

PendingDownloadItem Item(const std::string& hash, bool whole = false) {
  return PendingDownloadItem{hash, whole};
}

struct Fresh : ::testing::Test {
  void SetUp() override { PendingList::Cleanup(); }
  void TearDown() override {
    PendingList::Cleanup();
    PendingList::SetClock(nullptr);
  }
};

using PendingListTest = Fresh;

// Bitwise CRC-32/BZIP2, written apart from the system's table-driven receiver.
std::uint32_t Crc(const std::string& bytes) {
  std::uint32_t r = 0xFFFFFFFF;
  for (unsigned char c : bytes) {
    r ^= std::uint32_t(c) << 24;
    for (int i = 0; i < 8; ++i)
      r = (r & 0x80000000) ? (r << 1) ^ 0x04C11DB7 : r << 1;
  }
  return ~r;
}

TEST_F(PendingListTest, AddMakesItemAndWholeActionEntries) {
  const Instant t = Instant::Jan_1_1970_GMT() + TimeInterval::Day();
  struct Case {
    const char* name;
    std::vector<PendingDownloadItem> items;
    // Newest first: "w" whole-action entry, otherwise the item's hash.
    std::vector<std::string> entries;
  } cases[] = {
      {"none", {}, {}},
      {"first flagged", {Item("aa", true), Item("bb")}, {"w"}},
      {"old style", {Item("aa", true)}, {"w"}},
      {"two items then flagged",
       {Item("a1"), Item("b2"), Item("c3", true), Item("d4")},
       {"w", "b2", "a1"}},
      {"items only", {Item("a1"), Item("b2")}, {"b2", "a1"}},
  };
  for (const Case& c : cases) {
    PendingList::Cleanup();
    PendingList::Add(7, t, TimeInterval::Minute(), c.items, DownloadJobStatus::JobInProgress);
    const auto& list = PendingList::Entries();
    ASSERT_EQ(list.size(), c.entries.size()) << c.name;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const bool whole = c.entries[i] == "w";
      EXPECT_EQ(list[i].wholeAction, whole) << c.name << " " << i;
      EXPECT_EQ(list[i].hashCrc, whole ? 0u : Crc(HexDecode(Bytes(c.entries[i]))))
          << c.name << " " << i;
      EXPECT_EQ(list[i].since, t);
      EXPECT_EQ(list[i].status, DownloadJobStatus::JobInProgress);
      EXPECT_FALSE(list[i].pinged || list[i].triggered);
    }
    EXPECT_EQ(PendingList::InList(7), !c.entries.empty()) << c.name;
  }
}

TEST(CRCOfHexHash, IsTheChecksumOfTheDecodedBytesUpTo64) {
  EXPECT_EQ(CRCOfHexHash(ConstData("313233343536373839")), 0xFC891918u);
  const std::string max(128, 'f');
  EXPECT_EQ(CRCOfHexHash(Bytes(max)), Crc(std::string(64, '\xff')));
  EXPECT_THROW(CRCOfHexHash(Bytes(max + "00")), DataOverflow);
  EXPECT_THROW(CRCOfHexHash(ConstData("zz")), InvalidHexDigit);
}

TEST_F(PendingListTest, PingsMarkTheNewestEntryOrEveryEntryWithTheChecksum) {
  Instant t0 = Instant::Jan_1_1970_GMT() + TimeInterval::Day();
  Instant now = t0 + TimeInterval::Hour();
  PendingList::SetClock([&] { return now; });
  PendingList::Add(1, t0, TimeInterval::Minute(), {Item("ab", true)}, DownloadJobStatus::Busy);
  PendingList::Add(1, t0, TimeInterval::Minute(), {Item("ab", true)}, DownloadJobStatus::NoJob);
  PendingList::SetReceivedPing(1);
  auto list = PendingList::Entries();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(list[0].pinged);
  EXPECT_EQ(list[0].since, now);
  EXPECT_EQ(list[0].interval, TimeInterval::Minute() * 60);
  EXPECT_FALSE(list[1].pinged);
  EXPECT_EQ(PendingList::GetStatus(1), DownloadJobStatus::NoJob);
  PendingList::SetReceivedPing(99);  // not listed: nothing

  PendingList::Cleanup();
  PendingList::Add(2, t0, TimeInterval::Minute(), {Item("0a0b"), Item("0c")},
                   DownloadJobStatus::NoJob);
  PendingList::Add(3, t0, TimeInterval::Minute(), {Item("0A0B")}, DownloadJobStatus::NoJob);
  EXPECT_FALSE(PendingList::HasRecievedPing());
  PendingList::SetReceivedCRCPing(CRCOfHexHash(ConstData("0a0b")));
  list = PendingList::Entries();
  int pinged = 0;
  for (const auto& e : list)
    pinged += e.pinged;
  EXPECT_EQ(pinged, 2);  // one entry of each action
  EXPECT_TRUE(PendingList::HasRecievedPing());

  Instant since;
  TimeInterval interval;
  bool triggered = false, isPinged = true;
  ASSERT_TRUE(PendingList::InList(2, since, interval, triggered, isPinged));
  EXPECT_FALSE(isPinged) << "one of two items pinged";
  PendingList::SetReceivedCRCPing(CRCOfHexHash(ConstData("0c")));
  ASSERT_TRUE(PendingList::InList(2, since, interval, triggered, isPinged));
  EXPECT_TRUE(isPinged) << "both items pinged";
  EXPECT_EQ(since, now);
  EXPECT_EQ(interval, TimeInterval::Minute() * 60);

  // Not listed: outputs unchanged.
  Instant keep = Instant::Jan_1_1970_GMT();
  EXPECT_FALSE(PendingList::InList(4, keep, interval, triggered, isPinged));
  EXPECT_EQ(keep, Instant::Jan_1_1970_GMT());
}

TEST_F(PendingListTest, StatusTriggersAndRemoval) {
  const Instant t = Instant::Jan_1_1970_GMT();
  EXPECT_EQ(PendingList::GetStatus(5), DownloadJobStatus::NoJob);
  for (std::uint32_t s = 0; s < cDownloadJobStatusCount; ++s)
    PendingList::Add(100 + s, t, TimeInterval::Minute(), {Item("", true)},
                     static_cast<DownloadJobStatus>(s));
  PendingList::TriggerRetries();
  for (const auto& e : PendingList::Entries())
    EXPECT_TRUE(e.triggered);
  PendingList::TriggerBlockedByBusy();
  EXPECT_EQ(PendingList::Entries().size(), cDownloadJobStatusCount - 1);
  EXPECT_FALSE(PendingList::InList(100));  // Busy
  EXPECT_EQ(PendingList::GetStatus(111), DownloadJobStatus::ActiveDownloadsNoSpace);
  PendingList::Add(104, t, TimeInterval::Minute(), {Item("", true)}, DownloadJobStatus::NoJob);
  EXPECT_TRUE(PendingList::RemoveFromList(104));
  EXPECT_FALSE(PendingList::InList(104));
  EXPECT_FALSE(PendingList::RemoveFromList(104));
  PendingList::Cleanup();
  EXPECT_TRUE(PendingList::Entries().empty());
  EXPECT_STREQ(DownloadJobStatusName(DownloadJobStatus::JobWaitingForRetry), "JobWaitingForRetry");
}

// The relay's answers, counted.
class RelayJobs : public QuietDownloadJobs {
 public:
  bool DownloadsAvailable(std::uint64_t, const std::vector<PendingDownloadItem>&,
                          DownloadJobStatus&) override {
    ++wholeQueries;
    return available;
  }
  bool ItemizedDownloadsAvailable(std::uint64_t, const std::vector<PendingDownloadItem>&,
                                  DownloadJobStatus&) override {
    ++itemQueries;
    return available;
  }
  int wholeQueries = 0;
  int itemQueries = 0;
};

struct Availability : Fresh {
  void SetUp() override {
    Fresh::SetUp();
    host.now = Instant::Jan_1_1970_GMT() + TimeInterval::Day() * 1000;
    PendingList::SetClock([this] { return host.now; });
    engine.SetDownloadJobs(&jobs);
  }
  // Asks once; returns whether the relay was asked.
  bool Asked() {
    const int before = jobs.wholeQueries + jobs.itemQueries;
    engine.DownloadsAvailable(42, items);
    return jobs.wholeQueries + jobs.itemQueries > before;
  }
  FakeActionEngineHost host;
  ActionManager engine{host};
  RelayJobs jobs;
  std::vector<PendingDownloadItem> items{Item("", true)};
};

TEST_F(Availability, ANotAvailableActionIsAskedAgainAfterItsInterval) {
  EXPECT_TRUE(Asked());
  EXPECT_TRUE(PendingList::InList(42));
  host.now += TimeInterval::Second() * 599;
  EXPECT_FALSE(Asked());
  host.now += TimeInterval::Second() * 2;
  EXPECT_TRUE(Asked());
  EXPECT_FALSE(Asked()) << "the re-add starts a new window";
}

TEST_F(Availability, APingAsksAgainOnlyWithAFreeJobSlot) {
  EXPECT_TRUE(Asked());
  host.now += TimeInterval::Second() * 10;
  engine.ReceivedDownloadPing(42);
  EXPECT_TRUE(engine.HasDownloadWaiting());
  EXPECT_FALSE(Asked()) << "no job slot";
  jobs.slotFree = true;
  EXPECT_TRUE(Asked());
}

TEST_F(Availability, AConnectionEventAsksOnTheNextPass) {
  EXPECT_TRUE(Asked());
  engine.NonTimerTriggerPendingDownloads();
  EXPECT_TRUE(Asked());
  EXPECT_FALSE(Asked()) << "the trigger is used up";
  EXPECT_TRUE(engine.TakeNonTimerTrigger());
  EXPECT_FALSE(engine.TakeNonTimerTrigger());
}

TEST_F(Availability, AClockSetBackPastTheIntervalAsksAtOnce) {
  EXPECT_TRUE(Asked());
  host.now -= TimeInterval::Second() * 599;
  EXPECT_FALSE(Asked());
  host.now -= TimeInterval::Second() * 2;
  EXPECT_TRUE(Asked());
}

TEST_F(Availability, AvailableOrEmptyAnswersTrue) {
  items = {Item("0a"), Item("0b")};
  EXPECT_FALSE(engine.DownloadsAvailable(42, items));
  EXPECT_EQ(jobs.itemQueries, 1) << "item by item";
  jobs.available = true;
  engine.NonTimerTriggerPendingDownloads();
  EXPECT_TRUE(engine.DownloadsAvailable(42, items));
  EXPECT_TRUE(PendingList::InList(42)) << "the caller's later steps remove it";
  EXPECT_TRUE(engine.DownloadsAvailable(42, {}));
  EXPECT_FALSE(PendingList::InList(42));
  EXPECT_TRUE(engine.DownloadsAvailable(43, {}));
  EXPECT_FALSE(PendingList::InList(43));
}

TEST_F(Availability, TheCheckIntervalSettingIsClamped) {
  engine.SetCheckAvailabilitySeconds(5);
  EXPECT_EQ(engine.CheckAvailabilityInterval(), TimeInterval::Second() * 60);
  engine.SetCheckAvailabilitySeconds(100000);
  EXPECT_EQ(engine.CheckAvailabilityInterval(), TimeInterval::Second() * 3600);
}

TEST_F(Availability, AddToDownloadPendingListAddsOnce) {
  engine.AddToDownloadPendingList(9, TimeInterval::Hour(), items, DownloadJobStatus::Busy);
  engine.AddToDownloadPendingList(9, TimeInterval::Hour(), items, DownloadJobStatus::NoJob);
  EXPECT_EQ(PendingList::Entries().size(), 1u);
  EXPECT_EQ(engine.DownloadStatus(9), DownloadJobStatus::Busy);
  ASSERT_EQ(host.debugLog.size(), 1u);
  EXPECT_NE(host.debugLog[0].find("Adding to pending list."), std::string::npos);
  engine.TriggerDownloadsBlockedByBusy();
  EXPECT_FALSE(PendingList::InList(9));
}

}  // namespace

}  // namespace orv::action_engine
