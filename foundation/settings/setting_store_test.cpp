#include "foundation/settings/setting_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/base/text/text_ops.h"
#include "foundation/settings/protected_settings.h"
#include "foundation/settings/registry_simulator.h"
#include "foundation/settings/secret_protection.h"
#include "testing/foundation/settings_test_support.h"
#include "foundation/settings/subsection_store.h"
#include "testing/foundation/test_support.h"

namespace orv::settings {

using namespace orv::base;
using namespace orv::settings;

namespace {

using UnixPlatform::ORVSettingStore;
using UnixPlatform::ORVSitesStore;

const char kRoot[] = "Software\\Velkor\\RazovazevuDedoro\\Settings";

Instant At(int64_t seconds) {
  return Instant(seconds * 1000000);
}

std::string Value(const char* section, const char* name) {
  auto it = ORVSettingStore().FindItem(EncodingCast<UStringRef<UTF8>>(section),
                                       EncodingCast<UStringRef<UTF8>>(name));
  if (it->AtEnd())
    return "<absent>";
  if (it->Current().Deleted())
    return "<deleted>";
  return StringOf(it->Current().Value());
}

Instant DateOf(const char* section, const char* name) {
  auto it = ORVSettingStore().FindItem(EncodingCast<UStringRef<UTF8>>(section),
                                       EncodingCast<UStringRef<UTF8>>(name));
  return it->Current().Date();
}

// "section/name" of every setting the iterator visits, deleted and empty ones included.
std::vector<std::string> Walk(UnixSettingIterator it) {
  std::vector<std::string> seen;
  for (; !it.AtEnd(); ++it) {
    std::string section = StringOf(it.Current().KeyPath());
    section = section.substr(0, section.size() - it.Name().SizeInUnits() - 1);
    section = section.substr(section.rfind('\\') + 1);
    seen.push_back(section + "/" + StringOf(it.Name()));
  }
  return seen;
}

// The same for the settings that exist (removed keys stay enumerable until a reload).
std::vector<std::string> WalkExisting(UnixSettingIterator it) {
  std::vector<std::string> seen;
  for (; !it.AtEnd(); ++it) {
    if (it.Current().Exists())
      seen.push_back(StringOf(it.Name()));
  }
  return seen;
}

std::string Protected(const char* sideFileName) {
  return StringOf(configobfuscator::RetrievePasswordFromFile(
      EncodingCast<UStringRef<UTF8>>(sideFileName), true));
}

class SettingStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { SecretTextProtection::Install(&protection); }
  void TearDown() override { SecretTextProtection::Install(nullptr); }

  // Files a rewrite cannot replace.
  void BlockRewrites(const char* file) { ASSERT_TRUE(root.BlockRewrites(file)); }
  void AllowRewrites(const char* file) { ASSERT_TRUE(root.AllowRewrites(file)); }

  TemporarySettingsRoot root;
  MarkingProtection protection;
};

}  // namespace

TEST_F(SettingStoreTest, SetAndClearFollowTheDates) {
  bool older = true;
  ASSERT_TRUE(ORVSettingStore().Set(U8("Client"), U8("X"), U8("1"), At(100), &older));
  EXPECT_FALSE(older);
  EXPECT_EQ(Value("Client", "X"), "1");
  EXPECT_FALSE(ORVSettingStore().Set(U8("Client"), U8("X"), U8("0"), At(99), &older));
  EXPECT_TRUE(older);
  EXPECT_TRUE(ORVSettingStore().Clear(U8("Client"), U8("X"), At(99), &older));
  EXPECT_TRUE(older);
  EXPECT_EQ(Value("Client", "X"), "1");
  EXPECT_TRUE(ORVSettingStore().Clear(U8("Client"), U8("X"), At(101), &older));
  EXPECT_EQ(Value("Client", "X"), "<deleted>");
  EXPECT_TRUE(ORVSettingStore().SetValueOnly(U8("Client"), U8("X"), U8("undated")));
  EXPECT_TRUE(ORVSettingStore().SetDateOnly(U8("Client"), U8("X"), At(5)));
  EXPECT_EQ(Value("Client", "X"), "undated");
  EXPECT_EQ(DateOf("Client", "X"), At(5));
  EXPECT_TRUE(ORVSettingStore().Flush());
  EXPECT_TRUE(ORVSettingStore().Flush(U8("Client")));
  EXPECT_TRUE(ORVSettingStore().Flush(U8("Client"), U8("X")));
}

TEST_F(SettingStoreTest, ProtectedValuesGoToTheSideFile) {
  ASSERT_TRUE(ORVSettingStore().Set(U8("Client"), U8("_ORVClient_Comm_ProxyPass"), U8("pw"), At(10),
                                    nullptr));
  EXPECT_EQ(Value("Client", "_ORVClient_Comm_ProxyPass"), "");
  EXPECT_EQ(DateOf("Client", "_ORVClient_Comm_ProxyPass"), At(10));
  EXPECT_EQ(Protected("ORVClient_Comm_ProxyPass"), "{protected}pw");
  EXPECT_EQ(root.Read(kAgentConfig).find("pw"), std::string::npos);
  ASSERT_TRUE(ORVSettingStore().Set(U8("Client"),
                                    U8("_ORVClient_Comm_WakeOnLanForwardingSubnetPassword"),
                                    U8("wol"), At(10), nullptr));
  EXPECT_EQ(Protected("ORVClient_Comm_WakeOnLanForwardingSubnetPassword"), "{protected}wol");
  EXPECT_EQ(root.Read(kAgentConfig).find("wol"), std::string::npos);

  // Clearing stores the protected empty text, then deletes.
  ASSERT_TRUE(
      ORVSettingStore().Clear(U8("Client"), U8("_ORVClient_Comm_ProxyPass"), At(11), nullptr));
  EXPECT_EQ(Protected("ORVClient_Comm_ProxyPass"), "{protected}");
  EXPECT_EQ(Value("Client", "_ORVClient_Comm_ProxyPass"), "<deleted>");
}

// A refused older write, a missing protection or a failing side file leave the secret, the
// stored value and the date as they were, and say so.
TEST_F(SettingStoreTest, ProtectedWritesThatFailChangeNothing) {
  const UStringRef<UTF8> name = U8("_ORVClient_SecureRegistration");
  ASSERT_TRUE(ORVSettingStore().Set(U8("Client"), name, U8("current"), At(50), nullptr));
  bool older = false;
  EXPECT_FALSE(ORVSettingStore().Set(U8("Client"), name, U8("stale"), At(40), &older));
  EXPECT_TRUE(older);
  EXPECT_TRUE(ORVSettingStore().Clear(U8("Client"), name, At(40), &older));
  EXPECT_TRUE(older);
  EXPECT_EQ(Protected("_ORVClient_SecureRegistration"), "{protected}current");

  BlockRewrites(kAgentSideFile);
  EXPECT_FALSE(ORVSettingStore().Set(U8("Client"), name, U8("newer"), At(60), &older));
  EXPECT_FALSE(ORVSettingStore().Clear(U8("Client"), name, At(60), &older));
  AllowRewrites(kAgentSideFile);
  configobfuscator::ForgetCachedFiles();
  EXPECT_EQ(Protected("_ORVClient_SecureRegistration"), "{protected}current");
  EXPECT_EQ(DateOf("Client", "_ORVClient_SecureRegistration"), At(50));
  EXPECT_EQ(Value("Client", "_ORVClient_SecureRegistration"), "");

  SecretTextProtection::Install(nullptr);
  EXPECT_FALSE(ORVSettingStore().Set(U8("Client"), name, U8("plain"), At(70), nullptr));
  EXPECT_EQ(DateOf("Client", "_ORVClient_SecureRegistration"), At(50));
  EXPECT_EQ(root.Read(kAgentSideFile).find("plain"), std::string::npos);
  EXPECT_EQ(root.Read(kAgentConfig).find("plain"), std::string::npos);
}

TEST_F(SettingStoreTest, IteratorsVisitExactlyOneLevel) {
  root.Write(kAgentConfig,
             "[Software\\Velkor\\RazovazevuDedoro\\Settings\\Client\\X]\nvalue = 1\n"
             "[Software\\Velkor\\RazovazevuDedoro\\Settings\\Client\\X\\Y]\nvalue = 2\n"
             "[Software\\Velkor\\RazovazevuDedoro\\Settings\\ClientX\\Y]\nvalue = 3\n"
             "[Software\\Velkor\\RazovazevuDedoro\\Settings\\Client\\Deleted]\n"
             "effective date = Mon, 01 Jan 2024 00:00:00 +0000\n"
             "[Software\\Velkor\\RazovazevuDedoro\\Settings\\Client\\Empty]\n"
             "[Software\\Velkor\\RazovazevuDedoro\\Settings\\Sites\\S\\X]\nvalue = site\n"
             "[Software\\Velkor\\RazovazevuDedoro\\Settings\\Administrators\\alice]\n"
             "value = \"\"\n");
  root.Write(kRelayConfig,
             "[Software\\Velkor\\RazovazevuDedoro\\Settings\\Client\\X]\nvalue = r\n");
  EXPECT_EQ(Walk(ORVSettingStore().IteratorForSection(U8("Client"))),
            (std::vector<std::string>{"Client/X", "Client/Deleted", "Client/Empty", "Client/X"}));
  EXPECT_EQ(Walk(ORVSettingStore().IteratorForAllSettings()),
            (std::vector<std::string>{"Client/X", "ClientX/Y", "Client/Deleted", "Client/Empty",
                                      "Administrators/alice", "Client/X"}));
  EXPECT_EQ(Walk(ORVSitesStore().IteratorForSection(U8("S"))), std::vector<std::string>{"S/X"});

  UnixSettingIterator first = ORVSettingStore().IteratorForSection(U8("Client"));
  EXPECT_EQ(first.PlatformFlags(), 1u);
  UnixSettingIterator fromRelay = first;
  for (int i = 0; i < 3; ++i)
    ++fromRelay;
  EXPECT_EQ(StringOf(fromRelay.Name()), "X");

  SettingNameArray names;
  ReadSettingArray(U8("Client"), names);
  ASSERT_EQ(names.Count(), 2u);  // X from both files; neither Deleted nor Empty
  EXPECT_EQ(StringOf(names[0]), "X");
  ReadSettingArray(U8("Administrators"), names);
  ASSERT_EQ(names.Count(), 3u);
  EXPECT_EQ(StringOf(names[2]), "alice");
  ReadSettingArray(U8(""), names);
  EXPECT_EQ(names.Count(), 3u);

  auto single = ORVSettingStore().FindItem(U8("Client"), U8("Missing"));
  EXPECT_TRUE(single->AtEnd());
  EXPECT_TRUE(single->IsSingleItem());
}

TEST_F(SettingStoreTest, RemovalsCollectFirst) {
  for (const char* name : {"keep", "pre1", "pre2", "prefix"})
    ASSERT_TRUE(ORVSettingStore().Set(U8("Client"), EncodingCast<UStringRef<UTF8>>(name), U8("v"),
                                      At(1), nullptr));
  ASSERT_TRUE(ORVSettingStore().Set(U8("Other"), U8("a"), U8("v"), At(1), nullptr));
  EXPECT_TRUE(ORVSettingStore().RemoveSetting(U8("Client"), U8("never there")));
  EXPECT_TRUE(ORVSettingStore().RemoveSettingsWithPrefix(U8("Client"), U8("pre")));
  EXPECT_EQ(WalkExisting(ORVSettingStore().IteratorForSection(U8("Client"))),
            std::vector<std::string>{"keep"});
  EXPECT_TRUE(ORVSettingStore().RemoveSettingsWithPrefix(U8("Client"), U8("")));
  EXPECT_EQ(Value("Client", "keep"), "<absent>");
  EXPECT_EQ(Value("Other", "a"), "v");
  EXPECT_TRUE(ORVSettingStore().RemoveSetting(U8("Other"), U8("a")));
  EXPECT_EQ(Value("Other", "a"), "<absent>");

  ASSERT_TRUE(ORVSettingStore().Set(U8("A"), U8("1"), U8("v"), At(1), nullptr));
  ASSERT_TRUE(ORVSettingStore().Set(U8("B"), U8("2"), U8("v"), At(1), nullptr));
  ASSERT_TRUE(ORVSitesStore().Set(U8("Site"), U8("3"), U8("v"), At(1), nullptr));
  EXPECT_TRUE(ORVSettingStore().RemoveSettings(U8("A")));
  EXPECT_EQ(Value("B", "2"), "v");
  EXPECT_TRUE(ORVSettingStore().RemoveSettings());
  EXPECT_EQ(Value("B", "2"), "<absent>");
  // The sites lie one level deeper and are not the agent store's settings.
  EXPECT_FALSE(ORVSitesStore().FindItem(U8("Site"), U8("3"))->AtEnd());
}

TEST_F(SettingStoreTest, DateResets) {
  ASSERT_TRUE(ORVSettingStore().Set(U8("A"), U8("1"), U8("v"), At(100), nullptr));
  ASSERT_TRUE(ORVSettingStore().Set(U8("A"), U8("2"), U8("v"), At(100), nullptr));
  ASSERT_TRUE(ORVSettingStore().Set(U8("B"), U8("3"), U8("v"), At(100), nullptr));
  EXPECT_TRUE(ORVSettingStore().ResetDates(U8("A")));
  EXPECT_EQ(DateOf("A", "1"), Instant::First());
  EXPECT_EQ(DateOf("B", "3"), At(100));
  // Without the dates an older write is taken.
  EXPECT_TRUE(ORVSettingStore().Set(U8("A"), U8("1"), U8("w"), At(1), nullptr));
  EXPECT_TRUE(ORVSettingStore().ResetDates());
  EXPECT_EQ(DateOf("A", "1"), Instant::First());
  EXPECT_EQ(DateOf("B", "3"), Instant::First());
  EXPECT_EQ(Value("B", "3"), "v");
}

TEST_F(SettingStoreTest, TheSettingsContextHandsOutBothStores) {
  ORVSettingsContext context;
  const InspectorSettingsContext& inspectors = context;
  EXPECT_EQ(&inspectors.GetInspectorSettingStore(), &ORVSettingStore());
  EXPECT_EQ(&inspectors.GetInspectorSitesStore(), &ORVSitesStore());
  EXPECT_EQ(&context.Settings(), &ORVSettingStore());
  EXPECT_EQ(StringOf(ORVSettingStore().RootPath()), kRoot);
}

}  // namespace orv::settings
