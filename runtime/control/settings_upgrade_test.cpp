#include "runtime/control/settings_upgrade.h"

#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/control/client_log.h"
#include "runtime/control/diagnostic_log.h"
#include "runtime/control/log_messages.h"
#include "foundation/base/threads/main_thread.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/storage_path.h"
#include "foundation/settings/option_cache.h"
#include "foundation/settings/registry_simulator.h"
#include "foundation/settings/setting_store.h"
#include "foundation/settings/setting_value.h"
#include "foundation/charsets/encoding_startup.h"
#include "testing/foundation/test_support.h"
#include "testing/foundation/settings_test_support.h"

namespace orv::control {

using namespace orv::base;
using namespace orv::charsets;
using namespace orv::files;
using namespace orv::settings;

namespace {

constexpr char kClient[] = "[Software\\Velkor\\RazovazevuDedoro\\Settings\\Client\\";

// A client setting as the settings file holds it.
std::string Setting(const std::string& sectionName, const std::string& value) {
  return std::string(kClient) + sectionName + "]\nvalue = " + value + "\n";
}

// The settings that send debug messages to the file (the diagnostic log reads them once).
std::string DiagnosticSettings(const std::string& file) {
  return Setting("_ORVClient_EMsg_Detail", "10") + Setting("_ORVClient_EMsg_File", file);
}

Instant FixedNoon() {
  return Instant(
      TimeObject(DateRecord{15, December, 2026}, TimeOfDay{12, 0, 0}, TimeZone::Local()));
}

// The texts of the diagnostic log's lines (time stamp and the blank at the end taken off).
std::vector<std::string> Events(const std::string& contents) {
  std::vector<std::string> texts;
  size_t at = 0;
  while (at < contents.size()) {
    size_t end = contents.find('\n', at);
    if (end == std::string::npos)
      end = contents.size();
    std::string line = contents.substr(at, end - at);
    // "Wed, 15 Dec 2026 12:00:00 +0000 " is 32 bytes.
    std::string text = line.size() > 32 ? line.substr(32) : line;
    if (!text.empty() && text.back() == ' ')
      text.pop_back();
    texts.push_back(text);
    at = end + 1;
  }
  return texts;
}

// The local encoding the upgrade reads old texts in, and the content encoding.
void UseEncodings(const char* local, const char* content) {
  settings_upgrade_internal::SetLocalEncodingName(local);
  InitializeEncoding(content, false);
}

class SettingsUpgrade : public testing::Test {
 protected:
  void SetUp() override {
    RequireMainThread();
    InitializeICU();
    UseEncodings("UTF-8", "windows-1252");
    previousClock_ = SetLogClock(&FixedNoon);
    StoragePath::StoragePathMemManager::Release();
    StoragePath::SetStorageLocation(LocationAt(root_.Path("var/opt/ORVClient")));
    StoragePath::SetExecutableLocation(LocationAt(root_.Path("ORVClient")));  // the banner names it
    ASSERT_TRUE(StoragePath::Create(true));
  }
  void TearDown() override {
    Log::Close();
    emsg_internal::ResetState();
    OptionCache::The().MarkForReload();
    SetLogClock(previousClock_);
    StoragePath::StoragePathMemManager::Release();
    settings_upgrade_internal::SetLocalEncodingName("");
    InitializeEncoding("", false);
  }

  // Writes the agent's settings file (with the diagnostic settings in front) and has the
  // settings and the diagnostic log read it.
  void WriteSettings(const std::string& text) {
    root_.Write(kAgentConfig, DiagnosticSettings(events_.File("events.txt")) + text);
    ResetRegistrySimulator();
    OptionCache::The().MarkForReload();
    EMsg::SetLogDetail();
  }
  std::string SettingsFile() const { return root_.Read(kAgentConfig); }
  std::vector<std::string> Logged() const {
    return ::access(events_.File("events.txt").c_str(), F_OK) == 0
               ? Events(ReadFile(events_.File("events.txt")))
               : std::vector<std::string>();
  }
  std::string ClientLog() const {
    std::string path = root_.Path("var/opt/ORVClient/__ORVData/__Global/Logs/20261215.log");
    return ::access(path.c_str(), F_OK) == 0 ? ReadFile(path) : std::string();
  }
  static std::string Value(const std::string& name) {
    AutoUString<UTF8> text;
    bool found = false;
    GetSettingValueString(TextRef(name), text, found);
    return found ? StringOf(text) : "<absent>";
  }
  static bool Marker() {
    bool done = false;
    GetSettingValueBoolean(U8(cUPGRADE_UTF8_SETTINGS_MARKER), done, false);
    return done;
  }

  TemporarySettingsRoot root_;
  TempFolder events_;
  LogClock previousClock_ = nullptr;
};

TEST_F(SettingsUpgrade, SectionLinesAreReencodedAsUTF8) {
  struct Case {
    const char* local;
    std::string line;
    std::string upgraded;  // empty: the line does not convert
  } cases[] = {
      {"UTF-8", "[Software\\Velkor\\Abc_09 -xyz]", "[Software\\Velkor\\Abc_09 -xyz]"},
      {"UTF-8", "  [a]", "  [a]"},
      {"UTF-8", "\t[a]", "%09[a]"},
      {"UTF-8", "[a.b%25c]", "[a%2eb%25c]"},
      {"UTF-8", "[a:b]", "[a%3ab]"},
      {"UTF-8", "[caf%c3%a9]", "[caf%c3%a9]"},
      {"UTF-8", "[caf%C3%A9]", "[caf%c3%a9]"},
      {"UTF-8", "[caf\xc3\xa9]", "[caf%c3%a9]"},
      {"UTF-8", "[caf%e9]", ""},
      {"UTF-8", "[caf\xe9]", ""},
      {"ISO-8859-1", "[caf%e9]", "[caf%c3%a9]"},
      {"ISO-8859-1", "[caf\xe9]", "[caf%c3%a9]"},
      {"ISO-8859-1", "[a_b]", "[a_b]"},
  };
  for (const Case& c : cases) {
    UseEncodings(c.local, "windows-1252");
    if (c.upgraded.empty()) {
      EXPECT_ANY_THROW(UpgradeSectionLine(TextRef(c.line))) << c.local << " " << c.line;
    } else {
      try {
        EXPECT_EQ(StringOf(UpgradeSectionLine(TextRef(c.line))), c.upgraded)
            << c.local << " " << c.line;
      } catch (const std::exception& e) {
        ADD_FAILURE() << c.local << " " << c.line << ": " << e.what();
      }
    }
  }
}

TEST_F(SettingsUpgrade, TheFileIsRewrittenLineByLine) {
  struct Case {
    const char* local;
    std::string before;
    std::string after;
    std::vector<std::string> events;
  } cases[] = {
      {"ISO-8859-1",
       "\n[Sec%e9]\r\nvalue = na\xefve\r\n  [a.b]\n\n; comment \xff\n[plain]",
       "\n[Sec%c3%a9]\nvalue = na\xefve\n  [a%2eb]\n\n; comment \xff\n[plain]\n",
       {"DebugMessage Converting line [Sec%e9]", "DebugMessage Converting line   [a.b]",
        "DebugMessage Converting line [plain]"}},
      {"UTF-8",
       "[Sec%e9]\n[ok%c3%a9]\n",
       "[Sec%e9]\n[ok%c3%a9]\n",
       {"DebugMessage Converting line [Sec%e9]", "DebugMessage Conversion failed.",
        "DebugMessage Converting line [ok%c3%a9]"}},
  };
  for (const Case& c : cases) {
    UseEncodings(c.local, "windows-1252");
    // The diagnostic settings are not converted by the case's expectations: write them
    // first, then the case's text alone.
    WriteSettings("");
    std::string before = SettingsFile();
    std::vector<std::string> expectedEvents{"DebugMessage Upgrading Unix Settings"};
    for (const std::string& line : {std::string(kClient) + "_ORVClient_EMsg_Detail]",
                                    std::string(kClient) + "_ORVClient_EMsg_File]"})
      expectedEvents.push_back("DebugMessage Converting line " + line);
    root_.Write(kAgentConfig, before + c.before);
    size_t logged = Logged().size();

    EXPECT_TRUE(UnixSettingUpgrade()) << c.local;
    EXPECT_EQ(SettingsFile(), before + c.after) << c.local;
    EXPECT_FALSE(root_.Exists("var/opt/ORVClient/orvclient.config.new"));

    expectedEvents.insert(expectedEvents.end(), c.events.begin(), c.events.end());
    expectedEvents.push_back("DebugMessage Unix Settings Upgrade completed.");
    std::vector<std::string> events = Logged();
    events.erase(events.begin(), events.begin() + static_cast<long>(logged));
    EXPECT_EQ(events, expectedEvents) << c.local;
  }
}

TEST_F(SettingsUpgrade, RunsOnceAndConvertsNamesAndValues) {
  UseEncodings("ISO-8859-1", "US-ASCII");
  WriteSettings(Setting("caf%e9", "na\xefve") + Setting("_plain", "ok"));
  UpgradeSettings();
  EXPECT_EQ(Value("caf\xc3\xa9"), "na\xc3\xafve");
  EXPECT_EQ(Value("_plain"), "ok");
  EXPECT_TRUE(Marker());
  EXPECT_NE(
      SettingsFile().find("[Software\\Velkor\\RazovazevuDedoro\\Settings\\Client\\caf%c3%a9]"),
      std::string::npos)
      << SettingsFile();
  EXPECT_FALSE(Logged().empty());

  // The second start does nothing: an old-style line added now stays, and nothing is logged.
  std::string upgraded = SettingsFile() + Setting("late%e9", "x\xe9");
  root_.Write(kAgentConfig, upgraded);
  ResetRegistrySimulator();
  size_t logged = Logged().size();
  UpgradeSettings();
  EXPECT_EQ(SettingsFile(), upgraded);
  EXPECT_EQ(Logged().size(), logged);
}

TEST_F(SettingsUpgrade, ValuesConvertFromTheLocalThenTheContentEncoding) {
  const std::string replaced = cSETTING_REMOVED_IN_UPGRADE;
  struct Case {
    const char* local;
    const char* content;
    std::string value;
    std::string stored;
    std::vector<std::string> events;  // after "Name=v. Value not in UTF-8."
  } cases[] = {
      {"ISO-8859-1",
       "US-ASCII",
       "caf\xe9",
       "caf\xc3\xa9",
       {"DebugMessage Try to convert value of v from Local to UTF-8.",
        "DebugMessage Converted. Value=caf\xc3\xa9"}},
      {"UTF-8",
       "windows-1252",
       "caf\xe9\x80",
       "caf\xc3\xa9\xe2\x82\xac",
       {"DebugMessage Try to convert value of v from ZQF to UTF-8.",
        "DebugMessage Converted. Value=caf\xc3\xa9\xe2\x82\xac"}},
      {"US-ASCII",
       "windows-1252",
       "caf\xe9",
       "caf\xc3\xa9",
       {"DebugMessage Try to convert value of v from Local to UTF-8.",
        "DebugMessage Convert Local to UTF-8 failed.",
        "DebugMessage Try to convert value of v from ZQF to UTF-8.",
        "DebugMessage Converted. Value=caf\xc3\xa9"}},
      {"UTF-8",
       "US-ASCII",
       "caf\xe9",
       replaced,
       {"DebugMessage Try to convert value of v from ZQF to UTF-8.",
        "DebugMessage Convert ZQF to UTF-8 failed."}},
  };
  for (const Case& c : cases) {
    UseEncodings(c.local, c.content);
    WriteSettings(Setting("v", c.value) + Setting("w", "fine \xc3\xa9"));
    size_t logged = Logged().size();
    EXPECT_TRUE(UnixClientSettingValueUpgrade()) << c.local << " " << c.content;
    EXPECT_EQ(Value("v"), c.stored) << c.local << " " << c.content;
    EXPECT_EQ(Value("w"), "fine \xc3\xa9");

    std::vector<std::string> expected{
        "DebugMessage Upgrading Unix Client Setting Values",
        "DebugMessage Name=_ORVClient_EMsg_Detail. No upgrade required.",
        "DebugMessage Name=_ORVClient_EMsg_File. No upgrade required.",
        "DebugMessage Name=v. Value not in UTF-8.", "DebugMessage Name=w. No upgrade required."};
    expected.insert(expected.end(), c.events.begin(), c.events.end());
    expected.push_back("DebugMessage Unix Setting Values Upgrade completed.");
    std::vector<std::string> events = Logged();
    events.erase(events.begin(), events.begin() + static_cast<long>(logged));
    // The client log's entry of the replaced value (and its day banner) also reach the
    // diagnostic log; only the upgrade's own events are compared here.
    static const char* const kOwn[] = {
        "DebugMessage Upgrading ", "DebugMessage Name=",      "DebugMessage Try to ",
        "DebugMessage Convert",    "DebugMessage No client ", "DebugMessage Unix Setting"};
    std::vector<std::string> own;
    for (const std::string& e : events)
      for (const char* prefix : kOwn)
        if (e.rfind(prefix, 0) == 0) {
          own.push_back(e);
          break;
        }
    EXPECT_EQ(own, expected) << c.local << " " << c.content;

    const std::string entry =
        "   Client Setting v contains value that cannot be converted to "
        "UTF-8. Value replaced with " +
        replaced + "\n";
    EXPECT_EQ(ClientLog().find(entry) != std::string::npos, c.stored == replaced)
        << c.local << " " << c.content << "\n"
        << ClientLog();
  }
}

TEST_F(SettingsUpgrade, ValidValuesNeedNoUpgradeAndDeletedSettingsAreNotExamined) {
  WriteSettings(Setting("name%e9", "x") + kClient +
                "gone]\neffective date = Tue,%2015%20Dec%202026%2014:20:23%20+0000\n");
  size_t logged = Logged().size();
  EXPECT_TRUE(UnixClientSettingValueUpgrade());
  std::vector<std::string> events = Logged();
  events.erase(events.begin(), events.begin() + static_cast<long>(logged));
  EXPECT_EQ(events, (std::vector<std::string>{
                        "DebugMessage Upgrading Unix Client Setting Values",
                        "DebugMessage Name=_ORVClient_EMsg_Detail. No upgrade required.",
                        "DebugMessage Name=_ORVClient_EMsg_File. No upgrade required.",
                        "DebugMessage Name=name\xe9. No upgrade required.",
                        "DebugMessage No client settings values required to upgrade."}));
}

TEST_F(SettingsUpgrade, AFailedRewriteLeavesTheMarkerUnsetAndTheNextStartTriesAgain) {
  UseEncodings("ISO-8859-1", "windows-1252");
  WriteSettings(Setting("caf%e9", "1"));
  const std::string before = SettingsFile();
  // A link planted at the temporary name: the rewrite must not write through it.
  root_.Write("elsewhere", "keep");
  ASSERT_EQ(::symlink(root_.Path("elsewhere").c_str(),
                      root_.Path("var/opt/ORVClient/orvclient.config.new").c_str()),
            0);

  UpgradeSettings();
  EXPECT_FALSE(Marker());
  EXPECT_EQ(SettingsFile(), before);
  EXPECT_EQ(root_.Read("elsewhere"), "keep");
  EXPECT_FALSE(root_.Exists("var/opt/ORVClient/orvclient.config.new"));
  std::vector<std::string> events = Logged();
  EXPECT_FALSE(events.empty());
  EXPECT_EQ(events.empty() ? "" : events.back(),
            "DebugMessage No client settings values required to upgrade.");

  UpgradeSettings();  // the next start
  EXPECT_TRUE(Marker());
  EXPECT_EQ(Value("caf\xc3\xa9"), "1");
}

TEST_F(SettingsUpgrade, NoSettingsFileNeedsNoRewrite) {
  WriteSettings("");
  ASSERT_EQ(::unlink(root_.Path(kAgentConfig).c_str()), 0);
  size_t logged = Logged().size();
  EXPECT_TRUE(UnixSettingUpgrade());
  EXPECT_EQ(Logged().size(), logged);
  EXPECT_FALSE(root_.Exists("var/opt/ORVClient/orvclient.config.new"));
}

}  // namespace

}  // namespace orv::control
