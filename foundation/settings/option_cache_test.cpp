/*
 * Exercises the process-wide option cache through its public calls and compares each result with
 * the files in a temporary settings root. A test usually puts a value into the store behind the
 * cache's back, marks one row or all rows, reads through the cache, and then looks at what the
 * store holds. The cache instance outlives each test, so the fixture marks all rows before and
 * after, and it installs a protection that shows secrets in the files as P: followed by the text.
 * The order of storing, marking and reading matters: a row already loaded keeps its old value
 * until the mark.
 */
#include "foundation/settings/option_cache.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <string>
#include <thread>
#include <vector>

#include "foundation/settings/platform_defaults.h"
#include "foundation/settings/registry_simulator.h"
#include "foundation/settings/secret_protection.h"
#include "foundation/settings/setting_store.h"
#include "foundation/base/text/text_ops.h"
#include "testing/foundation/test_support.h"
#include "testing/foundation/settings_test_support.h"

namespace orv::settings {

using namespace orv::base;
using namespace orv::files;

namespace {

using UnixPlatform::ORVSettingStore;

std::string S(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

// Goes straight to the store, so the cache does not notice. A failed ASSERT_TRUE returns from this
// helper only: the test is marked failed but carries on.
void Store(const std::string& name, const std::string& text) {
  ASSERT_TRUE(
      ORVSettingStore().Set(U8("Client"), TextRef(name), TextRef(text), Instant::Now(), nullptr));
}

// Tells a missing or deleted setting ("<absent>") from one present with an empty value, which is
// how a secret moved to the side file looks.
std::string Stored(const std::string& name) {
  auto it = ORVSettingStore().FindItem(U8("Client"), TextRef(name));
  return it->AtEnd() || it->Current().Deleted() ? "<absent>" : StringOf(it->Current().Value());
}

class OptionCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SecretTextProtection::Install(&protection);
    OptionCache::The().MarkForReload();
  }
  // Runs while the members still exist, so the protection is uninstalled before the object behind
  // the pointer is destroyed.
  void TearDown() override {
    OptionCache::The().MarkForReload();
    SecretTextProtection::Install(nullptr);
  }

  MarkingProtection protection{"P:", true};
  TemporarySettingsRoot root;
};

// Ends before the setting name: a test appends the name and the closing bracket to complete the
// section header.
constexpr char kClientSection[] = "[Software\\Velkor\\RazovazevuDedoro\\Settings\\Client\\";

// The first bad id of each table equals its row count: 130, 80, 61 and 8. Negative ids are tried
// as well, since a signed comparison with the count alone would let them through.
TEST_F(OptionCacheTest, IdsOutsideTheTablesAreRefused) {
  OptionCache& cache = OptionCache::The();
  bool found = false;
  EXPECT_THROW(cache.GetValueNumeric(static_cast<NumericOptionId>(130)), InvalidOptionId);
  EXPECT_THROW(cache.GetValueNumeric(static_cast<NumericOptionId>(-1)), InvalidOptionId);
  EXPECT_THROW(cache.GetValueBoolean(static_cast<BooleanOptionId>(80)), InvalidOptionId);
  // A set with a bad id raises rather than returning false, because false already means a refused
  // text or a failed write.
  EXPECT_THROW(cache.SetValueBoolean(static_cast<BooleanOptionId>(-5), true), InvalidOptionId);
  EXPECT_THROW(cache.GetValueString(static_cast<StringOptionId>(61), found), InvalidOptionId);
  EXPECT_THROW(cache.SetValueString(static_cast<StringOptionId>(-1), U8("x")), InvalidOptionId);
  EXPECT_THROW(cache.GetValueFileLocation(static_cast<FileLocationOptionId>(8), found),
               InvalidOptionId);
  // The smallest 32-bit integer. It is written as a subtraction because 2147483648 does not fit in
  // an int before the minus sign is applied.
  EXPECT_THROW(cache.GetValueNumericName(static_cast<NumericOptionId>(-2147483647 - 1)),
               InvalidOptionId);
  EXPECT_EQ(cache.GetValueNumeric(static_cast<NumericOptionId>(129)), 0u);  // the last row
}

TEST_F(OptionCacheTest, NumbersAreReadOnceClampedAndRepaired) {
  const struct {
    NumericOptionId id;
    const char* name;
    const char* stored;
    // The nearest limit for a number out of range (501 with a maximum of 500 gives 500), the
    // default for a text that is no number ("x" gives 10).
    uint32_t value;
    // The text in the store after the read, which shows that the read wrote its correction back.
    const char* after;
  } cases[] = {
      {NumericOptionId::ORVClient_Resource_WorkIdle, "_ORVClient_Resource_WorkIdle", "0", 1, "1"},
      {NumericOptionId::ORVClient_Resource_WorkNormal, "_ORVClient_Resource_WorkNormal", "501", 500,
       "500"},
      {NumericOptionId::ORVClient_Comm_CommandPollIntervalSeconds,
       "_ORVClient_Comm_CommandPollIntervalSeconds", "30", 60, "60"},
      {NumericOptionId::ORVClient_Resource_PreferredProcessor,
       "_ORVClient_Resource_PreferredProcessor", "64", 63, "63"},
      {NumericOptionId::ORVClient_Log_Days, "_ORVClient_Log_Days", "x", 10, "10"},
  };
  // Each case uses a different option. A second case on the same row would be served from memory
  // unless the row was marked in between.
  for (const auto& c : cases) {
    Store(c.name, c.stored);
    EXPECT_EQ(GetOptionValueNumeric(c.id), c.value) << c.name;
    EXPECT_EQ(Stored(c.name), c.after) << c.name;
  }
  // A default above the maximum is not clamped.
  EXPECT_EQ(GetOptionValueNumeric(NumericOptionId::ORVClient_Resource_SleepIdle), 480u);
  EXPECT_EQ(GetOptionValueNumeric(NumericOptionId::ORVClient_Resource_PreferredProcessor), 63u);

  // Served from memory until marked.
  Store("_ORVClient_Log_Days", "20");
  // The store holds 20 by now, but the row was loaded in the loop and still serves 10.
  EXPECT_EQ(GetOptionValueNumeric(NumericOptionId::ORVClient_Log_Days), 10u);
  SetOptionChanged(U8("_ORVCLIENT_LOG_DAYS"));  // option 62, in upper case
  EXPECT_EQ(GetOptionValueNumeric(NumericOptionId::ORVClient_Log_Days), 20u);
}

// The default is far above this row's maximum of 63, so code that uses this option must be ready
// for a value outside its limits.
TEST_F(OptionCacheTest, MissingDefaultIsNotClamped) {
  EXPECT_EQ(GetOptionValueNumeric(NumericOptionId::ORVClient_Resource_PreferredProcessor),
            4294967295u);
  // The read must not write the default out: the next load would find a stored number above 63 and
  // clamp it.
  EXPECT_EQ(Stored("_ORVClient_Resource_PreferredProcessor"), "<absent>");
}

TEST_F(OptionCacheTest, BooleansReadTheirDefaultsAndAreWrittenAsDigits) {
  EXPECT_TRUE(GetOptionValueBoolean(BooleanOptionId::ORVClient_Comm_ListenEnable));
  EXPECT_FALSE(GetOptionValueBoolean(BooleanOptionId::ORVClient_Comm_CommandPollEnable));
  EXPECT_TRUE(SetOptionValueBoolean(BooleanOptionId::ORVClient_Comm_CommandPollEnable, true));
  // The row was loaded as false two lines up, so true here shows that the set updated the row
  // without a mark.
  EXPECT_TRUE(GetOptionValueBoolean(BooleanOptionId::ORVClient_Comm_CommandPollEnable));
  EXPECT_EQ(Stored("_ORVClient_Comm_CommandPollEnable"), "1");
  Store("_ORVClient_Comm_ListenEnable", "7");
  // The row was loaded at the start of the test. Without this mark the 7 would not be seen, and
  // the store would not be corrected to 1.
  SetOptionChanged(U8("_orvclient_comm_listenenable"));
  EXPECT_TRUE(GetOptionValueBoolean(BooleanOptionId::ORVClient_Comm_ListenEnable));
  EXPECT_EQ(Stored("_ORVClient_Comm_ListenEnable"), "1");
}

TEST_F(OptionCacheTest, StringsWithValueLists) {
  const StringOptionId tray = StringOptionId::ORVClient_ActionManager_TrayMode;
  // Starts as true, so the check below passes only if the call clears it.
  bool found = true;
  EXPECT_EQ(S(GetOptionValueString(tray, found)), "OffersTray");
  EXPECT_FALSE(found);

  // The list spells this member NoTray. The match ignores case, and the caller's spelling is what
  // the row and the store then hold.
  EXPECT_TRUE(SetOptionValueString(tray, U8("notray")));
  EXPECT_EQ(S(GetOptionValueString(tray, found)), "notray");
  EXPECT_TRUE(found);
  EXPECT_EQ(Stored("_ORVClient_ActionManager_TrayMode"), "notray");

  EXPECT_FALSE(SetOptionValueString(tray, U8("Sometimes")));
  EXPECT_EQ(S(GetOptionValueString(tray)), "notray");
  EXPECT_EQ(Stored("_ORVClient_ActionManager_TrayMode"), "notray");

  const StringOptionId disposition = StringOptionId::ORVClient_ActionManager_OverrideDisposition;
  EXPECT_EQ(S(GetOptionValueString(disposition)), "abandon");
  EXPECT_TRUE(SetOptionValueString(disposition, U8("TERMINATE")));
  EXPECT_EQ(Stored("_ORVClient_ActionManager_OverrideDisposition"), "TERMINATE");
  // One letter longer than a list member: the whole text has to match, not just its beginning.
  EXPECT_FALSE(SetOptionValueString(disposition, U8("terminated")));

  // What is read is not checked against the list.
  Store("_ORVClient_ActionManager_TrayMode", "Weird");
  SetOptionChanged(U8("_ORVClient_ActionManager_TrayMode"));
  // Code that branches on such an option needs a path for texts outside the list, since a set
  // would refuse this one but a read hands it out.
  EXPECT_EQ(S(GetOptionValueString(tray, found)), "Weird");
  EXPECT_TRUE(found);
}

TEST_F(OptionCacheTest, StringDefaults) {
  const struct {
    StringOptionId id;
    const char* value;
  } cases[] = {
      {StringOptionId::ORVClient_Report_Encryption, "optional"},
      {StringOptionId::ORVClient_ActionManager_HistoryModeTech, "All"},
      {StringOptionId::ORVClient_ActionManager_HistoryModeUser, "UI"},
      {StringOptionId::ORVClient_Comm_IPCommunicationsMode, ""},
      {StringOptionId::PathToRegistrationRelayCGI, "cgi-bin/vkenterprise/clientregister.exe"},
  };
  for (const auto& c : cases) {
    bool found = true;
    EXPECT_EQ(S(GetOptionValueString(c.id, found)), c.value);
    EXPECT_FALSE(found);
  }
}

// The numeric cases sit on the edges: with limits 1 to 500, 500 passes and 501 fails. 4294967296
// needs 33 bits; a parser that wrapped around would read it as 0 and accept it, as that row's
// minimum is 0.
TEST_F(OptionCacheTest, ValidatingByName) {
  const struct {
    const char* name;
    const char* text;
    bool valid;
    // A separate answer from valid: an unknown name gives valid true, so a caller that wants to
    // refuse unknown names must look at this one.
    bool isOption;
  } cases[] = {
      {"_ORVClient_Resource_WorkIdle", "0", false, true},
      {"_orvclient_resource_workidle", "500", true, true},
      {"_ORVClient_Resource_WorkIdle", "501", false, true},
      {"_ORVClient_Resource_WorkIdle", "", false, true},
      {"_ORVClient_Resource_WorkIdle", " 5", false, true},
      {"_ORVClient_Resource_WorkIdle", "+5", false, true},
      {"_ORVClient_Comm_CommandPollIntervalSeconds", "30", false, true},
      {"_ORVClient_ActionManager_HistoryKeepDays", "4294967295", true, true},
      {"_ORVClient_ActionManager_HistoryKeepDays", "4294967296", false, true},
      {"_ORVClient_Comm_ListenEnable", "1", true, true},
      {"_ORVClient_Comm_ListenEnable", "0", true, true},
      {"_ORVClient_Comm_ListenEnable", "2", false, true},
      {"_ORVClient_Comm_ListenEnable", "yes", false, true},
      {"__RelayServer1", "http://relay:52311", true, true},
      {"_ORVClient_ActionManager_OverrideDisposition", "Terminate", true, true},
      {"_ORVClient_Comm_IPCommunicationsMode", "", false, true},
      {"_ORVClient_EMsg_File", "/tmp/x", true, true},
      {"_ORVClient_Not_A_Table_Row", "anything", true, false},
      // Read by name elsewhere, never listed in the tables.
      {"_ORVClient_Resource_StartupNormalSpeed", "1", true, false},
      {"_ORVClient_UploadManager_BufferDirectory", "/x", true, false},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of the expected answer, so a call that does not write it fails in
    // either case.
    bool isOption = !c.isOption;
    EXPECT_EQ(IsValidOptionValue(TextRef(c.name), TextRef(c.text), isOption), c.valid)
        << c.name << " " << c.text;
    EXPECT_EQ(isOption, c.isOption) << c.name;
  }
}

TEST_F(OptionCacheTest, FileLocations) {
  const FileLocationOptionId emsg = FileLocationOptionId::ORVClient_EMsg_File;
  bool found = true;
  EXPECT_TRUE(GetOptionValueFileLocation(emsg, found).IsEmpty());
  EXPECT_FALSE(found);
  // The row was loaded as empty just above; the set replaces that value, so the next read needs no
  // mark.
  EXPECT_TRUE(SetOptionValueFileLocation(emsg, FileLocation(U8("/var/log/emsg.log"))));
  EXPECT_EQ(StringOf(GetOptionValueFileLocation(emsg, found).PathRef()), "/var/log/emsg.log");
  EXPECT_TRUE(found);
  EXPECT_EQ(Stored("_ORVClient_EMsg_File"), "/var/log/emsg.log");
}

TEST_F(OptionCacheTest, AHandedOutTextStaysValidAcrossReloadsAndSets) {
  const StringOptionId id = StringOptionId::ORVClient_ActionManager_UIArg;
  Store("_ORVClient_ActionManager_UIArg", std::string(200, 'a'));
  // A view, not a copy: its memory has to survive the reload and the set that follow.
  UStringRef<UTF8> first = GetOptionValueString(id);
  Store("_ORVClient_ActionManager_UIArg", std::string(200, 'b'));
  SetOptionChanged(U8("_ORVClient_ActionManager_UIArg"));
  UStringRef<UTF8> second = GetOptionValueString(id);
  ASSERT_TRUE(SetOptionValueString(id, U8("c")));
  // Checked only after two newer values were published. A cache that freed replaced values would
  // leave both views dangling here.
  EXPECT_EQ(S(first), std::string(200, 'a'));
  EXPECT_EQ(S(second), std::string(200, 'b'));
  EXPECT_EQ(S(GetOptionValueString(id)), "c");
  // An unchanged reload hands out the same text.
  OptionCache::The().MarkForReload();
  UStringRef<UTF8> again = GetOptionValueString(id);
  OptionCache::The().MarkForReload();
  // Compares addresses, not letters: the same pointer shows that the reload published no new
  // value, so repeated reloads of unchanged settings do not use more memory.
  EXPECT_EQ(GetOptionValueString(id).begin(), again.begin());
}

// Secrets: the stored value is empty and the side file holds the protected copy; or the
// value stands in the clear in the agent's own file, and reading moves it to the side file.
TEST_F(OptionCacheTest, SecretsComeFromTheSideFileOrMoveThere) {
  // Written as a file because a write through the store would move a secret to the side file, and
  // the second setting has to start in the clear.
  root.Write(kAgentConfig, std::string(kClientSection) +
                               "_ORVClient_Comm_ProxyPass]\nvalue = \"\"\n" + kClientSection +
                               "_Enterprise Server_ClientRegister_ProxyPass]\nvalue = clear\n");
  root.Write(kAgentSideFile, "[ORVClient_Comm_ProxyPass]\nvalue = P:hunter2\n");
  bool found = false;
  EXPECT_EQ(S(GetOptionValueString(StringOptionId::ORVClient_Comm_ProxyPass, found)), "hunter2");
  EXPECT_TRUE(found);

  EXPECT_EQ(S(GetOptionValueString(StringOptionId::EnterpriseServer_ClientRegister_ProxyPass)),
            "clear");
  // The setting stays, with an empty value, which sends the next load to the side file.
  EXPECT_EQ(Stored("_Enterprise Server_ClientRegister_ProxyPass"), "");
  EXPECT_NE(root.Read(kAgentSideFile).find("[Proxy_Password]"), std::string::npos);
  EXPECT_NE(root.Read(kAgentSideFile).find("P:clear"), std::string::npos);
  EXPECT_EQ(root.Read(kAgentConfig).find("clear"), std::string::npos);
}

TEST_F(OptionCacheTest, ASecretInAnotherRolesFileIsLeftWhereItIs) {
  root.Write(kRelayConfig, std::string(kClientSection) +
                               "_ORVRelay_Diagnostics_Password]\nvalue = relaysecret\n");
  // The secret stands in the relay's file, so it is returned as stored, and the read makes no
  // protected copy.
  EXPECT_EQ(S(GetOptionValueString(StringOptionId::ORVRelay_Diagnostics_Password)), "relaysecret");
  EXPECT_FALSE(root.Exists(kAgentSideFile));
}

TEST_F(OptionCacheTest, SettingASecretStoresItProtected) {
  ASSERT_TRUE(SetOptionValueString(StringOptionId::ORVClient_SecureRegistration, U8("token")));
  EXPECT_EQ(S(GetOptionValueString(StringOptionId::ORVClient_SecureRegistration)), "token");
  EXPECT_EQ(Stored("_ORVClient_SecureRegistration"), "");
  EXPECT_NE(root.Read(kAgentSideFile).find("[_ORVClient_SecureRegistration]"), std::string::npos);
  // Until here the text could come from the row that the set updated. After the mark it has to be
  // read from the side file and opened.
  OptionCache::The().MarkForReload();
  EXPECT_EQ(S(GetOptionValueString(StringOptionId::ORVClient_SecureRegistration)), "token");
}

void SetModificationTime(const std::string& path, Instant when) {
  timeval times[2];
  for (timeval& t : times) {
    // Splits microseconds into whole seconds and the rest: 1500000 becomes 1 second and 500000
    // microseconds. Access and modification time get the same value.
    t.tv_sec = when.Microseconds() / 1000000;
    t.tv_usec = when.Microseconds() % 1000000;
  }
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

TEST_F(OptionCacheTest, UpdateReloadsOnlyAfterAParse) {
  OptionCache& cache = OptionCache::The();
  const NumericOptionId days = NumericOptionId::ORVClient_Log_Days;
  EXPECT_EQ(GetOptionValueNumeric(days), 10u);
  Store("_ORVClient_Log_Days", "20");
  // Earlier tests in the process may have moved either time, so the new one is placed an hour
  // after the later of the two.
  const Instant newer =
      std::max(cache.LastParseTime(), GetLastConfigParsedTime()) + TimeInterval::Hour();
  // Has to follow Store, whose rewrite of the file gives it a fresh modification time.
  SetModificationTime(root.Path(kAgentConfig), newer);
  UnixPlatform::RefreshOptions();
  ASSERT_EQ(GetLastConfigParsedTime(), newer);
  EXPECT_EQ(GetOptionValueNumeric(days), 10u);  // nothing before Update
  cache.Update();
  EXPECT_EQ(cache.LastParseTime(), newer);
  EXPECT_EQ(GetOptionValueNumeric(days), 20u);

  // No parse since (the file changed, but was not examined again): nothing.
  const std::string before = root.Read(kAgentConfig);
  std::string edited = before;
  // If the text were not found, replace would get npos as its position and throw
  // std::out_of_range.
  ASSERT_NE(edited.find("= 20"), std::string::npos) << edited;
  edited.replace(edited.find("= 20"), 4, "= 25");
  root.Write(kAgentConfig, edited);
  cache.Update();
  EXPECT_EQ(GetOptionValueNumeric(days), 20u);
  root.Write(kAgentConfig, before);

  // The file loaded again with the same parse time (an edit within its old modification
  // time): reloaded all the same.
  Store("_ORVClient_Log_Days", "30");
  // The parse time will be the one already seen, so only the count of loads tells Update that the
  // file was read again.
  SetModificationTime(root.Path(kAgentConfig), newer);
  UnixPlatform::RefreshOptions();
  ASSERT_EQ(GetLastConfigParsedTime(), newer);
  cache.Update();
  EXPECT_EQ(GetOptionValueNumeric(days), 30u);

  // An older one (a file put back): reloaded too, the last parse time kept.
  Store("_ORVClient_Log_Days", "40");
  SetModificationTime(root.Path(kAgentConfig), newer - TimeInterval::Minute());
  UnixPlatform::RefreshOptions();
  ASSERT_EQ(GetLastConfigParsedTime(), newer - TimeInterval::Minute());
  cache.Update();
  EXPECT_EQ(cache.LastParseTime(), newer);
  EXPECT_EQ(GetOptionValueNumeric(days), 40u);
}

TEST_F(OptionCacheTest, ReadersOnSeveralThreadsWhileRowsReload) {
  Store("_ORVClient_ActionManager_UIArg", "steady");
  // No ASSERT may come between here and the joins: an early return would destroy running threads,
  // which ends the program.
  std::vector<std::thread> readers;
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        if (GetOptionValueNumeric(NumericOptionId::ORVClient_Log_Days) != 10u)
          ++wrong;
        // Copies the letters while other threads may be reloading the row, which works only
        // because a replaced text is kept.
        if (S(GetOptionValueString(StringOptionId::ORVClient_ActionManager_UIArg)) != "steady")
          ++wrong;
      }
    });
  }
  for (int i = 0; i < 200; ++i)
    OptionCache::The().MarkForReload();
  stop = true;
  for (std::thread& reader : readers)
    reader.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace

// A set whose settings write fails reports false, and the row keeps serving what is stored,
// whether it was read before the set or not.
TEST_F(OptionCacheTest, ASetThatCannotBeWrittenFailsAndKeepsTheStoredValue) {
  const BooleanOptionId poll = BooleanOptionId::ORVClient_Comm_CommandPollEnable;
  const StringOptionId reason = StringOptionId::ORVClient_LastShutdown_Reason;
  const FileLocationOptionId emsg = FileLocationOptionId::ORVClient_EMsg_File;
  // With false, the rows are still unloaded when the sets run, so each set has to load its row
  // before the write fails.
  for (bool readFirst : {true, false}) {
    SCOPED_TRACE(readFirst ? "read before the set" : "not read before the set");
    OptionCache::The().MarkForReload();
    bool found = false;
    if (readFirst) {
      EXPECT_FALSE(GetOptionValueBoolean(poll));
      EXPECT_EQ(S(GetOptionValueString(reason, found)), "");
      EXPECT_TRUE(GetOptionValueFileLocation(emsg, found).IsEmpty());
    }
    ASSERT_TRUE(root.BlockRewrites(kAgentConfig));
    EXPECT_FALSE(SetOptionValueBoolean(poll, true));
    EXPECT_FALSE(SetOptionValueString(reason, U8("unsaved")));
    EXPECT_FALSE(SetOptionValueFileLocation(emsg, FileLocation(U8("/var/log/unsaved.log"))));
    ASSERT_TRUE(root.AllowRewrites(kAgentConfig));
    EXPECT_FALSE(GetOptionValueBoolean(poll));
    EXPECT_EQ(S(GetOptionValueString(reason, found)), "");
    EXPECT_FALSE(found);
    EXPECT_TRUE(GetOptionValueFileLocation(emsg, found).IsEmpty());
    EXPECT_FALSE(found);
    // One search covers both texts, as the refused path contains the word too.
    EXPECT_EQ(root.Read(kAgentConfig).find("unsaved"), std::string::npos);
    // The next case starts afresh.
    ResetRegistrySimulator();
  }
  // The failed sets leave nothing behind that blocks a later one.
  EXPECT_TRUE(SetOptionValueString(reason, U8("saved")));
  EXPECT_EQ(S(GetOptionValueString(reason)), "saved");
}

}  // namespace orv::settings
