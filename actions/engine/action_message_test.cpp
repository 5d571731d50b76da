// Action messages as content authors write them, read from real message files, and the
// action locks over the real settings store.
#include "actions/engine/action_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/script/action_syntax_error.h"
#include "runtime/control/options_manager.h"
#include "foundation/settings/option_cache.h"
#include "testing/exchange/site_fixture.h"

using namespace orv::script;
using namespace orv::control;
using namespace orv::evaluation;

namespace orv::action_engine {

using namespace orv::mime;
using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

const std::string kLead = "Bytes of an earlier message\r\n";

std::string Related(const std::string& parts) {
  return "Subject: Install the fix\nContent-Type: multipart/related; "
         "type=\"application/x-velkor-devuvazi-action\"; boundary=r\n\n" +
         parts + "--r--\n";
}
const std::string kActionPart =
    "--r\nContent-Type: application/x-Velkor-DeVuvazi-Action\n\naction script body\n";
const std::string kUIPart = "--r\nContent-Type: text/html\n\n<p>Please wait</p>\n";

class ActionMessageTest : public SiteFixture {
 protected:
  void SetUp() override {
    SiteFixture::SetUp();
    site = MakeSite("actions", OperatorSite(2));
  }
  void TearDown() override {
    ActionMessageHooks::Install(nullptr);
    SiteFixture::TearDown();
  }
  // The message lies in a message file between other bytes.
  MessageFile& File(const std::string& message) {
    file = kLead + message + "\n--after--\n";
    MessageFile* f = site->FindMessageFile(site->SiteFolder().Child(U8("actions.zqf")));
    if (f == nullptr)
      f = AddFile(*site, "actions.zqf", file);
    else
      WriteFile(SiteFolder("actions") + "/actions.zqf", file);
    return *f;
  }
  std::string Bytes(const Range<std::uint64_t>& r) const {
    return file.substr(r.first, r.second - r.first);
  }
  Site* site = nullptr;
  std::string file;
};

TEST_F(ActionMessageTest, ParseActionTakesTheActionAndUserInterfaceParts) {
  struct Case {
    const char* id;
    std::string message;
    bool ok;
    bool hasUI;
  } cases[] = {
      {"action-only", Related(kActionPart), true, false},
      {"action-and-ui", Related(kUIPart + kActionPart), true, true},
      {"ui-after-action", Related(kActionPart + kUIPart), true, true},
      {"two-action-parts", Related(kActionPart + kActionPart), false, false},
      {"no-action-part", Related(kUIPart), false, false},
      {"plain-message", "Subject: x\nContent-Type: text/plain\n\nrun echo\n", false, false},
      {"mixed", "Content-Type: multipart/mixed; boundary=r\n\n" + kActionPart + "--r--\n", false,
       false},
      {"other-part",
       Related(kActionPart + "--r\nContent-Type: application/x-pragle-windows-shell\n\nx\n"), false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    MessageFile& f = File(c.message);
    Range<std::uint64_t> action{7, 7};
    Range<std::uint64_t> ui{7, 7};
    CopiedUString<UTF8> title;
    EXPECT_EQ(ParseAction(f, kLead.size(), kLead.size() + c.message.size(), action, ui, title),
              c.ok);
    if (!c.ok) {
      EXPECT_EQ(action, (Range<std::uint64_t>{0, 0}));
      continue;
    }
    EXPECT_NE(Bytes(action).find("action script body"), std::string::npos) << Bytes(action);
    EXPECT_EQ(Bytes(action).find("--after--"), std::string::npos);
    EXPECT_EQ(StringOf(title), "Install the fix");
    if (c.hasUI) {
      EXPECT_NE(Bytes(ui).find("<p>Please wait</p>"), std::string::npos) << Bytes(ui);
      EXPECT_EQ(Bytes(ui).find("action script body"), std::string::npos) << Bytes(ui);
    } else {
      EXPECT_EQ(ui, (Range<std::uint64_t>{0, 0}));
    }
  }
}

TEST_F(ActionMessageTest, CallParseActionRaisesAndResetsTheItem) {
  struct Hooks : ActionMessageHooks {
    void RemoveFromDownloadPendingList(std::uint64_t id) override { removed.push_back(id); }
    std::vector<std::uint64_t> removed;
  } hooks;
  ActionMessageHooks::Install(&hooks);
  struct Item : ActionDownloadStateItem {
    void StartDownloadStateAfresh() override { ++resets; }
    int resets = 0;
  } item;
  Range<std::uint64_t> action, ui;
  CopiedUString<UTF8> title;
  const std::string good = Related(kActionPart);
  CallParseAction(File(good), kLead.size(), kLead.size() + good.size(), action, ui, 41, &item,
                  title);
  EXPECT_EQ(item.resets, 1);
  EXPECT_TRUE(hooks.removed.empty());
  // Without an item nothing is reset.
  CallParseAction(File(good), kLead.size(), kLead.size() + good.size(), action, ui, 41, nullptr,
                  title);

  const std::string bad = Related(kActionPart + kActionPart);
  try {
    CallParseAction(File(bad), kLead.size(), kLead.size() + bad.size(), action, ui, 42, &item,
                    title);
    ADD_FAILURE() << "no syntax error";
  } catch (const ActionSyntaxError& e) {
    EXPECT_EQ(e.LineNumber(), 0);
    EXPECT_STREQ(e.MessageText(), "Non-specific syntax error.");
  }
  EXPECT_EQ(hooks.removed, std::vector<std::uint64_t>{42});
  EXPECT_EQ(item.resets, 1);
}

TEST(ActionUI, Flags) {
  struct Case {
    const char* text;
    bool ok;
    ActionUIFlags flags;
  } cases[] = {
      {"1,0,1", true, {true, true, false, true}},
      {" 1 , 0 ,\t1", true, {true, true, false, true}},
      {"1,0,1 and more", true, {true, true, false, true}},
      {"0,1,0,1", true, {true, false, true, false}},
      {"1", false, {true, true, false, false}},
      {"1,1", false, {true, true, true, false}},
      {"1,,1", false, {true, true, false, false}},
      {"2,0,1", false, {false, false, false, false}},
      {"", false, {false, false, false, false}},
      {"1;0;1", false, {true, true, false, false}},
  };
  for (const Case& c : cases) {
    ActionUIFlags flags;
    const std::string text = c.text;
    EXPECT_EQ(ParseActionUI(TextRef(text), flags), c.ok) << c.text;
    EXPECT_EQ(flags.hasUserInterface, c.flags.hasUserInterface) << c.text;
    EXPECT_EQ(flags.ui1, c.flags.ui1) << c.text;
    EXPECT_EQ(flags.ui2, c.flags.ui2) << c.text;
    EXPECT_EQ(flags.ui3, c.flags.ui3) << c.text;
  }
}

TEST(ActionParameterLookup, RunningActionFirstThenTheOneBeingTaken) {
  ActionParameterTable running;
  running.Add(U8("\"who\" = \"running\""), false);
  ActionParameterTable current;
  current.Add(U8("\"who\" = \"current\""), false);
  current.Add(U8("\"only\" = \"here\""), false);
  struct Hooks : ActionMessageHooks {
    const ActionParameterTable* RunningActionParameters() override { return r; }
    const ActionParameterTable* CurrentParameters() override { return c; }
    const ActionParameterTable* r = nullptr;
    const ActionParameterTable* c = nullptr;
  } hooks;
  ActionMessageHooks::Install(&hooks);
  UStringRef<UTF8> value;
  EXPECT_FALSE(ActionParameterFind(U8("who"), value));
  hooks.c = &current;
  ASSERT_TRUE(ActionParameterFind(U8("WHO"), value));
  EXPECT_EQ(StringOf(value), "current");
  hooks.r = &running;
  ASSERT_TRUE(ActionParameterFind(U8("who"), value));
  EXPECT_EQ(StringOf(value), "running");
  // The running action's table answers alone.
  EXPECT_FALSE(ActionParameterFind(U8("only"), value));
  ActionMessageHooks::Install(nullptr);
}

class ActionLockTest : public SiteFixture {
 protected:
  void SetUp() override {
    SiteFixture::SetUp();
    OptionCache::The().MarkForReload();
    OptionsManager::The().ResetActionLockOmit();
  }
  void TearDown() override {
    OptionsManager::The().ResetActionLockOmit();
    OptionCache::The().MarkForReload();
    SiteFixture::TearDown();
  }
};

TEST_F(ActionLockTest, LockExpiryAgainstTheApparentServerDate) {
  OptionsManager& o = OptionsManager::The();
  EXPECT_FALSE(IsActionLockActive());
  const Instant now = Instant::Now();
  const TimeInterval hour = TimeInterval::Hour();
  struct Case {
    const char* id;
    Instant expiry;
    bool active;
  } cases[] = {
      {"no-expiry", Instant(0), true},
      {"future", now + hour, true},
      {"past", now - hour, false},
      {"long-past", Instant(1), false},
  };
  std::int64_t effective = 10;
  for (const Case& c : cases) {
    ASSERT_TRUE(o.SetActionLockExpireDate(c.expiry, Instant(++effective * 1000000))) << c.id;
    EXPECT_EQ(IsActionLockActive(), c.active) << c.id;
  }
}

TEST_F(ActionLockTest, SitesUnderTheLock) {
  OptionsManager& o = OptionsManager::The();
  ASSERT_TRUE(o.SetActionLockExpireDate(Instant(0), Instant(1000000)));
  Site* master = MakeSite("actionsite", SiteType(true, 0, U8(""), U8(""), false));
  Site* operatorSite = MakeSite("op", OperatorSite(3));
  Site* content = MakeSite("content", SiteType());
  Site* omitted = MakeSite("omitted", SiteType());
  Site* custom = MakeSite("custom", CustomSite("tag"));
  o.SetActionLockOmitSite(omitted->SiteLocator().Text());
  struct Case {
    const char* id;
    const Site* site;
    bool locked;
  } cases[] = {
      {"master", master, false},   {"operator", operatorSite, false}, {"content", content, true},
      {"omitted", omitted, false}, {"custom", custom, true},          {"null", nullptr, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsActionLockActive(c.site), c.locked) << c.id;
  // Without a lock no site is locked.
  ASSERT_TRUE(o.SetActionLockExpireDate(Instant(1), Instant(2000000)));
  EXPECT_FALSE(IsActionLockActive(content));
}

TEST(SiteLockedMode, OnlyActionScriptsOfAllowedCommands) {
  struct Case {
    const char* id;
    MIMEType type;
    const char* script;
    bool allowed;
  } cases[] = {
      {"script-of-allowed-lines", MIMEType::ApplicationXPragleWindowsShell,
       "// note\nsetting x\nif {true}\nendif", true},
      {"script-that-runs", MIMEType::ApplicationXPragleWindowsShell, "// note\nrun /bin/true",
       false},
      {"shell-script", MIMEType::ApplicationXSh, "// note\nsetting x", false},
      {"other-type", MIMEType::TextPlain, "// note", false},
  };
  for (const Case& c : cases) {
    const std::string script = c.script;
    EXPECT_EQ(LockedSiteAction(c.type, TextRef(script)), c.allowed) << c.id;
  }
}

}  // namespace

}  // namespace orv::action_engine
