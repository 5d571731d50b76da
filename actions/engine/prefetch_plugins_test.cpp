#include "actions/engine/prefetch_plugins.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "testing/foundation/test_support.h"
#include "testing/trust/crypto_fixtures.h"

namespace orv::action_engine {

using namespace orv::base;
using namespace orv::files;

namespace {

UStringRef<UTF8> R(const std::string& s) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}
std::string S(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Waits (bounded) until the file holds a whole line, and returns it.
std::string AwaitLine(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    std::string text = Slurp(path);
    if (!text.empty() && text.back() == '\n')
      return text.substr(0, text.size() - 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::string();
}

bool ProcessGone(pid_t pid) {
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

class PrefetchPlugInsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartCryptoForTests();
    prefetch_plugins_internal::ClearBlackListForTesting();
  }
  void TearDown() override { prefetch_plugins_internal::ClearBlackListForTesting(); }
  // A plug-in program: a shell script with this body, executable unless said otherwise.
  std::string Plugin(const std::string& name, const std::string& body, mode_t mode = 0755) {
    std::string path = dir.Path() + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), mode);
    return path;
  }
  TempFolder dir;
};

struct ExitCase {
  const char* name;
  std::string body;
  bool normal;
  int32_t exitCode;
};

TEST_F(PrefetchPlugInsTest, HowAPlugInEnds) {
  const ExitCase cases[] = {
      {"success", "exit 0", true, 0},
      {"a hard failure", "exit 3", true, 3},
      {"status 255 reads signed", "exit 255", true, -1},
      {"killed by a signal", "kill -9 $$", false, 0},
  };
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string program = Plugin("p.sh", c.body);
    PrefetchPlugInRun run;
    EXPECT_EQ(LaunchProgramWithTimeOut(7, R(program), 30, nullptr, run), c.normal);
    EXPECT_EQ(run.exitCode, c.exitCode);
    // Ended at once: no whole second has passed.
    EXPECT_EQ(run.elapsedSeconds, 0u);
    EXPECT_EQ(S(run.programName.Ref()), program);
  }
}

TEST_F(PrefetchPlugInsTest, ArgumentsAreSplitLikeACommandsAndDescriptorsStayWithTheAgent) {
  const std::string out = dir.Path() + "/out";
  int fd = ::open((dir.Path() + "/held").c_str(), O_CREAT | O_WRONLY, 0600);  // inherited
  ASSERT_GE(fd, 3);
  std::string program =
      Plugin("args.sh", "if [ -e /proc/self/fd/" + std::to_string(fd) +
                            " ]; then open=yes; else open=no; fi\n"
                            "printf '%s|%s|%s\\n' \"$1\" \"$2\" \"$open\" > \"$3\"");
  PrefetchPlugInRun run;
  EXPECT_TRUE(LaunchProgramWithTimeOut(1, R(program + " \"a b\" c " + out), 30, nullptr, run));
  ::close(fd);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Slurp(out), "a b|c|no\n");
}

TEST_F(PrefetchPlugInsTest, APlugInWithoutExecuteBitsRunsAndKeepsItsMode) {
  std::string program = Plugin("plain.sh", "exit 4", 0640);
  PrefetchPlugInRun run;
  EXPECT_TRUE(LaunchProgramWithTimeOut(1, R(program), 30, nullptr, run));
  EXPECT_EQ(run.exitCode, 4);
  struct stat s;
  ASSERT_EQ(::stat(program.c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 07777, 0640u);
}

TEST_F(PrefetchPlugInsTest, NothingToRunFailsTheLaunch) {
  const std::string lines[] = {"", "   ", dir.Path() + "/missing.sh", "no-such-plug-in-here"};
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    PrefetchPlugInRun run;
    try {
      LaunchProgramWithTimeOut(9, R(line), 30, nullptr, run);
      ADD_FAILURE() << "launched";
    } catch (const ExecutePrefetchPlugInProcessFailed& e) {
      EXPECT_EQ(e.LineNumber(), 9);
      EXPECT_STREQ(e.MessageText(), "Execute prefetch plug-in failed to launch process.");
    }
  }
}

TEST_F(PrefetchPlugInsTest, AStopEndsTheWaitAndThePlugIn) {
  const std::string pidFile = dir.Path() + "/pid";
  std::string program = Plugin("slow.sh", "echo $$ > " + pidFile + "\nexec sleep 60");
  PrefetchPlugInRun run;
  int asked = 0;
  auto stopping = [&] {
    // Stop once the plug-in is known to run.
    return ++asked > 1 && !AwaitLine(pidFile).empty();
  };
  EXPECT_FALSE(LaunchProgramWithTimeOut(1, R(program), 30, stopping, run));
  EXPECT_LT(run.elapsedSeconds, 30u);
  EXPECT_TRUE(ProcessGone(std::stoi(AwaitLine(pidFile))));
}

// A plug-in past its time-out is ended, also one that ignores SIGTERM, and so is what it
// started.
TEST_F(PrefetchPlugInsTest, APlugInPastItsTimeOutIsEnded) {
  const std::string bodies[] = {
      "echo $$ > $1\nexec sleep 60",
      "trap '' TERM\nsleep 60 &\necho $! > $1\nwait",
  };
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    const std::string pidFile = dir.Path() + "/pid";
    ::unlink(pidFile.c_str());
    std::string program = Plugin("stuck.sh", body);
    PrefetchPlugInRun run;
    EXPECT_FALSE(LaunchProgramWithTimeOut(1, R(program + " " + pidFile), 1, nullptr, run));
    EXPECT_EQ(run.elapsedSeconds, 1u);
    std::string pid = AwaitLine(pidFile);
    ASSERT_FALSE(pid.empty());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ProcessGone(std::stoi(pid)) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(ProcessGone(std::stoi(pid)));
  }
}

TEST_F(PrefetchPlugInsTest, ABanHoldsByNameAndByContent) {
  std::string banned = Plugin("Fetch.sh", "exit 0");
  std::string sameContent = Plugin("other-name.sh", "exit 0");
  std::string otherContent = Plugin("different.sh", "exit 1");
  EXPECT_FALSE(BlackListed(R(banned)));
  EXPECT_TRUE(AddToBlackList(FileLocation(R(banned)), U8("Fetch.sh")));

  const struct {
    std::string program;
    bool banned;
  } cases[] = {
      {banned, true},      {"FETCH.SH", true},    {dir.Path() + "/sub/fetch.sh", true},
      {sameContent, true}, {otherContent, false}, {dir.Path() + "/missing.sh", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(BlackListed(R(c.program)), c.banned);
  }
  PrefetchPlugInRun run;
  EXPECT_THROW(LaunchProgramWithTimeOut(3, R(sameContent), 30, nullptr, run),
               ExecutePrefetchPlugInBlackListed);
  EXPECT_TRUE(LaunchProgramWithTimeOut(3, R(otherContent), 30, nullptr, run));

  EXPECT_FALSE(AddToBlackList(FileLocation(R(dir.Path() + "/gone.sh")), U8("gone.sh")));
  std::vector<CopiedUString<UTF8>> listed;
  GetBlackListedPlugins(listed);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(S(listed[0].Ref()).rfind("Fetch.sh sha256: ", 0), 0u);
  EXPECT_EQ(S(listed[0].Ref()).size(), std::string("Fetch.sh sha256: ").size() + 64);
  EXPECT_EQ(S(listed[1].Ref()), "gone.sh");
}

}  // namespace

}  // namespace orv::action_engine
