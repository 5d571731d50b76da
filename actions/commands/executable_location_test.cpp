#include "actions/commands/executable_location.h"

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "foundation/files/storage_path.h"
#include "testing/foundation/test_support.h"

namespace orv::commands {

using namespace orv::files;

namespace {

std::string PathOf(const FileLocation& location) {
  auto path = location.PathRef();
  return std::string(reinterpret_cast<const char*>(path.Ref().begin()), path.Ref().SizeInUnits());
}

std::string Real(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  std::string out = real ? real : path;
  ::free(real);
  return out;
}

TEST(ExecutableLocation, FirstArgumentMadeAbsoluteAndResolved) {
  TempFolder folder;
  const std::string base = Real(folder.Path());
  ASSERT_EQ(RunCommand("mkdir -p '" + base + "/opt/bin' && : > '" + base +
                       "/opt/bin/agent' && ln -s opt/bin/agent '" + base + "/start'"),
            0);
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir(base.c_str()), 0);
  struct {
    const char* argument;
    std::string location;
  } cases[] = {
      {"start", base + "/opt/bin/agent"},
      {"./opt/../start", base + "/opt/bin/agent"},
      {"opt/bin/agent", base + "/opt/bin/agent"},
      {"missing/agent", base + "/missing/agent"},
      {"/tmp/tcloop/orvSetup/mnt/sda1/opt/ORVClient/bin/ORVClient", "/opt/ORVClient/bin/ORVClient"},
      {"/tmp/tcloop/orvSetup/mnt/sda1/opt/ORVClient/bin/vantel", "/opt/ORVClient/bin/vantel"},
      {"/tmp/tcloop/orvSetup/mnt/sda1/opt/ORVClient/bin/other",
       "/tmp/tcloop/orvSetup/mnt/sda1/opt/ORVClient/bin/other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    const char* argv[] = {c.argument, "-x", nullptr};
    EXPECT_EQ(PathOf(ExecutableLocation(2, argv)), c.location);
    EXPECT_EQ(PathOf(ExecutableLocation()), c.location);
  }
  // Without a first argument nothing is recorded.
  const char* none[] = {nullptr};
  EXPECT_TRUE(ExecutableLocation(0, none).IsEmpty());
  EXPECT_EQ(PathOf(ExecutableLocation()), cases[6].location);
  ASSERT_EQ(::chdir(previous), 0);
  StoragePath::StoragePathMemManager::Release();
}

}  // namespace

}  // namespace orv::commands
