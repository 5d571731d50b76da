#include "testing/foundation/test_support.h"

#include "testing/foundation/death_tests.h"
#include "testing/foundation/folder_in_places.h"
#include "testing/foundation/private_run_folder.h"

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

// Runs a shell script in a child, with places applied first where given; its exit status,
// 3 where the places cannot be had, -1 where the child did not end by exit.
int RunInPlaces(const FolderInPlaces* places, const std::string& script,
                const std::vector<std::string>& arguments) {
  std::vector<const char*> argv{"sh", "-c", script.c_str()};
  for (const std::string& a : arguments)
    argv.push_back(a.c_str());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    if (places != nullptr && !places->Apply())
      ::_exit(3);
    ::execv("/bin/sh", const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)
             ? WEXITSTATUS(status)
             : -1;
}

// A program started with a FolderInPlaces finds the folder at the place, and what it writes
// there lands in the folder; the place itself stays as it was.
TEST(FolderInPlaces, TheProgramSeesTheFolderInItsPlace) {
  TempFolder dir;
  ASSERT_EQ(::mkdir(dir.File("place").c_str(), 0755), 0);
  const FolderInPlaces own(dir.File("own"), {dir.File("place"), dir.File("missing")});
  WriteFile(dir.File("own/seen"), "x");
  const std::string place = dir.File("place");
  const int status = RunInPlaces(&own, "[ -e \"$0/seen\" ] && echo made > \"$0/made\"", {place});
  if (status == 3)
    GTEST_SKIP() << "no mount namespace of a program's own here (a user namespace when not root)";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(dir.File("own/made")), "made\n");
  EXPECT_NE(::access(dir.File("place/made").c_str(), F_OK), 0);
}

// Each path the program must find that lies below its place stays in view at its path (the
// part of the place that holds it): the folder's own, a path the test names (a program built
// in a clone under /tmp, the folder beside it or elsewhere) and the working folder. The
// rest of the place stays hidden, and what the program writes there lands in the folder.
TEST(FolderInPlaces, EveryPathTheProgramMustFindBelowItsPlaceStaysInView) {
  struct Case {
    const char* what;
    const char* folder;              // the folder, in the test's folder
    std::vector<const char*> kept;   // named by the test
    const char* workingFolder;       // "" stays
    std::vector<const char*> found;  // by the program at their paths
  } cases[] = {
      {"the folder below its place", "place/test/own", {}, "", {"place/test/given"}},
      {"a program below the place, the folder elsewhere",
       "own",
       {"place/clone/program"},
       "",
       {"place/clone/program", "place/clone/data"}},
      {"a program below the place, the folder beside it",
       "place/test/own",
       {"place/clone/program"},
       "",
       {"place/test/given", "place/clone/program"}},
      {"the working folder below the place", "own", {}, "place/clone", {"place/clone/data"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    for (const char* folder : {"place", "place/test", "place/clone", "place/other"})
      ASSERT_EQ(::mkdir(dir.File(folder).c_str(), 0755), 0);
    for (const char* file :
         {"place/test/given", "place/clone/program", "place/clone/data", "place/other/hidden"})
      WriteFile(dir.File(file), "x");
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    if (c.workingFolder[0] != 0) {
      ASSERT_EQ(::chdir(dir.File(c.workingFolder).c_str()), 0);
    }
    std::vector<std::string> kept;
    for (const char* path : c.kept)
      kept.push_back(dir.File(path));
    const FolderInPlaces own(dir.File(c.folder), {dir.File("place")}, kept);
    ASSERT_EQ(::chdir(here), 0);
    std::vector<std::string> arguments = {dir.File("place"), dir.File("place/other/hidden")};
    for (const char* path : c.found)
      arguments.push_back(dir.File(path));
    const int status =
        RunInPlaces(&own,
                    "p=$0; h=$1; shift; [ ! -e \"$h\" ] || exit 4; "
                    "for f; do [ -e \"$f\" ] || exit 5; done; echo made > \"$p/made\"",
                    arguments);
    if (status == 3)
      GTEST_SKIP() << "no mount namespace of a program's own here (a user namespace when not root)";
    EXPECT_EQ(status, 0) << "4: the rest of the place in view; 5: a path hidden";
    if (status == 0) {
      EXPECT_EQ(ReadFile(dir.File(std::string(c.folder) + "/made")), "made\n");
    }
    EXPECT_NE(::access(dir.File("place/made").c_str(), F_OK), 0);
  }
}

// Given the way to the test's folder, the program sees each folder on it that is root's or
// its user's on the machine as one of theirs still (a user namespace shows root's as
// nobody's), the test's files in it and its working folder kept, the folder in its place.
TEST(FolderInPlaces, TheFoldersOnTheWayStayRootsOrTheUsers) {
  TempFolder dir;
  ASSERT_EQ(::mkdir(dir.File("place").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.File("way").c_str(), 0755), 0);
  WriteFile(dir.File("way/given"), "x");
  const FolderInPlaces own(dir.File("own"), {dir.File("place")}, {}, dir.File("way"));
  WriteFile(dir.File("own/seen"), "x");
  WriteFile(dir.File("place/seen"), "x");
  // The owner of each folder from the working folder up to /, one line each.
  const std::string script =
      "cd \"$0\" && [ -e given ] && [ -e \"$1/seen\" ] || exit 4; p=$(pwd -P); "
      "while :; do stat -c '%u %n' \"$p\"; [ \"$p\" = / ] && break; p=$(dirname \"$p\"); "
      "done > \"$0/$2\"";
  const std::string way = dir.File("way"), place = dir.File("place");
  auto run = [&](const FolderInPlaces* places, const char* output) {
    return RunInPlaces(places, script, {way, place, output});
  };
  ASSERT_EQ(run(nullptr, "machine"), 0);
  const int status = run(&own, "program");
  if (status == 3)
    GTEST_SKIP() << "no mount namespace of a program's own here (a user namespace when not root)";
  ASSERT_EQ(status, 0);
  auto lines = [](const std::string& text) {
    std::vector<std::pair<bool, std::string>> owned;  // root's or the user's; the path
    const std::string user = std::to_string(::geteuid());
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      const std::string line = text.substr(at, end - at);
      const std::string uid = line.substr(0, line.find(' '));
      owned.emplace_back(uid == "0" || uid == user, line.substr(line.find(' ') + 1));
      at = end + 1;
    }
    return owned;
  };
  const auto machine = lines(ReadFile(dir.File("way/machine")));
  const auto program = lines(ReadFile(dir.File("way/program")));
  ASSERT_EQ(program.size(), machine.size()) << ReadFile(dir.File("way/program"));
  ASSERT_EQ(machine.back().second, "/");
  for (std::size_t i = 0; i < machine.size(); ++i) {
    EXPECT_EQ(program[i].second, machine[i].second);
    if (machine[i].first) {
      EXPECT_TRUE(program[i].first) << ReadFile(dir.File("way/program"));
    }
  }
}

// Under a PrivateRunFolder what is made in /run lands in the test's folder, and once it is
// gone the machine's /run is in view again, without it.
TEST(PrivateRunFolder, WhatIsMadeInRunLandsInTheFolder) {
  TempFolder dir;
  const std::string name = "orvtest-run-folder-" + std::to_string(::getpid());
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to make a mount namespace";
  {
    PrivateRunFolder run(dir.File("run"));
    ORV_REQUIRE_PEER(run.Made(), "a /run of the test's own (root): " + run.Why());
    ASSERT_EQ(RunCommand("mkdir /run/" + name), 0);
    EXPECT_EQ(::access(dir.File("run/" + name).c_str(), F_OK), 0);
  }
  EXPECT_NE(::access(("/run/" + name).c_str(), F_OK), 0);
}

// The death tests of the project's own judge the child as GoogleTest's do.
TEST(DeathTests, PassWhenTheChildEndsAsAsked) {
  ORV_EXPECT_DEATH(
      {
        std::fputs("going down\n", stderr);
        std::abort();
      },
      "going d[a-z]+n");
  ORV_EXPECT_EXIT(std::_Exit(3), ::testing::ExitedWithCode(3), "");
}

TEST(DeathTests, FailWhenTheChildEndsOtherwise) {
  EXPECT_NONFATAL_FAILURE(ORV_EXPECT_DEATH((void)0, ""), "failed to die");
  EXPECT_NONFATAL_FAILURE(ORV_EXPECT_DEATH(std::_Exit(0), ""), "expected exit code");
  EXPECT_NONFATAL_FAILURE(ORV_EXPECT_EXIT(std::_Exit(2), ::testing::ExitedWithCode(3), ""),
                          "exited with status 2");
  EXPECT_NONFATAL_FAILURE(ORV_EXPECT_DEATH(
                              {
                                std::fputs("other\n", stderr);
                                std::abort();
                              },
                              "going down"),
                          "expected error");
}

// In the threadsafe style the statement runs in the test program started again for this
// test alone, each death test of the test in its own start.
TEST(DeathTests, TheThreadsafeStyleRunsEachStatementInTheProgramStartedAgain) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ORV_EXPECT_EXIT(std::_Exit(std::getenv("ORV_DEATH_TEST") != nullptr ? 6 : 1),
                  ::testing::ExitedWithCode(6), "");
  ORV_EXPECT_EXIT(std::_Exit(std::getenv("ORV_DEATH_TEST") != nullptr ? 7 : 1),
                  ::testing::ExitedWithCode(7), "");
  GTEST_FLAG_SET(death_test_style, "fast");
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
