/*
 * Exercises GetEncodingNamesFromMasthead with the shared fixture mastheads and with mastheads
 * built in a temporary folder. Output strings are mostly filled beforehand, so a test can tell an
 * assigned empty name from one that was not touched. The cases cover the names found, the failures
 * that must change nothing, and the rules for missing, repeated and overlong headers.
 */
#include "trust/transcoding/encoding_names.h"

#include <gtest/gtest.h>

#include <string>

#include "trust/masthead/masthead_maker.h"
#include "testing/trust/unverifiable_masthead.h"
#include "testing/foundation/test_support.h"
#include "testing/trust/masthead_fixtures.h"
#include "trust/signatures/signed_message.h"

namespace orv::transcoding {

using namespace orv::masthead;
using namespace orv::signatures;
using namespace orv::files;

namespace {

FileLocation At(const std::string& path) {
  return FileLocation(path.c_str());
}

}  // namespace

TEST(EncodingNamesFromMasthead, FixtureMastheads) {
  ORV_REQUIRE_TOOL("openssl");
  const MastheadFixtures& m = MastheadFixtures::The();
  struct Case {
    const char* file;
    const char* report;
    const char* zqf;
  } cases[] = {
      {"action.masthead", "UTF-8", "ISO-8859-1"},
      // No signature is checked: broken or untrusted ones still give their names.
      {"tampered.masthead", "UTF-8", "ISO-8859-1"},
      {"untrusted-root.masthead", "UTF-8", "ISO-8859-1"},
      {"wrong-registrar.masthead", "UTF-8", "ISO-8859-1"},
      {"wrapped.masthead", "UTF-8", "ISO-8859-1"},
      {"enterprise.masthead", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Filled with "old" so that the enterprise masthead, which has neither header, shows that
    // empty names are really assigned.
    std::string report = "old", zqf = "old";
    GetEncodingNamesFromMasthead(At(m.File(c.file)), report, zqf);
    EXPECT_EQ(report, c.report);
    EXPECT_EQ(zqf, c.zqf);
  }
}

TEST(EncodingNamesFromMasthead, FailuresLeaveTheNamesAlone) {
  ORV_REQUIRE_TOOL("openssl");
  const MastheadFixtures& m = MastheadFixtures::The();
  // The same two strings go through all three failing calls, so the checks at the end cover each
  // of them.
  std::string report = "r", zqf = "z";
  // The signed content alone is not a signed message.
  EXPECT_THROW(GetEncodingNamesFromMasthead(At(m.File("action.content")), report, zqf),
               NotASignedMessage);
  EXPECT_THROW(GetEncodingNamesFromMasthead(At(m.File("not-masthead.masthead")), report, zqf),
               NotAMasthead);
  // Any exception will do, since a missing file fails in the file layer and not in the masthead
  // parsers.
  EXPECT_ANY_THROW(GetEncodingNamesFromMasthead(At(m.File("no-such.masthead")), report, zqf));
  EXPECT_EQ(report, "r");
  EXPECT_EQ(zqf, "z");
}

TEST(EncodingNamesFromMasthead, HeadersOfTheSignedContent) {
  TempFolder dir;
  // One row spells the header name in mixed case, which must match all the same, and the last has
  // no charset headers at all.
  struct Case {
    const char* headers;
    const char* report;
    const char* zqf;
  } cases[] = {
      {"x-orv-zqf-charset: UTF-8\n", "", "UTF-8"},
      {"x-orv-report-charset: windows-1252\n", "windows-1252", ""},
      {"X-ORV-Zqf-Charset: Shift_JIS\nx-orv-report-charset: UTF-8\n", "UTF-8", "Shift_JIS"},
      // The last of repeated headers counts.
      {"x-orv-zqf-charset: ISO-8859-1\nx-orv-zqf-charset: windows-1251\n", "", "windows-1251"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    WriteFile(dir.File("m"), UnverifiableMasthead(c.headers));
    std::string report = "old", zqf = "old";
    GetEncodingNamesFromMasthead(At(dir.File("m")), report, zqf);
    EXPECT_EQ(report, c.report);
    EXPECT_EQ(zqf, c.zqf);
  }
}

TEST(EncodingNamesFromMasthead, LongValuesAreCut) {
  TempFolder dir;
  // 300 characters are 44 more than the limit, so the first 256 must remain and no error is
  // raised.
  std::string name(300, 'x');
  WriteFile(dir.File("m"), UnverifiableMasthead("x-orv-report-charset: " + name + "\n"));
  std::string report, zqf;
  GetEncodingNamesFromMasthead(At(dir.File("m")), report, zqf);
  EXPECT_EQ(report, std::string(256, 'x'));
  EXPECT_EQ(zqf, "");
}

}  // namespace orv::transcoding
