/*
 * Checks both kinds of subsection store through the SubsectionStore interface, against settings
 * files under a temporary root. Each test creates its TemporarySettingsRoot before it touches a
 * store, because the named stores are shared by all tests and only the files beneath them are
 * replaced. Raw text goes in through the Store helper or a hand-written file and is read back
 * through the typed getters; other tests write with the typed setters and look at the stored text.
 * Where a rule is common to both kinds, one loop runs over a section store and a fixed key.
 */
#include "foundation/settings/subsection_store.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/settings/registry_simulator.h"
#include "testing/foundation/settings_test_support.h"
#include "testing/foundation/test_support.h"

namespace orv::settings {

using namespace orv::base;
using namespace orv::files;

namespace {

using UnixPlatform::ORVGlobalOptionStore;
using UnixPlatform::ORVSettingStore;

// The count is scaled by a million, so At(1000) passes 1000000000 to Instant.
Instant At(int64_t seconds) {
  return Instant(seconds * 1000000);
}

// Stores a client setting's text as the agent would have received it.
void Store(const char* name, const char* text) {
  // Writing to the setting store directly lets a test store text that the typed setters would not
  // produce, such as "0x10". The fixed early date allows repeated calls for one name and does not
  // block later writes dated now. A failed ASSERT_TRUE leaves only this helper, not the calling
  // test.
  ASSERT_TRUE(ORVSettingStore().Set(U8("Client"), EncodingCast<UStringRef<UTF8>>(name),
                                    EncodingCast<UStringRef<UTF8>>(text), At(1000), nullptr));
}

UStringRef<UTF8> N(const char* name) {
  return EncodingCast<UStringRef<UTF8>>(name);
}

}  // namespace

// The cases sit on the edges of the format: 4294967295 is the largest 32-bit value and 4294967296
// the first that overflows, while signs, blanks, a hexadecimal prefix and empty text are refused.
TEST(SubsectionStore, NumbersMustBePlainDecimal) {
  TemporarySettingsRoot root;
  SubsectionStore& client = ORVClientSettingStore();
  struct Case {
    const char* text;
    bool found;
    uint32_t value;
  } cases[] = {
      {"0", true, 0},   {"007", true, 7}, {"4294967295", true, 4294967295u}, {"0x10", false, 0},
      {" 5", false, 0}, {"5 ", false, 0}, {"4294967296", false, 0},          {"-1", false, 0},
      {"+1", false, 0}, {"", false, 0},
  };
  for (const Case& c : cases) {
    Store("N", c.text);
    // found starts as the opposite of the expected result, so a getter that failed to set it would
    // be noticed.
    bool found = !c.found;
    uint32_t value = client.GetUInt32(N("N"), found);
    EXPECT_EQ(found, c.found) << c.text;
    if (c.found) {
      EXPECT_EQ(value, c.value) << c.text;
    }
    EXPECT_EQ(client.GetUInt32WithDefault(N("N"), 7), c.found ? c.value : 7u) << c.text;
  }
  // 25 is above the limit of 20 and gives the default 15, not the nearest limit; 20 itself is
  // accepted.
  Store("N", "25");
  EXPECT_EQ(client.GetUInt32WithMinMaxDefault(N("N"), 10, 20, 15), 15u);
  Store("N", "20");
  EXPECT_EQ(client.GetUInt32WithMinMaxDefault(N("N"), 10, 20, 15), 20u);
  Store("N", "18446744073709551615");
  EXPECT_EQ(client.GetUInt64WithDefault(N("N"), 1, 0), UINT64_MAX);
  EXPECT_EQ(client.GetUInt64WithMinMaxDefault(N("N"), 0, 100, 5, 0), 5u);
  // The digits alone are one more than INT64_MAX, so this text parses only if the sign is taken
  // into account while reading.
  Store("N", "-9223372036854775808");
  EXPECT_EQ(client.GetInt64WithDefault(N("N"), 1, 0), INT64_MIN);
  EXPECT_EQ(client.GetInt64WithMinMaxDefault(N("N"), -10, 10, 3, 0), 3);
}

// Follows -1 through a section store: the cast to unsigned sets all 64 bits, the text becomes
// 18446744073709551615, and a plain signed read overflows and reports not found. With the flag the
// same text is read as unsigned and cast back to -1.
TEST(SubsectionStore, SignedValuesAreWrittenAsTheirBits) {
  TemporarySettingsRoot root;
  SubsectionStore& client = ORVClientSettingStore();
  ASSERT_TRUE(client.SetInt64(N("S"), -1));
  bool found = true;
  EXPECT_EQ(StringOf(client.GetString(N("S"), found, nullptr)), "18446744073709551615");
  client.GetInt64(N("S"), found, 0);
  EXPECT_FALSE(found);
  EXPECT_EQ(client.GetInt64(N("S"), found, kAcceptUnsignedAsSigned), -1);
  EXPECT_TRUE(found);
  // This number needs more than 32 bits, so a narrowing anywhere on the way would change it.
  ASSERT_TRUE(client.SetUInt64(N("U"), 12345678901234ull));
  EXPECT_EQ(client.GetUInt64(N("U"), found, 0), 12345678901234ull);
  // Zero has to be written as one digit, since empty text does not parse as a number.
  ASSERT_TRUE(client.SetUInt32(N("V"), 0));
  EXPECT_EQ(StringOf(client.GetString(N("V"), found, nullptr)), "0");
}

TEST(SubsectionStore, BooleansDifferBetweenTheKinds) {
  TemporarySettingsRoot root;
  SubsectionStore& client = ORVClientSettingStore();
  SubsectionStore& global = ORVGlobalOptionStore();
  // The section store reads 2 as a number and then rejects it as a boolean, so found turns false
  // and the default is used. The fixed key below accepts the same text as true.
  Store("B", "2");
  bool found = true;
  EXPECT_FALSE(client.GetBool(N("B"), found));
  EXPECT_FALSE(found);
  EXPECT_TRUE(client.GetBoolWithDefault(N("B"), true));
  ASSERT_TRUE(global.SetString(N("B"), U8("2")));
  EXPECT_TRUE(global.GetBool(N("B"), found));
  EXPECT_TRUE(found);
  // The write is dated now, later than the date used by Store, and so replaces the 2. Each default
  // below is the opposite of the stored value, to show that the stored one is returned.
  ASSERT_TRUE(client.SetBool(N("B"), false));
  EXPECT_FALSE(client.GetBoolWithDefault(N("B"), true));
  ASSERT_TRUE(client.SetBool(N("B"), true));
  EXPECT_TRUE(client.GetBool(N("B"), found));
  EXPECT_TRUE(found);
  ASSERT_TRUE(global.SetBool(N("C"), false));
  EXPECT_FALSE(global.GetBoolWithDefault(N("C"), true));
}

TEST(SubsectionStore, EmptyDeletedAndProtectedSettings) {
  TemporarySettingsRoot root;
  SubsectionStore& client = ORVClientSettingStore();
  // Empty is not the same as absent: the stored empty text wins over the default until the setting
  // is cleared.
  Store("E", "");
  EXPECT_EQ(StringOf(client.GetStringWithDefault(N("E"), U8("default"))), "");
  // The later date lets the clearing take effect over the value dated 1000. The item then counts
  // as deleted, which the section store reports as not found.
  ASSERT_TRUE(ORVSettingStore().Clear(U8("Client"), U8("E"), At(2000), nullptr));
  EXPECT_EQ(StringOf(client.GetStringWithDefault(N("E"), U8("default"))), "default");
  // A protected setting reads as its stored empty value.
  root.Write(kAgentConfig,
             "[Software\\Velkor\\RazovazevuDedoro\\Settings\\Client\\_ORVClient_Comm_ProxyPass]\n"
             "value = \"\"\n");
  // The file was written behind the simulator after this test had already used it, so it is reset
  // to make the next read use the new content.
  ResetRegistrySimulator();
  bool found = false;
  EXPECT_EQ(StringOf(client.GetString(N("_ORVClient_Comm_ProxyPass"), found, nullptr)), "");
  EXPECT_TRUE(found);
}

TEST(SubsectionStore, FlagsTellTheAgentFile) {
  TemporarySettingsRoot root;
  // The two kinds differ in layout: a section setting has a key of its own with its text under
  // "value", while a fixed key holds the name and text directly.
  root.Write(kRelayConfig,
             "[Software\\Velkor\\RazovazevuDedoro\\Settings\\Client\\FromRelay]\nvalue = r\n"
             "[Software\\Velkor\\RazovazevuDedoro\\GlobalOptions]\nFromRelay = r\n");
  Store("Own", "a");
  ASSERT_TRUE(ORVGlobalOptionStore().SetString(N("Own"), U8("a")));
  for (SubsectionStore* store : {&ORVClientSettingStore(), &ORVGlobalOptionStore()}) {
    bool found = false;
    // 9 is neither of the expected results, so the checks show that the getter really wrote the
    // flags.
    unsigned flags = 9;
    store->GetString(N("Own"), found, &flags);
    EXPECT_EQ(flags, 1u);
    store->GetString(N("FromRelay"), found, &flags);
    EXPECT_TRUE(found);
    EXPECT_EQ(flags, 0u);
  }
}

TEST(SubsectionStore, WritesAreDatedNow) {
  TemporarySettingsRoot root;
  SubsectionStore& client = ORVClientSettingStore();
  // A stored date in the future refuses the write.
  Instant future = Instant::Now() + TimeInterval::Day() * 365;
  // The stored date is a year ahead, which makes any write dated now the older one.
  // SetStringValueOnly passes no date and so still succeeds on the same setting.
  ASSERT_TRUE(ORVSettingStore().Set(U8("Client"), U8("F"), U8("future"), future, nullptr));
  EXPECT_FALSE(client.SetString(N("F"), U8("now")));
  EXPECT_FALSE(client.SetUInt32(N("F"), 1));
  EXPECT_TRUE(client.SetStringValueOnly(N("F"), U8("value only")));
  bool found = false;
  EXPECT_EQ(StringOf(client.GetString(N("F"), found, nullptr)), "value only");
  EXPECT_TRUE(client.SetString(N("G"), U8("now")));
  // The iterator is a temporary that ends with this statement, so the date is copied out before
  // the comparisons. They allow an hour for the time between write and check.
  Instant dated = ORVSettingStore().FindItem(U8("Client"), U8("G"))->Current().Date();
  EXPECT_LE(dated, Instant::Now());
  EXPECT_GT(dated, Instant::Now() - TimeInterval::Hour());
  EXPECT_TRUE(client.Flush(N("G")));
  EXPECT_TRUE(client.Flush());
  EXPECT_TRUE(client.ResetDates());
  // ResetDates moves the date of the stored setting back to the earliest instant.
  EXPECT_EQ(ORVSettingStore().FindItem(U8("Client"), U8("G"))->Current().Date(), Instant::First());
}

TEST(SubsectionStore, FileLocationsAndTheirDefaults) {
  TemporarySettingsRoot root;
  for (SubsectionStore* store : {&ORVClientSettingStore(), &ORVGlobalOptionStore()}) {
    FileLocation fallback(U8("/opt/fallback"));
    EXPECT_EQ(StringOf(store->GetFileLocationWithDefault(N("L"), fallback, false).PathRef()),
              "/opt/fallback");
    bool found = true;
    store->GetFileLocation(N("L"), found);
    EXPECT_FALSE(found);
    // With an empty default, storeDefault writes nothing, and the next read still reports not
    // found.
    EXPECT_TRUE(store->GetFileLocationWithDefault(N("L"), FileLocation(), true).IsEmpty());
    store->GetFileLocation(N("L"), found);
    EXPECT_FALSE(found);
    // The returned location is ignored here; the read that follows shows that the default was
    // stored.
    store->GetFileLocationWithDefault(N("L"), fallback, true);
    EXPECT_EQ(StringOf(store->GetFileLocation(N("L"), found).PathRef()), "/opt/fallback");
    EXPECT_TRUE(found);
    // The trailing slash does not survive the round trip, in either kind of store.
    ASSERT_TRUE(store->SetFileLocation(N("L"), FileLocation(U8("/var/tmp/x/"))));
    EXPECT_EQ(StringOf(store->GetFileLocation(N("L"), found).PathRef()), "/var/tmp/x");
  }
}

TEST(SubsectionStore, FixedKeysHoldPlainTypedValues) {
  TemporarySettingsRoot root;
  SubsectionStore& global = ORVGlobalOptionStore();
  // The fixed key stores "-5" and reads it back without a flag, where a section store would have
  // written the unsigned bits.
  ASSERT_TRUE(global.SetInt64(N("I"), -5));
  bool found = false;
  EXPECT_EQ(StringOf(global.GetString(N("I"), found, nullptr)), "-5");
  EXPECT_EQ(global.GetInt64(N("I"), found, 0), -5);
  // UINT64_MAX does not fit a signed read, so it is found only with the flag, and its bits then
  // give -1.
  ASSERT_TRUE(global.SetUInt64(N("U"), UINT64_MAX));
  global.GetInt64(N("U"), found, 0);
  EXPECT_FALSE(found);
  EXPECT_EQ(global.GetInt64(N("U"), found, kAcceptUnsignedAsSigned), -1);
  EXPECT_TRUE(found);
  ASSERT_TRUE(global.SetUInt32(N("W"), 77));
  EXPECT_EQ(global.GetUInt32WithDefault(N("W"), 1), 77u);
  EXPECT_TRUE(global.ResetDates());
  EXPECT_TRUE(global.Flush());
  EXPECT_NE(root.Read(kAgentConfig).find("[Software\\Velkor\\RazovazevuDedoro\\GlobalOptions]"),
            std::string::npos);
  // Each named store is one object.
  EXPECT_EQ(&UnixPlatform::ORVServerClientRegister(), &UnixPlatform::ORVServerClientRegister());
  ASSERT_TRUE(UnixPlatform::GatherServiceSettingStore().SetString(N("g"), U8("1")));
  EXPECT_NE(root.Read(kAgentConfig).find("[Software\\Velkor\\Enterprise Server\\GatherService]"),
            std::string::npos);
  // One value goes into each remaining store first, then the file is read once and searched for
  // all the resulting keys.
  ASSERT_TRUE(UnixPlatform::PropServerSettingStore().SetString(N("p"), U8("1")));
  ASSERT_TRUE(ORVAdministratorsSettingStore().SetString(N("alice"), U8("")));
  ASSERT_TRUE(ORVAgentInterfacesSettingStore().SetString(N("i"), U8("1")));
  ASSERT_TRUE(ORVCustomSiteSettingStore().SetString(N("c"), U8("1")));
  ASSERT_TRUE(ORVUserOrMachineSettingStore().SetString(N("u"), U8("1")));
  std::string file = root.Read(kAgentConfig);
  // Each text is the end of a key heading, closing bracket included, so it matches the full last
  // part of the key and not just a prefix. For the sections, that last part is the setting's name.
  for (const char* section : {"Administrators\\alice]", "AgentInterfaces\\i]", "CustomSites\\c]",
                              "UserOrMachine\\u]", "Enterprise Server\\PropServer]"})
    EXPECT_NE(file.find(section), std::string::npos) << section;
}

}  // namespace orv::settings
