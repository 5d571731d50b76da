#include "foundation/base_services/process_info.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "testing/foundation/test_support.h"

namespace orv::base_services {

using namespace orv::base_services;
using namespace orv::files;

namespace {

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
    s.pop_back();
  size_t b = s.find_first_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b);
}

// ps prints "PPID RUID EUID COMMAND" columns; the command name is the last field and has
// no blanks for the processes tested here.
struct PsFacts {
  long long ppid = -2, ruid = -2, euid = -2;
  std::string comm;
};

PsFacts Ps(pid_t pid) {
  PsFacts f;
  std::string line = CheckedOutput("ps -o ppid=,ruid=,euid=,comm= -p " + std::to_string(pid));
  char comm[256] = {0};
  if (sscanf(line.c_str(), "%lld %lld %lld %255s", &f.ppid, &f.ruid, &f.euid, comm) == 4)
    f.comm = comm;
  return f;
}

TEST(ProcessInfo, NameAndIdsAgreeWithPs) {
  ORV_REQUIRE_TOOL("ps", "sleep");
  // This process, and a sleeping child whose name is known.
  pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  usleep(200000);  // let the child exec, so that its name is "sleep"
  for (pid_t pid : {getpid(), child}) {
    PsFacts ps = Ps(pid);
    char name[256];
    int64_t parent = 0, ruid = 0, euid = 0;
    ASSERT_TRUE(ProcessIdToName(pid, name, sizeof name, parent, ruid, euid)) << pid;
    EXPECT_EQ(name, ps.comm);
    EXPECT_EQ(parent, ps.ppid);
    EXPECT_EQ(ruid, ps.ruid);
    EXPECT_EQ(euid, ps.euid);
  }
  char name[16];
  int64_t parent, ruid, euid;
  ASSERT_TRUE(ProcessIdToName(child, name, sizeof name, parent, ruid, euid));
  EXPECT_STREQ(name, "sleep");
  EXPECT_EQ(parent, int64_t(getpid()));
  // A buffer without room for the name and its NUL: false, the ids are still given.
  EXPECT_FALSE(ProcessIdToName(child, name, 5, parent, ruid, euid));
  EXPECT_EQ(parent, int64_t(getpid()));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

TEST(ProcessInfo, MissingProcessGivesMinusOne) {
  char name[64];
  int64_t parent = 0, ruid = 0, euid = 0;
  // Above the kernel's largest possible process id (4194304).
  EXPECT_FALSE(ProcessIdToName(5000000, name, sizeof name, parent, ruid, euid));
  EXPECT_EQ(parent, -1);
  EXPECT_EQ(ruid, -1);
  EXPECT_EQ(euid, -1);
  char path[64];
  EXPECT_FALSE(ProcessIdToPath(5000000, path, sizeof path));
}

TEST(ProcessInfo, PathAgreesWithReadlink) {
  ORV_REQUIRE_TOOL("readlink");
  std::string expected = Trim(CheckedOutput("readlink /proc/" + std::to_string(getpid()) + "/exe"));
  char path[1024];
  ASSERT_TRUE(ProcessIdToPath(getpid(), path, sizeof path));
  EXPECT_EQ(path, expected);
  EXPECT_FALSE(ProcessIdToPath(getpid(), path, expected.size()));  // no room for the NUL
  EXPECT_TRUE(ProcessIdToPath(getpid(), path, expected.size() + 1));
  EXPECT_TRUE(ProcessIdToPathWorks());
  EXPECT_TRUE(ProcessIdToPathWorks());
}

TEST(ProcessInfo, ParsersOnFixtures) {
  using namespace process_info_internal;
  const char stat[] = "1234 (a) b (c)) S 77 1234 1234 0 -1 4194560 ...";
  const char* name = nullptr;
  size_t length = 0;
  int64_t parent = 0;
  ASSERT_TRUE(ParseProcStat(stat, sizeof stat - 1, name, length, parent));
  EXPECT_EQ(std::string(name, length), "a) b (c)");
  EXPECT_EQ(parent, 77);
  const char broken[] = "1234 (noclose S 1";
  EXPECT_FALSE(ParseProcStat(broken, sizeof broken - 1, name, length, parent));

  const char status[] = "Name:\tx\nUmask:\t0022\nUid:\t1000\t4294967294\t0\t0\nGid:\t0\n";
  int64_t ruid = 0, euid = 0;
  ASSERT_TRUE(ParseProcStatusUids(status, sizeof status - 1, ruid, euid));
  EXPECT_EQ(ruid, 1000);
  EXPECT_EQ(euid, 4294967294LL);  // unsigned 32-bit, widened: never negative
  const char noUid[] = "Name:\tx\n";
  EXPECT_FALSE(ParseProcStatusUids(noUid, sizeof noUid - 1, ruid, euid));

  const char procStat[] = "cpu  1 2 3\nintr 5\nbtime 1700000000\nprocesses 9\n";
  EXPECT_EQ(ParseBootTime(procStat, sizeof procStat - 1), 1700000000);
  EXPECT_EQ(ParseBootTime("cpu 1\n", 6), 0);
}

TEST(ProcessInfo, BootTimeAgreesWithUptime) {
  ORV_REQUIRE_TOOL("uptime", "date");
  // uptime -s derives the boot time from /proc/uptime, independently of btime; the two
  // differ by rounding only.
  std::string text = Trim(CheckedOutput("date -d \"$(uptime -s)\" +%s"));
  long long expected = atoll(text.c_str());
  ASSERT_GT(expected, 0);
  int64_t boot = BootSecondsSince1970();
  EXPECT_NEAR(double(boot), double(expected), 2.0);
}

TEST(ProcessInfo, AutoFILEOpenClosesAndIsCloseOnExec) {
  TempFolder dir;
  WriteFile(dir.File("a.txt"), "line\n");
  FileLocation location(dir.File("a.txt").c_str());
  {
    AutoFILEOpenResult f = AutoFILEOpen(location, "r");
    ASSERT_TRUE(f);
    char line[16];
    ASSERT_NE(fgets(line, sizeof line, f.Get()), nullptr);
    EXPECT_STREQ(line, "line\n");
    EXPECT_NE(fcntl(fileno(f.Get()), F_GETFD) & FD_CLOEXEC, 0);
    AutoFILEOpenResult taken(f);  // handed over, closed once
    EXPECT_TRUE(f.IsEmpty());
    EXPECT_FALSE(taken.IsEmpty());
  }
  EXPECT_TRUE(AutoFILEOpen(FileLocation(dir.File("missing").c_str()), "r").IsEmpty());
}

// A child takes the lock and reports over a pipe; the parent then checks and tells the
// child (over a second pipe) when to go on.
class ChildHolder {
 public:
  explicit ChildHolder(const std::string& path) {
    if (pipe(up_) != 0 || pipe(down_) != 0)
      abort();
    pid_ = fork();
    if (pid_ == 0) {
      close(up_[0]);
      close(down_[1]);
      InterProcessLock lock(path.c_str());
      char ok = lock.Lock() ? 'L' : 'F';
      // Another descriptor of the same file, opened and closed: a classic record lock
      // would be gone now.
      int other = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      close(other);
      (void)!write(up_[1], &ok, 1);
      char go;
      (void)!read(down_[0], &go, 1);  // 'U': unlock and wait again; 'X': exit holding it
      if (go == 'U') {
        lock.Unlock();
        char done = 'u';
        (void)!write(up_[1], &done, 1);
        (void)!read(down_[0], &go, 1);
      }
      _exit(0);
    }
    close(up_[1]);
    close(down_[0]);
  }
  char Read() {
    char c = 0;
    if (read(up_[0], &c, 1) != 1)
      return 0;
    return c;
  }
  void Tell(char c) { (void)!write(down_[1], &c, 1); }
  void Wait() {
    int status;
    waitpid(pid_, &status, 0);
    close(up_[0]);
    close(down_[1]);
  }

 private:
  int up_[2], down_[2];
  pid_t pid_;
};

TEST(InterProcessLock, HeldByChildRefusedToParent) {
  TempFolder dir;
  std::string path = dir.File("lock");
  InterProcessLock mine(path.c_str());
  ChildHolder child(path);
  ASSERT_EQ(child.Read(), 'L');
  EXPECT_FALSE(mine.Lock());
  EXPECT_FALSE(mine.IsLocked());
  // Reading the lock file here, as a log viewer might, does not disturb it either.
  EXPECT_EQ(ReadFile(path), "");
  EXPECT_FALSE(mine.Lock());
  child.Tell('U');
  ASSERT_EQ(child.Read(), 'u');
  EXPECT_TRUE(mine.Lock());
  mine.Unlock();
  child.Tell('X');
  child.Wait();
}

TEST(InterProcessLock, ReleasedWhenTheHolderEnds) {
  TempFolder dir;
  std::string path = dir.File("lock");
  InterProcessLock mine(path.c_str());
  ChildHolder child(path);
  ASSERT_EQ(child.Read(), 'L');
  EXPECT_FALSE(mine.Lock());
  child.Tell('X');
  child.Wait();
  EXPECT_TRUE(mine.Lock());
}

TEST(InterProcessLock, TwoObjectsExcludeEachOtherAndSurviveOtherDescriptors) {
  TempFolder dir;
  std::string path = dir.File("lock");
  InterProcessLock first(path.c_str());
  InterProcessLock second(path.c_str());
  ASSERT_TRUE(first.Lock());
  EXPECT_TRUE(first.Lock());  // again on the same object: still ours
  EXPECT_FALSE(second.Lock());
  int other = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  close(other);
  EXPECT_FALSE(second.Lock());
  first.Unlock();
  EXPECT_FALSE(first.IsLocked());
  EXPECT_TRUE(second.Lock());
}

TEST(InterProcessLock, UnlockTwiceReleasesOnce) {
  TempFolder dir;
  std::string path = dir.File("lock");
  InterProcessLock first(path.c_str());
  InterProcessLock second(path.c_str());
  InterProcessLock third(path.c_str());
  ASSERT_TRUE(first.Lock());
  first.Unlock();
  first.Unlock();  // not held: nothing happens
  EXPECT_FALSE(first.IsLocked());
  ASSERT_TRUE(second.Lock());
  first.Unlock();  // never releases a lock it does not hold
  EXPECT_FALSE(third.Lock());
  EXPECT_TRUE(second.IsLocked());
}

TEST(InterProcessLock, CreatesTheFileAndRefusesAnUnopenablePath) {
  TempFolder dir;
  std::string path = dir.File("made");
  {
    InterProcessLock lock(path.c_str());
    EXPECT_TRUE(lock.Lock());
  }
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_THROW(InterProcessLock(dir.File("no/such/folder").c_str()), InterProcessLockCreateError);
}

}  // namespace

}  // namespace orv::base_services
