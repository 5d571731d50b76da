// The query tools' build of the settings code: it reads the agent's settings exactly as the
// agent does, and every write and delete does nothing and reports failure.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <string>

#include "foundation/base/text/text_ops.h"
#include "foundation/settings/build_variant.h"
#include "foundation/settings/dated_setting.h"
#include "foundation/settings/protected_settings.h"
#include "foundation/settings/registry_simulator.h"
#include "foundation/settings/secret_protection.h"
#include "foundation/settings/setting_store.h"
#include "foundation/settings/setting_value.h"
#include "testing/foundation/captured_stream.h"
#include "testing/foundation/settings_test_support.h"
#include "foundation/settings/subsection_store.h"
#include "testing/foundation/process_threads.h"
#include "testing/foundation/test_support.h"

namespace orv::settings {

using namespace orv::base;
using namespace orv::files;

namespace {

using UnixPlatform::ORVSettingStore;

// EveryWriteFailsAndChangesNothing compares the file with this text byte for byte. The date is
// stored percent-encoded, with %20 for each space.
const char kAgentFile[] =
    "\n[Software\\Velkor\\RazovazevuDedoro\\Settings\\Client\\X]\n"
    "value                          = 1\n"
    "effective date                 = Mon,%2001%20Jan%202024%2000:00:00%20+0000\n"
    "\n[Software\\Velkor\\RazovazevuDedoro\\GlobalOptions]\n"
    "BootTime                       = 17\n"
    "\n";

// Instant counts microseconds, so At(1) is Instant(1000000).
Instant At(int64_t seconds) {
  return Instant(seconds * 1000000);
}

// Hands texts through unchanged and counts the upkeep calls, so that a test can tell whether any
// reached the installed protection.
class Protection : public SecretTextProtection {
 public:
  AutoUString<UTF8> Obfuscate(const UStringRef<UTF8>& plain) override { return MakeUString(plain); }
  AutoUString<UTF8> Unobfuscate(const UStringRef<UTF8>& stored) override {
    return MakeUString(stored);
  }
  void PurgeIVHistory() override { ++calls; }
  void FixPermissionOfSaltFiles() override { ++calls; }
  void FixPermissionOfIVHistoryFiles() override { ++calls; }
  int calls = 0;
};

class QueryToolTest : public ::testing::Test {
 protected:
  void SetUp() override { root.Write(kAgentConfig, kAgentFile); }
  TemporarySettingsRoot root;
};

}  // namespace

// The other tests rest on this: SettingsWritesDisabled is what makes the write functions return
// early and the reads skip maintenance.
TEST_F(QueryToolTest, IsTheReadOnlyBuild) {
  EXPECT_TRUE(SettingsWritesDisabled());
}

TEST_F(QueryToolTest, ReadsLikeTheAgent) {
  root.Write(kRelayConfig, "[K]\nv = relay\n");
  AutoUString<UTF8> text;
  // The agent file has no section K, so the search goes on to the relay file.
  EXPECT_TRUE(GetRegString(0, U8("K"), U8("v"), text));
  EXPECT_EQ(StringOf(text), "relay");
  EXPECT_EQ(StringOf(ORVSettingStore().FindItem(U8("Client"), U8("X"))->Current().Value()), "1");
  EXPECT_EQ(UnixPlatform::ORVGlobalOptionStore().GetUInt32WithDefault(U8("BootTime"), 0), 17u);
  // Every access looks at the files again: no refresh is asked for.
  struct stat status;
  ASSERT_EQ(::stat(root.Path(kRelayConfig).c_str(), &status), 0);
  // In this build GetRegString first compares the status of the files with what was last loaded.
  // The new text is also two bytes longer, so the size alone gives the change away.
  root.Write(kRelayConfig, "[K]\nv = changed\n");
  EXPECT_TRUE(GetRegString(0, U8("K"), U8("v"), text));
  EXPECT_EQ(StringOf(text), "changed");
}

TEST_F(QueryToolTest, EveryWriteFailsAndChangesNothing) {
  EXPECT_FALSE(SetRegString(0, U8("K"), U8("v"), U8("x")));
  EXPECT_FALSE(SetRegUint32(0, U8("K"), U8("v"), 1, false));
  // The entry and its section exist, so false here means a refused deletion, not that there was
  // nothing to delete.
  EXPECT_FALSE(
      DeleteRegString(0, U8("Software\\Velkor\\RazovazevuDedoro\\GlobalOptions"), U8("BootTime")));
  EXPECT_FALSE(DeleteRegSection(0, U8("Software\\Velkor\\RazovazevuDedoro\\GlobalOptions")));
  {
    // The deleter holds the module's lock for its whole life; the block ends it before the reads
    // below.
    RegStringBulkDeleter deleter;
    EXPECT_FALSE(deleter.DeleteRegStringBulk(0, U8("K"), U8("v")));
  }
  AutoUString<UTF8> text;
  // The entry outlived both deletions above. This read also loads the agent file, which
  // RegKeyClientExists below needs, since it looks only at the dictionary in memory.
  EXPECT_TRUE(GetRegString(0, U8("Software\\Velkor\\RazovazevuDedoro\\GlobalOptions"),
                           U8("BootTime"), text));
  // False although the entry exists: in this build the function returns before it looks.
  EXPECT_FALSE(RegKeyForComponentExists(U8("Software\\Velkor\\RazovazevuDedoro\\GlobalOptions"),
                                        U8("BootTime"), text));
  EXPECT_TRUE(
      RegKeyClientExists(U8("Software\\Velkor\\RazovazevuDedoro\\GlobalOptions"), U8("BootTime")));

  UnixSetting x(0, U8("Software\\Velkor\\RazovazevuDedoro\\Settings\\Client"), U8("X"));
  bool older = false;
  // At(1800000000) is later than the date stored for X, so the change is due and fails for want of
  // a write. At(1) is earlier than that date, so the deletion below has nothing to write and
  // succeeds.
  EXPECT_FALSE(x.SetValue(U8("2"), At(1800000000), &older));
  EXPECT_FALSE(x.Delete(At(1800000000), &older));
  EXPECT_TRUE(x.Delete(At(1), &older));  // older: nothing to do
  EXPECT_TRUE(older);
  EXPECT_FALSE(x.SetValueOnly(U8("2")));
  EXPECT_FALSE(x.SetDateOnly(At(1)));
  EXPECT_FALSE(x.ResetDate());
  EXPECT_FALSE(x.Remove());

  EXPECT_FALSE(ORVSettingStore().Set(U8("Client"), U8("X"), U8("2"), At(1800000000), nullptr));
  EXPECT_TRUE(ORVSettingStore().Clear(U8("Client"), U8("X"), At(1), nullptr));
  EXPECT_FALSE(ORVSettingStore().Clear(U8("Client"), U8("X"), At(1800000000), nullptr));
  // Removing what is not there needs no write and succeeds; removing X needs one and fails.
  EXPECT_TRUE(ORVSettingStore().RemoveSetting(U8("Client"), U8("Missing")));
  EXPECT_FALSE(ORVSettingStore().RemoveSetting(U8("Client"), U8("X")));
  EXPECT_FALSE(ORVSettingStore().RemoveSettings());
  EXPECT_FALSE(ORVSettingStore().ResetDates());
  EXPECT_FALSE(ORVSettingStore().ResetDates(U8("Client")));

  SubsectionStore& client = ORVClientSettingStore();
  EXPECT_FALSE(client.SetString(U8("Y"), U8("1")));
  EXPECT_FALSE(UnixPlatform::ORVGlobalOptionStore().SetUInt32(U8("BootTime"), 18));
  // L is not in the agent file, so the default comes back.
  EXPECT_EQ(
      StringOf(client.GetFileLocationWithDefault(U8("L"), FileLocation(U8("/d")), true).PathRef()),
      "/d");
  uint32_t repaired = 0;
  ASSERT_TRUE(ORVSettingStore().FindItem(U8("Client"), U8("X"))->Current().Exists());
  // The stored 1 lies within 0 to 10 and is accepted. With a minimum of 3 it is raised to 3, not
  // replaced by the 5 that is also passed, and the result is false because the 3 cannot be stored.
  EXPECT_TRUE(GetSettingValueNumeric(U8("X"), repaired, 0, 10, 5));
  EXPECT_FALSE(GetSettingValueNumeric(U8("X"), repaired, 3, 10, 5));  // the repair fails
  EXPECT_EQ(repaired, 3u);

  EXPECT_EQ(root.Read(kAgentConfig), kAgentFile);
  // No rewrite was even begun that left its temporary file behind.
  EXPECT_FALSE(root.Exists(std::string(kAgentConfig) + ".tmp"));
}

TEST_F(QueryToolTest, SideFilesAndKeyMaterialAreLeftAlone) {
  Protection protection;
  SecretTextProtection::Install(&protection);
  EXPECT_FALSE(ORVSettingStore().Set(U8("Client"), U8("_ORVClient_Comm_ProxyPass"), U8("pw"),
                                     At(1800000000), nullptr));
  EXPECT_FALSE(configobfuscator::UpdatePasswordFile(kClientObfuscatorFile, U8("A"), U8("x")));
  configobfuscator::PurgeKeySourceHistory();
  configobfuscator::FixPermissionsOfSecuritySetup();
  // The protection is a local object, so it is uninstalled before it goes out of scope. The checks
  // above are EXPECTs, which do not leave the test when they fail.
  SecretTextProtection::Install(nullptr);
  EXPECT_EQ(protection.calls, 0);
  EXPECT_FALSE(root.Exists(kAgentSideFile));
  // Reading the side file still works, once there is one.
  root.Write(kAgentSideFile, "[A]\nvalue = stored\n");
  EXPECT_EQ(StringOf(configobfuscator::RetrievePasswordFromFile(U8("A"), false)), "stored");
}

TEST_F(QueryToolTest, TheAgentFileIsReadWithoutUpkeep) {
  ::unlink(root.Path(kAgentConfig).c_str());
  // Only the default is present. With maintenance on, InitDefaultConfig would copy it into place.
  root.Write(std::string(kAgentConfig) + ".default", kAgentFile);
  root.Write(kRelayConfig, "[K]\nv = relay\n");
  ::mkdir(root.Path(kServerConfig).c_str(), 0755);  // exists, cannot be loaded
  ::unlink(root.Path(kRelayConfig).c_str());
  // The relay file had to go because the server file is tried only when the relay gave no
  // dictionary. The server path is a directory, so its load fails, and the pass still goes on to
  // this file.
  root.Write(kQuorbelConfig, "[K]\nv = quorbel\n");
  // The capture must start before the first read, since the message is written while the files are
  // loaded.
  CapturedStream err(STDERR_FILENO);
  AutoUString<UTF8> text;
  bool found = GetRegString(0, U8("K"), U8("v"), text);
  std::string messages = err.Text();
  EXPECT_TRUE(found);
  EXPECT_EQ(StringOf(text), "quorbel");
  EXPECT_FALSE(root.Exists(kAgentConfig));  // no copy of the default
  // The exact match also shows that the absent agent file is passed over silently; its message
  // belongs to maintenance.
  EXPECT_EQ(messages,
            "Cannot load " + root.Path(kServerConfig) + " file. Possible permissions error.\n");
}

// The tools make no watches: every reading looks at the files' status, and so sees a change
// however soon after the last reading it came.
TEST_F(QueryToolTest, EveryChangeIsSeenWithoutAWatch) {
  AutoUString<UTF8> text;
  // The values are equally long, so the file size never gives a change away. What does is the rest
  // of the signature, or the racy mark, which has a file loaded again when it was read within a
  // tick of its times.
  const char* const values[] = {"one", "two", "six", "ten", "two"};
  for (const char* value : values) {
    root.Write(kRelayConfig, std::string("[K]\nv = ") + value + "\n");
    ReparseConfigFile();
    EXPECT_TRUE(GetRegString(0, U8("K"), U8("v"), text));
    EXPECT_EQ(StringOf(text), value);
  }
  // AnyConfigIsNewer asks the watch for changes only when writes are enabled.
  EXPECT_EQ(InotifyWatchesOf(getpid()), 0u);
}

}  // namespace orv::settings
