// The conversions of older notation layouts: legacy records written with Python's struct in
// each older layout, converted, and read back with struct in the 96-byte layout; the
// intermediate file's records inserted as rows and the rows widened, both checked with the
// sqlite3 command line.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "foundation/base/bytes/checksum.h"
#include "foundation/base/bytes/stream.h"
#include "trust/registry/notation_file.h"
#include "testing/exchange/site_fixture.h"

namespace orv::evaluation {

using namespace orv::registry;
using namespace orv::base;

namespace {

// One record's fields in a fixed order, whatever the layout keeps of them.
struct Fields {
  uint32_t flags, rangeBegin, rangeEnd, parentDistance;
  uint64_t id;
  uint32_t dates[4];
  uint16_t actionFlags;
  uint8_t code, secondByte;
  uint16_t counters[4];
  int64_t moments[4];
};

std::string List(const Fields& f) {
  std::ostringstream s;
  s << f.flags << "," << f.rangeBegin << "," << f.rangeEnd << "," << f.parentDistance << ","
    << f.id;
  for (uint32_t d : f.dates)
    s << "," << d;
  s << "," << f.actionFlags << "," << unsigned{f.code} << "," << unsigned{f.secondByte};
  for (uint16_t c : f.counters)
    s << "," << c;
  for (int64_t m : f.moments)
    s << "," << m;
  return s.str();
}

// Python packs the records in the older layout of `type` (the fields it has, at its
// offsets) behind a 4-byte count.
const char kPackLegacy[] = R"PY(
import struct, sys
t = int(sys.argv[2])
recs = [[int(x) for x in r.split(',')] for r in sys.argv[3:]]
out = struct.pack('<I', len(recs))
for (fl, rb, re, pd, cid, d0, d1, d2, d3, af, code, sb, c1, c2, c3, c4, m1, m2, m3, m4) in recs:
    if t == 0:
        out += struct.pack('<B3xIII4xIIIIIBBHHHqH6xqq', fl & 0xFF, rb, re, pd, cid, d0, d1, d2, d3,
                           af & 0xFF, code, c1, c2, c3, m1, c4, m2, m3)
    elif t == 1:
        out += struct.pack('<IIIIIIIII4xBBHHHqH6xqq', fl, rb, re, pd, cid, d0, d1, d2, d3,
                           af & 0xFF, code, c1, c2, c3, m1, c4, m2, m3)
    elif t == 2:
        out += struct.pack('<IIIIQIIIIBBHHHqH6xqq', fl, rb, re, pd, cid, d0, d1, d2, d3,
                           af & 0xFF, code, c1, c2, c3, m1, c4, m2, m3)
    elif t == 3:
        out += struct.pack('<IIIIQIIIIHBBHHH6xqH6xqqq', fl, rb, re, pd, cid, d0, d1, d2, d3,
                           af, code, sb, c1, c2, c3, m1, c4, m2, m3, m4)
    elif t == 4:
        out += struct.pack('<IIIIQIIII8xHBBHHH6xqH6xqqq', fl, rb, re, pd, cid, d0, d1, d2, d3,
                           af, code, sb, c1, c2, c3, m1, c4, m2, m3, m4)
    else:
        out += struct.pack('<IIIIQIIIII4xHBBHHHHIqqqq', fl, rb, re, pd, cid, d0, d1, d2, d3, 0,
                           af, code, sb, c1, c2, c3, c4, 0, m1, m2, m3, m4)
open(sys.argv[1], 'wb').write(out)
)PY";

// Python reads a count and 96-byte records (or, with a record size of 104, the current
// layout) and prints every field of each record, the count first.
const char kUnpack[] = R"PY(
import struct, sys
d = open(sys.argv[1], 'rb').read()
size = int(sys.argv[2])
skip = int(sys.argv[3])
if skip:
    print(struct.unpack_from('<I', d, 0)[0])
fmt = '<IIIIQIIIII4xHBBHHHHIqqqq' + ('Q' if size == 104 else '')
for i in range((len(d) - skip) // size):
    print(' '.join(str(x) for x in struct.unpack_from(fmt, d, skip + i * size)))
)PY";

// The fields of a converted record as kUnpack prints them: flags, range, parent distance,
// id, dates, report sequence (0), action flags, code, second byte, counters, word (0),
// moments.
std::string Printed(const Fields& f) {
  std::ostringstream s;
  s << f.flags << " " << f.rangeBegin << " " << f.rangeEnd << " " << f.parentDistance << " "
    << f.id;
  for (uint32_t d : f.dates)
    s << " " << d;
  s << " 0 " << f.actionFlags << " " << unsigned{f.code} << " " << unsigned{f.secondByte};
  for (uint16_t c : f.counters)
    s << " " << c;
  s << " 0";
  for (int64_t m : f.moments)
    s << " " << m;
  return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// The bytes of rows that the sqlite3 command line printed as hex, one row a line.
std::string FromHexRows(const std::string& hex) {
  std::string bytes;
  for (const std::string& line : Lines(hex))
    for (size_t i = 0; i + 1 < line.size(); i += 2)
      bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
  return bytes;
}

// A valid record of message k with a distinct value in every field.
Fields Sample(uint32_t k) {
  return Fields{
      0x40048u + k,
      100 + 1000 * k,
      900 + 1000 * k,
      k,
      0x7000u + k,
      {900000000 + 10 * k, 900000001 + 10 * k, 900000002 + 10 * k, 900000003 + 10 * k},
      0x8013,
      7,
      9,
      {21, 22, 23, 24},
      {1000000000000001 + k, 1000000000000002 + k, 1000000000000003 + k, 1000000000000004 + k}};
}

class NotationConversionTest : public SiteFixture {
 protected:
  std::string Path(const std::string& name) const { return root.Path() + "/" + name; }

  void WriteLegacy(const std::string& path, unsigned type, const std::vector<Fields>& records) {
    std::string command = "python3 -c " + ShellQuote(kPackLegacy) + " " + ShellQuote(path) + " " +
                          std::to_string(type);
    for (const Fields& f : records)
      command += " " + List(f);
    CheckedOutput(command);
  }

  // The converted bytes of a legacy file.
  std::string Convert(const std::string& legacy, unsigned type, bool mask, bool& badDates,
                      bool& badState, bool& badId) {
    std::string in = ReadFile(legacy);
    ConstDataReader reader(ConstData(reinterpret_cast<const unsigned char*>(in.data()),
                                     static_cast<uint32_t>(in.size())));
    struct Collect : DataWriter {
      std::string bytes;
      DataWriter& operator<<(ConstData d) override {
        bytes.append(reinterpret_cast<const char*>(d.Start()), d.Length());
        return *this;
      }
    } out;
    NotationFile::TransformLegacyNotations(out, reader, type, mask, badDates, badState, badId);
    return out.bytes;
  }

  std::vector<std::string> Unpacked(const std::string& bytes, unsigned size, bool counted) {
    std::string file = Path("unpack.bin");
    WriteFile(file, bytes);
    return Lines(CheckedOutput("python3 -c " + ShellQuote(kUnpack) + " " + ShellQuote(file) + " " +
                               std::to_string(size) + " " + (counted ? "4" : "0")));
  }
};

// What each older layout keeps of a record: a 1-byte flags word (type 0), a 4-byte content
// id (types 0 and 1), a 1-byte action flags word, no second byte and no fourth moment
// (types 0 to 2). A record with a relevance history gains 0x100.
TEST_F(NotationConversionTest, EveryLegacyLayoutKeepsItsFieldsAtTheirNewOffsets) {
  for (unsigned type = 0; type <= 6; ++type) {
    SCOPED_TRACE("type " + std::to_string(type));
    std::vector<Fields> records{Sample(0), Sample(1)};
    if (type >= 2)
      records[1].id = 0x123456789ull;  // a content id of more than 32 bits
    std::string legacy = Path("legacy" + std::to_string(type));
    WriteLegacy(legacy, type, records);
    bool badDates = false, badState = false, badId = false;
    std::vector<std::string> got =
        Unpacked(Convert(legacy, type, false, badDates, badState, badId), 96, true);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], "2");
    for (unsigned k = 0; k < 2; ++k) {
      Fields want = records[k];
      if (type == 0)
        want.flags &= 0xFF;
      if (type < 5)
        want.flags |= 0x100;
      if (type <= 2) {
        want.actionFlags &= 0xFF;
        want.secondByte = 0;
        want.moments[3] = 0;
      }
      EXPECT_EQ(got[1 + k], Printed(want)) << "record " << k;
    }
    EXPECT_FALSE(badDates);
    EXPECT_FALSE(badState);
    EXPECT_EQ(badId, type >= 2);
  }
}

TEST_F(NotationConversionTest, RelevanceHistoryMaskingAndChecks) {
  struct Case {
    const char* what;
    unsigned type;
    bool mask;
    uint32_t flags;
    uint32_t dateTrue;
    uint16_t actionFlags;
    uint8_t code;
    uint32_t wantFlags;
    uint16_t wantActionFlags;
    bool badDates, badState;
  };
  const Case cases[] = {
      {"relevant without a date", 0, false, 0x08, 0, 0x11, 0, 0x108, 0x11, false, false},
      {"neither relevant nor dated", 1, false, 0x10, 0, 0x11, 0, 0x10, 0x11, false, false},
      {"dated but not relevant", 2, false, 0x10, 900000000, 0x11, 0, 0x110, 0x11, false, false},
      {"masked flags of the earliest sites", 0, true, 0x10, 0, 0xFF, 0, 0x10, 0x07, false, false},
      {"unmasked full flags", 3, false, 0x10, 0, 0xFFFF, 0, 0x10, 0xFFFF, false, false},
      {"masked full flags", 4, true, 0x10, 0, 0xFFFF, 0, 0x10, 0x7807, false, false},
      {"current records keep their flags", 6, false, 0x08, 0, 0x11, 0, 0x08, 0x11, false, false},
      {"a date before the end of 1997", 2, false, 0x10, 500000000, 0x11, 0, 0x110, 0x11, true,
       false},
      {"a stray code without 0x10", 3, false, 0x10, 0, 0x01, 5, 0x10, 0x01, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fields f = Sample(0);
    f.flags = c.flags;
    f.dates[0] = c.dateTrue;
    f.dates[1] = f.dates[2] = f.dates[3] = 0;
    f.actionFlags = c.actionFlags;
    f.code = c.code;
    f.secondByte = 0;
    for (uint16_t& counter : f.counters)
      counter = 0;
    for (int64_t& moment : f.moments)
      moment = 0;
    std::string legacy = Path("case");
    WriteLegacy(legacy, c.type, {f});
    bool badDates = false, badState = false, badId = false;
    std::vector<std::string> got =
        Unpacked(Convert(legacy, c.type, c.mask, badDates, badState, badId), 96, true);
    ASSERT_EQ(got.size(), 2u);
    Fields want = f;
    want.flags = c.wantFlags;
    want.actionFlags = c.wantActionFlags;
    EXPECT_EQ(got[1], Printed(want));
    EXPECT_EQ(badDates, c.badDates);
    EXPECT_EQ(badState, c.badState);
    EXPECT_FALSE(badId);
  }
}

TEST_F(NotationConversionTest, RecordsThatCannotBeNotationsStopTheConversion) {
  struct Case {
    const char* what;
    uint32_t parentDistance, rangeBegin, rangeEnd;
  };
  const Case cases[] = {
      {"parent distance equal to the count", 1, 0, 10},
      {"range begin after its end", 0, 11, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fields f = Sample(0);
    f.parentDistance = c.parentDistance;
    f.rangeBegin = c.rangeBegin;
    f.rangeEnd = c.rangeEnd;
    for (unsigned type : {0u, 4u}) {
      std::string legacy = Path("bad");
      WriteLegacy(legacy, type, {f});
      bool badDates = false, badState = false, badId = false;
      EXPECT_THROW(Convert(legacy, type, false, badDates, badState, badId), NotationBufferError)
          << "type " << type;
    }
  }
  // A file cut inside its records fails rather than inventing the missing ones.
  std::string legacy = Path("short");
  WriteLegacy(legacy, 3, {Sample(0), Sample(1)});
  std::string bytes = ReadFile(legacy);
  WriteFile(legacy, bytes.substr(0, bytes.size() - 1));
  bool badDates = false, badState = false, badId = false;
  EXPECT_ANY_THROW(Convert(legacy, 3, false, badDates, badState, badId));
}

// An intermediate file of 100 records (three chunks) becomes 100 rows of 96 bytes; widened
// they become the same records with 8 zero bytes more; each step feeds the complement of
// the records' checksum.
TEST_F(NotationConversionTest, IntermediateRecordsBecomeRowsAndRowsAreWidened) {
  Site* site = MakeSite("old", OperatorSite(2));
  site->Save(kComputerId);
  std::vector<Fields> records;
  for (uint32_t k = 0; k < 100; ++k) {
    Fields f = Sample(k);
    f.parentDistance = k % 3;
    records.push_back(f);
  }
  std::string legacy = Path("intermediate");
  WriteLegacy(legacy, 5, records);
  std::string in = ReadFile(legacy);
  ConstDataReader reader(ConstData(reinterpret_cast<const unsigned char*>(in.data()),
                                   static_cast<uint32_t>(in.size())));
  sqlite3* db = Site::GetSiteDataDb().Get();
  ChecksumReceiver checksum;
  bool badDates = false, badState = false, badId = false;
  NotationFile::TransformFileNotations(db, reader, checksum, U8("old"), 17, badDates, badState,
                                       badId);
  EXPECT_EQ(Sql("select count(*), min(length(NotationBuffer)), max(length(NotationBuffer)), "
                "min(Sequence_Number), max(Sequence_Number) from NOTATION_FILE where "
                "Site_Name = 'old' and File_Id = 17;"),
            "100|96|96|0|99\n");
  // The rows, end to end, are the records of the file.
  std::string hex =
      Sql("select hex(NotationBuffer) from NOTATION_FILE where Site_Name = "
          "'old' and File_Id = 17 order by Sequence_Number;");
  std::string bytes = FromHexRows(hex);
  EXPECT_EQ(bytes, in.substr(4));
  ChecksumReceiver records96;
  records96.Receive(ConstData(reinterpret_cast<const unsigned char*>(in.data()) + 4,
                              static_cast<uint32_t>(in.size() - 4)));
  ChecksumReceiver expected;
  uint32_t value = records96.Checksum();
  expected.Receive(ConstData(reinterpret_cast<const unsigned char*>(&value), 4));
  EXPECT_EQ(checksum.Checksum(), expected.Checksum());

  ChecksumReceiver widened;
  NotationFile::TransformNotations(db, widened, U8("old"), 5, 17, badDates, badState, badId);
  EXPECT_EQ(Sql("select count(*), min(length(NotationBuffer)), max(length(NotationBuffer)) "
                "from NOTATION_FILE where Site_Name = 'old' and File_Id = 17;"),
            "100|104|104\n");
  std::string rows =
      Sql("select hex(NotationBuffer) from NOTATION_FILE where Site_Name = "
          "'old' and File_Id = 17 order by Sequence_Number;");
  std::string current = FromHexRows(rows);
  ASSERT_EQ(current.size(), 100u * 104);
  std::vector<std::string> got = Unpacked(current, 104, false);
  ASSERT_EQ(got.size(), 100u);
  for (uint32_t k = 0; k < 100; ++k)
    EXPECT_EQ(got[k], Printed(records[k]) + " 0") << k;
  ChecksumReceiver records104;
  records104.Receive(ConstData(reinterpret_cast<const unsigned char*>(current.data()),
                               static_cast<uint32_t>(current.size())));
  ChecksumReceiver expectedWide;
  value = records104.Checksum();
  expectedWide.Receive(ConstData(reinterpret_cast<const unsigned char*>(&value), 4));
  EXPECT_EQ(widened.Checksum(), expectedWide.Checksum());

  // Once widened, a second widening of 96-byte rows finds none and stops.
  EXPECT_THROW(
      NotationFile::TransformNotations(db, widened, U8("old"), 5, 17, badDates, badState, badId),
      NotationBufferError);
  EXPECT_EQ(Sql("select count(*) from NOTATION_FILE where Site_Name = 'old' and File_Id = 17 "
                "and length(NotationBuffer) = 104;"),
            "100\n");
}

TEST_F(NotationConversionTest, AnEmptyIntermediateFileFeedsZero) {
  Site* site = MakeSite("empty", OperatorSite(3));
  site->Save(kComputerId);
  const unsigned char zero[4] = {0, 0, 0, 0};
  ConstDataReader reader(ConstData(zero, 4));
  ChecksumReceiver checksum;
  bool badDates = false, badState = false, badId = false;
  NotationFile::TransformFileNotations(Site::GetSiteDataDb().Get(), reader, checksum, U8("empty"),
                                       3, badDates, badState, badId);
  EXPECT_EQ(Sql("select count(*) from NOTATION_FILE where Site_Name = 'empty';"), "0\n");
  ChecksumReceiver expected;
  expected.Receive(ConstData(zero, 4));
  EXPECT_EQ(checksum.Checksum(), expected.Checksum());
}

}  // namespace

}  // namespace orv::evaluation
