// The side-lined state of a message file with fingerprints of real evaluations, and the
// byte forms of a fingerprint and of a time interval checked against Python's struct.
#include "trust/registry/side_lined_state.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <string>
#include <vector>

#include "foundation/base/bytes/big_endian.h"
#include "foundation/files/open_file.h"
#include "testing/foundation/test_support.h"
#include "testing/relevance/expression_table.h"

namespace orv::evaluation {

using namespace orv::registry;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace {

std::string Hex(ConstData d) {
  std::string out;
  char two[3];
  for (const unsigned char* p = d.begin(); p != d.end(); ++p) {
    std::snprintf(two, sizeof two, "%02x", *p);
    out += two;
  }
  return out;
}

// What Python's struct module makes of the format and values, as hex.
std::string PythonPack(const std::string& format, const std::string& values) {
  std::string out = CheckedOutput("python3 -c " + ShellQuote("import struct; print(struct.pack('" +
                                                             format + "', " + values + ").hex())"));
  while (!out.empty() && out.back() == '\n')
    out.pop_back();
  return out;
}

struct InspectorContextWithoutAreas : InspectorContext {};

// The fingerprint of one evaluation of the expression, as the evaluation keeps it.
InspectionFingerprint FingerprintOf(const std::string& text) {
  static InspectorContextWithoutAreas context;
  InspectorExpression* e = Create_New_Inspector_Expression(&context);
  Add_Text_To_Inspector_Expression(e, TextRef(text));
  End_Text_Of_Inspector_Expression(e);
  Coerce_Inspector_Expression(e, "boolean", "boolean");
  InspectionFingerprint f;
  First_Value_Of_Inspector_Expression_With_Fingerprint(e, &f);
  Delete_Inspector_Expression(e);
  return f;
}

TEST(SideLinedState, AddingKeepsThreeDistinctFingerprintsInOrder) {
  const InspectionFingerprint a{1, 2, 3, 4}, b{1, 2, 3, 5}, c{0, 0, 0, 0}, d{9, 9, 9, 9};
  struct Case {
    const char* id;
    std::vector<InspectionFingerprint> added;
    std::vector<InspectionFingerprint> kept;
    bool tooMany;
  };
  const Case cases[] = {
      {"one", {a}, {a}, false},
      {"twice-is-once", {a, a}, {a}, false},
      {"last-word-differs", {a, b}, {a, b}, false},
      {"three", {c, a, b}, {c, a, b}, false},
      {"repeat-when-full", {a, b, c, b}, {a, b, c}, false},
      {"fourth-refused", {a, b, c, d}, {a, b, c}, true},
  };
  for (const Case& k : cases) {
    SideLinedState state;
    bool refused = false;
    for (const InspectionFingerprint& f : k.added) {
      try {
        state.AddInspectorFingerPrint(f);
      } catch (const SideLinedStateTooManyFingerprints&) {
        refused = true;
      }
    }
    EXPECT_EQ(refused, k.tooMany) << k.id;
    ASSERT_EQ(state.Count(), k.kept.size()) << k.id;
    for (unsigned i = 0; i < state.Count(); ++i)
      EXPECT_EQ(state.GetInspectionFingerprint(i), k.kept[i]) << k.id << " " << i;
    EXPECT_THROW(state.GetInspectionFingerprint(state.Count()), SideLinedStateBadIndex) << k.id;
  }
}

TEST(SideLinedState, SeemsUnchangedOnlyWhileEveryFingerprintHolds) {
  const InspectionFingerprint steady = FingerprintOf("7 = 7");
  const InspectionFingerprint noFingerprint{0, 1, 1, 1};
  InspectorContextWithoutAreas context;
  struct Case {
    const char* id;
    std::vector<InspectionFingerprint> prints;
    bool unchanged;
  };
  const Case cases[] = {
      {"none", {}, false},  // a side-lined file without fingerprints is evaluated again
      {"steady", {steady}, true},
      {"no-valid-fingerprint", {noFingerprint}, false},
      {"one-of-two-changed", {steady, noFingerprint}, false},
  };
  for (const Case& k : cases) {
    SideLinedState state;
    for (const InspectionFingerprint& f : k.prints)
      state.AddInspectorFingerPrint(f);
    EXPECT_EQ(state.SeemsUnchanged(&context), k.unchanged) << k.id;
  }
}

TEST(InspectionFingerprintRecord, IsFourBigEndianWords) {
  const InspectionFingerprint cases[] = {
      {1, 2, 3, 4}, {0, 0, 0, 0}, {0xFFFFFFFF, 0x80000000, 0x01020304, 0xA0B0C0D0}};
  for (const InspectionFingerprint& f : cases) {
    std::string values = std::to_string(f.path) + ", " + std::to_string(f.sum) + ", " +
                         std::to_string(f.globals) + ", " + std::to_string(f.check);
    ConstDataOfCapacity<16> bytes = Flatten(f);
    EXPECT_EQ(Hex(ConstData(bytes)), PythonPack(">4I", values)) << values;
    ConstBuffer in{ConstData(bytes)};
    EXPECT_EQ(ReadInspectionFingerprint(in), f) << values;
    EXPECT_EQ(in.RestLength(), 0u);
  }
}

TEST(InspectionFingerprintRecord, ReadingAdvancesAndRefusesAShortRest) {
  unsigned char bytes[31] = {};
  for (unsigned i = 0; i < sizeof bytes; ++i)
    bytes[i] = static_cast<unsigned char>(i);
  ConstBuffer in{ConstData(bytes, sizeof bytes)};
  EXPECT_EQ(ReadInspectionFingerprint(in),
            (InspectionFingerprint{0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F}));
  EXPECT_EQ(in.RestLength(), 15u);
  EXPECT_THROW(ReadInspectionFingerprint(in), ConstDataTooSmall);
}

TEST(SiteFileTimeInterval, IsALittleEndianSignedMicrosecondCount) {
  TempFolder folder;
  const std::string path = folder.Path() + "/intervals";
  const std::vector<long long> values = {1000000, 0, -1, 600000000, INT64_MAX, INT64_MIN};
  {
    FileWritingPath out(LocationAt(path), OpenNewFileOrAsNewFile);
    FileWriter writer(out, 0);
    for (long long v : values)
      AdviceSiteFileFormat::operator<<(writer, TimeInterval(v));
  }
  std::string expected;
  for (long long v : values)
    expected += PythonPack("<q", std::to_string(v));
  const std::string written = ReadFile(path);
  EXPECT_EQ(Hex(ConstData(written.data(), written.size())), expected);
  EXPECT_EQ(expected.substr(0, 16), "40420f0000000000");  // one second

  FileReadingPath in(LocationAt(path), false);
  FileReader reader(in, 0);
  for (long long v : values) {
    TimeInterval read;
    AdviceSiteFileFormat::operator>>(reader, read);
    EXPECT_EQ(read.Microseconds(), v);
  }
  // A file that ends inside the field.
  WriteFile(path, std::string(7, '\0'));
  FileReadingPath shortFile(LocationAt(path), false);
  FileReader shortReader(shortFile, 0);
  TimeInterval read;
  EXPECT_ANY_THROW(AdviceSiteFileFormat::operator>>(shortReader, read));
}

TEST(UnixTime, IsWholeSecondsTruncated) {
  EXPECT_EQ(UnixTimeOf(Instant(1999999)), 1u);
  EXPECT_EQ(UnixTimeOf(Instant(0)), 0u);
  EXPECT_EQ(UnixTimeOf(Instant(-1)), 0u);
  EXPECT_EQ(UnixTimeOf(Instant(4294967296000000LL)), 4294967296u);
  uint64_t before = static_cast<uint64_t>(std::time(nullptr));
  uint64_t now = NowUnixTime();
  uint64_t after = static_cast<uint64_t>(std::time(nullptr));
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

}  // namespace

}  // namespace orv::evaluation
