#include "ui/agent/ui_init.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/files/storage_path.h"
#include "relevance/engine/inspector_expression.h"
#include "foundation/settings/setting_value.h"
#include "testing/agent/client_log_fixture.h"
#include "testing/foundation/test_support.h"
#include "testing/foundation/utf8_views.h"
#include "ui/agent/ui_folders.h"
#include "ui/agent/ui_interface.h"

using namespace orv::messages;
using namespace orv::http;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace orv::agent_ui {

namespace {

using testing_text::Str;
using testing_text::View;

// The dashboards' relevance is evaluated with no evaluation context installed: each
// expression fails and leaves its error in the page, which still shows it was processed.
struct Installed {
  Installed() { InstallGuardExpressionEngine(); }
};
const Installed installed;

FileLocation At(const std::string& path) {
  return FileLocation(View(path));
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

void MakeTree(const std::string& path) {
  ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(path)), 0);
}

TEST(UIInitNames, OnlyTheKnownUnderscoreFilesEnterTheCache) {
  struct Row {
    const char* name;
    bool placed;
  } rows[] = {
      {"logo.png", true},
      {"index.html", true},
      {"_clientui.ico", true},
      {"_noselection.html", true},
      {"_dashboard.html", true},
      {"_technician.html", true},
      {"_brand.xlat", true},
      {"_brandDeutsch.xlat", true},
      {"_BrandDeutsch.xlat", false},
      {"_brand.xlatx", false},
      {"_currentDashboard.html", false},
      {"_offer12.html", false},
      {"_CLIENTUI.ICO", false},
      {"_", false},
  };
  for (const Row& row : rows)
    EXPECT_EQ(ShouldPlaceFileInCache(At(std::string("/x/") + row.name)), row.placed) << row.name;
}

class UIInitFiles : public ClientLogFixture {
 protected:
  void SetUp() override {
    ClientLogFixture::SetUp();
    StoragePath::SetLibLocation(At(lib_.Path()));
    support_ = Str(StoragePath::GetUISupportLocation().PathRef().Ref());
    reference_ = Str(StoragePath::GetUIReferenceLocation().PathRef().Ref());
    cache_ = Str(StoragePath::GetUICacheLocation().PathRef().Ref());
  }
  void TearDown() override {
    TerminateUI();
    InstallUserInterfaceServices();
    SetUIProgramLocation("");
    ClientLogFixture::TearDown();
  }
  TempFolder lib_;
  TempFolder sessions_;
  std::string support_, reference_, cache_;
};

TEST_F(UIInitFiles, TheCacheMergesSupportOverReferenceOneFolderDeep) {
  MakeTree(support_ + "/Extra/deeper");
  MakeTree(reference_ + "/Extra");
  MakeTree(cache_);
  WriteFile(support_ + "/page.html", "support");
  WriteFile(reference_ + "/page.html", "reference");
  WriteFile(reference_ + "/only.html", "reference only");
  WriteFile(support_ + "/_secret.html", "stays out");
  WriteFile(support_ + "/Extra/tab.html", "in a folder");
  WriteFile(support_ + "/Extra/_offer1.html", "stays out");
  WriteFile(support_ + "/Extra/deeper/far.html", "too deep");
  WriteFile(reference_ + "/Extra/tab.html", "reference tab");
  WriteFile(reference_ + "/Extra/more.html", "reference more");

  CopyFilesIntoMergedCache(At(support_), At(cache_));
  CopyFilesIntoMergedCache(At(reference_), At(cache_));
  CopyFilesIntoMergedCache(At(lib_.File("no such folder")), At(cache_));

  EXPECT_EQ(ReadFile(cache_ + "/page.html"), "support");
  EXPECT_EQ(ReadFile(cache_ + "/only.html"), "reference only");
  EXPECT_FALSE(Exists(cache_ + "/_secret.html"));
  EXPECT_EQ(ReadFile(cache_ + "/Extra/tab.html"), "in a folder");
  EXPECT_EQ(ReadFile(cache_ + "/Extra/more.html"), "reference more");
  EXPECT_FALSE(Exists(cache_ + "/Extra/_offer1.html"));
  EXPECT_FALSE(Exists(cache_ + "/Extra/deeper"));
  struct stat st {};
  ASSERT_EQ(stat((cache_ + "/Extra").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0022, 0u) << "no other user may add pages the agent evaluates";
}

TEST_F(UIInitFiles, DashboardsBecomeCurrentPagesWithTheirRelevanceReplaced) {
  MakeTree(cache_ + "/Tab");
  MakeTree(cache_ + "/Plain");
  WriteFile(cache_ + "/_dashboard.html", "<p>top <?relevance 1 + 1?></p>");
  WriteFile(cache_ + "/Tab/_dashboard.html", "<p>tab <?relevance 2?></p>");
  WriteFile(cache_ + "/Plain/other.html", "x");
  WriteFile(cache_ + "/_currentTechnician.html", "stale");

  PreprocessDashboards(At(cache_));

  for (const std::string& page :
       {cache_ + "/_currentDashboard.html", cache_ + "/Tab/_currentDashboard.html"}) {
    ASSERT_TRUE(Exists(page)) << page;
    std::string text = ReadFile(page);
    EXPECT_EQ(text.find("<?relevance"), std::string::npos) << text;
    EXPECT_EQ(text.rfind("<p>", 0), 0u) << text;
  }
  EXPECT_FALSE(Exists(cache_ + "/Plain/_currentDashboard.html"));
  // No technician template: no current technician page, not even the stale one.
  EXPECT_FALSE(Exists(cache_ + "/_currentTechnician.html"));
}

TEST_F(UIInitFiles, TheSettingsReachTheInitialUISettings) {
  SetSettingValueString(U8("_ORVClient_ActionManager_HistoryModeUser"), U8("nontrivial"));
  SetSettingValueString(U8("_ORVClient_ActionManager_HistoryDisplayDaysUser"), U8("7"));
  SetSettingValueString(U8("_ORVClient_ActionManager_InitialUITab"), U8(""));
  SetSettingValueString(U8("_ORVClient_ActionManager_SelfServiceApp"), U8("portal"));
  SetSettingValueString(U8("_ORVClient_ActionManager_InitialMainDialogWidth"), U8("1000"));
  SetSettingValueString(U8("_ORVClient_ActionManager_InitialMainDialogHeight"), U8("5000"));
  SetSettingValueString(U8("_ORVClient_PowerHistory_IdleThresholdSeconds"), U8("5000000000"));
  SetSettingValueString(U8("_ORVClient_ActionManager_UIArg"), U8("--quiet"));
  IOManConfig config = ReadInitialUIConfig();
  const InitialUISettings& s = config.settings;
  EXPECT_EQ(s.historyMode, 2u);
  EXPECT_EQ(s.techHistoryMode, 3u);
  ASSERT_FALSE(s.maxHistoryAge.IsNull());
  EXPECT_EQ(s.maxHistoryAge.Get()->Microseconds(), 604800LL * 1000000);
  EXPECT_EQ(s.maxTechHistoryAge.Get()->Microseconds(), 30LL * 86400 * 1000000);
  ASSERT_FALSE(s.initialTabID.IsNull());
  EXPECT_EQ(Str(s.initialTabID.Get()->Ref()), "");
  ASSERT_FALSE(s.selfServiceApp.IsNull());
  EXPECT_EQ(Str(s.selfServiceApp.Get()->Ref()), "portal");
  EXPECT_EQ(s.mainDialogMinWidth, 1000u);
  EXPECT_EQ(s.mainDialogMinHeight, 1200u);  // held to its limit
  EXPECT_EQ(s.idleThreshold.Microseconds(), 5000000000LL * 1000000);
  EXPECT_FALSE(s.hasMainDialog);
  EXPECT_TRUE(s.allowSnooze);
  EXPECT_EQ(config.uiArgument, "--quiet");
  EXPECT_EQ(config.uiEnableMode, "All");
  EXPECT_EQ(config.uiMissingHoldMode, "failed");

  SetSettingValueString(U8("_ORVClient_ActionManager_SelfServiceApp"), U8(""));
  EXPECT_TRUE(ReadInitialUIConfig().settings.selfServiceApp.IsNull());
  EXPECT_TRUE(ReadInitialUIConfig().settings.initialTabID.IsNull() == false);
}

TEST_F(UIInitFiles, TheStartRebuildsTheFoldersAndOpensTheStores) {
  ORV_REQUIRE_PEER(geteuid() == 0, "root (the login folder is given to the agent's user)");
  const std::string login = sessions_.File("ClientUI");
  MakeTree(login + "/.3_alice");
  WriteFile(login + "/.3_alice/left", "from the last run");
  MakeTree(cache_);
  WriteFile(cache_ + "/stale.html", "from the last run");
  MakeTree(support_);
  WriteFile(support_ + "/_dashboard.html", "<b><?relevance 3?></b>");
  ASSERT_TRUE(SetSettingValueFileLocation(U8("_ORVClient_ActionManager_UISessionDirectory"),
                                          At(sessions_.Path())));
  SetSettingValueString(U8("_ORVClient_ActionManager_SelfServiceApp"), U8("portal"));
  std::vector<bool> offersShown;
  InstallUserInterfaceServices([&](bool on) { offersShown.push_back(on); });
  SetUIProgramLocation(lib_.File("no UI program"));

  UIInit(nullptr, true);

  struct stat st {};
  ASSERT_EQ(lstat(login.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, kUILoginFolderMode);
  EXPECT_FALSE(Exists(login + "/.3_alice"));
  EXPECT_FALSE(Exists(cache_ + "/stale.html"));
  EXPECT_TRUE(Exists(cache_ + "/_dashboard.html"));
  EXPECT_TRUE(Exists(cache_ + "/_currentDashboard.html"));
  EXPECT_EQ(offersShown, std::vector<bool>{true});
  std::shared_ptr<IOMan> manager = GetIOManPtr();
  ASSERT_NE(manager, nullptr);
  EXPECT_TRUE(manager->HasActionHistory());
  EXPECT_TRUE(manager->HasUserSettings());
  EXPECT_TRUE(Exists(Str(StoragePath::GetActionHistoryLocation().PathRef().Ref())));
  EXPECT_TRUE(Exists(Str(StoragePath::GetUserSettingsLocation().PathRef().Ref())));
}

}  // namespace

}  // namespace orv::agent_ui
