#include "foundation/base/threads/system_notices.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/base/time/instant.h"
#include "testing/foundation/process_threads.h"

namespace orv::base {

namespace {

// Bounded: true once done() holds, false after the limit.
template <class Done>
bool PollUntil(Done done, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

std::size_t Entries(const char* folder) {
  std::size_t n = 0;
  if (DIR* d = opendir(folder)) {
    while (const dirent* e = readdir(d))
      n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

// Runs first in its own process (one suite a process): nothing has turned the notices on.
TEST(SystemNoticesOff, WithoutTheCallNoThreadNoWatchAndEveryQuestionIsMaybe) {
  const std::size_t threads = Entries("/proc/self/task");
  HostNameNotice notice;
  std::uint64_t count = 0;
  EXPECT_FALSE(HostNameChangeCount(count));
  EXPECT_FALSE(TimeZoneChangeCount(count));
  RefreshTimeZoneInfo();
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(notice.MaybeChanged());
  EXPECT_EQ(Entries("/proc/self/task"), threads);
  EXPECT_EQ(InotifyWatchesOf(getpid()), 0u);
}

TEST(HostNameNotice, TheFirstQuestionIsMaybeAndAQuietNameIsAskedAgainWithinSeconds) {
  UseSystemNotices();
  HostNameNotice notice;
  EXPECT_TRUE(notice.MaybeChanged());
  std::uint64_t count = 0;
  if (HostNameChangeCount(count)) {
    EXPECT_FALSE(notice.MaybeChanged());  // nothing told, and the second has not passed
  }
  // Whatever the kernel tells, a maybe comes again once a second.
  EXPECT_TRUE(PollUntil([&] { return notice.MaybeChanged(); }));
}

// A change of the name in a namespace of the test's own is counted, and the next question of
// every object is maybe. The namespace is a thread's own (the process's other threads keep
// theirs), so that the notices are the ones this process started: a forked child of a process
// with threads has none.
TEST(HostNameNotice, EveryChangeOfTheNameIsTold) {
  if (geteuid() != 0)
    GTEST_SKIP() << "changing the host name in a namespace of the test's own needs root";
  UseSystemNotices();
  int failed = 0;
  bool unshared = true;
  std::thread changer([&] {
    if (unshare(CLONE_NEWUTS) != 0) {
      unshared = false;
      return;
    }
    HostNameNotice first, second;
    std::uint64_t before = 0;
    if (!first.MaybeChanged() || !second.MaybeChanged() || !HostNameChangeCount(before)) {
      failed = 100;
      return;
    }
    const char* names[] = {"orv-notice-one", "orv-notice-two", "orv-notice-two"};
    for (const char* name : names) {
      if (sethostname(name, std::strlen(name)) != 0) {
        failed = 200;
        return;
      }
      // Counted, also when the name set is the one it had.
      std::uint64_t now = 0;
      failed += !PollUntil([&] { return HostNameChangeCount(now) && now > before; });
      before = now;
      failed += !first.MaybeChanged();
      failed += !second.MaybeChanged();
    }
  });
  changer.join();
  if (!unshared)
    GTEST_SKIP() << "no namespace of the test's own for the host name here";
  EXPECT_EQ(failed, 0);
}

// Runs body in a child process; its status: 0 passed, 77 cannot run here, else failed.
int InChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0)
    _exit(body());
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// The threads of this process, as the kernel counts them.
long ThreadsHere() {
  std::istringstream status(FileText("/proc/self/status"));
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Threads:", 0) == 0)
      return std::strtol(line.c_str() + 8, nullptr, 10);
  return -1;
}

bool Write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return bool(out);
}

// Another modification time: the C library takes a zone file whose time and inode it knows
// for the one it read.
bool Touch(const std::string& path, long seconds) {
  const timeval times[2] = {{seconds, 0}, {seconds, 0}};
  return utimes(path.c_str(), times) == 0;
}

// The zone's files changed in every way, in a mount namespace of the test's own with a
// fresh /etc: each change is counted, and the refresh after it takes up the new zone.
TEST(TimeZoneNotices, EveryChangeOfTheZonesFilesIsTold) {
  if (geteuid() != 0)
    GTEST_SKIP() << "a folder of the test's own over /etc needs root";
  // A child forked from a process with threads has no notices (ctest runs each suite in a
  // process of its own).
  if (ThreadsHere() != 1)
    GTEST_SKIP() << "this process runs threads already";
  UseSystemNotices();
  const std::string zones = "/usr/share/zoneinfo/";
  const std::string utc = FileText(zones + "Etc/UTC"), tokyo = FileText(zones + "Asia/Tokyo"),
                    kolkata = FileText(zones + "Asia/Kolkata");
  if (utc.empty() || tokyo.empty() || kolkata.empty())
    GTEST_SKIP() << "no zone files under " << zones;
  const int status = InChild([&] {
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
        mount("tmpfs", "/etc", "tmpfs", 0, "size=1m") != 0)
      return 77;
    unsetenv("TZ");
    mkdir("/etc/zones", 0755);
    if (!Write("/etc/zones/utc", utc) || !Write("/etc/zones/tokyo", tokyo) ||
        symlink("/etc/zones/utc", "/etc/localtime") != 0)
      return 2;
    RefreshTimeZoneInfo();
    if (TimeZone::Local().offsetSeconds != 0)
      return 3;
    struct Step {
      const char* how;
      std::function<bool()> change;
      int offset;
    } const steps[] = {
        {"the link moved over by one to another file",
         [] {
           return symlink("/etc/zones/tokyo", "/etc/localtime.new") == 0 &&
                  rename("/etc/localtime.new", "/etc/localtime") == 0;
         },
         9 * 3600},
        {"the file it leads to written in place",
         [&] { return Write("/etc/zones/tokyo", kolkata) && Touch("/etc/zones/tokyo", 1000); },
         5 * 3600 + 1800},
        {"the file it leads to replaced",
         [&] {
           return Write("/etc/zones/tokyo.new", utc) &&
                  rename("/etc/zones/tokyo.new", "/etc/zones/tokyo") == 0;
         },
         0},
        {"the link replaced by a file",
         [&] {
           return Write("/etc/localtime.new", tokyo) &&
                  rename("/etc/localtime.new", "/etc/localtime") == 0;
         },
         9 * 3600},
        {"that file written in place",
         [&] { return Write("/etc/localtime", kolkata) && Touch("/etc/localtime", 2000); },
         5 * 3600 + 1800},
        {"that file removed", [] { return unlink("/etc/localtime") == 0; }, 0},
    };
    int failed = 0;
    for (const Step& step : steps) {
      std::uint64_t before = 0;
      if (!TimeZoneChangeCount(before))
        return 4;
      if (!step.change())
        return 5;
      std::uint64_t now = 0;
      const bool told = PollUntil([&] { return TimeZoneChangeCount(now) && now > before; });
      RefreshTimeZoneInfo();
      const int offset = TimeZone::Local().offsetSeconds;
      if (!told || offset != step.offset) {
        std::fprintf(stderr, "%s: told %d, offset %d\n", step.how, told, offset);
        ++failed;
      }
    }
    // TZ names the zone while it is set, and the files do again once it went.
    if (symlink("/etc/zones/utc", "/etc/localtime") != 0)
      return 6;
    setenv("TZ", "JST-9", 1);
    RefreshTimeZoneInfo();
    failed += TimeZone::Local().offsetSeconds != 9 * 3600;
    unsetenv("TZ");
    RefreshTimeZoneInfo();
    failed += TimeZone::Local().offsetSeconds != 0;
    return failed == 0 ? 0 : 10 + failed;
  });
  if (status == 77)
    GTEST_SKIP() << "no mount namespace of the test's own here";
  EXPECT_EQ(status, 0);
}

// A forked child of a process that runs other threads starts no thread of its own, whatever
// it asks: it has no notices, so every question is a maybe.
TEST(SystemNotices, AChildForkedFromAProcessWithThreadsStartsNoThread) {
  UseSystemNotices();
  std::uint64_t count = 0;
  HostNameChangeCount(count);  // this process's own waiting, where the kernel gives notices
  std::atomic<bool> done{false};
  std::thread other([&] {
    while (!done.load())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  const int status = InChild([] {
    HostNameNotice notice;
    std::uint64_t hostNames = 0, zones = 0;
    const bool told = HostNameChangeCount(hostNames) || TimeZoneChangeCount(zones);
    const bool maybe = notice.MaybeChanged() && notice.MaybeChanged() && notice.MaybeChanged();
    RefreshTimeZoneInfo();
    return (told ? 1 : 0) + (maybe ? 0 : 2) + (ThreadsHere() == 1 ? 0 : 4);
  });
  done = true;
  other.join();
  EXPECT_EQ(status, 0) << "1: notices told, 2: a question answered no, 4: a thread started";
}

// A zone's files in a mount namespace of the test's own with a fresh /etc, the link to the
// zone at /etc/localtime; 0 when made, 77 when the namespace cannot be had, else failed.
int FreshZoneFolder(const std::string& utc, const std::string& tokyo) {
  if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
      mount("tmpfs", "/etc", "tmpfs", 0, "size=1m") != 0)
    return 77;
  unsetenv("TZ");
  mkdir("/etc/zones", 0755);
  mkdir("/etc/chain", 0755);
  if (!Write("/etc/zones/utc", utc) || !Write("/etc/zones/tokyo", tokyo))
    return 2;
  return 0;
}

// Why a child that watches the zone in a fresh /etc cannot be had here (empty when it can),
// with the notices turned on and the zone files of UTC and Tokyo read.
std::string WhyNoWatchingZoneChild(std::string& utc, std::string& tokyo) {
  if (geteuid() != 0)
    return "a folder of the test's own over /etc needs root";
  // A child forked from a process with threads has no notices (ctest runs each suite in a
  // process of its own).
  if (ThreadsHere() != 1)
    return "this process runs threads already";
  utc = FileText("/usr/share/zoneinfo/Etc/UTC");
  tokyo = FileText("/usr/share/zoneinfo/Asia/Tokyo");
  if (utc.empty() || tokyo.empty())
    return "no zone files under /usr/share/zoneinfo";
  UseSystemNotices();
  return "";
}

// Points link at target by a rename over it.
bool Relink(const std::string& target, const std::string& link) {
  const std::string next = link + ".new";
  return symlink(target.c_str(), next.c_str()) == 0 && rename(next.c_str(), link.c_str()) == 0;
}

// A child forked from a process that refreshed the zone a moment ago, and watches it, reads
// a zone changed after the fork at its first refresh: its parent's refresh and notices are
// not its own.
TEST(TimeZoneNotices, AForkedChildReadsAZoneChangedAfterTheForkAtItsFirstRefresh) {
  std::string utc, tokyo;
  if (const std::string why = WhyNoWatchingZoneChild(utc, tokyo); !why.empty())
    GTEST_SKIP() << why;
  const int status = InChild([&] {
    if (const int made = FreshZoneFolder(utc, tokyo); made != 0)
      return made;
    if (symlink("/etc/zones/utc", "/etc/localtime") != 0)
      return 3;
    RefreshTimeZoneInfo();
    if (TimeZone::Local().offsetSeconds != 0)
      return 4;
    const int child = InChild([] {
      if (!Relink("/etc/zones/tokyo", "/etc/localtime"))
        return 5;
      RefreshTimeZoneInfo();
      return TimeZone::Local().offsetSeconds == 9 * 3600 ? 0 : 6;
    });
    return child;
  });
  if (status == 77)
    GTEST_SKIP() << "no mount namespace of the test's own here";
  EXPECT_EQ(status, 0);
}

// A change that makes no notice (a link further down the zone's chain) is read within the
// second all the same: the watches are trusted for a second at most.
TEST(TimeZoneNotices, AChangeNoWatchSeesIsReadWithinTheSecond) {
  std::string utc, tokyo;
  if (const std::string why = WhyNoWatchingZoneChild(utc, tokyo); !why.empty())
    GTEST_SKIP() << why;
  const int status = InChild([&] {
    if (const int made = FreshZoneFolder(utc, tokyo); made != 0)
      return made;
    // /etc/localtime -> /etc/chain/zone -> /etc/zones/utc: the watches hold /etc, the file
    // the chain ends at and its folder, never /etc/chain.
    if (symlink("/etc/zones/utc", "/etc/chain/zone") != 0 ||
        symlink("/etc/chain/zone", "/etc/localtime") != 0)
      return 3;
    RefreshTimeZoneInfo();
    std::uint64_t count = 0;
    if (TimeZone::Local().offsetSeconds != 0 || !TimeZoneChangeCount(count))
      return 4;
    if (!Relink("/etc/zones/tokyo", "/etc/chain/zone"))
      return 5;
    const bool read = PollUntil([] {
      RefreshTimeZoneInfo();
      return TimeZone::Local().offsetSeconds == 9 * 3600;
    });
    return read ? 0 : 6;
  });
  if (status == 77)
    GTEST_SKIP() << "no mount namespace of the test's own here";
  EXPECT_EQ(status, 0);
}

}  // namespace

}  // namespace orv::base
