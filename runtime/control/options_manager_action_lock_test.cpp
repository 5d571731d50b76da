#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "runtime/control/options_manager.h"
#include "foundation/base/text/encoding_cast.h"
#include "foundation/base/time/time_text.h"
#include "foundation/settings/option_cache.h"
#include "foundation/settings/setting_store.h"
#include "foundation/settings/subsection_store.h"
#include "testing/exchange/site_fixture.h"

using namespace orv::agent_inspectors;

namespace orv::control {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

std::string Text(UStringRef<UTF8> t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

class ActionLockTest : public SiteFixture {
 protected:
  void SetUp() override {
    SiteFixture::SetUp();
    OptionCache::The().MarkForReload();
    OptionsManager& o = OptionsManager::The();
    o.ResetActionLockOmit();
    o.SetActionLockInitialMastheadValue(U8(""));
    o.SetLockAvailableSites({});
    o.SetOldLockAvailableSites({});
  }
  void TearDown() override {
    OptionsManager::The().SetLockAvailableSites({});
    OptionsManager::The().SetOldLockAvailableSites({});
    OptionCache::The().MarkForReload();
    SiteFixture::TearDown();
  }

  // The stored "__LockState" text, read from the settings store itself.
  std::string StoredLockState() {
    bool found = false;
    AutoUString<UTF8> v = ORVClientSettingStore().GetString(U8("__LockState"), found, nullptr);
    return found ? Text(v.Ref()) : "<none>";
  }
  void StoreLockState(const std::string& text) {
    ASSERT_TRUE(ORVClientSettingStore().SetString(U8("__LockState"), TextRef(text)));
    SetOptionChanged(U8("__LockState"));
  }
  std::string GlobalText(const char* name) {
    bool found = false;
    AutoUString<UTF8> v = settings::UnixPlatform::ORVGlobalOptionStore().GetString(
        TextRef(std::string(name)), found, nullptr);
    return found ? Text(v.Ref()) : "<none>";
  }
};

URL U(const std::string& text) {
  return URL(TextRef(text));
}

TEST_F(ActionLockTest, AllowListLocksByListAndSiteKind) {
  Site* news = MakeSite("news", SiteType());
  Site* other = MakeSite("other", SiteType());
  Site* custom = MakeSite("custom", CustomSite("tag"));
  Site* action = MakeSite("actionsite", SiteType(true, 0, U8(""), U8(""), false));
  Site* op = MakeSite("opsite", OperatorSite(3));
  Site* mailbox = MakeSite("mailboxsite", MailboxSite());
  ASSERT_TRUE(news && other && custom && action && op && mailbox);
  const std::string newsUrl = "http://relay.example:52311/gather/news";

  struct Row {
    const char* name;
    std::set<URL> list;
    // news, other, custom, action, operator, mailbox
    std::vector<bool> locked;
  };
  const Row rows[] = {
      {"empty", {}, {false, false, false, false, false, false}},
      {"ALL", {U("ALL")}, {false, false, true, true, false, false}},
      {"ALL beside a site", {U("ALL"), U(newsUrl)}, {false, false, true, true, false, false}},
      {"NONE", {U("NONE")}, {true, true, true, true, true, true}},
      {"one site", {U(newsUrl)}, {false, true, true, true, true, true}},
      {"one site and NONE", {U(newsUrl), U("NONE")}, {false, true, true, true, true, true}},
      // URL equality, not text equality: an escaped "~" is the same URL.
      {"escaped form",
       {U("http://relay.example:52311/gather/n%65ws")},
       {false, true, true, true, true, true}},
  };
  Site* sites[] = {news, other, custom, action, op, mailbox};
  OptionsManager& o = OptionsManager::The();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    o.SetLockAvailableSites(row.list);
    EXPECT_EQ(o.IsLockedSiteEnabled(), !row.list.empty());
    for (size_t i = 0; i < 6; ++i)
      EXPECT_EQ(o.IsLockedSite(*sites[i]), row.locked[i]) << StringOf(sites[i]->Name());
  }
}

TEST_F(ActionLockTest, CurrentAndPreviousListsAreTestedApart) {
  Site* news = MakeSite("news", SiteType());
  Site* other = MakeSite("other", SiteType());
  OptionsManager& o = OptionsManager::The();
  o.SetLockAvailableSites({U("http://relay.example:52311/gather/news")});
  o.SetOldLockAvailableSites({});
  EXPECT_TRUE(o.IsLockedSite(*other));
  EXPECT_FALSE(o.WasLockedSite(*other));
  EXPECT_FALSE(o.IsLockedSite(*news));
  o.SetOldLockAvailableSites({U("NONE")});
  EXPECT_TRUE(o.WasLockedSite(*news));
  EXPECT_EQ(o.GetOldLockAvailableSites().size(), 1u);
  EXPECT_EQ(o.GetLockAvailableSites().count(U("http://relay.example:52311/gather/news")), 1u);
}

TEST_F(ActionLockTest, ControllerTextsAndWhatIsStored) {
  struct Row {
    const char* given;
    InspectorSystemData::ActionLockController controller;
    const char* stored;
  };
  const Row rows[] = {
      {"Console", InspectorSystemData::Console, "Console"},
      {"CLIENT", InspectorSystemData::Client, "CLIENT"},
      {"nobody", InspectorSystemData::Nobody, "nobody"},
      {"NoBody", InspectorSystemData::Nobody, "NoBody"},
      {"root", InspectorSystemData::Nobody, "nobody"},
      {"console ", InspectorSystemData::Nobody, "nobody"},
      {"", InspectorSystemData::Nobody, "nobody"},
  };
  OptionsManager& o = OptionsManager::The();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.given);
    o.SetActionLockController(TextRef(std::string(row.given)));
    EXPECT_EQ(o.GetActionLockController(), row.controller);
    EXPECT_EQ(GlobalText("ActionLockController"), row.stored);
  }
}

TEST_F(ActionLockTest, OmitListComparesExactly) {
  OptionsManager& o = OptionsManager::The();
  o.SetActionLockOmitSite(U8("http://relay.example/gather/a"));
  o.SetActionLockOmitSite(U8("http://relay.example/gather/a"));
  EXPECT_TRUE(o.GetActionLockOmitSite(U8("http://relay.example/gather/a")));
  EXPECT_FALSE(o.GetActionLockOmitSite(U8("http://relay.example/gather/A")));
  EXPECT_FALSE(o.GetActionLockOmitSite(U8("http://relay.example/gather/")));
  o.SetActionLockOmitSite(U8("http://relay.example/gather/A"));
  EXPECT_TRUE(o.GetActionLockOmitSite(U8("http://relay.example/gather/A")));
  o.ResetActionLockOmit();
  EXPECT_FALSE(o.GetActionLockOmitSite(U8("http://relay.example/gather/a")));
}

TEST_F(ActionLockTest, LockStateIsWrittenAndReadBack) {
  OptionsManager& o = OptionsManager::The();
  // Effective dates are kept to the second.
  auto at = [](int64_t seconds) { return Instant(seconds * 1000000); };
  Instant end;
  EXPECT_FALSE(o.GetActionLockExpireDate(end));

  EXPECT_TRUE(o.SetActionLockExpireDate(Instant(0), at(5)));
  EXPECT_EQ(StoredLockState(), "true");
  ASSERT_TRUE(o.GetActionLockExpireDate(end));
  EXPECT_EQ(end.Microseconds(), 0);

  EXPECT_TRUE(o.SetActionLockExpireDate(Instant(1), at(6)));
  EXPECT_EQ(StoredLockState(), "false");
  ASSERT_TRUE(o.GetActionLockExpireDate(end));
  EXPECT_EQ(end.Microseconds(), 1);

  // A real end keeps its seconds through the time text.
  Instant when(TextToTime(U8("Tue, 15 Dec 2026 14:20:23 +0100")));
  EXPECT_TRUE(o.SetActionLockExpireDate(when, at(7)));
  EXPECT_EQ(StoredLockState(), "Tue, 15 Dec 2026 13:20:23 +0000");
  ASSERT_TRUE(o.GetActionLockExpireDate(end));
  EXPECT_EQ(end, when);

  // The dated setting refuses a write older than the stored one, and says so.
  EXPECT_FALSE(o.SetActionLockExpireDate(Instant(0), at(6)));
  EXPECT_EQ(StoredLockState(), "Tue, 15 Dec 2026 13:20:23 +0000");
}

TEST_F(ActionLockTest, StoredTextsReadAsLockStates) {
  struct Row {
    std::string stored;
    bool valid;
    int64_t end;
    std::string afterwards;
  };
  const Row rows[] = {
      {"TRUE", true, 0, "TRUE"},
      {"False", true, 1, "False"},
      {"Thu, 01 Jan 1970 00:00:10 +0000", true, 10000000, "Thu, 01 Jan 1970 00:00:10 +0000"},
      {"soon", false, 0, "soon"},            // unparsable: no state, kept
      {std::string(64, 'x'), false, 0, ""},  // over-long: cleared
      {std::string(63, 'x'), false, 0, std::string(63, 'x')},
  };
  OptionsManager& o = OptionsManager::The();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stored);
    StoreLockState(row.stored);
    Instant end(-5);
    EXPECT_EQ(o.GetActionLockExpireDate(end), row.valid);
    if (row.valid) {
      EXPECT_EQ(end.Microseconds(), row.end);
    }
    EXPECT_EQ(StoredLockState(), row.afterwards);
  }
}

TEST_F(ActionLockTest, InitialLockFromTheMastheadOnlyWithoutAStoredState) {
  const Instant now(TextToTime(U8("Sun, 27 Dec 2026 06:00:00 +0000")));
  struct Row {
    const char* masthead;
    int64_t end;  // expected stored end
  };
  const Row rows[] = {
      {"3600", now.Microseconds() + 3600LL * 1000000},
      {"on", 0},
      {"ON", 0},
      {"Off", 1},
      {"", now.Microseconds()},
      {"soon", now.Microseconds()},        // not a number: 0 seconds
      {"4294967296", now.Microseconds()},  // beyond 32 bits: 0 seconds
  };
  OptionsManager& o = OptionsManager::The();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.masthead);
    ASSERT_TRUE(ORVClientSettingStore().SetString(U8("__LockState"), U8("")));
    SetOptionChanged(U8("__LockState"));
    // The empty write above dated the setting now; start over without any date.
    settings::UnixPlatform::ORVSettingStore().RemoveSetting(U8("Client"), U8("__LockState"));
    SetOptionChanged(U8("__LockState"));
    o.SetActionLockInitialMastheadValue(TextRef(std::string(row.masthead)));
    o.SetActionLockInitial(now);
    Instant end;
    ASSERT_TRUE(o.GetActionLockExpireDate(end));
    EXPECT_EQ(end.Microseconds(), row.end);
  }

  // A stored state wins over the masthead.
  StoreLockState("false");
  o.SetActionLockInitialMastheadValue(U8("3600"));
  o.SetActionLockInitial(now);
  EXPECT_EQ(StoredLockState(), "false");
}

TEST_F(ActionLockTest, OlderLockEntriesAreTransferredOnce) {
  SubsectionStore& global = settings::UnixPlatform::ORVGlobalOptionStore();
  OptionsManager& o = OptionsManager::The();
  o.TransferOldActionLock();  // nothing to transfer
  EXPECT_EQ(StoredLockState(), "<none>");

  ASSERT_TRUE(global.SetUInt64(U8("ActionLockExpire"), 10000000));
  o.TransferOldActionLock();
  Instant end;
  ASSERT_TRUE(o.GetActionLockExpireDate(end));
  EXPECT_EQ(end.Microseconds(), 10000000);
  EXPECT_EQ(GlobalText("ActionLockExpire"), "10000000");  // left in place

  // With a valid state stored, the older entries change nothing.
  ASSERT_TRUE(global.SetUInt64(U8("ActionLockExpire"), 0));
  o.TransferOldActionLock();
  ASSERT_TRUE(o.GetActionLockExpireDate(end));
  EXPECT_EQ(end.Microseconds(), 10000000);
}

TEST_F(ActionLockTest, QuarantineIsKeptInTheGlobalOptions) {
  OptionsManager& o = OptionsManager::The();
  EXPECT_FALSE(o.GetIsQuarantined());
  o.SetIsQuarantined(true);
  EXPECT_EQ(GlobalText("IsQuarantined"), "1");
  EXPECT_TRUE(o.GetIsQuarantined());
  // The getter reads the store again, so a change made there is seen.
  ASSERT_TRUE(settings::UnixPlatform::ORVGlobalOptionStore().SetBool(U8("IsQuarantined"), false));
  EXPECT_FALSE(o.GetIsQuarantined());
}

}  // namespace

}  // namespace orv::control
