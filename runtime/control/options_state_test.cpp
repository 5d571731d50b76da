#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "runtime/control/client_log.h"
#include "runtime/control/log_messages.h"
#include "runtime/control/options_manager.h"
#include "runtime/control/options_startup.h"
#include "foundation/base/time/time_text.h"
#include "foundation/settings/pending_restarts.h"
#include "foundation/settings/platform_defaults.h"
#include "testing/agent/options_test_support.h"
#include "testing/foundation/file_system_faults.h"
#include "trust/credentials/client_authentication.h"

using namespace orv::http;

namespace orv::control {

using namespace orv::credentials;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

// The real global options store, with writes and flushes that can be made to fail.
class FaultyStore : public SubsectionStore {
 public:
  AutoUString<UTF8> GetString(UStringRef<UTF8> name, bool& found, unsigned* flags) const override {
    return real().GetString(name, found, flags);
  }
  bool SetString(UStringRef<UTF8> name, UStringRef<UTF8> value) override {
    return !failWrites && real().SetString(name, value);
  }
  bool SetStringValueOnly(UStringRef<UTF8> name, UStringRef<UTF8> value) override {
    return !failWrites && real().SetStringValueOnly(name, value);
  }
  uint32_t GetUInt32(UStringRef<UTF8> name, bool& found) const override {
    return real().GetUInt32(name, found);
  }
  bool SetUInt32(UStringRef<UTF8> name, uint32_t value) override {
    if (loseWrites)
      return true;  // reported as written, never stored
    return !failWrites && real().SetUInt32(name, value);
  }
  uint64_t GetUInt64(UStringRef<UTF8> name, bool& found, int flags) const override {
    return real().GetUInt64(name, found, flags);
  }
  bool SetUInt64(UStringRef<UTF8> name, uint64_t value) override {
    return !failWrites && real().SetUInt64(name, value);
  }
  int64_t GetInt64(UStringRef<UTF8> name, bool& found, int flags) const override {
    return real().GetInt64(name, found, flags);
  }
  bool SetInt64(UStringRef<UTF8> name, int64_t value) override {
    return !failWrites && real().SetInt64(name, value);
  }
  bool GetBool(UStringRef<UTF8> name, bool& found) const override {
    return real().GetBool(name, found);
  }
  bool SetBool(UStringRef<UTF8> name, bool value) override {
    return !failWrites && real().SetBool(name, value);
  }
  FileLocation GetFileLocation(UStringRef<UTF8> name, bool& found) const override {
    return real().GetFileLocation(name, found);
  }
  bool SetFileLocation(UStringRef<UTF8> name, const FileLocation& location) override {
    return !failWrites && real().SetFileLocation(name, location);
  }
  bool Flush(UStringRef<UTF8> name) override {
    if (throwOnFlush)
      throw FlushFailed();
    return !failFlush && real().Flush(name);
  }
  bool Flush() override { return !failFlush && real().Flush(); }
  bool ResetDates() override { return real().ResetDates(); }

  class FlushFailed : public DebuggableException {};

  bool failWrites = false;
  bool loseWrites = false;
  bool failFlush = false;
  bool throwOnFlush = false;

 private:
  static SubsectionStore& real() { return settings::UnixPlatform::ORVGlobalOptionStore(); }
};

class OptionsStateTest : public OptionsManagerFixture {
 protected:
  // Forgets every cache (the options manager's and the parsed settings files), so that the
  // next reads come from the files as written.
  static void ReadAfresh() {
    ResetOptionsManagerState();
    ResetRegistrySimulator();
  }
};

TEST_F(OptionsStateTest, AFreshAgentHasTheDefaults) {
  OptionsManager& options = OptionsManager::The();
  EXPECT_EQ(options.ComputerId(), 0u);
  EXPECT_EQ(options.GetRegistrationCount(), 0u);
  EXPECT_EQ(options.GetReportSequenceNumber(), 1u);
  EXPECT_EQ(options.GetLastFullReportSequenceNumber(), 1u);
  EXPECT_FALSE(options.GetFullReportNeeded());
  Instant untouched(42);
  EXPECT_FALSE(options.GetLastRelaySelectTime(untouched));
  EXPECT_FALSE(options.GetPostponedActionRemindTime(untouched));
  EXPECT_EQ(untouched, Instant(42));
  EXPECT_EQ(options.GatherUserPeriodStart(), 21600u);
  EXPECT_EQ(options.GatherUserPeriodEnd(), 79200u);
  EXPECT_EQ(options.GetPostponedActionRemindIntervalSeconds(), 1800u);
  EXPECT_FALSE(options.GatherManualOnly());
  EXPECT_EQ(options.GetLastKnownClockShift(), TimeInterval(0));
  EXPECT_EQ(StringOf(options.GetServerName()), "");
  EXPECT_EQ(StringOf(options.GetBootTime()), "");
  EXPECT_TRUE(options.GetCarbonCopyLocation().IsEmpty());
  EXPECT_EQ(StringOf(options.GetRevocationLocation().PathRef()),
            storage.Path() + "/__ORVData/__Global/__revocations");
}

// Every value written reaches the settings file and reads back the same after the caches
// and the parsed files are forgotten.
TEST_F(OptionsStateTest, StateSurvivesARereadOfTheSettingsFile) {
  OptionsManager& options = OptionsManager::The();
  options.SetComputerId(12345678901234ull);
  options.SetRegistrationCount(7);
  options.SetReportSequenceNumber(99);
  options.SetLastFullReportSequenceNumber(98);
  options.SetLastKnownClockShift(TimeInterval(-1500000));
  options.SetLastRelaySelectTime(Instant(1900000));
  options.SetServerName(U8("root.example"));
  options.SetServerId(17);
  options.SetLastClientVersionString(U8("10.0.14.63"));
  options.SetLastRelayVersionString(U8("10.0.1"));
  options.SetRegistrationServerVersionString(U8("10.0.2"));
  options.SetGatherManualOnly(true);
  options.SetPostponedActionRemindIntervalSeconds(600);
  options.SetPostponedActionRemindTime(Instant(1700000000999999));
  options.SetActiveActionId(4000000000123ull, 233);
  options.SetActiveActionComplete(true);
  options.SetActiveActionFailedState(true);
  options.SetActiveActionLastWaitExitCode(-1, true);
  options.SetRestartAttempted(true);
  options.SetBootTime(U8("Tue Mar  4 09:05:07 2025"));

  EXPECT_EQ(StoredGlobalOption("ComputerId"), "12345678901234");
  EXPECT_EQ(StoredGlobalOption("LastKnownClockShift"), "-1");
  EXPECT_EQ(StoredGlobalOption("LastRelaySelectTime"), "1");
  EXPECT_EQ(StoredGlobalOption("GatherManualOnly"), "1");
  EXPECT_EQ(StoredGlobalOption("LastActiveActionLastWaitExitCode"), "4294967295");
  EXPECT_EQ(StoredGlobalOption("LastActiveActionFailedState"), "1");
  ReadAfresh();

  EXPECT_EQ(options.ComputerId(), 12345678901234ull);
  EXPECT_EQ(options.GetRegistrationCount(), 7u);
  EXPECT_EQ(options.GetReportSequenceNumber(), 99u);
  EXPECT_EQ(options.GetLastFullReportSequenceNumber(), 98u);
  EXPECT_EQ(options.GetLastKnownClockShift(), TimeInterval(-1000000));
  Instant time;
  ASSERT_TRUE(options.GetLastRelaySelectTime(time));
  EXPECT_EQ(time, Instant(1000000));
  EXPECT_EQ(StringOf(options.GetServerName()), "root.example");
  EXPECT_EQ(options.GetServerId(), 17u);
  EXPECT_EQ(StringOf(options.GetLastClientVersionString()), "10.0.14.63");
  EXPECT_EQ(StringOf(options.GetRelayVersionString()), "10.0.1");
  EXPECT_EQ(StringOf(options.GetRegistrationServerVersionString()), "10.0.2");
  EXPECT_TRUE(options.GatherManualOnly());
  EXPECT_EQ(options.GetPostponedActionRemindIntervalSeconds(), 600u);
  ASSERT_TRUE(options.GetPostponedActionRemindTime(time));
  EXPECT_EQ(time, Instant(1700000000000000));
  EXPECT_EQ(options.GetActiveActionId(), 4000000000123ull);
  EXPECT_EQ(options.GetActiveActionFailureReason(), 233);
  EXPECT_TRUE(options.GetActiveActionComplete());
  EXPECT_EQ(options.GetActiveActionLastWaitExitCode(), -1);
  EXPECT_TRUE(options.GetActiveActionLastWaitExitCodeValid());
  EXPECT_TRUE(options.GetRestartAttempted());
  EXPECT_EQ(StringOf(options.GetBootTime()), "Tue Mar  4 09:05:07 2025");
}

// Another process that starts on the same settings file sees what this one wrote.
TEST_F(OptionsStateTest, ASecondProcessReadsTheStoredState) {
  OptionsManager::The().SetComputerId(777);
  OptionsManager::The().SetListenPort(65535, U8(""));
  fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ResetRegistrySimulator();
    ResetOptionsManagerState();
    OptionsManager& options = OptionsManager::The();
    bool same = options.ComputerId() == 777 && options.ListenPort() == 65535;
    _exit(same ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(OptionsStateTest, TextGettersHoldTheirViewUntilTheirNextCall) {
  OptionsManager& options = OptionsManager::The();
  options.SetServerName(U8("first"));
  UStringRef<UTF8> name = options.GetServerName();
  options.SetLastClientVersionString(U8("other"));
  EXPECT_EQ(StringOf(options.GetLastClientVersionString()), "other");
  EXPECT_EQ(StringOf(name), "first");
}

// Without a settings file nothing can be written: the id must not be taken as stored.
TEST_F(OptionsStateTest, AComputerIdThatCannotBeWrittenThrows) {
  OptionsManager& options = OptionsManager::The();
  options.SetComputerId(5);
  EXPECT_EQ(services.debugLines, std::vector<std::string>{"Computer ID: 5"});
  FaultyStore faulty;
  faulty.failWrites = true;
  services.store = &faulty;
  EXPECT_THROW(options.SetComputerId(6), GlobalOptionStoreError);
  EXPECT_EQ(services.clientLines,
            std::vector<std::string>{"Error writing computer id to GlobalOptions."});
  EXPECT_EQ(options.ComputerId(), 5u);

  // The same with the real store over a removed settings file.
  services.store = nullptr;
  ASSERT_EQ(::unlink(root.Path(kAgentConfig).c_str()), 0);
  ReadAfresh();
  EXPECT_THROW(options.SetComputerId(8), GlobalOptionStoreError);
  EXPECT_EQ(options.ComputerId(), 0u);
}

TEST_F(OptionsStateTest, RegistrationCountFailuresThrowUnlessTheValueWasStored) {
  const std::string unable = "Unable to flush RegCount to GlobalOptions";
  struct Case {
    const char* name;
    bool failWrites, loseWrites, failFlush, throwOnFlush, stopOnFlushError;
    bool throws;
    std::vector<std::string> lines;
  } cases[] = {
      {"flushed", false, false, false, false, false, false, {}},
      {"write fails",
       true,
       false,
       false,
       false,
       false,
       true,
       {"Error writing RegCount to GlobalOptions."}},
      {"flush fails, value stored",
       false,
       false,
       true,
       false,
       false,
       false,
       {unable, "Reading RegCount value from registry indicates value was updated properly."}},
      {"flush throws, value stored",
       false,
       false,
       false,
       true,
       false,
       false,
       {unable, "Reading RegCount value from registry indicates value was updated properly."}},
      {"flush fails, value lost",
       false,
       true,
       true,
       false,
       false,
       true,
       {unable,
        "Error is confirmed.  Reading RegCount value from registry indicates value was not "
        "updated."}},
      {"flush fails, stop on flush error",
       false,
       false,
       true,
       false,
       true,
       true,
       {unable, "_ORVClient_Register_StopOnFlushError option set stop registration"}},
  };
  OptionsManager& options = OptionsManager::The();
  FaultyStore faulty;
  services.store = &faulty;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    services.clientLines.clear();
    SetClientSetting("_ORVClient_Register_StopOnFlushError", c.stopOnFlushError ? "1" : "0");
    faulty.failWrites = c.failWrites;
    faulty.loseWrites = c.loseWrites;
    faulty.failFlush = c.failFlush;
    faulty.throwOnFlush = c.throwOnFlush;
    uint32_t before = options.GetRegistrationCount();
    if (c.throws)
      EXPECT_THROW(options.SetRegistrationCount(before + 1), GlobalOptionStoreError);
    else
      EXPECT_NO_THROW(options.SetRegistrationCount(before + 1));
    EXPECT_EQ(services.clientLines, c.lines);
    faulty = FaultyStore();
  }
}

TEST_F(OptionsStateTest, StateWrittenOnAFullDiskIsKeptAndWrittenOnceSpaceReturns) {
  PrivateTmpfs disk(root.Path("var/opt/ORVClient"), "64k");
  ORV_REQUIRE_PEER(disk.Mounted(), "a tmpfs of the test's own (root): " + disk.Why());
  root.Write(kAgentConfig, "");
  ReadAfresh();
  OptionsManager& options = OptionsManager::The();
  options.SetComputerId(5);
  const std::string filler = root.Path("var/opt/ORVClient/filler");
  ASSERT_TRUE(FillFileSystem(filler));
  const std::string told =
      "The settings file cannot be written for lack of space: the agent's state is kept in "
      "memory and written when space returns.";

  EXPECT_NO_THROW(options.SetComputerId(6));
  EXPECT_NO_THROW(options.SetRegistrationCount(2));
  EXPECT_NO_THROW(options.SetRegistrationCount(3));
  EXPECT_EQ(options.ComputerId(), 6u);
  EXPECT_EQ(options.GetRegistrationCount(), 3u);
  EXPECT_EQ(services.clientLines, std::vector<std::string>{told});
  const std::string before = root.Read(kAgentConfig);
  EXPECT_NE(before.find("ComputerId                     = 5\n"), std::string::npos) << before;
  EXPECT_EQ(before.find("RegCount"), std::string::npos) << before;

  // Space returns: the next pass writes what was kept, with no new write of its own, and
  // says that space has returned.
  ASSERT_EQ(::unlink(filler.c_str()), 0);
  EXPECT_TRUE(options.WriteKeptSettings());
  EXPECT_EQ(StoredGlobalOption("ComputerId"), "6");
  EXPECT_EQ(StoredGlobalOption("RegCount"), "3");

  // The client log says once that the file holds them again; a later full disk is told
  // again.
  const std::string written =
      "Settings written again: the settings file holds the settings kept in memory.";
  ASSERT_TRUE(FillFileSystem(filler));
  EXPECT_NO_THROW(options.SetComputerId(7));
  EXPECT_EQ(services.clientLines, (std::vector<std::string>{told, written, told}));
}

TEST_F(OptionsStateTest, SequenceNumberFailuresAreOnlyLogged) {
  OptionsManager& options = OptionsManager::The();
  FaultyStore faulty;
  services.store = &faulty;
  faulty.failWrites = true;
  EXPECT_NO_THROW(options.SetReportSequenceNumber(5));
  faulty.failWrites = false;
  faulty.throwOnFlush = true;
  EXPECT_NO_THROW(options.SetLastFullReportSequenceNumber(6));
  EXPECT_EQ(
      services.debugLines,
      (std::vector<std::string>{
          "ReportSequenceNumber set failed.",
          "Flushing the global options failed: (anonymous namespace)::FaultyStore::FlushFailed",
          "LastFullReportSequenceNumber flush failed."}));
  EXPECT_EQ(options.GetReportSequenceNumber(), 1u);
  EXPECT_EQ(options.GetLastFullReportSequenceNumber(), 6u);  // written, only the flush failed
  EXPECT_TRUE(services.clientLines.empty());
}

// A settings file that cannot be rewritten (made immutable here: its rewrite fails with
// EPERM) keeps the agent's own state in memory, where the next report finds its number, and
// the first rewrite that succeeds writes it. The computer id's caller is still told.
TEST_F(OptionsStateTest, TheAgentsOwnStateOutlivesASettingsFileThatCannotBeWritten) {
  OptionsManager& options = OptionsManager::The();
  options.SetComputerId(5);
  options.SetReportSequenceNumber(4);
  const std::string before = root.Read(kAgentConfig);
  ImmutableFile immutable(root.Path(kAgentConfig));
  ORV_REQUIRE_PEER(immutable.Set(),
                   "an immutable file here (root, a file system with the "
                   "flag): " +
                       immutable.Why());
  services.debugLines.clear();
  options.SetReportSequenceNumber(5);
  options.SetLastFullReportSequenceNumber(5);
  options.SetLastRelaySelectTime(Instant(int64_t(1700000000) * 1000000));
  options.SetServerName(U8("relay.example"));
  EXPECT_EQ(services.debugLines, (std::vector<std::string>{"ReportSequenceNumber set failed.",
                                                           "LastFullReportSequenceNumber set "
                                                           "failed."}));
  EXPECT_EQ(options.GetReportSequenceNumber(), 5u);
  EXPECT_EQ(options.GetLastFullReportSequenceNumber(), 5u);
  EXPECT_EQ(StringOf(options.GetServerName()), "relay.example");
  EXPECT_THROW(options.SetComputerId(6), GlobalOptionStoreError);
  EXPECT_EQ(options.ComputerId(), 5u);
  EXPECT_FALSE(options.WriteKeptSettings());
  EXPECT_EQ(root.Read(kAgentConfig), before);

  immutable.Clear();
  ResetOptionsManagerState();  // the next pass, past the retry's two seconds
  options.WriteKeptSettings();
  EXPECT_EQ(StoredGlobalOption("ReportSequenceNumber"), "5");
  EXPECT_EQ(StoredGlobalOption("LastFullReportSequenceNumber"), "5");
  EXPECT_EQ(StoredGlobalOption("LastRelaySelectTime"), "1700000000");
  EXPECT_EQ(StoredGlobalOption("ServerName"), "relay.example");
  EXPECT_EQ(StoredGlobalOption("ComputerId"), "5");
}

TEST_F(OptionsStateTest, TheFullReportMarkerIsOneEmptyFile) {
  OptionsManager& options = OptionsManager::The();
  const std::string marker = storage.Path() + "/__ORVData/__Global/__fullReportNeeded";
  options.SetFullReportNeeded(false);  // nothing there: nothing happens
  EXPECT_FALSE(options.GetFullReportNeeded());
  WriteFile(marker, "stale");
  options.SetFullReportNeeded(true);
  options.SetFullReportNeeded(true);
  EXPECT_TRUE(options.GetFullReportNeeded());
  EXPECT_EQ(ReadFile(marker), "");
  options.SetFullReportNeeded(false);
  EXPECT_FALSE(options.GetFullReportNeeded());
  EXPECT_NE(::access(marker.c_str(), F_OK), 0);
}

class ActionMastheadTest : public OptionsStateTest {
 protected:
  void SetUp() override {
    OptionsStateTest::SetUp();
    masthead = storage.File("actionsite.azqm");
    ::setenv("ORVClientActionMastheadPath", masthead.c_str(), 1);
    settings::UnixPlatform::ForgetPlatformDefaults();
  }
  void TearDown() override {
    ::unsetenv("ORVClientActionMastheadPath");
    settings::UnixPlatform::ForgetPlatformDefaults();
    OptionsStateTest::TearDown();
  }
  std::string masthead;
};

TEST_F(ActionMastheadTest, OnlyANonEmptyMastheadReplacesTheCurrentOne) {
  OptionsManager& options = OptionsManager::The();
  WriteFile(masthead, "current");
  const std::string empty = storage.File("empty"), fresh = storage.File("fresh");
  WriteFile(empty, "");
  WriteFile(fresh, "fresh masthead");
  EXPECT_FALSE(options.SetActionMasthead(LocationAt(empty)));
  EXPECT_FALSE(options.SetActionMasthead(LocationAt(storage.File("missing"))));
  EXPECT_EQ(ReadFile(masthead), "current");
  EXPECT_TRUE(options.SetActionMasthead(LocationAt(fresh)));
  EXPECT_EQ(ReadFile(masthead), "fresh masthead");
  // Installing the masthead over itself keeps it.
  EXPECT_TRUE(options.SetActionMasthead(LocationAt(masthead)));
  EXPECT_EQ(ReadFile(masthead), "fresh masthead");
}

TEST_F(OptionsStateTest, ClientSettingsOfTheShutdownAndTheEngineFailure) {
  OptionsManager& options = OptionsManager::The();
  options.SetShutdownReason(U8("Service stop requested"));
  options.SetRelevanceResetFailed(U8("reset of the engine"));
  // Readers through the option cache see the new values at once.
  EXPECT_EQ(StringOf(GetOptionValueString(StringOptionId::ORVClient_LastShutdown_Reason)),
            "Service stop requested");
  ResetRegistrySimulator();
  AutoUString<UTF8> text;
  bool found = false;
  GetSettingValueString(U8("_ORVClient_LastShutdown_Reason"), text, found);
  EXPECT_EQ(StringOf(text), "Service stop requested");
  GetSettingValueString(U8("_ORVClient_EngineFailure_Content"), text, found);
  EXPECT_EQ(StringOf(text), "reset of the engine");
  GetSettingValueString(U8("_ORVClient_EngineFailure_Time"), text, found);
  ASSERT_TRUE(found);
  EXPECT_NO_THROW(TextToTime(text.Ref())) << StringOf(text);
}

// The pending-restart support of the settings store keeps its boot time in "BootTime".
TEST_F(OptionsStateTest, TheInstalledBootTimeRecordIsTheGlobalOption) {
  InstallOptionsManagerBootTimeRecord();
  BootTimeRecord* record = BootTimeRecord::Installed();
  ASSERT_NE(record, nullptr);
  record->SetBootTime(U8("Tue Mar  4 09:05:07 2025"));
  EXPECT_EQ(StoredGlobalOption("BootTime"), "Tue Mar  4 09:05:07 2025");
  EXPECT_EQ(StringOf(record->GetBootTime()), "Tue Mar  4 09:05:07 2025");
  BootTimeRecord::Install(nullptr);
}

}  // namespace

namespace {

Instant FixedLogTime() {
  return Instant(1767225600000000);  // 2026-01-01 00:00:00 GMT
}

// Without installed services the lines go to the agent's own client log.
TEST_F(OptionsStateTest, WithoutInstalledServicesFailuresReachTheClientLog) {
  SetOptionsManagerServices(nullptr);
  LogClock previous = SetLogClock(&FixedLogTime);
  StoragePath::CreateLogLocation();
  StoragePath::SetExecutableLocation(LocationAt(storage.File("ORVClient")));  // the banner names it
  ASSERT_TRUE(SetOptionValueString(StringOptionId::ORVClient_Comm_ProxyPass, U8("secret")));
  OptionCache::The().MarkForReload();
  protection.failing = true;
  OptionsManager::The().RefreshCommunicationControls(false);
  Log::Close();
  const std::string file = StringOf(LogDate(0).PathLocation().PathRef());
  SetLogClock(previous);
  EXPECT_NE(file.find("/20260101.log"), std::string::npos) << file;
  std::string text = ReadFile(file);
  EXPECT_NE(
      text.find("\n   Error reading proxy password setting: SwitchableProtection::OpenFailed\n"),
      std::string::npos)
      << text;
}

}  // namespace

namespace {

// Client authentication asks the options manager whether the relay requires it and whether
// HTTPS is forced, each time it hands out credentials.
TEST_F(OptionsStateTest, ClientAuthenticationFollowsTheOptionsManager) {
  InstallClientAuthenticationOptions();
  OptionsManager& options = OptionsManager::The();
  options.SetAuthenticationRequired(false);
  ClientAuthenticationCredentials plain =
      ClientAuthentication::GetClientAuthenticationCredentials();
  EXPECT_FALSE(plain.useTls);
  SetClientSetting("_ORVClient_Comm_ForceHttpsOnRelay", "1");
  ClientAuthenticationCredentials forced =
      ClientAuthentication::GetClientAuthenticationCredentials();
  EXPECT_TRUE(forced.useTls);
  EXPECT_FALSE(forced.requireVerifiedRelay);
  options.SetAuthenticationRequired(true);
  ClientAuthenticationCredentials required =
      ClientAuthentication::GetClientAuthenticationCredentials();
  EXPECT_TRUE(required.requireVerifiedRelay);
  EXPECT_TRUE(required.verifyRelay);
  options.SetAuthenticationRequired(false);
  ClientAuthentication::SetOptions(ClientAuthenticationOptions());
}

}  // namespace

}  // namespace orv::control
