/*
 * Checks the key parsing, the range test, the purge and the saved bytes of ReportSequenceData
 * against real files in temporary folders. The helpers build expected files byte by byte,
 * independently of the serializer under test, so a change of format shows up even when Save and
 * Load still agree with each other. The last tests cover failure: damaged input, a process killed
 * while saving, and a folder that does not exist.
 */
#include "exchange/reports/report_sequence_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/files/file_location.h"
#include "foundation/files/file_operations.h"
#include "testing/foundation/kill_during_rounds.h"
#include "testing/foundation/test_support.h"

namespace orv::reports {

using namespace orv::base;

namespace {

// Lowest byte first: Le(0x01020304, 4) gives the bytes 04 03 02 01.
std::string Le(uint64_t v, int bytes) {
  std::string r;
  for (int i = 0; i < bytes; ++i)
    r.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return r;
}

// The length counts the closing NUL, so the default text of 18 characters is announced as 19.
// Another text yields a well-formed header that Load must still refuse.
std::string Header(const std::string& text = "ReportSequenceList") {
  return "[" + Le(text.size() + 1, 4) + "]" + text + std::string(1, '\0');
}

std::string Entry(uint64_t key, uint32_t number) {
  return Le(key, 8) + Le(number, 4);
}

ConstData Name(const std::string& s) {
  return ConstData(s.data(), s.size());
}

// Leaves out inUse, which is not saved, so maps can be compared before and after a reload. The
// order is ascending by key, as the map iterates.
std::vector<std::pair<uint64_t, uint32_t>> Contents(const ReportSequenceData& data) {
  std::vector<std::pair<uint64_t, uint32_t>> r;
  for (const auto& [key, entry] : data.Entries())
    r.emplace_back(key, entry.lastReportNumber);
  return r;
}

TEST(ReportSequenceData, KeysComeFromTheDigitsBehindTwoUnderscores) {
  struct Case {
    std::string name;
    uint64_t key;
  } cases[] = {
      {"__123abc", 123},
      {"__123", 123},
      {"__abc", 0},
      {"__", 0},
      {"_", 0},
      {"", 0},
      {"x__123", 0},
      {"_x__5", 0},
      {"__007.qtp", 7},
      {"__18446744073709551615", 18446744073709551615ull},
      // One more would wrap onto another item's key.
      {"__18446744073709551617", 0},
      {"__99999999999999999999999", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReportSequenceData::KeyFromRawName(Name(c.name)), c.key) << c.name;
}

// The comparison includes equality: with last report 10, a range starting at 10 or 9 takes the
// item and one starting at 11 does not.
TEST(ReportSequenceData, ReportedWhenUnknownOrLastSentAtOrAfterTheRangeStart) {
  TempFolder folder;
  ReportSequenceData data(LocationAt(folder.File("ReportSequenceData")));
  EXPECT_TRUE(data.SequenceShouldBeReported(ConstData("__5"), 10));
  EXPECT_TRUE(data.Entries().empty()) << "a lookup creates no entry";
  data.UpdateLastReportNumber(ConstData("__5"), 10);
  EXPECT_TRUE(data.SequenceShouldBeReported(ConstData("__5"), 10));
  EXPECT_TRUE(data.SequenceShouldBeReported(ConstData("__5"), 9));
  EXPECT_FALSE(data.SequenceShouldBeReported(ConstData("__5"), 11));
}

TEST(ReportSequenceData, PurgeDropsWhatTheReportDidNotTouch) {
  TempFolder folder;
  ReportSequenceData data(LocationAt(folder.File("ReportSequenceData")));
  data.UpdateLastReportNumber(ConstData("__1"), 3);
  data.UpdateLastReportNumber(ConstData("__2"), 3);
  data.UpdateLastReportNumber(ConstData("__3"), 3);
  data.MarkAsUnused();
  data.UpdateLastReportNumber(ConstData("__1"), 4);
  // The answer is false because 3 is below 4, yet the lookup alone is enough to keep key 2. Key 3
  // is neither updated nor looked up after the marking, so it goes.
  EXPECT_FALSE(data.SequenceShouldBeReported(ConstData("__2"), 4));  // looked up: kept
  data.PurgeUnusedEntries();
  EXPECT_EQ(Contents(data), (std::vector<std::pair<uint64_t, uint32_t>>{{1, 4}, {2, 3}}));
}

// Entries from the file begin as unused without any call to MarkAsUnused. Key 2 is rescued by a
// lookup and key 9 by its update, which leaves key 1 to be dropped.
TEST(ReportSequenceData, PurgeWithoutMarkingDropsOnlyUntouchedLoadedEntries) {
  TempFolder folder;
  WriteFile(folder.File("s"), Header() + Le(2, 4) + Entry(1, 1) + Entry(2, 2));
  ReportSequenceData data(LocationAt(folder.File("s")));
  data.UpdateLastReportNumber(ConstData("__9"), 7);
  data.SequenceShouldBeReported(ConstData("__2"), 0);
  data.PurgeUnusedEntries();
  EXPECT_EQ(Contents(data), (std::vector<std::pair<uint64_t, uint32_t>>{{2, 2}, {9, 7}}));
}

TEST(ReportSequenceData, SavesTheFormatByteForByte) {
  TempFolder folder;
  std::string path = folder.File("ReportSequenceData");
  {
    ReportSequenceData empty(LocationAt(path));
    empty.Save();
    EXPECT_EQ(ReadFile(path), Header() + Le(0, 4));
    // 1 + 4 + 1 + 19 bytes of header and 4 of count; an empty map still writes both.
    EXPECT_EQ(ReadFile(path).size(), 29u);
  }
  ReportSequenceData data(LocationAt(path));
  data.UpdateLastReportNumber(ConstData("__300"), 0x01020304);
  data.UpdateLastReportNumber(ConstData("__2"), 5);
  data.UpdateLastReportNumber(ConstData("notes"), 6);  // key 0: saved, never loaded
  data.Save();
  // The entries were added as 300, 2 and 0 but are expected in ascending key order, and the count
  // of 3 includes key 0.
  EXPECT_EQ(ReadFile(path),
            Header() + Le(3, 4) + Entry(0, 6) + Entry(2, 5) + Entry(300, 0x01020304));
  // The temporary file was moved, not copied, so none stays behind after a successful save.
  EXPECT_FALSE(Exists(LocationAt(path + ".new")));

  ReportSequenceData again(LocationAt(path));
  EXPECT_EQ(Contents(again),
            (std::vector<std::pair<uint64_t, uint32_t>>{{2, 5}, {300, 0x01020304}}));
}

// Each case gives the raw file bytes and the entries that must survive. In the cut entry only 5 of
// 12 bytes remain, too few even for its 8-byte key, so nothing of key 9 is added. The count of
// 1000000 must still yield the single entry present.
TEST(ReportSequenceData, LoadKeepsWhatWasReadBeforeTheDamage) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::pair<uint64_t, uint32_t>> expected;
  } cases[] = {
      {"empty map", Header() + Le(0, 4), {}},
      {"two entries", Header() + Le(2, 4) + Entry(7, 1) + Entry(9, 2), {{7, 1}, {9, 2}}},
      {"cut inside the second entry",
       Header() + Le(3, 4) + Entry(7, 1) + Entry(9, 2).substr(0, 5),
       {{7, 1}}},
      {"count larger than the entries", Header() + Le(1000000, 4) + Entry(4, 4), {{4, 4}}},
      {"key 0 skipped", Header() + Le(2, 4) + Entry(0, 1) + Entry(3, 3), {{3, 3}}},
      {"a repeated key keeps its first value",
       Header() + Le(2, 4) + Entry(3, 3) + Entry(3, 8),
       {{3, 3}}},
      {"foreign header", Header("ReportSequenceLisT") + Le(1, 4) + Entry(1, 1), {}},
      {"length beyond the limit", "[" + Le(5000, 4) + "]ReportSequenceList", {}},
      {"cut in the header", Header().substr(0, 10), {}},
      {"nothing", "", {}},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    WriteFile(folder.File("s"), c.bytes);
    ReportSequenceData data(LocationAt(folder.File("s")));
    EXPECT_EQ(Contents(data), c.expected) << c.what;
  }
  // A file that does not exist behaves like an empty one: the constructor does not throw.
  TempFolder folder;
  ReportSequenceData missing(LocationAt(folder.File("none")));
  EXPECT_TRUE(missing.Entries().empty());
}

// A save killed at any moment leaves the map of one whole round: the old file or the new
// one, never a file cut short or missing.
TEST(ReportSequenceData, ASaveKilledAtAnyMomentLeavesTheOldOrTheNewMap) {
  // The folder is shared by all ten kills, so each pass starts from whatever the previous kill
  // left on disk, possibly including an unfinished ".new" file that Save has to cope with.
  TempFolder folder;
  const std::string path = folder.File("ReportSequenceData");
  for (int kill = 1; kill <= 10; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    ASSERT_NO_FATAL_FAILURE(KillDuringRounds(kill, [&](const RoundDone& roundDone) {
      ReportSequenceData data(LocationAt(path));
      for (uint32_t round = 1;; ++round) {
        // With 20000 entries the file takes 29 + 240000 bytes, far more than the 512-byte buffer,
        // so a save consists of many writes that a kill can interrupt. Every entry gets the same
        // number, which ties a saved map to one round.
        for (uint64_t key = 1; key <= 20000; ++key)
          data.UpdateLastReportNumber(Name("__" + std::to_string(key)), round);
        // Told first, so that the kill lands inside the save.
        if (!roundDone())
          return;
        data.Save();
      }
    }));
    ReportSequenceData back(LocationAt(path));
    // Accepted for the first kill only; on later passes an empty map fails the size check below.
    if (kill == 1 && back.Entries().empty())
      continue;  // killed inside the very first save: there was no old map
    // Load silently keeps the entries before a cut, so a truncated file would show here as a
    // smaller map.
    ASSERT_EQ(back.Entries().size(), 20000u);
    const uint32_t round = back.Entries().begin()->second.lastReportNumber;
    // Two different numbers in one map would mean that data of two rounds had been mixed.
    for (const auto& [key, entry] : back.Entries())
      EXPECT_EQ(entry.lastReportNumber, round) << key;
  }
}

// The missing folder is harmless to the constructor, since Load swallows its errors, but Save must
// let them reach the caller.
TEST(ReportSequenceData, SaveFailsLoudlyWhenTheFolderIsGone) {
  TempFolder folder;
  ReportSequenceData data(LocationAt(folder.File("gone/ReportSequenceData")));
  data.UpdateLastReportNumber(ConstData("__1"), 1);
  EXPECT_ANY_THROW(data.Save());
}

}  // namespace

}  // namespace orv::reports
