#include "agent/compliance/compliance_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "testing/foundation/bounded_poll.h"
#include "testing/foundation/test_support.h"
#include "testing/foundation/settings_test_support.h"

namespace orv::compliance {

using namespace orv::base;
using namespace orv::files;

namespace {

// One site "http://site/a" with its compliance folder; expressions answer by their text.
class FakeEnvironment : public ComplianceEnvironment {
 public:
  explicit FakeEnvironment(std::string folder) : folder_(std::move(folder)) {}
  std::optional<FileLocation> ComplianceFolder(const std::string& url) override {
    if (url != "http://site/a")
      return std::nullopt;
    return LocationAt(folder_);
  }
  std::uint32_t ContentChangeCount() override { return changes; }
  bool ContentFilesMissing() override { return false; }
  void RequestGatherAll() override { gathering = true; }
  bool GatherAllPending() override { return gathering; }
  void RestartEvaluation(bool idle) override { restarted = idle ? 2 : 1; }
  void Balance() override {}
  ComplianceItemResult Evaluate(const std::string&, const std::string& expression) override {
    ComplianceItemResult r;
    r.time = TimeInterval(7);
    r.typeName = "boolean";
    if (expression == "two") {
      r.values = {"1", "2"};
      r.typeName = "integer";
    } else if (expression == "bad") {
      r.failed = true;
      r.message = "not understood";
      r.time = TimeInterval(0);
    } else if (expression == "change") {
      ++changes;
      r.values = {"true"};
    } else if (expression == "cannot") {
      throw ComplianceCannotEvaluateNow();
    } else {
      r.values = {expression};
    }
    return r;
  }
  void DebugLine(const std::string& line) override { debug.push_back(line); }

  std::uint32_t changes = 0;
  bool gathering = false;
  int restarted = 0;
  std::vector<std::string> debug;

 private:
  std::string folder_;
};

struct ManagerFixture {
  TemporarySettingsRoot settings;  // the usage profile settings an evaluation reads
  TempFolder base;
  ComplianceFolders folders;
  FakeEnvironment environment{base.File("site/__Compliance")};
  std::unique_ptr<ClientAPIManager> manager;

  ManagerFixture() {
    ::mkdir(base.File("site").c_str(), 0755);
    ::mkdir(base.File("site/__Compliance").c_str(), 0755);
    ::mkdir(base.File("ResponseDir").c_str(), 0755);
    folders.request = LocationAt(base.File("RequestDir"));
    folders.response = LocationAt(base.File("ResponseDir"));
    manager = std::make_unique<ClientAPIManager>(environment, folders, 2);
    EXPECT_TRUE(PollUntil([&] { return manager->Thread()->Watching(); }));
  }
  ~ManagerFixture() {
    ClientAPIThread* thread = manager->Thread();
    (void)thread;
    manager.reset();
  }
  void Document(const std::string& name, const std::string& text) {
    WriteFile(base.File("site/__Compliance/" + name), text);
  }
  ClientComplianceResponse Ask(const ClientComplianceRequest& request) {
    ::unlink(base.File("ResponseDir/response.xml").c_str());
    ClientComplianceRequestIOWrite(folders, request);
    EXPECT_TRUE(PollUntil([&] {
      return PathExists(base.File("ResponseDir/response.xml")) &&
             !PathExists(base.File("RequestDir/request.xml"));
    }));
    return ClientComplianceResponseIORead(folders);
  }
  // Opens the request and lets the manager take it in one step.
  void Open(const std::string& url, const std::string& doc, std::uint32_t flags) {
    Ask(CreateComplianceRequestOpen(TextRef(url), TextRef(doc), flags));
    ASSERT_TRUE(PollUntil([&] {
      manager->DoWork(TimeInterval::Millisecond() * 100);
      return !manager->Thread()->HasNewRequest();
    }));
  }
  ClientComplianceResponse Progress() { return Ask(CreateComplianceRequestProgress()); }
};

std::string Items(const std::string& body) {
  return "<?xml version=\"1.0\"?>\r\n<ORVClientComplianceDocument Version=\"1.0\">" + body +
         "</ORVClientComplianceDocument>";
}

std::string Item(const std::string& designator, const std::string& expression) {
  return "<ComplianceItem><Designator>" + designator + "</Designator><Expression>" + expression +
         "</Expression><Description>d</Description><Comment>c</Comment></ComplianceItem>";
}

TEST(ClientAPIManager, ItemsAreEvaluatedAcrossStepsWithTheirProgress) {
  ManagerFixture f;
  f.Document("doc.xml",
             Items(Item("A", "true") + "<Other/>" + Item("B", "two") + Item("C", "bad")));
  f.Open("http://site/a", "doc.xml", 0);
  EXPECT_TRUE(f.manager->HasWork());
  EXPECT_TRUE(f.manager->IsProcessingRequestFast());
  // A slice of zero takes no item: the time is tested before each one.
  f.manager->DoWork(TimeInterval(-1));
  EXPECT_EQ(f.Progress().progressPercent, 0u);
  f.manager->DoWork(TimeInterval::Millisecond() * 100);
  const ClientComplianceResponse r = f.Progress();
  ASSERT_EQ(r.progressState, 1u) << r.progressError;
  EXPECT_FALSE(f.manager->HasWork());
  ASSERT_EQ(r.GetComplianceCount(), 4u);
  const char* expected[4][4] = {{"A", "true", "boolean", "7"},
                                {"B", "1", "integer", "7"},
                                {"B", "2", "integer", "7"},
                                {"C", "Error: not understood", "<error>", "0"}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(StringOf(r[i].designator.Ref()), expected[i][0]);
    EXPECT_EQ(StringOf(r[i].result.Ref()), expected[i][1]);
    EXPECT_EQ(StringOf(r[i].resultType.Ref()), expected[i][2]);
    EXPECT_EQ(StringOf(r[i].evaluationTime.Ref()), expected[i][3]);
    EXPECT_EQ(StringOf(r[i].description.Ref()), "d");
    EXPECT_EQ(StringOf(r[i].comment.Ref()), "c");
  }
}

TEST(ClientAPIManager, GatherAndEvaluationWaitsShareTheProgress) {
  ManagerFixture f;
  f.Document("doc.xml", Items(Item("A", "true") + Item("B", "true")));
  f.Open("http://site/a", "doc.xml", 1 | 2 | 4);
  EXPECT_EQ(f.environment.restarted, 2);  // idle speed with flag 4
  EXPECT_FALSE(f.manager->IsProcessingRequestFast());
  f.manager->DoWork(TimeInterval::Millisecond() * 100);
  EXPECT_EQ(f.Progress().progressPercent, 0u);
  f.environment.gathering = false;
  f.manager->DoWork(TimeInterval::Millisecond() * 100);
  EXPECT_EQ(f.Progress().progressPercent, 20u);
  f.manager->SetEvaluationComplete();
  f.manager->DoWork(TimeInterval(-1));
  EXPECT_EQ(f.Progress().progressPercent, 60u);
  f.manager->DoWork(TimeInterval::Millisecond() * 100);
  EXPECT_EQ(f.Progress().progressState, 1u);
}

TEST(ClientAPIManager, FailuresEndTheRequestWithTheirCodes) {
  struct Case {
    const char* url;
    const char* doc;
    const char* text;  // written as doc.xml when not null
    std::int32_t code;
  };
  const Case cases[] = {
      {"http://site/b", "doc.xml", nullptr, -13},
      {"http://site/a", "missing.xml", nullptr, -14},
      {"http://site/a", "../x/doc.xml", nullptr, -14},
      {"http://site/a", "..", nullptr, -14},
      {"http://site/a", "doc.xml", "<Other></Other>", -12},
      {"http://site/a", "doc.xml", "<ORVClientComplianceDocument><ComplianceItem>", -10},
      {"http://site/a", "doc.xml", "no element", -11},
      {"http://site/a", "doc.xml", nullptr, -22},  // the content changes while it runs
      {"http://site/a", "doc.xml", nullptr, -22},  // the engine cannot evaluate now
  };
  int changing = 0;
  for (const Case& c : cases) {
    ManagerFixture f;
    if (c.text != nullptr)
      f.Document("doc.xml", c.text);
    else if (c.code == -22)
      f.Document("doc.xml",
                 Items(Item("A", changing++ == 0 ? "change" : "cannot") + Item("B", "true")));
    f.Open(c.url, c.doc, 0);
    f.manager->DoWork(TimeInterval::Millisecond() * 100);
    f.manager->DoWork(TimeInterval::Millisecond() * 100);
    for (int i = 0; i < 2; ++i) {
      const ClientComplianceResponse r = f.Progress();
      EXPECT_EQ(r.progressState, 2u) << c.doc << " " << c.code;
      EXPECT_EQ(r.progressError, c.code) << c.doc;
    }
    EXPECT_FALSE(f.manager->HasWork());
  }
}

TEST(ClientAPIManager, AContentItemRequestWaitsForTheActionEngine) {
  struct Case {
    const char* document;
    std::uint32_t id;
  };
  for (const Case& c : {Case{"12 34", 1234}, Case{"1a", 0}, Case{"", 0}, Case{"4294967296", 0}}) {
    ManagerFixture f;
    f.Open("http://site/a", c.document, 8);
    if (c.id != 0) {
      f.manager->DoWork(TimeInterval::Millisecond() * 100);
      EXPECT_EQ(f.Progress().progressPercent, 50u);
      EXPECT_EQ(f.manager->GetPendingActionID(), c.id);
    }
    f.manager->DoWork(TimeInterval::Millisecond() * 100);
    const ClientComplianceResponse r = f.Progress();
    EXPECT_EQ(r.progressState, 1u) << c.document;
    EXPECT_EQ(r.GetComplianceCount(), 0u);
    EXPECT_EQ(f.manager->GetPendingActionID(), 0u);
  }
}

TEST(ClientAPIManager, CloseDropsThePartialResponse) {
  ManagerFixture f;
  f.Document("doc.xml", Items(Item("A", "true") + Item("B", "true")));
  f.Open("http://site/a", "doc.xml", 1);
  f.Ask(CreateComplianceRequestClose());
  ASSERT_TRUE(PollUntil([&] {
    f.manager->DoWork(TimeInterval::Millisecond() * 100);
    return !f.manager->Thread()->HasNewRequest();
  }));
  EXPECT_FALSE(f.manager->HasWork());
  const ClientComplianceResponse r = f.Progress();
  EXPECT_EQ(r.progressState, 3u);
  EXPECT_EQ(r.progressPercent, 0u);
  EXPECT_EQ(f.environment.debug.back(), "ClientAPIManager: Compliance Request: Close");
}

}  // namespace

}  // namespace orv::compliance
