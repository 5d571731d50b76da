// The checks on a staged action-site version: the epoch file in the gather folder against
// the stored epoch (real files, the real global options store), the new-version flag, and
// the running action against the staged copy of its message file, whose reads are made to
// fail through the test layer's read fault.

#include "agent/service/action_site_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "runtime/control/control_manager.h"
#include "runtime/control/options_manager.h"
#include "runtime/control/options_manager_services.h"
#include "agent/service/neighbour_services.h"
#include "testing/exchange/fake_report_content_services.h"
#include "testing/agent/neighbour_fakes.h"
#include "testing/content/advice_list_test_fixture.h"
#include "content/evaluation/digest_receiver.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/file_item.h"
#include "foundation/files/storage_path.h"
#include "foundation/settings/option_cache.h"
#include "foundation/settings/registry_simulator.h"
#include "foundation/settings/setting_value.h"
#include "foundation/settings/subsection_store.h"
#include "exchange/filelist/site_file_list.h"
#include "testing/foundation/file_system_faults.h"

using namespace orv::filelist;
using namespace orv::control;
using namespace orv::evaluation;
using namespace orv::http;

namespace orv::service {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

SiteType MasterActionSite() {
  return SiteType(true, 0, U8(""), U8(""), false);
}

const std::string nl = "\r\n";

// An action as content authors write it: a multipart/related message whose head carries the
// id, its action part none; parts: further parts before the action part.
std::string ActionMessage(unsigned long long id, const std::string& parts = "",
                          const std::string& head = "",
                          const char* type = "application/x-velkor-devuvazi-action") {
  return "content-type: multipart/related; type=\"application/x-velkor-devuvazi-action\"; "
         "boundary=\"r\"" +
         nl + "x-pragle-id: " + std::to_string(id) + nl + "subject: Action " + std::to_string(id) +
         nl + "x-relevant-when: true" + nl + head + nl + parts + "--r" + nl +
         "content-type: " + type + nl + "site-context: http://sites.example/actions" + nl +
         "pragle-context: " + std::to_string(id) + nl + nl + "wait /bin/sh -c \"sleep 20\"" + nl +
         "--r--" + nl;
}

// As the operator signs it: S/MIME multipart/signed with a detached signature.
std::string Signed(const std::string& message) {
  return "MIME-Version: 1.0\nContent-Type: multipart/signed; "
         "protocol=\"application/x-pkcs7-signature\"; micalg=\"sha-256\"; boundary=\"s\"\n\n"
         "This is an S/MIME signed message\n\n--s\n" +
         message +
         "\n--s\nContent-Type: application/x-pkcs7-signature; name=\"smime.p7s\"\n"
         "Content-Transfer-Encoding: base64\n\nMIIB\n\n--s--\n\n";
}

// A multiple-action group: a digest whose head carries the group's id, its parts the
// sub-actions, each with its own id.
std::string Group(unsigned long long id, const std::vector<unsigned long long>& subs) {
  std::string parts;
  for (unsigned long long sub : subs)
    parts += "--g" + nl + ActionMessage(sub, "", "x-action-component-type: Group SubAction" + nl);
  return "content-type: multipart/digest; boundary=\"g\"" + nl +
         "x-pragle-id: " + std::to_string(id) + nl + "subject: Group " + std::to_string(id) + nl +
         "x-action-component-type: Group Header" + nl + "x-relevant-when: true" + nl + nl + parts +
         "--g--" + nl;
}

// A site file of several messages.
std::string Digest(const std::vector<std::string>& messages) {
  std::string text = "content-type: multipart/digest; boundary=\"d\"" + nl + nl;
  for (const std::string& m : messages)
    text += "--d" + nl + m;
  return text + "--d--" + nl;
}

class ActionSiteChecks : public AdviceListFixture {
 protected:
  // Every hook neutral unless the test installs its own.
  NeighbourFakes fakes;
  // No agent's reports: no action site.
  FakeReportContentServices reportContent;
  void SetUp() override {
    AdviceListFixture::SetUp();
    reports::SetReportContentServices(&reportContent);
    OptionCache::The().MarkForReload();
    ResetOptionsManagerState();
    ResetControl();
    NeighbourServices::The().actions.setScanForHighPriorityActions = [this] { ++scans; };
    NeighbourServices::The().actions.stopActiveAction = [this](bool atShutdown) {
      stops.push_back(atShutdown);
    };
    NeighbourServices::The().actions.gatherAfterAction = [this] { ++gatherAfter; };
    // The running action comes from the site it is checked against.
    NeighbourServices::The().actions.isActionOriginSite = [](const Site&) { return true; };
  }
  void TearDown() override {
    ResetControl();
    ResetOptionsManagerState();
    OptionCache::The().MarkForReload();
    reports::SetReportContentServices(nullptr);
    AdviceListFixture::TearDown();
  }
  static void ResetControl() {
    ControlManager::The().ClearClientResetPending();
    ControlManager::The().ClearForceRegister();
    ControlManager::The().ClearForceRelaySelect();
  }

  static std::string Path(const FileLocation& l) { return StringOf(l.PathRef()); }
  static void MakeFolder(const FileLocation& folder) {
    ASSERT_EQ(std::system(("mkdir -p " + ShellQuote(Path(folder))).c_str()), 0);
  }
  // A staged file of the site's gather folder.
  static FileLocation Stage(const Site& s, const std::string& name, const std::string& bytes) {
    MakeFolder(s.GatherFolder());
    const FileLocation file = s.GatherFolder().Child(TextRef(name));
    WriteFile(Path(file), bytes);
    return file;
  }
  // A list naming the files in name order, as a relay's list does (each must exist: the
  // items are made from disk).
  static std::unique_ptr<STDFileList> ListOf(std::vector<FileLocation> files) {
    auto lower = [](const FileLocation& f) {
      std::string n = StringOf(f.Name().NameURef());
      for (char& c : n)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return n;
    };
    std::sort(files.begin(), files.end(),
              [&](const FileLocation& a, const FileLocation& b) { return lower(a) < lower(b); });
    auto list = std::make_unique<STDFileList>(ClientFilesOnly, nullptr);
    for (const FileLocation& f : files)
      list->AddItem(FileItem(f));
    return list;
  }
  static std::optional<std::string> StoredEpoch() {
    bool found = false;
    AutoUString<UTF8> v = settings::UnixPlatform::ORVGlobalOptionStore().GetString(
        U8("ActionSiteEpoch"), found, nullptr);
    if (!found)
      return std::nullopt;
    return StringOf(v);
  }
  // The running action: message `id` of the index entry at `index`.
  void RunAction(std::uint32_t index) {
    NeighbourServices::The().actions.isActiveAction = [] { return true; };
    NeighbourServices::The().actions.getActionOfInterestIndex = [index](std::uint32_t& i) {
      i = index;
      return true;
    };
  }

  int scans = 0;
  int gatherAfter = 0;
  std::vector<bool> stops;
};

TEST_F(ActionSiteChecks, TheEpochFileAgainstTheStoredEpoch) {
  Site* master = MakeSite("actionsite", MasterActionSite());
  ASSERT_NE(master, nullptr);
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::optional<std::string> file;  // none: no epoch file staged
    bool listed;
    bool changed;
    std::optional<std::string> storedAfter;
  } cases[] = {
      {"first epoch", std::nullopt, "Epoch-1\n", true, false, "Epoch-1"},
      {"letter case only", "epoch-1", "EPOCH-1\r\nmore", true, false, "epoch-1"},
      {"another epoch", "epoch-1", "epoch-2\r\n", true, true, "epoch-2"},
      {"long line", "x", std::string(100, 'a'), true, true, std::string(64, 'a')},
      {"no file", "epoch-1", std::nullopt, true, false, "epoch-1"},
      {"empty file", "epoch-1", "", true, false, "epoch-1"},
      {"empty first line", "epoch-1", "\nepoch-2\n", true, false, "epoch-1"},
      {"not in the list", "epoch-1", "epoch-2\n", false, false, "epoch-1"},
  };
  for (const Case& c : cases) {
    ResetControl();
    ResetOptionsManagerState();
    OptionsManager::The().SetComputerId(77);
    SubsectionStore& store = settings::UnixPlatform::ORVGlobalOptionStore();
    if (c.stored)
      ASSERT_TRUE(store.SetString(U8("ActionSiteEpoch"), TextRef(*c.stored)));
    else
      DeleteRegString(0, U8("Software\\Velkor\\RazovazevuDedoro\\GlobalOptions"),
                      U8("ActionSiteEpoch"));
    const FileLocation epoch = master->GatherFolder().Child(U8("ActionSiteEpoch.txt"));
    std::remove(Path(epoch).c_str());
    const FileLocation other = Stage(*master, "other.txt", "x");
    std::vector<FileLocation> listed = {other};
    if (c.file) {
      Stage(*master, "ActionSiteEpoch.txt", *c.file);
      if (c.listed)
        listed.push_back(epoch);
    }
    const auto list = ListOf(listed);

    EXPECT_EQ(ResetActionSiteIfNeedBe(*list, *master), c.changed) << c.name;
    EXPECT_EQ(StoredEpoch(), c.storedAfter) << c.name;
    EXPECT_EQ(ControlManager::The().GetClientResetPending(), c.changed) << c.name;
    EXPECT_FALSE(ControlManager::The().GetHardClientResetPending()) << c.name;
    EXPECT_EQ(ControlManager::The().GetForceRelaySelect(), c.changed) << c.name;
    EXPECT_EQ(OptionsManager::The().ComputerId(), c.changed ? 0u : 77u) << c.name;
  }
}

TEST_F(ActionSiteChecks, AChangedEpochEndsTheMasterSitesSyncButNotAnOperatorSites) {
  Site* master = MakeSite("actionsite", MasterActionSite());
  ASSERT_NE(master, nullptr);
  ASSERT_TRUE(
      settings::UnixPlatform::ORVGlobalOptionStore().SetString(U8("ActionSiteEpoch"), U8("one")));
  bool flag = true;
  const auto masterList = ListOf({Stage(*master, "ActionSiteEpoch.txt", "two\n")});
  EXPECT_EQ(CheckForActionConflict(*masterList, *master, flag).Code(),
            TransportStatusCode::ClientResetting);
  EXPECT_FALSE(flag);
  EXPECT_TRUE(ControlManager::The().GetClientResetPending());

  // The operator site "news": no epoch check.
  ResetControl();
  ASSERT_TRUE(
      settings::UnixPlatform::ORVGlobalOptionStore().SetString(U8("ActionSiteEpoch"), U8("one")));
  const auto opList = ListOf({Stage(*site, "ActionSiteEpoch.txt", "three\n")});
  EXPECT_TRUE(CheckForActionConflict(*opList, *site, flag).GetSuccess());
  EXPECT_FALSE(ControlManager::The().GetClientResetPending());
  EXPECT_EQ(StoredEpoch(), std::optional<std::string>("one"));
  EXPECT_EQ(scans, 1);
}

TEST_F(ActionSiteChecks, ANewVersionSetsTheFlagUnlessActionSiteEvaluationIsHeldBack) {
  const auto list = ListOf({Stage(*site, "a.txt", "x")});
  bool flag = false;
  // Same version: no flag.
  EXPECT_TRUE(CheckForActionConflict(*list, *site, flag).GetSuccess());
  EXPECT_FALSE(flag);
  list->version = 5;
  EXPECT_TRUE(CheckForActionConflict(*list, *site, flag).GetSuccess());
  EXPECT_TRUE(flag);
  ASSERT_TRUE(SetSettingValueNumeric(U8("_ORVClient_Comm_ForceNotActionsiteEvaluation"), 1));
  OptionCache::The().MarkForReload();
  EXPECT_TRUE(CheckForActionConflict(*list, *site, flag).GetSuccess());
  EXPECT_FALSE(flag);

  // External and custom sites: success at once, nothing asked of the action engine.
  scans = 0;
  Site* external = MakeSite("external", SiteType());
  Site* custom = MakeSite("custom", CustomSite("tag"));
  for (Site* s : {external, custom}) {
    ASSERT_NE(s, nullptr);
    flag = true;
    EXPECT_TRUE(CheckForActionConflict(*list, *s, flag).GetSuccess());
    EXPECT_FALSE(flag);
  }
  EXPECT_EQ(scans, 0);
}

TEST_F(ActionSiteChecks, TheRunningActionAgainstTheStagedCopyOfItsFile) {
  MessageFile* file = FileOf(*site, "actions.msg", {Signed(ActionMessage(501))}, 501);
  ASSERT_NE(file, nullptr);
  const std::uint32_t entry = index().FindContentId(501);
  ASSERT_NE(entry, AdviceList::kNone);
  RunAction(entry);
  const FileLocation inSite = file->Location();
  const FileLocation other = Stage(*site, "other.txt", "x");
  // A message of several reads' length, and the action after it.
  const std::string padding =
      "content-type: text/plain" + nl + nl + std::string(4 * AdviceMaker::readSize, 'p') + nl;
  const std::string late = Digest({padding, Signed(ActionMessage(501))});

  struct Case {
    const char* name;
    bool listed;
    std::optional<std::string> staged;  // none: no staged copy
    TransportStatusCode code;
    bool stopped;
    int failingRead = 0;  // the read of the staged copy that fails with EIO; 0: none
    bool fileError = false;
  } cases[] = {
      {"file leaves the list", false, std::nullopt, TransportStatusCode::Success, true},
      {"file unchanged", true, std::nullopt, TransportStatusCode::ActiveActionPreventsGather,
       false},
      {"staged copy holds the action", true, Signed(ActionMessage(501)),
       TransportStatusCode::ActiveActionPreventsGather, false},
      {"staged copy holds the action unsigned", true, ActionMessage(501),
       TransportStatusCode::ActiveActionPreventsGather, false},
      {"the action beside its related parts", true,
       Signed(ActionMessage(501, "--r" + nl + "content-type: text/html" + nl + nl + "<p>x</p>" +
                                     nl + "--r" + nl +
                                     "content-type: multipart/related; boundary=\"q\"" + nl + nl +
                                     "--q" + nl + nl + "inner" + nl + "--q--" + nl)),
       TransportStatusCode::ActiveActionPreventsGather, false},
      {"the action among others", true,
       Digest({Signed(ActionMessage(500)), Signed(ActionMessage(501))}),
       TransportStatusCode::ActiveActionPreventsGather, false},
      {"the action as a group's member", true, Signed(Group(500, {499, 501})),
       TransportStatusCode::ActiveActionPreventsGather, false},
      {"staged copy holds another action", true, Signed(ActionMessage(502)),
       TransportStatusCode::Success, true},
      {"the id as a group's, its members others", true, Signed(Group(501, {502, 503})),
       TransportStatusCode::Success, true},
      {"another action after a message of the id", true,
       Digest({"content-type: text/plain" + nl + "x-pragle-id: 501" + nl + nl + "x" + nl,
               ActionMessage(502)}),
       TransportStatusCode::Success, true},
      {"the id on a message of no action part", true, ActionMessage(501, "", "", "text/plain"),
       TransportStatusCode::Success, true},
      {"the id on an analysis", true,
       "content-type: multipart/related; type=\"application/x-velkor-devuvazi-analysis\"; "
       "boundary=\"r\"" +
           nl + "x-pragle-id: 501" + nl + nl + "--r" + nl +
           "content-type: application/x-velkor-devuvazi-action" + nl + nl + "x" + nl + "--r--" + nl,
       TransportStatusCode::Success, true},
      {"staged copy holds the id as text", true,
       "content-type: text/plain" + nl + "x-pragle-id: 501" + nl + nl + "body" + nl,
       TransportStatusCode::Success, true},
      {"staged copy is not a message file", true, std::string("\x01\x02 no header"),
       TransportStatusCode::Success, true},
      // A copy that cannot be read tells nothing of the action: its error fails the sync.
      {"the staged copy's first read fails", true, Signed(ActionMessage(501)),
       TransportStatusCode::Success, false, 1, true},
      {"a read fails before the action is reached", true, late, TransportStatusCode::Success, false,
       2, true},
      {"a read fails after the action was seen", true,
       Digest({Signed(ActionMessage(501)), padding}),
       TransportStatusCode::ActiveActionPreventsGather, false, 2},
  };
  for (const Case& c : cases) {
    stops.clear();
    gatherAfter = 0;
    scans = 0;
    const FileLocation staged = StoragePath::StageLocation(site->GatherFolder(), inSite.Name());
    std::remove(Path(staged).c_str());
    if (c.staged)
      Stage(*site, StringOf(inSite.Name().NameURef()), *c.staged);
    const auto list = c.listed ? ListOf({other, inSite}) : ListOf({other});
    bool flag = false;
    std::optional<ReadFault> fault;
    if (c.failingRead != 0)
      fault.emplace(c.failingRead, EIO, Path(staged));
    if (c.fileError) {
      EXPECT_THROW(CheckForActionConflict(*list, *site, flag), FileIOError) << c.name;
      EXPECT_TRUE(fault->Failed()) << c.name;
    } else {
      EXPECT_EQ(CheckForActionConflict(*list, *site, flag).Code(), c.code) << c.name;
    }
    fault.reset();
    EXPECT_EQ(stops, c.stopped ? std::vector<bool>{false} : std::vector<bool>{}) << c.name;
    const bool waits = c.code == TransportStatusCode::ActiveActionPreventsGather;
    EXPECT_EQ(gatherAfter, waits ? 1 : 0) << c.name;
    EXPECT_EQ(scans, waits || c.fileError ? 0 : 1) << c.name;
  }

  // An action of another site leaves this site's sync alone.
  Site* other_site = MakeSite("other", OperatorSite(4));
  ASSERT_NE(other_site, nullptr);
  stops.clear();
  bool flag = false;
  EXPECT_TRUE(CheckForActionConflict(*ListOf({other}), *other_site, flag).GetSuccess());
  EXPECT_TRUE(stops.empty());
}

TEST_F(ActionSiteChecks, ADeletedActionGoesToTheActionEngine) {
  std::vector<std::pair<std::uint64_t, const Site*>> seen;
  NeighbourServices::The().actions.notifyDeletionAction = [&](std::uint64_t id, const Site& s) {
    seen.push_back({id, &s});
  };
  NotifyDeletionAction(4242, *site);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, 4242u);
  EXPECT_EQ(seen[0].second, site);
}

}  // namespace

}  // namespace orv::service
