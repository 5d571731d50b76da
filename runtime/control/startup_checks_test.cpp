#include "runtime/control/startup_checks.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "runtime/control/diagnostic_log.h"
#include "runtime/control/log_messages.h"
#include "foundation/base/threads/main_thread.h"
#include "content/evaluation/eval_context.h"
#include "foundation/settings/option_cache.h"
#include "foundation/settings/platform_defaults.h"
#include "foundation/settings/system_root.h"
#include "foundation/settings/setting_store.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/storage_path.h"
#include "testing/foundation/captured_stream.h"
#include "testing/foundation/test_support.h"
#include "testing/foundation/settings_test_support.h"

using namespace orv::evaluation;
using namespace orv::system;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace orv::control {

namespace {

// The client log's "now": noon of 15 December 2026, local time.
Instant FixedNoon() {
  return Instant(
      TimeObject(DateRecord{15, December, 2026}, TimeOfDay{12, 0, 0}, TimeZone::Local()));
}

// Gives the owner every right on the tree again, so that it can be emptied or removed.
void OpenUp(const std::string& root) {
  ::chmod(root.c_str(), 0755);
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_symlink())
      ::chmod(it->path().c_str(), it->is_directory() ? 0755 : 0644);
  }
}

bool Present(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0;
}

// ---------------------------------------------------------------------------------------
// Single instance: two real processes of the agent stand-in.

// One stand-in started with pipes on its standard input and output.
class HeldInstance {
 public:
  explicit HeldInstance(const std::string& root) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == -1)
      throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::execl(ORV_SINGLE_INSTANCE_PROGRAM, ORV_SINGLE_INSTANCE_PROGRAM, root.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
  }
  ~HeldInstance() {
    if (toChild_ != -1)
      ::close(toChild_);
    ::close(fromChild_);
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // What the stand-in wrote before its first line feed (or the end of its output).
  std::string FirstLine() {
    std::string line;
    char c;
    while (::read(fromChild_, &c, 1) == 1 && c != '\n')
      line += c;
    return line;
  }

  // Ends its standard input and waits: its exit status, or -1.
  int Stop() {
    ::close(toChild_);
    toChild_ = -1;
    int status = 0;
    waited_ = ::waitpid(pid_, &status, 0) == pid_;
    return waited_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  bool waited_ = false;
};

// Runs the stand-in to its end with nothing on its standard input: what it wrote on both
// outputs, then "status=" and its exit status.
std::string RunToEnd(const std::string& root) {
  return CommandOutput(ShellQuote(ORV_SINGLE_INSTANCE_PROGRAM) + " " + ShellQuote(root) +
                       " </dev/null 2>&1; echo status=$?");
}

// A system root with the storage root of an installation in it.
class InstallationRoot : public TempFolder {
 public:
  InstallationRoot() {
    for (const char* folder : {"var", "var/opt", "var/opt/ORVClient"})
      if (::mkdir(File(folder).c_str(), 0755) != 0)
        throw std::runtime_error("mkdir");
    WriteFile(File("var/opt/ORVClient/orvclient.config"), "");
  }
};

TEST(SingleInstance, ASecondProcessIsRefusedWhileTheFirstHoldsTheLock) {
  InstallationRoot root;
  HeldInstance first(root.Path());
  ASSERT_EQ(first.FirstLine(), "holding");

  EXPECT_EQ(RunToEnd(root.Path()), "ORVClient is already running.\nstatus=1\n");
  EXPECT_TRUE(Present(root.File("var/opt/ORVClient/.ORVClientRunning.write")));
  // The refusal is in the client log too (the day's file the first instance's folders hold).
  std::string logs;
  for (const auto& entry :
       std::filesystem::directory_iterator(root.File("var/opt/ORVClient/__ORVData/__Global/Logs")))
    logs += ReadFile(entry.path());
  EXPECT_NE(logs.find("\n   ORVClient is already running.\n"), std::string::npos) << logs;

  EXPECT_EQ(first.Stop(), 0);
  // Given up: the next process gets it.
  EXPECT_EQ(RunToEnd(root.Path()), "holding\nstatus=0\n");
}

TEST(SingleInstance, AKilledHolderLeavesNoLockBehind) {
  InstallationRoot root;
  {
    HeldInstance first(root.Path());
    ASSERT_EQ(first.FirstLine(), "holding");
  }  // killed with SIGKILL, never released
  EXPECT_EQ(RunToEnd(root.Path()), "holding\nstatus=0\n");
}

TEST(SingleInstance, ALockThatCannotBeTakenIsReported) {
  TempFolder root;  // without the storage root
  std::string output = RunToEnd(root.Path());
  EXPECT_NE(output.find("Unable to acquire ORVClientRunning lock.\n"), std::string::npos) << output;
  EXPECT_NE(output.find("status=1\n"), std::string::npos) << output;
  EXPECT_FALSE(Present(root.File("var")));
}

TEST(SingleInstance, TheLockIsHeldInThisProcessUntilReleased) {
  InstallationRoot root;
  StoragePath::SetStorageLocation(LocationAt(root.File("var/opt/ORVClient")));
  EXPECT_EQ(StringOf(MakeORVClientRunningLocation().GetDisplayPath()),
            root.File("var/opt/ORVClient/.ORVClientRunning"));
  ASSERT_TRUE(IsOnlyInstance());
  EXPECT_TRUE(IsOnlyInstance());  // held already
  EXPECT_EQ(RunToEnd(root.Path()), "ORVClient is already running.\nstatus=1\n");
  EXPECT_TRUE(ReleaseOnlyInstance());
  EXPECT_EQ(RunToEnd(root.Path()), "holding\nstatus=0\n");
  StoragePath::StoragePathMemManager::Release();
}

TEST(SingleInstance, LosingTheLockAfterTheTestIsARefusalNotAWait) {
  // The lock test reports only other processes' locks, so a lock held here by another
  // holder stands for an agent that took the lock between the test and the taking.
  TemporarySettingsRoot settings;  // the client log's settings, never the real ones
  InstallationRoot root;
  StoragePath::SetStorageLocation(LocationAt(root.File("var/opt/ORVClient")));
  FileWriteLock other(MakeORVClientRunningLocation(), TimeInterval(0));
  ASSERT_TRUE(other.IsLocked());
  CapturedStream err(STDERR_FILENO);
  EXPECT_FALSE(IsOnlyInstance());
  EXPECT_EQ(err.Text(), "ORVClient is already running.\n");
  other.Unlock();
  EXPECT_TRUE(IsOnlyInstance());
  EXPECT_TRUE(ReleaseOnlyInstance());
  StoragePath::StoragePathMemManager::Release();
}

TEST(StorageRoots, FollowTheSystemRoot) {
  TempFolder root;
  SettingsSystemRoot::Set(LocationAt(root.Path()));
  settings::UnixPlatform::ForgetPlatformDefaults();
  StoragePath::StoragePathMemManager::Release();
  PlatformStoragePathSetup();
  EXPECT_EQ(StringOf(StoragePath::GetStorageLocation().GetDisplayPath()),
            root.File("var/opt/ORVClient"));
  EXPECT_EQ(StringOf(StoragePath::GetLibLocation().GetDisplayPath()),
            root.File("opt/ORVClient/ORVLib"));
  StoragePath::StoragePathMemManager::Release();
  SettingsSystemRoot::Reset();
  settings::UnixPlatform::ForgetPlatformDefaults();
}

TEST(ModuleList, TheAgentItselfIsTheHostApplication) {
  InspectorLibraryList::The().Clear();
  AddApplicationToModuleList();
  const InspectorLibraryInfo* host =
      InspectorLibraryList::SFind(reinterpret_cast<const unsigned char*>("HostApplication"), 15);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->handle, 0u);
  EXPECT_EQ(InspectorLibraryList::The().Count(), 1u);
  InspectorLibraryList::The().Clear();
}

// ---------------------------------------------------------------------------------------
// Permissions, on real folders. Root may write anything, so as root the checks run as the
// ordinary user "nobody" (uid 65534), who owns the temporary tree.

class Permissions : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0755), 0);
    // The diagnostic log, read once here, writes into the tree given to the ordinary user.
    RequireMainThread();
    for (auto [name, value] : {std::pair<const char*, std::string>{"_ORVClient_EMsg_Detail", "10"},
                               {"_ORVClient_EMsg_File", Path("events.txt")}})
      ASSERT_TRUE(settings::UnixPlatform::ORVSettingStore().Set(
          U8("Client"), TextRef(std::string(name)), TextRef(value), Instant::Now(), nullptr));
    OptionCache::The().MarkForReload();
    EMsg::SetLogDetail();
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(dir_.Path().c_str(), 65534, 65534), 0);
      ASSERT_EQ(::setegid(65534), 0);
      ASSERT_EQ(::seteuid(65534), 0);
      switched_ = true;
    }
    previousClock_ = SetLogClock(&FixedNoon);
    StoragePath::StoragePathMemManager::Release();
    ASSERT_EQ(::mkdir(Path("storage").c_str(), 0755), 0);
    StoragePath::SetStorageLocation(LocationAt(Path("storage")));
  }
  void TearDown() override {
    emsg_internal::ResetState();
    OptionCache::The().MarkForReload();
    SetLogClock(previousClock_);
    StoragePath::StoragePathMemManager::Release();
    if (switched_) {
      EXPECT_EQ(::seteuid(0), 0);
      EXPECT_EQ(::setegid(0), 0);
    }
    // Let the temporary tree be removed whatever the case left read-only.
    OpenUp(dir_.Path());
  }

 public:
  std::string Path(const std::string& relative) const { return dir_.File(relative); }
  void Folder(const std::string& relative, mode_t mode = 0755) const {
    ASSERT_EQ(::mkdir(Path(relative).c_str(), 0755), 0) << relative;
    ASSERT_EQ(::chmod(Path(relative).c_str(), mode), 0);
  }
  void File(const std::string& relative, mode_t mode = 0644) const {
    WriteFile(Path(relative), "kept");
    ASSERT_EQ(::chmod(Path(relative).c_str(), mode), 0);
  }
  // The data folder with its global and log folders, as the storage folders are made.
  void StorageFolders() const {
    Folder("storage/__ORVData");
    Folder("storage/__ORVData/__Global");
    Folder("storage/__ORVData/__Global/Logs");
  }
  // Today's client-log file by the fixed clock.
  static std::string TodaysLog() {
    return StringOf(StoragePath::GetLogLocation().GetDisplayPath()) + "/20261215.log";
  }

  std::string Events() const {
    return Present(Path("events.txt")) ? ReadFile(Path("events.txt")) : std::string();
  }

 private:
  TemporarySettingsRoot settings_;
  TempFolder dir_;
  bool switched_ = false;
  LogClock previousClock_ = nullptr;
};

TEST_F(Permissions, IsFileWritableSaysNoOnlyForARefusal) {
  Folder("open");
  Folder("closed", 0555);
  File("open/plain");
  File("open/readonly", 0444);
  ASSERT_EQ(::symlink(Path("open/target").c_str(), Path("open/link").c_str()), 0);
  struct Case {
    const char* name;
    std::string location;
    bool writable;
  } cases[] = {
      {"empty location", "", true},
      {"missing file in a writable folder", Path("open/new"), true},
      {"missing file in a read-only folder", Path("closed/new"), false},
      {"missing folder on the way", Path("open/nowhere/new"), true},
      {"existing writable file", Path("open/plain"), true},
      {"existing read-only file", Path("open/readonly"), false},
      {"dangling link", Path("open/link"), true},
  };
  for (const Case& c : cases) {
    FileLocation location = c.location.empty() ? FileLocation() : LocationAt(c.location);
    EXPECT_EQ(IsFileWritable(location), c.writable) << c.name;
  }
  // The tries leave nothing behind and change nothing.
  EXPECT_FALSE(Present(Path("open/new")));
  EXPECT_EQ(ReadFile(Path("open/plain")), "kept");
  EXPECT_FALSE(Present(Path("open/target")));  // never created through the link
  EXPECT_TRUE(Present(Path("open/link")));
}

TEST_F(Permissions, AMissingDataFolderIsCreatedAndPasses) {
  EXPECT_TRUE(HasRequiredPermissions());
  EXPECT_TRUE(Present(Path("storage/__ORVData/__Global/Logs")));
  EXPECT_TRUE(Present(Path("storage/__ORVData/__Global/RelayChain")));
  EXPECT_FALSE(Present(TodaysLog()));  // the test file is removed again
  EXPECT_TRUE(HasMinimumSystemRequirements());
}

TEST_F(Permissions, AFailedCheckIsRecordedInTheDiagnosticLog) {
  StorageFolders();
  Folder("storage/__ORVData/siteA");
  Folder("storage/__ORVData/siteA/__Local", 0555);
  EXPECT_FALSE(HasMinimumSystemRequirements());
  std::string events = Events();
  EXPECT_NE(events.find(" DebugMessage  Directory is not writable:  " +
                        Path("storage/__ORVData/siteA/__Local/SiteData") + " \n"),
            std::string::npos)
      << events;
  EXPECT_NE(events.find(" Velkor needs a minimal set of access privileges to operate. \n"),
            std::string::npos)
      << events;
}

TEST_F(Permissions, ADataFolderThatCannotBeMadeFails) {
  ASSERT_EQ(::chmod(Path("storage").c_str(), 0555), 0);
  EXPECT_FALSE(HasRequiredPermissions());
  EXPECT_FALSE(HasMinimumSystemRequirements());
}

TEST_F(Permissions, ADataFolderThatCannotBeExaminedFails) {
  StorageFolders();
  ASSERT_EQ(::chmod(Path("storage").c_str(), 0), 0);
  EXPECT_FALSE(HasRequiredPermissions());
}

TEST_F(Permissions, OtherErrorsOfTheDataFolderPassWithoutFurtherChecks) {
  // The storage root is a file: the data folder below it fails with ENOTDIR.
  File("plainfile");
  StoragePath::StoragePathMemManager::Release();
  StoragePath::SetStorageLocation(LocationAt(Path("plainfile")));
  EXPECT_TRUE(HasRequiredPermissions());
}

// Each case builds on the storage folders and gives the check's answer.
TEST_F(Permissions, TheLogAndEverySiteDataFileMustBeWritable) {
  struct Case {
    const char* name;
    std::function<void(Permissions&)> build;
    bool passes;
  } cases[] = {
      {"nothing more", [](Permissions&) {}, true},
      {"read-only log folder",
       [](Permissions& p) { ::chmod(p.Path("storage/__ORVData/__Global/Logs").c_str(), 0555); },
       false},
      {"log folder that cannot be searched",
       [](Permissions& p) { ::chmod(p.Path("storage/__ORVData/__Global/Logs").c_str(), 0); },
       false},
      {"read-only log file",
       [](Permissions&) {
         WriteFile(TodaysLog(), "day");
         ::chmod(TodaysLog().c_str(), 0444);
       },
       false},
      {"writable log file", [](Permissions&) { WriteFile(TodaysLog(), "day"); }, true},
      {"site without a data file",
       [](Permissions& p) {
         p.Folder("storage/__ORVData/siteA");
         p.Folder("storage/__ORVData/siteA/__Local");
       },
       true},
      {"site whose local folder is read-only",
       [](Permissions& p) {
         p.Folder("storage/__ORVData/siteA");
         p.Folder("storage/__ORVData/siteA/__Local", 0555);
       },
       false},
      {"site whose data file is read-only",
       [](Permissions& p) {
         p.Folder("storage/__ORVData/siteA");
         p.Folder("storage/__ORVData/siteA/__Local");
         p.File("storage/__ORVData/siteA/__Local/SiteData", 0444);
       },
       false},
      {"reserved folder is not a site",
       [](Permissions& p) {
         p.Folder("storage/__ORVData/__Reserved");
         p.Folder("storage/__ORVData/__Reserved/__Local", 0555);
       },
       true},
      {"a file is not a site", [](Permissions& p) { p.File("storage/__ORVData/loose", 0444); },
       true},
      {"second site read-only",
       [](Permissions& p) {
         p.Folder("storage/__ORVData/siteA");
         p.Folder("storage/__ORVData/siteA/__Local");
         p.Folder("storage/__ORVData/siteB");
         p.Folder("storage/__ORVData/siteB/__Local", 0555);
       },
       false},
  };
  for (const Case& c : cases) {
    OpenUp(Path("storage"));
    std::filesystem::remove_all(Path("storage/__ORVData"));
    StorageFolders();
    c.build(*this);
    EXPECT_EQ(HasRequiredPermissions(), c.passes) << c.name;
    // The test files made by the check are removed again.
    EXPECT_EQ(Present(Path("storage/__ORVData/siteA/__Local/SiteData")),
              std::string(c.name) == "site whose data file is read-only")
        << c.name;
  }
}

}  // namespace

}  // namespace orv::control
