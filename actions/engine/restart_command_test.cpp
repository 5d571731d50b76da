#include "actions/engine/restart_command.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/foundation/test_support.h"

using namespace orv::script;

namespace orv::action_engine {

namespace {

namespace fs = std::filesystem;

struct Folder {
  TempFolder made;
  std::string path = made.Path();
};

std::string Read(const std::string& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ShutdownCommand, NamesTheRunLevelAndDelay) {
  using V = std::vector<std::string>;
  EXPECT_EQ(ShutdownCommand(ActionShellParser::CMD_RESTART, 60, "Velkor Restart"),
            (V{"/usr/sbin/shutdown", "-y", "-g60", "-i", "6", "Velkor Restart"}));
  EXPECT_EQ(ShutdownCommand(ActionShellParser::CMD_SHUTDOWN, 120, "Velkor Shutdown"),
            (V{"/usr/sbin/shutdown", "-y", "-g120", "-i", "5", "Velkor Shutdown"}));
}

TEST(SpawnSystemCommand, GivesTheExitStatus) {
  SpawnSystemCommand runner;
  EXPECT_EQ(runner.Run({"/bin/sh", "-c", "exit 3"}), 3);
  EXPECT_EQ(runner.Run({"/bin/sh", "-c", "kill -KILL $$"}), -1);
  EXPECT_EQ(runner.Run({"/nonexistent/program"}), -1);
  EXPECT_EQ(runner.Run({}), -1);
}

// The message reaches the program as one argument: no shell reads its quotes or separators.
TEST(SpawnSystemCommand, PassesTheMessageAsOneArgument) {
  Folder dir;
  const std::string out = dir.path + "/out";
  const std::string marker = dir.path + "/marker";
  const std::string message = "Velkor Restart\"; touch " + marker + "; echo \"$HOME `id`";
  SpawnSystemCommand runner;
  ASSERT_EQ(runner.Run({"/bin/sh", "-c", "printf %s \"$1\" > \"$2\"", "sh", message, out}), 0);
  EXPECT_EQ(Read(out), message);
  EXPECT_FALSE(fs::exists(marker));
}

// Only its own child is waited for: another child of the process keeps its exit status.
TEST(SpawnSystemCommand, LeavesOtherChildrenAlone) {
  const pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0)
    _exit(7);
  SpawnSystemCommand runner;
  EXPECT_EQ(runner.Run({"/bin/sh", "-c", "exit 0"}), 0);
  int status = 0;
  ASSERT_EQ(waitpid(other, &status, 0), other);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

}  // namespace

}  // namespace orv::action_engine
