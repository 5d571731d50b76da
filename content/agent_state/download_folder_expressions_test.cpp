// The current action's download folder as expressions ask for it, over real folders of the
// storage folder: a running action's in its site's client folder, any other action's in the
// global download area beside it. Names never lead out of the folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>

#include "content/agent_state/download_folder.h"
#include "testing/inspectors/state_test_action_site.h"
#include "testing/foundation/test_support.h"
#include "testing/relevance/expression_table.h"

using namespace orv::file_inspectors;
using namespace orv::values;

namespace orv::agent_state {

using namespace orv::registry;
using namespace orv::files;

namespace {

using expression_table::kNone;
using expression_table::Row;
using state_test::InAgent;
using state_test::InTool;
using state_test::kNoContext;

struct Current {
  bool present = true;
  bool active = false;
  std::uint64_t id = 42;
};
Current* current = nullptr;
std::string data;  // the data folder
SiteMap* actionSite = nullptr;

bool Fill(const InspectorActionContext&, InspectorActionData& d) {
  if (!current->present)
    return false;
  d.id = current->id;
  d.active = current->active;
  return true;
}

std::string Named(std::uint64_t id) {
  return data + "/__Global/__Download/actionsite/" + std::to_string(id) + "/named";
}

class FolderEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    machine = new state_test::ActionSiteFolder;
    data = machine->Data();
    actionSite = machine->site;
    std::filesystem::create_directories(data + "/actionsite/__Download");
    WriteFile(data + "/actionsite/__Download/running.txt", "running\n");
    std::filesystem::create_directories(Named(42) + "/sub");
    WriteFile(Named(42) + "/patch.txt", "one\ntwo\n");
    WriteFile(Named(42) + "/latin.txt", "caf\xe9\n");
    std::filesystem::create_directories(Named(0));
    std::filesystem::create_directories(Named(18446744073709551615ull));
    WriteFile(data + "/secret.txt", "secret\n");
    WriteFile(data + "/actionsite/secret.txt", "secret\n");
    state_test::Current()->agent->actionOperations.currentAction = &Fill;
  }
  void TearDown() override {
    delete machine;
    machine = nullptr;
  }
  state_test::ActionSiteFolder* machine = nullptr;
};
const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new FolderEnvironment);

class DownloadFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    current = &state;
    SiteMapHolder::SetCurrentSite(actionSite);
  }
  void TearDown() override {
    current = nullptr;
    SiteMapHolder::SetCurrentSite(nullptr);
  }
  Current state;
};

void ExpectAll(std::initializer_list<Row> rows) {
  state_test::ExpectRows(rows, &InAgent);
}

std::string Str(const std::string& text) {
  return "string: " + text;
}

TEST_F(DownloadFolder, AnActionThatIsNotRunningUsesTheGlobalArea) {
  const std::string named = Str(Named(42));
  const std::string patch = Str(Named(42) + "/patch.txt");
  const std::string missing = Str(Named(42) + "/missing.bin");
  ExpectAll({
      {"folder", "pathname of download folder", named.c_str()},
      {"file", "lines of download file \"patch.txt\"", "plural file line: one | two"},
      {"path", "download path \"patch.txt\"", patch.c_str()},
      {"path-missing", "download path \"missing.bin\"", missing.c_str()},
      {"path-slashes", "download path \"/patch.txt/\"", patch.c_str()},
      {"path-slash", "download path \"/\"", named.c_str()},
      {"path-empty", "exists download path \"\"", "boolean: False"},
      {"file-missing", "exists download file \"missing.bin\"", "boolean: False"},
      {"file-subfolder", "exists download file \"sub\"", "boolean: False"},
      {"file-empty", "exists download file \"\"", "boolean: False"},
      {"running-file-elsewhere", "exists download file \"running.txt\"", "boolean: False"},
  });
  state.id = 0;
  const std::string zero = Str(Named(0));
  ExpectAll({{"id-0", "pathname of download folder", zero.c_str()}});
  state.id = 18446744073709551615ull;
  const std::string large = Str(Named(18446744073709551615ull));
  ExpectAll({{"id-large", "pathname of download folder", large.c_str()}});
  state.id = 43;
  ExpectAll({
      {"no-folder", "exists download folder", "boolean: False"},
      {"no-folder-path", "exists download path \"patch.txt\"", "boolean: False"},
  });
}

TEST_F(DownloadFolder, ARunningActionUsesItsSitesFolder) {
  state.active = true;
  const std::string own = Str(data + "/actionsite/__Download");
  ExpectAll({
      {"folder", "pathname of download folder", own.c_str()},
      {"file", "lines of download file \"running.txt\"", "plural file line: running"},
      {"other-file", "exists download file \"patch.txt\"", "boolean: False"},
  });
}

// Names that climb out of the folder name nothing, however they climb.
TEST_F(DownloadFolder, NoNameLeavesTheFolder) {
  for (bool active : {false, true}) {
    SCOPED_TRACE(active ? "running" : "not running");
    state.active = active;
    ExpectAll({
        {"up", "exists download file \"../../../../../secret.txt\"", "boolean: False"},
        {"up-running", "exists download file \"../secret.txt\"", "boolean: False"},
        {"down-up", "exists download file \"sub/../../../../../../secret.txt\"", "boolean: False"},
        {"trailing-up", "exists download file \"sub/..\"", "boolean: False"},
        {"path-up", "exists download path \"../secret.txt\"", "boolean: False"},
        {"path-alone", "exists download path \"..\"", "boolean: False"},
        {"encoded-up", "exists download file \"../secret.txt\" of encoding \"UTF-8\"",
         "boolean: False"},
    });
  }
  state.active = false;
  ExpectAll({
      {"dots-in-names", "download path \"..a/b..\"", Str(Named(42) + "/..a/b..").c_str()},
      {"dot", "exists download file \"./patch.txt\"", "boolean: True"},
  });
}

TEST_F(DownloadFolder, AnEncodingGoesWithTheLocation) {
  ExpectAll({
      {"lines", "lines of download file \"latin.txt\" of encoding \"ISO-8859-1\"",
       "plural file line: caf\xc3\xa9"},
      {"folder", "pathname of download folder of encoding \"ISO-8859-1\"", Str(Named(42)).c_str()},
      {"missing", "exists download file \"missing\" of encoding \"ISO-8859-1\"", "boolean: False"},
  });
  EXPECT_NE(InAgent("lines of download file \"latin.txt\"", {}), "plural file line: caf\xc3\xa9");
}

TEST_F(DownloadFolder, WithoutACurrentActionOrSite) {
  state.present = false;
  ExpectAll({
      {"folder", "exists download folder", "boolean: False"},
      {"empty-path", "exists download path \"\"", "boolean: False"},
      {"file", "exists download file \"patch.txt\"", "boolean: False"},
  });
  state.present = true;
  SiteMapHolder::SetCurrentSite(nullptr);
  ExpectAll({{"no-site", "exists download folder", "boolean: False"}});
}

const Row kInTheTools[] = {
    {"folder", "exists download folder", kNoContext},
    {"path", "exists download path \"patch.txt\"", kNoContext},
    {"empty-path", "exists download path \"\"", "boolean: False"},
    {"file", "exists download file \"patch.txt\"", kNoContext},
    {"encoded", "exists download folder of encoding \"UTF-8\"", kNoContext},
};
ORV_EXPRESSION_TABLE_WITH(DownloadFolderInTheQueryTools, kInTheTools, &InTool);

}  // namespace

}  // namespace orv::agent_state
