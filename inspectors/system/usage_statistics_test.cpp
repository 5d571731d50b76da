/*
 * Checks how usage-statistics files are sized, written and read back. Byte strings are built by
 * hand or with SerializeStatFile, then passed to CountStatFileBytes, LoadStatFileBytes or
 * LoadStatRecordsOnly. Counting and loading are separate steps, so the load tests supply the
 * record count themselves.
 */
#include "inspectors/system/usage_statistics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace orv::system {

namespace {

// Copies the value in the machine's own byte order, so a header is built by joining two of these:
// version, then count.
std::string U32(uint32_t v) {
  return std::string(reinterpret_cast<const char*>(&v), 4);
}

// The pointer borrows the string's buffer, so the string must outlive the call and stay unchanged.
const uint8_t* Bytes(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

TEST(StatFileCount, SizeAndVersionDecide) {
  struct Case {
    std::string bytes;
    uint32_t version;  // 0: InvalidStatFile
    uint32_t count;
  } cases[] = {
      {std::string(40, '\xee'), 3, 1},  // any 40 bytes: version 3
      {std::string(88, '\xee'), 4, 1},  // any 88 bytes: version 4
      {std::string(50, '\0'), 0, 0},
      {std::string(0, '\0'), 0, 0},
      {std::string(95, '\0'), 0, 0},
      {U32(5) + U32(7) + std::string(88, '\0'), 5, 7},   // the header's count, not checked here
      {U32(4) + U32(0) + std::string(240, '\0'), 4, 3},  // 248 / 80
      {U32(3) + U32(1) + std::string(88, '\0'), 0, 0},   // version 3 must be 40 bytes
      {U32(6) + U32(1) + std::string(92, '\0'), 0, 0},
  };
  for (const Case& c : cases) {
    if (c.version == 0) {
      EXPECT_THROW(CountStatFileBytes(Bytes(c.bytes), c.bytes.size()), InvalidStatFile)
          << c.bytes.size();
      continue;
    }
    // A header count of 0 in version 4 gives way to the size: 248 bytes / 80 is 3, the remainder
    // being dropped.
    StatFileCount facts = CountStatFileBytes(Bytes(c.bytes), c.bytes.size());
    EXPECT_EQ(facts.version, c.version) << c.bytes.size();
    EXPECT_EQ(facts.count, c.count) << c.bytes.size();
  }
}

TEST(StatFileBytes, RoundTripKeepsEveryFieldAndPath) {
  StatRecords image;
  image.version = 5;
  image.records.resize(2);
  image.records[0].starts = 3;
  image.records[0].firstSeen = -5;
  // This value needs more than 32 bits, so a narrowing anywhere on the way out or back would show.
  image.records[0].lastStart = 1LL << 40;
  image.records[0].lastSeen = 42;
  image.records[0].runTime = 600000001;
  image.records[0].size = ~0ULL;
  std::memcpy(image.records[0].version, "12345678901234567890123456789012", 32);
  image.records[0].path = "/opt/app/bin/tool";
  image.records[1].starts = 1;
  std::string bytes = SerializeStatFile(image, true);
  // Header 8, two records of 88, then one length-prefixed path per record: 4 + 17 for the first
  // and 4 + 0 for the second, 209 in all.
  ASSERT_EQ(bytes.size(), 8u + 2 * 88 + 4 + 17 + 4);

  StatRecords back;
  ASSERT_TRUE(LoadStatFileBytes(Bytes(bytes), bytes.size(), 2, back));
  ASSERT_EQ(back.records.size(), 2u);
  const StatRecord& r = back.records[0];
  EXPECT_EQ(r.starts, 3u);
  EXPECT_EQ(r.firstSeen, -5);
  EXPECT_EQ(r.lastStart, 1LL << 40);
  EXPECT_EQ(r.lastSeen, 42);
  EXPECT_EQ(r.runTime, 600000001);
  EXPECT_EQ(r.size, ~0ULL);
  EXPECT_EQ(RecordVersion(r).SizeInUnits(), 32u);  // all 32 bytes used, no terminator
  EXPECT_EQ(r.path, "/opt/app/bin/tool");
  EXPECT_TRUE(back.records[1].path.empty());
  // Writing the loaded records again also covers what is not compared singly, such as the second
  // record's fields.
  EXPECT_EQ(SerializeStatFile(back, true), bytes);

  // Without paths every item is an empty one.
  std::string bare = SerializeStatFile(image, false);
  EXPECT_EQ(bare.size(), 8u + 2 * 88 + 8);
  EXPECT_EQ(bare.substr(bare.size() - 8), std::string(8, '\0'));
}

TEST(StatFileBytes, ShortOrOverrunningFilesGiveNoRecords) {
  StatRecords image;
  image.records.resize(1);
  image.records[0].path = "/bin/x";
  // One record with a 6-byte path gives 8 + 88 + 4 + 6 = 106 bytes; the cases below cut this or
  // announce too much for it.
  std::string good = SerializeStatFile(image, true);
  struct Case {
    std::string bytes;
    uint32_t count;
  } cases[] = {
      {good.substr(0, good.size() - 1), 1},  // path runs past the end
      {good.substr(0, 8 + 88 + 3), 1},       // length cut short
      {good, 2},                             // more records announced than there are
      {U32(5) + U32(0xffffffff) + std::string(100, '\0'), 0xffffffff},
  };
  for (const Case& c : cases) {
    StatRecords out;
    EXPECT_FALSE(LoadStatFileBytes(Bytes(c.bytes), c.bytes.size(), c.count, out)) << c.bytes.size();
    // A load that fails part way must not leave the records it had already taken in.
    EXPECT_TRUE(out.records.empty());
  }
  // The path section is not needed to strip paths.
  StatRecords out;
  EXPECT_TRUE(LoadStatRecordsOnly(Bytes(good), 8 + 88, 1, out));
  EXPECT_EQ(out.records.size(), 1u);
}

}  // namespace

}  // namespace orv::system
