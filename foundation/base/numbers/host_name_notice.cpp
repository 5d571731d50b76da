#include "foundation/base/numbers/host_name_notice.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "foundation/base/threads/thread.h"
#include "foundation/base/time/clock.h"

namespace orv::base {

namespace {

constexpr std::int64_t kLongestTrustUs = 1000000;

// kStarting: one thread starts the waiting; the others answer as without notices meanwhile.
enum State : int { kNotStarted, kStarting, kWaiting, kNoNotices };

std::atomic<std::uint64_t> g_changes{0};
std::atomic<int> g_state{kNotStarted};
std::atomic<int> g_fd{-1};
// Each waiting thread knows its generation: one left over from before a fork ends quietly.
std::atomic<std::uint64_t> g_generation{0};

struct WaitArgument {
  int fd;
  std::uint64_t generation;
};

// Waits for the kernel's notices until the process ends or forks.
void Wait(void* argument) {
  const WaitArgument wait = *static_cast<WaitArgument*>(argument);
  delete static_cast<WaitArgument*>(argument);
  for (;;) {
    pollfd one{wait.fd, POLLPRI, 0};
    const int got = ::poll(&one, 1, -1);
    if (g_generation.load(std::memory_order_acquire) != wait.generation)
      return;
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0 || (one.revents & POLLNVAL) != 0) {
      g_state.store(kNoNotices, std::memory_order_release);
      return;
    }
    // The poll that reported the change took it: the next one waits for the next.
    if ((one.revents & (POLLPRI | POLLERR)) != 0)
      g_changes.fetch_add(1, std::memory_order_acq_rel);
  }
}

// A child has none of its parent's threads: its first question starts a thread of its own,
// and every object's next question is maybe, as a change since the fork was not watched.
void AfterForkInChild() {
  g_generation.fetch_add(1, std::memory_order_acq_rel);
  const int fd = g_fd.exchange(-1);
  if (fd >= 0)
    ::close(fd);
  g_changes.fetch_add(1, std::memory_order_acq_rel);
  g_state.store(kNotStarted, std::memory_order_release);
}

// Opens the file and starts the thread; false when either cannot be had.
bool Start() {
  static const bool forkHandled = ::pthread_atfork(nullptr, nullptr, &AfterForkInChild) == 0;
  if (!forkHandled)
    return false;
  const int fd = ::open("/proc/sys/kernel/hostname", O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  pollfd one{fd, POLLPRI, 0};
  // The file tells of a change by an urgent event; one that shows it at once without a
  // change tells of none.
  auto* argument = new WaitArgument{fd, g_generation.load(std::memory_order_acquire)};
  if (::poll(&one, 1, 0) != 0 || !PortableThread::RunPortableThread(&Wait, argument)) {
    delete argument;
    ::close(fd);
    return false;
  }
  g_fd.store(fd, std::memory_order_release);
  return true;
}

bool Started() {
  int state = g_state.load(std::memory_order_acquire);
  if (state == kNotStarted &&
      g_state.compare_exchange_strong(state, kStarting, std::memory_order_acq_rel)) {
    int starting = kStarting;  // the thread may have found the notices lost meanwhile
    g_state.compare_exchange_strong(starting, Start() ? kWaiting : kNoNotices,
                                    std::memory_order_acq_rel);
    state = g_state.load(std::memory_order_acquire);
  }
  return state == kWaiting;
}

}  // namespace

bool HostNameChangeCount(std::uint64_t& count) {
  if (!Started())
    return false;
  count = g_changes.load(std::memory_order_acquire);
  return true;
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
