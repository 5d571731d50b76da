// The FIPS mode refresh as one table: the setting, the masthead's FIPS header, whether the
// FIPS provider loads, and whether an earlier refresh ran, give the choice's code, the
// result, the message the inspectors read and the FIPS mode reported. A process starts the
// crypto library once, so every row runs in a fresh process of its own.

#include "trust/credentials/fips_refresh.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "trust/crypto/binding.h"
#include "trust/crypto/startup.h"
#include "foundation/settings/setting_store.h"
#include "testing/foundation/run_alone.h"
#include "testing/foundation/test_support.h"
#include "testing/foundation/settings_test_support.h"
#include "trust/signatures/eval_fips_context.h"
#include "trust/credentials/fips_mode_choice.h"
#include "testing/trust/fips_mode_test_mastheads.h"

namespace orv::credentials {

using namespace orv::crypto;
using namespace orv::signatures;
using namespace orv::types;
using namespace orv::base;
using namespace orv::files;

namespace {

std::vector<std::string> g_log;

void Record(const char* message) {
  g_log.push_back(message);
}

bool Logged(const std::string& line) {
  for (const std::string& entry : g_log)
    if (entry == line)
      return true;
  return false;
}

class InstalledProvider : public FipsProviderLoader {
 public:
  bool Load() override { return loaded_ = true; }
  void Unload() override { loaded_ = false; }
  bool IsLoaded() const override { return loaded_; }

 private:
  bool loaded_ = false;
};

class BrokenProvider : public FipsProviderLoader {
 public:
  bool Load() override { return false; }
  void Unload() override {}
  bool IsLoaded() const override { return false; }
};

enum class Provider { System, Installed, Broken };

struct Call {
  const char* setting;   // null: no setting
  const char* masthead;  // "fips", "plain", "missing"
};

struct Row {
  const char* name;
  Provider provider;
  bool earlier;  // a refresh with `first` runs before the one examined
  Call first;
  Call call;
  unsigned code;
  bool result;
  const char* message;  // ending in ':' : the start of a failure message
  bool fipsMode;
  const char* logged;
};

void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

void SetSetting(const char* value) {
  static int64_t seconds = 1000;
  auto& store = settings::UnixPlatform::ORVSettingStore();
  if (!value) {
    store.RemoveSetting(U8("Client"), U8(kFipsModeSettingName));
    return;
  }
  std::string text = value;
  store.Set(U8("Client"), U8(kFipsModeSettingName), TextRef(text), Instant(++seconds * 1000000),
            nullptr);
}

#define REQUIRE(condition)                                             \
  do {                                                                 \
    if (!(condition))                                                  \
      return std::string(row.name) + ": failed: " + #condition + "\n"; \
  } while (0)

std::string RunRow(const Row& row) {
  TemporarySettingsRoot root;
  TempFolder dir;
  WriteFile(dir.File("fips"), Masthead("x-orv-require-fips-cryptography: 1\r\n"));
  WriteFile(dir.File("plain"), Masthead("x-orv-require-fips-cryptography: 0\r\n"));
  auto at = [&](const char* name) { return FileLocation(TextRef(dir.File(name))); };
  InstalledProvider installed;
  BrokenProvider broken;
  if (row.provider == Provider::Installed)
    SetFipsProviderLoader(&installed);
  if (row.provider == Provider::Broken)
    SetFipsProviderLoader(&broken);

  if (row.earlier) {
    SetSetting(row.first.setting);
    RefreshFipsModeFromConfiguration(at(row.first.masthead), &Record, 65535);
  }
  SetSetting(row.call.setting);
  g_log.clear();
  bool result = RefreshFipsModeFromConfiguration(at(row.call.masthead), &Record, 65535);

  REQUIRE(ClientFipsModeConfiguration(at(row.call.masthead)) == row.code);
  REQUIRE(result == row.result);
  InspectorFipsData data;
  EvalFipsContext().GetFipsData(data);
  std::string message = data.fipsModeFailureMessage;
  std::string expected = row.message;
  if (!expected.empty() && expected.back() == ':') {
    const std::string tail = "ORV_FIPS_mode_set_Failed";
    REQUIRE(message.compare(0, expected.size(), expected) == 0);
    REQUIRE(message.size() >= expected.size() + tail.size());
    REQUIRE(message.find(tail, expected.size()) != std::string::npos);
    REQUIRE(Logged(message));
  } else {
    REQUIRE(message == expected);
  }
  REQUIRE(data.fipsMode == row.fipsMode);
  REQUIRE(CurrentFIPSMode() == row.fipsMode);
  REQUIRE(data.desiredFipsMode == (row.code == 0 || row.code == 2));
  REQUIRE(IsOpenSSLInitialized());
  REQUIRE(Logged(row.logged));
  return "";
}

// Runs the scenario in a fresh process; its failure text is shown by the test.
const char kOptional[] = "Cryptographic module failed to enter optional FIPS mode:";
const char kRequired[] = "Cryptographic module failed to initialize required FIPS mode:";

const Row kRows[] = {
    // First calls.
    {"optional wish, no provider on this machine",
     Provider::System,
     false,
     {},
     {nullptr, "fips"},
     2,
     true,
     kOptional,
     false,
     "FIPS mode enabled by masthead."},
    {"required setting, no provider on this machine",
     Provider::System,
     false,
     {},
     {"required", "plain"},
     0,
     false,
     kRequired,
     false,
     "FIPS mode enabled by setting."},
    {"required setting, provider refuses",
     Provider::Broken,
     false,
     {},
     {"Required", "missing"},
     0,
     false,
     kRequired,
     false,
     "FIPS mode enabled by setting."},
    {"required setting, provider loads",
     Provider::Installed,
     false,
     {},
     {"REQUIRED", "plain"},
     0,
     true,
     "",
     true,
     "Cryptographic module initialized successfully in FIPS mode."},
    {"optional wish, provider loads",
     Provider::Installed,
     false,
     {},
     {nullptr, "fips"},
     2,
     true,
     "",
     true,
     "Cryptographic module initialized successfully in FIPS mode."},
    {"none setting over a FIPS masthead",
     Provider::Installed,
     false,
     {},
     {"NONE", "fips"},
     1,
     true,
     "",
     false,
     "FIPS mode disabled by setting."},
    {"no setting, no masthead",
     Provider::System,
     false,
     {},
     {nullptr, "missing"},
     3,
     true,
     "",
     false,
     "Cryptographic module initialized successfully."},
    {"another setting value",
     Provider::System,
     false,
     {},
     {"maybe", "plain"},
     3,
     true,
     "",
     false,
     "FIPS mode disabled by default."},
    // Later calls never start the library again.
    {"same normal wish",
     Provider::System,
     true,
     {nullptr, "plain"},
     {"none", "missing"},
     1,
     true,
     "Already in desired FIPS mode.",
     false,
     "Cryptographic module already initialized."},
    {"FIPS wished after a normal start",
     Provider::Installed,
     true,
     {nullptr, "plain"},
     {"required", "plain"},
     0,
     true,
     "Restart required.",
     false,
     "FIPS mode changed, restart required."},
    {"same FIPS wish",
     Provider::Installed,
     true,
     {nullptr, "fips"},
     {nullptr, "fips"},
     2,
     true,
     "Already in desired FIPS mode.",
     true,
     "Cryptographic module already initialized in FIPS mode."},
    {"normal wished in FIPS mode",
     Provider::Installed,
     true,
     {"required", "plain"},
     {nullptr, "plain"},
     3,
     true,
     "Restart required.",
     true,
     "FIPS mode changed, restart required."},
    {"optional wish refused earlier",
     Provider::System,
     true,
     {nullptr, "fips"},
     {nullptr, "fips"},
     2,
     true,
     "Restart required.",
     false,
     "FIPS mode changed, restart required."},
};

}  // namespace

class FipsRefreshTable : public ::testing::TestWithParam<Row> {};

TEST_P(FipsRefreshTable, GivesCodeResultMessageAndMode) {
  const Row row = GetParam();
  RunAlone([row] { return RunRow(row); });
}

INSTANTIATE_TEST_SUITE_P(Rows, FipsRefreshTable, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           return "Row" + std::to_string(info.index);
                         });

// A program that starts the library at its first use (the query tools): a FIPS mode that
// the setting requires is started at once, whatever the program goes on to do, and its
// failure is the refresh's; any other choice waits for the first use, which logs its outcome.
namespace {

struct FirstUseRow {
  const char* name;
  Provider provider;
  const char* setting;
  const char* masthead;
  bool result;
  const char* loggedAtOnce;      // "" none; ending in ':' the start of a failure message
  const char* loggedAtFirstUse;  // the same, for the first use
  bool fipsMode;
};

const FirstUseRow kFirstUseRows[] = {
    {"required setting, provider refuses", Provider::Broken, "required", "plain", false, kRequired,
     "", false},
    {"required setting, provider loads", Provider::Installed, "Required", "fips", true,
     "Cryptographic module initialized successfully in FIPS mode.", "", true},
    {"optional wish, provider refuses", Provider::Broken, nullptr, "fips", true, "", kOptional,
     false},
    {"optional wish, provider loads", Provider::Installed, nullptr, "fips", true, "",
     "Cryptographic module initialized successfully in FIPS mode.", true},
    {"no wish", Provider::System, nullptr, "missing", true, "",
     "Cryptographic module initialized successfully.", false},
};

FipsModeChoice g_choice;
int g_starts = 0;

void StartTheChoice() {
  ++g_starts;
  StartChosenFipsMode(g_choice, &Record, 2);
}

// The log against a row's expectation: nothing, or the one line expected.
bool LogIs(const char* expected) {
  const std::string line = expected;
  if (line.empty())
    return g_log.empty();
  if (g_log.size() != 1)
    return false;
  if (line.back() == ':')
    return g_log[0].rfind(line, 0) == 0 && g_log[0].size() > line.size();
  return g_log[0] == line;
}

std::string RunFirstUseRow(const FirstUseRow& row) {
  TemporarySettingsRoot root;
  TempFolder dir;
  WriteFile(dir.File("fips"), Masthead("x-orv-require-fips-cryptography: 1\r\n"));
  WriteFile(dir.File("plain"), Masthead("x-orv-require-fips-cryptography: 0\r\n"));
  InstalledProvider installed;
  BrokenProvider broken;
  if (row.provider == Provider::Installed)
    SetFipsProviderLoader(&installed);
  if (row.provider == Provider::Broken)
    SetFipsProviderLoader(&broken);
  SetSetting(row.setting);
  g_choice =
      ChooseFipsModeFromConfiguration(FileLocation(TextRef(dir.File(row.masthead))), &Record, 2);
  g_log.clear();
  const bool result = StartRequiredFipsModeNow(g_choice, &Record, 2, &StartTheChoice);
  REQUIRE(result == row.result);
  REQUIRE(LogIs(row.loggedAtOnce));
  REQUIRE(g_starts == 0);
  // The first use: a query of the library's state.
  g_log.clear();
  REQUIRE(CurrentFIPSMode() == row.fipsMode);
  REQUIRE(g_starts == (std::string(row.loggedAtFirstUse).empty() ? 0 : 1));
  REQUIRE(LogIs(row.loggedAtFirstUse));
  REQUIRE(IsOpenSSLInitialized());
  return "";
}

}  // namespace

TEST(FipsRefresh, AProgramStartingAtFirstUseStartsARequiredModeAtOnce) {
  for (const FirstUseRow& row : kFirstUseRows) {
    SCOPED_TRACE(row.name);
    RunAlone([&row] { return RunFirstUseRow(row); });
  }
}

TEST(FipsRefresh, ARefreshAfterAFailedBindingBindsAgain) {
  RunAlone([]() -> std::string {
    TemporarySettingsRoot root;
    TempFolder dir;
    FileLocation missing(TextRef(dir.File("missing")));
    ::setenv("ORV_LIBPATH", dir.File("no-library-here").c_str(), 1);
    try {
      RefreshFipsModeFromConfiguration(missing, &Record, 65535);
      return "the binding did not fail\n";
    } catch (const Crypto_wrapper_load_library_Failed&) {
    }
    if (IsOpenSSLInitialized())
      return "started without a library\n";
    ::unsetenv("ORV_LIBPATH");
    g_log.clear();
    if (!RefreshFipsModeFromConfiguration(missing, &Record, 65535))
      return "the second refresh failed\n";
    if (!IsOpenSSLInitialized())
      return "the second refresh did not start the library\n";
    if (!Logged("Cryptographic module initialized successfully.") ||
        Logged("Cryptographic module already initialized."))
      return "the second refresh did not bind\n";
    InspectorFipsData data;
    EvalFipsContext().GetFipsData(data);
    if (std::string(data.fipsModeFailureMessage) != "")
      return std::string("message: ") + data.fipsModeFailureMessage + "\n";
    return "";
  });
}

TEST(FipsRefresh, VerbosityChoosesTheMessagesAndTheContextIsSetRegardless) {
  RunAlone([]() -> std::string {
    TemporarySettingsRoot root;
    TempFolder dir;
    WriteFile(dir.File("fips"), Masthead("x-orv-require-fips-cryptography: 1\r\n"));
    FileLocation fips(TextRef(dir.File("fips")));
    // Level 1 only: the failure, nothing about the choice.
    bool result = RefreshFipsModeFromConfiguration(fips, &Record, 1);
    if (!result || g_log.size() != 1 || g_log[0].rfind(kOptional, 0) != 0)
      return "verbosity 1 logged " + std::to_string(g_log.size()) + " lines\n";
    // Verbosity 0 and a null log: nothing logged, the context set all the same.
    g_log.clear();
    FileLocation missing(TextRef(dir.File("missing")));
    RefreshFipsModeFromConfiguration(missing, &Record, 0);
    if (!g_log.empty())
      return "verbosity 0 logged\n";
    InspectorFipsData data;
    EvalFipsContext().GetFipsData(data);
    if (std::string(data.fipsModeFailureMessage) != "Already in desired FIPS mode.")
      return std::string("context: ") + data.fipsModeFailureMessage + "\n";
    RefreshFipsModeFromConfiguration(fips, nullptr, 65535);
    EvalFipsContext().GetFipsData(data);
    if (std::string(data.fipsModeFailureMessage) != "Restart required.")
      return std::string("context: ") + data.fipsModeFailureMessage + "\n";
    return "";
  });
}

TEST(FipsRefresh, TheFullLogNamesTheChoiceAndTheLibrary) {
  RunAlone([]() -> std::string {
    TemporarySettingsRoot root;
    TempFolder dir;
    FileLocation missing(TextRef(dir.File("missing")));
    RefreshFipsModeFromConfiguration(missing, &Record, 3);
    std::string library = std::string("Using crypto library ") + CurrentCryptoLibName() + " - " +
                          CurrentOpenSSLVersion();
    if (g_log.size() != 3 || g_log[0] != "FIPS mode disabled by default." ||
        g_log[1] != "Cryptographic module initialized successfully." || g_log[2] != library)
      return "log: " + std::to_string(g_log.size()) + " lines\n";
    return "";
  });
}

TEST(FipsRefresh, AnUnreadableMastheadStopsTheAgentsRefreshBeforeTheLibraryStarts) {
  RunAlone([]() -> std::string {
    TemporarySettingsRoot root;
    TempFolder dir;
    WriteFile(dir.File("damaged"), "this is no signed message\r\n\r\n");
    FileLocation damaged(TextRef(dir.File("damaged")));
    try {
      RefreshFipsModeFromConfiguration(damaged, &Record, 65535);
      return "the refresh went on\n";
    } catch (const std::exception&) {
    }
    if (IsOpenSSLInitialized())
      return "the library was started\n";
    return "";
  });
}

}  // namespace orv::credentials
