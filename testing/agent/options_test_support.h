#pragma once
// Test support of the options manager tests (test code only): a temporary settings root
// and storage root, the options manager's services recording what it logs, and helpers that
// write client settings and global options through the real settings files.
//
//   class MyTest : public OptionsManagerFixture {};
//   TEST_F(MyTest, X) {
//     SetClientSetting("_ORVClient_Resource_WorkIdle", "1");
//     OptionsManager::The().RefreshRealtimeControls();
//     EXPECT_EQ(services.clientLines.size(), 0u);
//   }
//
// Each test starts with a fresh options manager state (ResetOptionsManagerState), a marked
// option cache and a protection for secrets that tests can make fail.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/control/options_manager.h"
#include "runtime/control/options_manager_services.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/files/storage_path.h"
#include "foundation/settings/option_cache.h"
#include "foundation/settings/registry_simulator.h"
#include "foundation/settings/secret_protection.h"
#include "foundation/settings/setting_value.h"
#include "foundation/settings/subsection_store.h"
#include "testing/foundation/settings_test_support.h"

inline constexpr char kGlobalOptionsKey[] = "Software\\Velkor\\RazovazevuDedoro\\GlobalOptions";

class RecordingOptionsServices : public orv::control::OptionsManagerServices {
 public:
  void ClientLogLine(const orv::base::UStringRef<orv::base::UTF8>& text) override {
    clientLines.push_back(StringOf(text));
  }
  void DiagnosticDebugLine(const orv::base::UStringRef<orv::base::UTF8>& title,
                           const orv::base::UStringRef<orv::base::UTF8>& text) override {
    std::string line = StringOf(title);
    debugLines.push_back(line.empty() ? StringOf(text) : line + ": " + StringOf(text));
  }
  void UpdateAccelerateForPendingMessage() override { ++accelerateUpdates; }
  orv::settings::SubsectionStore& GlobalOptions() override {
    return store ? *store : orv::settings::UnixPlatform::ORVGlobalOptionStore();
  }
  // The settings library's own record of writes a full disk kept in memory.
  bool GlobalOptionsKeptForLackOfSpace() override {
    return orv::settings::LastWriteKeptForLackOfSpace();
  }
  bool WriteKeptGlobalOptions() override { return orv::settings::WriteUnwrittenSettings(); }
  unsigned GlobalOptionsWrittenAgain() override {
    return orv::settings::SettingsWrittenAgainCount();
  }
  std::optional<int> KeptGlobalOptionsError() override {
    return orv::settings::UnwrittenSettingsError();
  }

  std::vector<std::string> clientLines;
  std::vector<std::string> debugLines;
  int accelerateUpdates = 0;
  orv::settings::SubsectionStore* store = nullptr;  // null: the real global options store
};

// "P:" + plain; opening fails while `failing` is set.
class SwitchableProtection : public orv::settings::SecretTextProtection {
 public:
  class OpenFailed : public orv::base::DebuggableException {};

  orv::base::AutoUString<orv::base::UTF8> Obfuscate(
      const orv::base::UStringRef<orv::base::UTF8>& plain) override {
    return orv::base::U8("P:") + plain;
  }
  orv::base::AutoUString<orv::base::UTF8> Unobfuscate(
      const orv::base::UStringRef<orv::base::UTF8>& stored) override {
    if (failing)
      throw OpenFailed();
    std::string text = StringOf(stored);
    return MakeUString(TextRef<orv::base::UTF8>(text.rfind("P:", 0) == 0 ? text.substr(2) : text));
  }
  void PurgeIVHistory() override {}
  void FixPermissionOfSaltFiles() override {}
  void FixPermissionOfIVHistoryFiles() override {}

  bool failing = false;
};

class OptionsManagerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    orv::settings::SecretTextProtection::Install(&protection);
    orv::control::SetOptionsManagerServices(&services);
    orv::files::StoragePath::StoragePathMemManager::Release();
    orv::files::StoragePath::SetStorageLocation(
        LocationAt<orv::files::FileLocation>(storage.Path()));
    orv::files::StoragePath::CreateDataLocation();
    orv::files::StoragePath::CreateGlobalLocation();
    orv::control::ResetOptionsManagerState();
    orv::settings::OptionCache::The().MarkForReload();
  }
  void TearDown() override {
    orv::control::ResetOptionsManagerState();
    orv::settings::OptionCache::The().MarkForReload();
    orv::files::StoragePath::StoragePathMemManager::Release();
    orv::control::SetOptionsManagerServices(nullptr);
    orv::settings::SecretTextProtection::Install(nullptr);
  }

  // Writes the client setting to the agent's settings file and tells the option cache.
  static void SetClientSetting(const std::string& name, const std::string& value) {
    ASSERT_TRUE(orv::settings::SetSettingValueString(TextRef<orv::base::UTF8>(name),
                                                     TextRef<orv::base::UTF8>(value)))
        << name;
    orv::settings::SetOptionChanged(TextRef<orv::base::UTF8>(name));
  }

  // The global option as the settings files hold it after a fresh parse; "<absent>" when
  // it is not there.
  static std::string StoredGlobalOption(const std::string& name) {
    orv::settings::ResetRegistrySimulator();
    orv::base::AutoUString<orv::base::UTF8> text;
    bool found = orv::settings::GetRegString(0, orv::base::U8(kGlobalOptionsKey),
                                             TextRef<orv::base::UTF8>(name), text);
    return found ? StringOf(text) : "<absent>";
  }

  TemporarySettingsRoot root;
  TempFolder storage;
  SwitchableProtection protection;
  RecordingOptionsServices services;
};
