#include "foundation/base/threads/system_notices.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

#include "foundation/base/threads/thread.h"
#include "foundation/base/time/clock.h"

namespace orv::base {

namespace {

constexpr std::int64_t kLongestTrustUs = 1000000;

// kStarting: one thread starts the waiting; the others answer as without notices meanwhile.
enum State : int { kNotStarted, kStarting, kWaiting, kNoNotices };

std::atomic<std::uint64_t> g_hostNameChanges{0};
std::atomic<std::uint64_t> g_timeZoneChanges{0};
std::atomic<bool> g_wanted{false};
std::atomic<int> g_state{kNotStarted};
std::atomic<bool> g_hostNameNotices{false};
std::atomic<bool> g_timeZoneNotices{false};
std::atomic<int> g_hostNameFd{-1};
std::atomic<int> g_inotifyFd{-1};
// Each waiting thread knows its generation: one left over from before a fork ends quietly.
std::atomic<std::uint64_t> g_generation{0};

constexpr uint32_t kFolderEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_CLOSE_WRITE | IN_MODIFY;
constexpr uint32_t kFileEvents =
    IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

// The watches of the zone's files, each with what of its notices matters. Used by one
// thread at a time: the one that starts the waiting, then the waiting thread.
struct ZoneWatches {
  enum class Kind { kZoneEntries, kEverything, kEntry };
  struct Interest {
    Kind kind;
    std::string entry;  // kEntry: the name in the folder
  };
  int fd = -1;
  std::unordered_map<int, Interest> interests;

  bool Add(const std::string& path, uint32_t mask, Interest interest) {
    const int wd = ::inotify_add_watch(fd, path.c_str(), mask);
    if (wd < 0)
      return false;
    interests[wd] = std::move(interest);
    return true;
  }
  // The folder of /etc/localtime and /etc/timezone, and the file the link leads to with its
  // folder; a watch already held is kept.
  bool Arm() {
    if (!Add("/etc", kFolderEvents | IN_DELETE_SELF | IN_MOVE_SELF, {Kind::kZoneEntries, ""}))
      return false;
    char target[PATH_MAX];
    if (::realpath("/etc/localtime", target) == nullptr)
      return true;  // no zone file: the folder's notices tell when one comes
    const std::string path(target);
    const std::size_t slash = path.rfind('/');
    if (!Add(path, kFileEvents, {Kind::kEverything, ""}))
      return false;
    return slash == std::string::npos || slash == 0 || path == "/etc/localtime" ||
           Add(path.substr(0, slash), kFolderEvents, {Kind::kEntry, path.substr(slash + 1)});
  }
  // Reads what is queued; true when a notice may concern the zone.
  bool Take() {
    alignas(inotify_event) char buffer[4096];
    bool concerned = false;
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got <= 0)
        return concerned;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        const char* entry = event->len > 0 ? event->name : "";
        const auto found = interests.find(event->wd);
        if ((event->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0 ||
            found == interests.end() || found->second.kind == Kind::kEverything ||
            (found->second.kind == Kind::kEntry && found->second.entry == entry) ||
            (found->second.kind == Kind::kZoneEntries &&
             (std::strcmp(entry, "localtime") == 0 || std::strcmp(entry, "timezone") == 0)))
          concerned = true;
      }
    }
  }
};

struct WaitArgument {
  int hostNameFd;
  ZoneWatches zone;
  std::uint64_t generation;
};

// Waits for the kernel's notices until the process ends or forks.
void Wait(void* argument) {
  WaitArgument* wait = static_cast<WaitArgument*>(argument);
  for (;;) {
    pollfd both[2] = {{wait->hostNameFd, POLLPRI, 0}, {wait->zone.fd, POLLIN, 0}};
    const int got = ::poll(both, 2, -1);
    if (g_generation.load(std::memory_order_acquire) != wait->generation)
      break;
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      g_hostNameNotices.store(false, std::memory_order_release);
      g_timeZoneNotices.store(false, std::memory_order_release);
      break;
    }
    // The poll that reported the change took it: the next one waits for the next.
    if ((both[0].revents & (POLLPRI | POLLERR)) != 0)
      g_hostNameChanges.fetch_add(1, std::memory_order_acq_rel);
    if ((both[0].revents & POLLNVAL) != 0) {
      g_hostNameNotices.store(false, std::memory_order_release);
      wait->hostNameFd = -1;  // poll leaves a negative descriptor alone
    }
    if ((both[1].revents & POLLIN) != 0 && wait->zone.Take()) {
      // Armed again before it is counted: a link that now leads elsewhere is watched by the
      // time the change is seen.
      if (!wait->zone.Arm())
        g_timeZoneNotices.store(false, std::memory_order_release);
      g_timeZoneChanges.fetch_add(1, std::memory_order_acq_rel);
    }
    if ((both[1].revents & (POLLERR | POLLNVAL)) != 0) {
      g_timeZoneNotices.store(false, std::memory_order_release);
      wait->zone.fd = -1;
    }
  }
  delete wait;
}

// Whether the forking process ran more threads than the forking one: read before each fork.
std::atomic<bool> g_forkedWithThreads{false};

// The threads of the process, from the kernel's status file; 0 when it cannot be read.
long ThreadsOfProcess() {
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return 0;
  char text[4096];
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0)
    return 0;
  text[got] = '\0';
  const char* line = std::strstr(text, "\nThreads:");
  return line != nullptr ? std::strtol(line + 9, nullptr, 10) : 0;
}

void BeforeFork() {
  g_forkedWithThreads.store(ThreadsOfProcess() != 1, std::memory_order_release);
}

// A child has none of its parent's threads. The child of a single-threaded process starts a
// thread of its own at its first question, and every count moves on, as a change since the
// fork was not watched. The child of a process with other threads starts none: until it
// executes a program it may only call what is safe after such a fork, so it answers as
// without notices (every question a maybe, every zone refresh a read).
void AfterForkInChild() {
  g_generation.fetch_add(1, std::memory_order_acq_rel);
  for (std::atomic<int>* fd : {&g_hostNameFd, &g_inotifyFd}) {
    const int held = fd->exchange(-1);
    if (held >= 0)
      ::close(held);
  }
  g_hostNameChanges.fetch_add(1, std::memory_order_acq_rel);
  g_timeZoneChanges.fetch_add(1, std::memory_order_acq_rel);
  g_hostNameNotices.store(false, std::memory_order_release);
  g_timeZoneNotices.store(false, std::memory_order_release);
  g_state.store(g_forkedWithThreads.load(std::memory_order_acquire) ? kNoNotices : kNotStarted,
                std::memory_order_release);
}

// Made as the program starts, so that every fork is seen, also one before the first question.
const bool g_forkHandled = ::pthread_atfork(&BeforeFork, nullptr, &AfterForkInChild) == 0;

// Opens the host name's file and the zone's watches and starts the thread; false when no
// thread waits.
bool Start() {
  if (!g_forkHandled)
    return false;
  auto* wait = new WaitArgument{-1, ZoneWatches(), g_generation.load(std::memory_order_acquire)};
  wait->hostNameFd = ::open("/proc/sys/kernel/hostname", O_RDONLY | O_CLOEXEC);
  // The file tells of a change by an urgent event; one that shows it at once without a
  // change tells of none.
  pollfd one{wait->hostNameFd, POLLPRI, 0};
  const bool hostName = wait->hostNameFd >= 0 && ::poll(&one, 1, 0) == 0;
  wait->zone.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  const bool timeZone = wait->zone.fd >= 0 && wait->zone.Arm();
  if ((!hostName && !timeZone) || !PortableThread::RunPortableThread(&Wait, wait)) {
    for (int fd : {wait->hostNameFd, wait->zone.fd})
      if (fd >= 0)
        ::close(fd);
    delete wait;
    return false;
  }
  g_hostNameFd.store(wait->hostNameFd, std::memory_order_release);
  g_inotifyFd.store(wait->zone.fd, std::memory_order_release);
  g_hostNameNotices.store(hostName, std::memory_order_release);
  g_timeZoneNotices.store(timeZone, std::memory_order_release);
  return true;
}

bool Started() {
  if (!g_wanted.load(std::memory_order_acquire))
    return false;
  int state = g_state.load(std::memory_order_acquire);
  if (state == kNotStarted &&
      g_state.compare_exchange_strong(state, kStarting, std::memory_order_acq_rel)) {
    state = Start() ? kWaiting : kNoNotices;
    g_state.store(state, std::memory_order_release);
  }
  return state == kWaiting;
}

bool Count(const std::atomic<bool>& notices, const std::atomic<std::uint64_t>& changes,
           std::uint64_t& count) {
  if (!Started() || !notices.load(std::memory_order_acquire))
    return false;
  count = changes.load(std::memory_order_acquire);
  return true;
}

}  // namespace

void UseSystemNotices() {
  g_wanted.store(true, std::memory_order_release);
}

bool HostNameChangeCount(std::uint64_t& count) {
  return Count(g_hostNameNotices, g_hostNameChanges, count);
}

bool TimeZoneChangeCount(std::uint64_t& count) {
  return Count(g_timeZoneNotices, g_timeZoneChanges, count);
}

bool HostNameNotice::MaybeChanged() {
  std::uint64_t count = 0;
  const bool notices = HostNameChangeCount(count);
  const std::int64_t now = TimeMark::CoarseNow().Microseconds();
  if (notices && asked_ && count == seen_ && now >= answeredUs_ &&
      now - answeredUs_ < kLongestTrustUs)
    return false;
  asked_ = true;
  seen_ = count;
  answeredUs_ = now;
  return true;
}

}  // namespace orv::base
