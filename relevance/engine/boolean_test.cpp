/*
 * Checks the round trip of boolean values through text, their equality and fingerprints, and that
 * undefined values and user errors end in exceptions. The table test sends each text through
 * boolean_of, with and without a result place, and through asBoolean, so the three answers must
 * agree.
 */
#include "relevance/engine/boolean.h"

#include <gtest/gtest.h>

#include <string>

#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/engine_errors.h"
#include "relevance/engine/inspector_string.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

inspector_string Text(const std::string& s) {
  return AsInspectorString(ConstData(s.data(), s.data() + s.size()));
}

TEST(Boolean, ReadsTheTwoWordsInAnyCase) {
  struct Row {
    const char* text;
    int value;  // 1 True, 0 False, -1 no value
  } rows[] = {{"TRUE", 1}, {"tRuE", 1},   {"true", 1},   {"False", 0}, {"FALSE", 0},  {"yes", -1},
              {"", -1},    {" true", -1}, {"true ", -1}, {"1", -1},    {"truth", -1}, {"fals", -1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    // 0x55 is neither 0 nor 1, so the checks below can tell a stored False from a place that was
    // left alone.
    alignas(boolean) unsigned char place[1] = {0x55};
    bool found = boolean_of(InspectorResult<boolean>(place), Text(r.text));
    EXPECT_EQ(found, r.value >= 0);
    if (r.value >= 0)
      EXPECT_EQ(place[0], r.value);
    else
      EXPECT_EQ(place[0], 0x55) << "nothing is stored for other texts";
    // Without a result place only the answer is given.
    EXPECT_EQ(boolean_of(InspectorResult<boolean>(nullptr), Text(r.text)), r.value >= 0);
    // The two readers refuse a text differently: boolean_of returns false, while asBoolean throws
    // NoSuchObject.
    if (r.value < 0)
      EXPECT_THROW(asBoolean(Text(r.text)), NoSuchObject);
    else
      EXPECT_EQ(bool(asBoolean(Text(r.text))), r.value == 1);
  }
}

TEST(Boolean, TextIsCapitalised) {
  EXPECT_TRUE(asString(boolean(true)) == Text("True"));
  EXPECT_TRUE(asString(boolean(false)) == Text("False"));
}

TEST(Boolean, Equality) {
  EXPECT_TRUE(boolean(true) == boolean(true));
  EXPECT_TRUE(boolean(false) == boolean(false));
  EXPECT_FALSE(boolean(true) == boolean(false));
}

TEST(Boolean, FingerprintsDiffer) {
  Fingerprinter t, f;
  t << boolean(true);
  f << boolean(false);
  EXPECT_NE(t.sum, f.sum);
}

TEST(Undefined, NeverAValue) {
  EXPECT_THROW(NoResults(), NoSuchObject);
  EXPECT_THROW(AsString(undefined()), NoSuchObject);
}

TEST(Undefined, ErrorKeepsTheFirst1024Bytes) {
  try {
    MakeError(Text("disk not mounted"));
    // MakeError has to leave by throwing; reaching this line fails the test.
    FAIL();
  } catch (const UserDefinedInspectionError& e) {
    ConstData m = e.Message();
    EXPECT_EQ(std::string(m.begin(), m.end()), "disk not mounted");
  }
  std::string longText(2000, 'x');
  // Index 1023 is the last byte kept of the 2000. A cut one byte earlier would lose the 'y', and
  // one byte later would add an 'x'.
  longText[1023] = 'y';
  try {
    MakeError(Text(longText));
    FAIL();
  } catch (const UserDefinedInspectionError& e) {
    ConstData m = e.Message();
    EXPECT_EQ(std::string(m.begin(), m.end()), longText.substr(0, 1024));
  }
}

}  // namespace

}  // namespace orv::relevance_engine
