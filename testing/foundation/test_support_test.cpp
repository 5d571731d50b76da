#include "testing/foundation/test_support.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A program name no machine has.
constexpr const char* kMissing = "orv-no-such-peer-tool-7f3a";

// Sets CI for one test and puts the old value back.
class CIVariable {
 public:
  explicit CIVariable(const char* value) {
    if (const char* old = getenv("CI"))
      saved_ = old;
    if (value)
      setenv("CI", value, 1);
    else
      unsetenv("CI");
  }
  ~CIVariable() {
    if (saved_)
      setenv("CI", saved_->c_str(), 1);
    else
      unsetenv("CI");
  }

 private:
  std::optional<std::string> saved_;
};

bool g_ranOn = false;

void NeedsMissingTool() {
  g_ranOn = false;
  ORV_REQUIRE_TOOL("sh", kMissing);
  g_ranOn = true;
}

void NeedsShell() {
  g_ranOn = false;
  ORV_REQUIRE_TOOL("sh");
  g_ranOn = true;
}

void NeedsMissingPeer() {
  g_ranOn = false;
  ORV_REQUIRE_PEER(false, "a locale nobody built");
  g_ranOn = true;
}

// The results the function reported, captured instead of reaching the running test.
std::vector<::testing::TestPartResult> Reported(void (*f)()) {
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter capture(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    f();
  }
  std::vector<::testing::TestPartResult> list;
  for (int i = 0; i < results.size(); ++i)
    list.push_back(results.GetTestPartResult(i));
  return list;
}

TEST(PeerDecision, Table) {
  struct Row {
    bool available, underCI;
    PeerDecision decision;
  } rows[] = {
      {true, false, PeerDecision::kRun},
      {true, true, PeerDecision::kRun},
      {false, false, PeerDecision::kSkip},
      {false, true, PeerDecision::kFail},
  };
  for (const Row& r : rows)
    EXPECT_EQ(DecidePeer(r.available, r.underCI), r.decision) << r.available << r.underCI;
}

TEST(PeerDecision, OnlyCIEqualToTrueIsCI) {
  struct Row {
    const char* value;
    bool ci;
  } rows[] = {{"true", true},  {nullptr, false}, {"", false},     {"1", false},
              {"TRUE", false}, {"false", false}, {"true ", false}};
  for (const Row& r : rows) {
    CIVariable ci(r.value);
    EXPECT_EQ(UnderCI(), r.ci) << (r.value ? r.value : "(unset)");
  }
}

TEST(PeerDecision, FirstMissingToolNamesIt) {
  EXPECT_EQ(FirstMissingTool({"sh"}), "");
  EXPECT_EQ(FirstMissingTool({"sh", kMissing, "also-missing-7f3a"}), kMissing);
  EXPECT_EQ(FirstMissingTool({"sh; true"}), "sh; true");  // quoted, not run
  EXPECT_EQ(FirstMissingTool({""}), "(no name)");
}

// A plain user's PATH leaves out the folders of the administrator's programs, which any user
// may still run; PATH is asked first.
TEST(ToolPath, OnPathThenInTheAdministratorsFolders) {
  const char* saved = getenv("PATH");
  const std::string path = saved != nullptr ? saved : "";
  setenv("PATH", "/usr/bin:/bin", 1);
  const std::string shell = ToolPath("sh"), nologin = ToolPath("nologin"),
                    missing = ToolPath(kMissing);
  setenv("PATH", path.c_str(), 1);
  EXPECT_TRUE(shell == "/usr/bin/sh" || shell == "/bin/sh") << shell;
  EXPECT_EQ(missing, "");
  EXPECT_EQ(ToolPath(""), "");
  if (access("/usr/sbin/nologin", X_OK) != 0)
    GTEST_SKIP() << "no /usr/sbin/nologin on this machine";
  EXPECT_EQ(nologin, "/usr/sbin/nologin");
}

// A process in a process-id namespace of its own, as in a container, is not in the machine's.
TEST(InTheMachinesNamespaces, NotInAProcessIdNamespaceOfItsOwn) {
  if (geteuid() != 0)
    GTEST_SKIP() << "a process-id namespace is made as root";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (unshare(CLONE_NEWPID) != 0)
      _exit(3);
    const pid_t inner = fork();  // the first process of the new namespace
    if (inner == 0)
      _exit(InTheMachinesNamespaces() ? 1 : 0);
    int status = 0;
    if (inner < 0 || waitpid(inner, &status, 0) != inner || !WIFEXITED(status))
      _exit(3);
    _exit(WEXITSTATUS(status));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 3) << "no process-id namespace could be made";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(RequireTool, MissingUnderCIFailsNamingTheTool) {
  CIVariable ci("true");
  EXPECT_FATAL_FAILURE(NeedsMissingTool(), kMissing);
  EXPECT_FALSE(g_ranOn);
  std::vector<::testing::TestPartResult> results = Reported(NeedsMissingTool);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].fatally_failed());
  EXPECT_NE(std::string(results[0].message()).find("CI=true"), std::string::npos);
}

TEST(RequireTool, MissingOutsideCISkipsNamingTheTool) {
  for (const char* value : {static_cast<const char*>(nullptr), "false"}) {
    CIVariable ci(value);
    std::vector<::testing::TestPartResult> results = Reported(NeedsMissingTool);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].skipped());
    EXPECT_NE(std::string(results[0].message()).find(kMissing), std::string::npos)
        << results[0].message();
    EXPECT_FALSE(g_ranOn);
  }
}

TEST(RequireTool, PresentToolsLetTheTestRunSilently) {
  for (const char* value : {static_cast<const char*>(nullptr), "true"}) {
    CIVariable ci(value);
    EXPECT_TRUE(Reported(NeedsShell).empty());
    EXPECT_TRUE(g_ranOn);
  }
}

TEST(RequirePeer, MissingPeerFollowsTheSamePolicy) {
  {
    CIVariable ci("true");
    EXPECT_FATAL_FAILURE(NeedsMissingPeer(), "a locale nobody built");
    EXPECT_FALSE(g_ranOn);
  }
  {
    CIVariable ci(nullptr);
    std::vector<::testing::TestPartResult> results = Reported(NeedsMissingPeer);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].skipped());
    EXPECT_NE(std::string(results[0].message()).find("a locale nobody built"), std::string::npos);
    EXPECT_FALSE(g_ranOn);
  }
}

TEST(CheckedOutput, FailingPeerThrowsNamingTheCommand) {
  EXPECT_EQ(CheckedOutput("printf 'a\\nb'"), "a\nb");
  try {
    CheckedOutput("printf partial; exit 3");
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("status 3"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("exit 3"), std::string::npos) << e.what();
  }
  EXPECT_THROW(CheckedOutput(std::string(kMissing) + " 2>/dev/null"), std::runtime_error);
}

}  // namespace
