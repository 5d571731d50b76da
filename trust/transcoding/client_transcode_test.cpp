/*
 * Checks conversion between UTF-8 and the local, report and content character sets that
 * ClientTranscode uses. Each test puts a masthead or settings in temporary places, calls Configure
 * and then looks at the set names, the converted bytes, the log lines and the error count.
 * Configure is static and its effect is shared by the process, so the fixture resets that state
 * before and after each test. The later tests take ICU's uconv tool as a second opinion and expect
 * the same bytes from both.
 */
#include "trust/transcoding/client_transcode.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <thread>
#include <vector>

#include "foundation/base/threads/main_thread.h"
#include "foundation/settings/platform_defaults.h"
#include "foundation/settings/subsection_store.h"
#include "foundation/charsets/character_set.h"
#include "foundation/charsets/encoding_startup.h"
#include "testing/trust/unverifiable_masthead.h"
#include "testing/foundation/test_support.h"
#include "testing/foundation/settings_test_support.h"
#include "testing/trust/masthead_fixtures.h"
#include "testing/trust/transcode_services.h"

namespace orv::transcoding {

using namespace orv::base;
using namespace orv::charsets;
using namespace orv::settings;

namespace {

// Copies the units as raw bytes, so expected values can be written as byte literals whatever the
// encoding. The unit count serves as the byte count, which holds for encodings with one-byte units
// only.
template <class E>
std::string Str(const UStringRef<E>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}
template <class E>
std::string Str(const AutoUString<E>& t) {
  return Str(t.Ref());
}

class ClientTranscodeTest : public testing::Test {
 protected:
  // The reset comes first, so nothing configured by an earlier test is left when the new services
  // are set. The masthead path then names a file the fixture never creates, so a test has no
  // masthead unless it writes one.
  void SetUp() override {
    client_transcode_internal::ResetForTesting();
    SetClientTranscodeServices(&log_);
    UseMasthead(dir_.File("no-masthead"));
  }
  // Runs while log_ still exists, which matters because SetUp handed out its address. The
  // environment variable belongs to the whole process and would otherwise carry this test's path
  // into the next one.
  void TearDown() override {
    client_transcode_internal::ResetForTesting();
    unsetenv("ORVClientActionMastheadPath");
    settings::UnixPlatform::ForgetPlatformDefaults();
  }

  // The variable is set before the platform defaults are forgotten, so that the next look at them
  // finds the new path. The last setenv argument lets it replace the path that SetUp put there.
  void UseMasthead(const std::string& path) {
    setenv("ORVClientActionMastheadPath", path.c_str(), 1);
    settings::UnixPlatform::ForgetPlatformDefaults();
  }
  // Each header line must bring its own newline, as the callers' texts do. Call it before
  // Configure.
  void WriteMasthead(const std::string& headerLines) {
    WriteFile(dir_.File("masthead"), UnverifiableMasthead(headerLines));
    UseMasthead(dir_.File("masthead"));
  }
  // ASSERT_TRUE in a helper returns from the helper only: the test is marked failed but runs on.
  void SetText(const char* name, const std::string& value) {
    ASSERT_TRUE(
        ORVClientSettingStore().SetString(EncodingCast<UStringRef<UTF8>>(name), TextRef(value)));
  }
  void SetBool(const char* name, bool value) {
    ASSERT_TRUE(ORVClientSettingStore().SetBool(EncodingCast<UStringRef<UTF8>>(name), value));
  }
  // Call it once the masthead and the settings are in place. A test that configures repeatedly, as
  // the uconv loop does, resets the shared state before each call.
  static void Configure() {
    RequireMainThread();
    ClientTranscode::Configure();
  }

  // Members are destroyed from the bottom up, so t_ goes before the services it may log to, and
  // the temporary folder and settings root go last.
  TemporarySettingsRoot root_;
  TempFolder dir_;
  TestTranscodeServices log_;
  ClientTranscode t_;
};

// The standardised name ICU gives ISO-8859-1.
std::string StandardLatin1() {
  // Asked of the library at run time, so the tests do not depend on which alias ICU prefers.
  return StandardizedCharacterSetName(std::string("ISO-8859-1"));
}

UStringRef<IANANamedTextEncoding> Named(const std::string& bytes) {
  return TextRef<IANANamedTextEncoding>(bytes);
}

}  // namespace

TEST_F(ClientTranscodeTest, BeforeConfigureOnlyASCIIPasses) {
  AutoUString<Local8Bit> out;
  // All three bytes are below 0x80, so the text passes without a converter and the error count
  // stays at 0.
  CharacterSetResult r = t_.UTF8ToLocal(U8("abc"), out);
  EXPECT_TRUE(r.IsSuccess());
  EXPECT_EQ(Str(out), "abc");
  EXPECT_EQ(t_.GetErrorCount(ClientTranscode::KeepErrorCount), 0u);

  AutoUString<Local8Bit> untouched;
  // The bytes c3 a9 are one non-ASCII character, which needs a converter that is not open yet.
  r = t_.UTF8ToLocal(U8("\xc3\xa9"), untouched);
  // Nothing was converted, and the result says so.
  EXPECT_FALSE(r.IsSuccess());
  EXPECT_EQ(r.ErrorCode(), U_INVALID_STATE_ERROR);
  EXPECT_EQ(Str(untouched), "");
  ASSERT_EQ(log_.uiLines.size(), 1u);
  EXPECT_TRUE(log_.uiFlags[0]);
  EXPECT_NE(log_.uiLines[0].find("ClientTranscode::UTF8ToLocal"), std::string::npos)
      << log_.uiLines[0];
  EXPECT_EQ(t_.GetErrorCount(ClientTranscode::KeepErrorCount), 1u);
  // Nothing is opened before Configure.
  EXPECT_FALSE(t_.RequiredForLocalAndUTF8());
  // SUCCESS here means that no opening has failed, not that a converter is open.
  EXPECT_EQ(t_.GetInitResultString(), "SUCCESS");
}

TEST_F(ClientTranscodeTest, ErrorCountResets) {
  AutoUString<UTF8> out;
  // Both bytes lie above 0x7f and nothing is configured, so each call fails and the count reaches
  // 2. ResetErrorCount returns that 2 and clears it, so the next reading gives 0.
  t_.ZqfToUTF8(Named("\xe9"), out);
  t_.ZqfToUTF8(Named("\xe8"), out);
  EXPECT_EQ(t_.GetErrorCount(ClientTranscode::ResetErrorCount), 2u);
  EXPECT_EQ(t_.GetErrorCount(ClientTranscode::KeepErrorCount), 0u);
}

TEST_F(ClientTranscodeTest, MastheadNamesUTF8ForBoth) {
  WriteMasthead("x-orv-zqf-charset: UTF-8\nx-orv-report-charset: UTF-8\n");
  // A masthead's names win over the settings.
  SetText("_ORVClient_ReportEncoding_IANAName", "windows-1252");
  Configure();
  // A set that is itself UTF-8 needs no conversion, so the bytes c3 a9 below must come out as they
  // went in.
  EXPECT_FALSE(t_.RequiredForReportAndUTF8());
  EXPECT_FALSE(t_.RequiredForZqfAndUTF8());
  EXPECT_EQ(t_.GetReportSetName(), "UTF-8");
  EXPECT_EQ(t_.GetZqfSetName(), "UTF-8");
  EXPECT_EQ(GetZQFEncodingName(), "UTF-8");
  AutoUString<IANANamedTextEncoding> report;
  EXPECT_TRUE(t_.UTF8ToReport(U8("caf\xc3\xa9"), report).IsSuccess());
  EXPECT_EQ(Str(report), "caf\xc3\xa9");
  AutoUString<UTF8> zqf;
  EXPECT_TRUE(t_.ZqfToUTF8(Named("na\xc3\xafve"), zqf).IsSuccess());
  EXPECT_EQ(Str(zqf), "na\xc3\xafve");
  // An empty debug log shows that the settings were not used: falling back to them leaves a line,
  // as the next masthead tests expect.
  EXPECT_TRUE(log_.debugLines.empty());
  EXPECT_EQ(t_.GetErrorCount(ClientTranscode::KeepErrorCount), 0u);
}

TEST_F(ClientTranscodeTest, OverrideToUTF8MakesTheLocalSetUTF8) {
  SetBool("_ORVClient_ClientEncoding_OverrideToUTF8", true);
  Configure();
  EXPECT_EQ(t_.GetLocalSetName(), "UTF-8");
  EXPECT_FALSE(t_.RequiredForLocalAndUTF8());
  // The free function must report the same name as the method.
  std::string name;
  GetClientTranscodeLocalSetName(name);
  EXPECT_EQ(name, "UTF-8");
  // Local and UTF-8 text are now the same bytes.
  EXPECT_EQ(Str(MakeUTF8Ref(TextRef<Local8Bit>("\xc3\xa9"))), "\xc3\xa9");
}

TEST_F(ClientTranscodeTest, DeploymentSettingFillsTheMissingName) {
  // Only the content name is in the masthead. The report name is missing and comes from the
  // deployment setting, which must not displace the content name the masthead did give.
  WriteMasthead("x-orv-zqf-charset: ISO-8859-1\n");
  SetText("_ORVClient_DeploymentEncoding_IANAName", "windows-1252");
  Configure();
  EXPECT_EQ(t_.GetReportSetName(), "windows-1252");
  EXPECT_EQ(t_.GetZqfSetName(), StandardLatin1());
  EXPECT_TRUE(t_.RequiredForReportAndUTF8());
  EXPECT_EQ(log_.debugLines, std::vector<std::string>{"Using encoding name(s) from settings."});
  AutoUString<IANANamedTextEncoding> report;
  // The bytes e2 82 ac are the euro sign, which windows-1252 holds as the single byte 0x80.
  EXPECT_TRUE(t_.UTF8ToReport(U8("\xe2\x82\xac"), report).IsSuccess());
  EXPECT_EQ(Str(report), "\x80");
  // The result carries its encoding's name with it, so a reader can label the report text.
  EXPECT_EQ(std::string(report.Ref().Encoding().Name()), "windows-1252");
}

TEST_F(ClientTranscodeTest, UnreadableMastheadFallsBackToSettings) {
  // The content type is text/plain, so the reader refuses the file before looking for names. Both
  // names then come from their own settings, and the log shows the error first and the fallback
  // second.
  WriteFile(dir_.File("masthead"), "Content-Type: text/plain\n\nnot a masthead\n");
  UseMasthead(dir_.File("masthead"));
  SetText("_ORVClient_ReportEncoding_IANAName", "ISO-8859-1");
  SetText("_ORVClient_ZqfEncoding_IANAName", "windows-1251");
  Configure();
  EXPECT_EQ(log_.debugLines,
            (std::vector<std::string>{"Error extracting encoding names from masthead.",
                                      "Using encoding name(s) from settings."}));
  EXPECT_EQ(t_.GetReportSetName(), StandardLatin1());
  EXPECT_EQ(t_.GetZqfSetName(), "windows-1251");
}

TEST_F(ClientTranscodeTest, UnknownReportNameLeavesEveryConverterClosed) {
  WriteMasthead("x-orv-zqf-charset: ISO-8859-1\nx-orv-report-charset: no-such-set-77\n");
  Configure();
  EXPECT_NE(t_.GetInitResultString(), "SUCCESS");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test for
  // ICU's error names.
  EXPECT_EQ(t_.GetInitResultString().rfind("U_", 0), 0u) << t_.GetInitResultString();
  EXPECT_EQ(t_.GetReportSetName(), "no-such-set-77");
  EXPECT_EQ(t_.GetZqfSetName(), "ISO-8859-1");  // the configured name: not open
  // False although the sets differ: with no converter open there is none to require.
  EXPECT_FALSE(t_.RequiredForZqfAndUTF8());
  // ASCII still passes, labelled with the configured name; other text fails and is counted.
  AutoUString<IANANamedTextEncoding> zqf;
  EXPECT_TRUE(t_.UTF8ToZqf(U8("plain"), zqf).IsSuccess());
  EXPECT_EQ(Str(zqf), "plain");
  EXPECT_EQ(std::string(zqf.Ref().Encoding().Name()), "ISO-8859-1");
  AutoUString<IANANamedTextEncoding> untouched;
  // ISO-8859-1 does have this character, so the failure comes from the closed converter and not
  // from the text.
  CharacterSetResult r = t_.UTF8ToZqf(U8("caf\xc3\xa9"), untouched);
  EXPECT_FALSE(r.IsSuccess());
  EXPECT_EQ(Str(untouched), "");
  EXPECT_EQ(t_.GetErrorCount(ClientTranscode::KeepErrorCount), 1u);
}

TEST_F(ClientTranscodeTest, FixtureActionMastheadNamesTheSets) {
  ORV_REQUIRE_TOOL("openssl");
  UseMasthead(MastheadFixtures::The().File("action.masthead"));
  Configure();
  EXPECT_EQ(t_.GetZqfSetName(), StandardLatin1());
  EXPECT_EQ(t_.GetReportSetName(), "UTF-8");
  EXPECT_TRUE(t_.RequiredForZqfAndUTF8());
  EXPECT_FALSE(t_.RequiredForReportAndUTF8());
  // The context is made without any link to t_, yet it must see the sets configured above. The
  // calls go through the InspectorTranscodeContext reference, the way inspectors reach the
  // converters.
  ClientTranscodeContext context;
  const InspectorTranscodeContext& inspectors = context;
  AutoUString<UTF8> text;
  // One byte e9 becomes the two bytes c3 a9, and the way back must restore the single byte.
  EXPECT_TRUE(inspectors.ZqfToUTF8(Named("caf\xe9"), text).IsSuccess());
  EXPECT_EQ(Str(text), "caf\xc3\xa9");
  AutoUString<IANANamedTextEncoding> back;
  EXPECT_TRUE(inspectors.UTF8ToZqf(text.Ref(), back).IsSuccess());
  EXPECT_EQ(Str(back), "caf\xe9");
}

// The shared converters are used under their locks: many threads converting at once all
// get whole, correct results.
TEST_F(ClientTranscodeTest, ConversionsFromManyThreads) {
  WriteMasthead("x-orv-zqf-charset: Shift_JIS\nx-orv-report-charset: windows-1252\n");
  Configure();
  // Each kana takes two bytes in Shift_JIS and three in UTF-8: 82 a0 becomes e3 81 82. A
  // conversion mixed up with another thread's would show in these bytes.
  const std::string sjis = "\x82\xa0\x82\xa2\x82\xa4 abc";  // three kana, then ASCII
  const std::string utf8 = "\xe3\x81\x82\xe3\x81\x84\xe3\x81\x86 abc";
  std::vector<std::thread> threads;
  // One counter for each thread, sized before the threads start. No element is shared, so the
  // counters need no lock, and they are read only after the joins.
  std::vector<int> wrong(8, 0);
  for (int i = 0; i < 8; ++i) {
    // The index is captured by value because the loop goes on changing it; the rest is captured by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, i] {
      for (int n = 0; n < 200; ++n) {
        AutoUString<UTF8> out;
        if (!t_.ZqfToUTF8(Named(sjis), out).IsSuccess() || Str(out) != utf8)
          ++wrong[i];
        AutoUString<IANANamedTextEncoding> report;
        if (!t_.UTF8ToReport(U8("\xe2\x82\xac"), report).IsSuccess() || Str(report) != "\x80")
          ++wrong[i];
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(wrong, std::vector<int>(8, 0));
}

// ---------------------------------------------------------------------------------------
// Conversions against ICU's own command line, uconv.

namespace {

// Tells which side the case's text is in: the named set for kToUTF8, UTF-8 for kFromUTF8.
enum Direction { kToUTF8, kFromUTF8 };

// What uconv makes of the bytes; the exit status in *status.
std::string Uconv(const TempFolder& dir, const std::string& from, const std::string& to,
                  const std::string& callback, const std::string& bytes, int* status) {
  // The names "in" and "out" are used again by each call, so two calls on one folder must not
  // overlap.
  WriteFile(dir.File("in"), bytes);
  // Set names and paths are quoted, but the callback goes in as it is, because it holds an option
  // and its value as two shell words.
  std::string command = "uconv -s -f " + ShellQuote(from) + " -t " + ShellQuote(to) + " " +
                        callback + " " + ShellQuote(dir.File("in")) + " > " +
                        ShellQuote(dir.File("out"));
  *status = RunCommand(command);
  // Returned even when uconv failed, so the caller must look at the status before using the bytes.
  return ReadFile(dir.File("out"));
}

}  // namespace

TEST_F(ClientTranscodeTest, ContentConversionsMatchUconv) {
  ORV_REQUIRE_TOOL("uconv");
  // The UTF-16BE text is built with its length, 6, since its zero bytes would end a C string: 00
  // 68, 00 e9, 20 ac.
  struct Case {
    const char* set;
    Direction direction;
    std::string text;
    bool substitute;
  } cases[] = {
      {"ISO-8859-1", kToUTF8, "caf\xe9 na\xefve \xff", false},
      {"ISO-8859-1", kFromUTF8, "caf\xc3\xa9 \xc3\xbf", false},
      {"ISO-8859-1", kFromUTF8, "5 \xe2\x82\xac", false},  // no euro: stops
      {"ISO-8859-1", kFromUTF8, "5 \xe2\x82\xac", true},   // substituted
      {"windows-1252", kFromUTF8, "\xe2\x82\xac \xe2\x80\x9cq\xe2\x80\x9d", false},
      {"windows-1252", kToUTF8, "\x80 \x93q\x94", false},
      {"windows-1251", kFromUTF8, "\xd0\x9c\xd0\xb8\xd1\x80 \xe4\xb8\x80", true},
      {"Shift_JIS", kToUTF8, "\x82\xa0\x93\xfa\x96\x7b abc", false},
      {"Shift_JIS", kFromUTF8, "\xe6\x97\xa5\xe6\x9c\xac", false},
      {"UTF-16BE", kToUTF8, std::string("\x00h\x00\xe9\x20\xac", 6), false},
      {"UTF-16BE", kFromUTF8, "h\xc3\xa9\xe2\x82\xac", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.set) + (c.direction == kToUTF8 ? " to UTF-8" : " from UTF-8") +
                 (c.substitute ? ", substitute" : ", stop"));
    // Each case starts from a clean state, and the services have to be set again after the reset.
    // The settings of the previous case stay, so both are written every time, including a false
    // substitution flag.
    client_transcode_internal::ResetForTesting();
    SetClientTranscodeServices(&log_);
    SetText("_ORVClient_ZqfEncoding_IANAName", c.set);
    SetBool("_ORVClient_Transcoding_EnableSubstitution", c.substitute);
    Configure();
    ASSERT_EQ(t_.GetZqfSetName(), StandardizedCharacterSetName(std::string(c.set)));

    // The callback has to match the substitution setting. With substitution, "5 " and a euro sign
    // leave uconv as 35 20 1a for ISO-8859-1, and the loop below turns the last byte into "?".
    int status = 0;
    std::string peer =
        c.direction == kToUTF8
            ? Uconv(dir_, c.set, "UTF-8",
                    c.substitute ? "--callback substitute" : "--callback stop", c.text, &status)
            : Uconv(dir_, "UTF-8", c.set,
                    c.substitute ? "--callback substitute" : "--callback stop", c.text, &status);
    // uconv substitutes the set's own substitution byte, the agent "?".
    if (c.substitute)
      for (char& ch : peer)
        if (ch == '\x1a')
          ch = '?';

    std::string ours;
    bool ok;
    if (c.direction == kToUTF8) {
      // The output starts with a known text, so a failed conversion that wrote part of its result
      // would be noticed.
      AutoUString<UTF8> out = MakeUString(U8("untouched"));
      ok = t_.ZqfToUTF8(Named(c.text), out).IsSuccess();
      ours = Str(out);
    } else {
      AutoUString<IANANamedTextEncoding> out;
      out = MakeUString(Named("untouched"));
      ok = t_.UTF8ToZqf(TextRef(c.text), out).IsSuccess();
      ours = Str(out);
    }
    // Both must agree on whether the text converts at all. With the stop policy the euro has no
    // place in ISO-8859-1: uconv exits with an error, the output keeps its old text and one error
    // is counted.
    EXPECT_EQ(ok, status == 0);
    if (status == 0) {
      EXPECT_EQ(ours, peer);
      EXPECT_EQ(t_.GetErrorCount(ClientTranscode::ResetErrorCount), 0u);
    } else {
      EXPECT_EQ(ours, "untouched");
      EXPECT_EQ(t_.GetErrorCount(ClientTranscode::ResetErrorCount), 1u);
    }
  }
}

// The escape policy, which the agent's borders do not use, against uconv's escape callbacks.
TEST(CharacterSetEscapes, MatchUconv) {
  ORV_REQUIRE_TOOL("uconv");
  TempFolder dir;
  // The US-ASCII text is split into two literals because the "b" would otherwise be read as a
  // further digit of the hex escape before it.
  struct Case {
    const char* set;
    Direction direction;
    std::string text;
    const char* callback;
  } cases[] = {
      {"ISO-8859-1", kFromUTF8, "5 \xe2\x82\xac \xc3\xa9", "--to-callback escape-unicode"},
      {"windows-1252", kFromUTF8, "\xe4\xb8\x80\xe2\x82\xac", "--to-callback escape-unicode"},
      {"US-ASCII", kToUTF8,
       "a\xff"
       "b\x80",
       "--from-callback escape"},
      {"Shift_JIS", kToUTF8, "a\x82\xa0\xff", "--from-callback escape"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.set) + " " + c.callback);
    // The set is opened directly, so neither the settings nor the shared converters play a part.
    CharacterSet set(c.set, CharacterSet::EscapeInvalidCharacters, true);
    int status = 0;
    std::string peer = c.direction == kToUTF8
                           ? Uconv(dir, c.set, "UTF-8", c.callback, c.text, &status)
                           : Uconv(dir, "UTF-8", c.set, c.callback, c.text, &status);
    // With an escape callback, bytes that do not map are written out as escapes and do not stop
    // uconv, so another status means that the tool itself did not work.
    ASSERT_EQ(status, 0);
    std::string ours;
    CharacterSetResult r;
    if (c.direction == kToUTF8) {
      AutoUString<UTF8> out;
      r = set.ConvertToUTF8(TextRef<Local8Bit>(c.text), out);
      ours = Str(out);
    } else {
      AutoUString<Local8Bit> out;
      r = set.ConvertFromUTF8(TextRef(c.text), out);
      ours = Str(out);
    }
    EXPECT_TRUE(r.IsSuccess()) << r.what();
    EXPECT_EQ(ours, peer);
  }
}

}  // namespace orv::transcoding
