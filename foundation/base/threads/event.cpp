#include "foundation/base/threads/event.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>

#include "foundation/base/time/clock.h"

namespace orv::base {

namespace UnixPlatform {
namespace {

// At or above this many milliseconds a wait has no deadline.
constexpr std::int64_t kForeverMilliseconds = 4294967295LL;

// Signals are made by InitializeConditionVariable, which sets this clock.
static_assert(TimeoutClock() == CLOCK_MONOTONIC);

}  // namespace

EventSignal::EventSignal() {
  ThrowError<EventError>(pthread_mutex_init(&mutex_.native, nullptr));
  try {
    InitializeConditionVariable<EventError>(condition_);
  } catch (...) {
    pthread_mutex_destroy(&mutex_.native);
    throw;
  }
}

EventSignal::~EventSignal() {
  pthread_cond_destroy(&condition_);
  pthread_mutex_destroy(&mutex_.native);
}

// The POSIX steps the analysis cannot see into.
int EventSignal::Lock() ORV_NO_THREAD_SAFETY_ANALYSIS {
  return pthread_mutex_lock(&mutex_.native);
}

void EventSignal::Unlock() ORV_NO_THREAD_SAFETY_ANALYSIS {
  pthread_mutex_unlock(&mutex_.native);
}

void EventSignal::Fire(Event* event) {
  ThrowError<EventError>(Lock());
  fired_ = event;
  int error = pthread_cond_broadcast(&condition_);
  Unlock();
  ThrowError<EventError>(error);
  if (wakeDescriptor_ != -1) {
    // A full counter is readable already; nothing else can fail here.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeDescriptor_, &one, sizeof one);
  }
}

Event* EventSignal::Wait(TimeInterval interval) {
  bool forever = interval.Microseconds() / 1000 >= kForeverMilliseconds;
  timespec deadline{};
  if (!forever) {
    deadline = ConvertToTimeout(interval, [](int result) {
      if (result != 0)
        throw EventError(errno);
    });
  }
  ThrowError<EventError>(Lock());
  int error = 0;
  // A wake-up without a firing is spurious: wait on until the deadline.
  while (fired_ == nullptr) {
    error = forever ? pthread_cond_wait(&condition_, &mutex_.native)
                    : pthread_cond_timedwait(&condition_, &mutex_.native, &deadline);
    if (error != 0)
      break;
  }
  Event* fired = fired_;
  Unlock();
  if (error != 0 && error != ETIMEDOUT)
    throw EventError(error);
  return fired;
}

EventLink::EventLink(EventSignal& waiter, Event& watched) : signal(&waiter), event(&watched) {
  AutoMutexAquisition held(event->lock_);
  if (event->set_)
    throw AlreadySignaled(event);
  event->waiters_.Add(*this, AfterEnd());
}

EventLink::~EventLink() {
  AutoMutexAquisition held(event->lock_);
  if (Owner() != nullptr)
    event->waiters_.Remove(*this);
}

namespace {
int MakeWakeDescriptor() {
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd == -1)
    throw EventError(errno);
  return fd;
}
}  // namespace

EventWakeDescriptor::EventWakeDescriptor(Event& event) : descriptor_(MakeWakeDescriptor()) {
  signal_.WakeDescriptor(descriptor_);
  try {
    link_.emplace(signal_, event);
  } catch (const AlreadySignaled&) {
    signal_.Fire(&event);
  } catch (...) {
    ::close(descriptor_);
    throw;
  }
}

EventWakeDescriptor::~EventWakeDescriptor() {
  link_.reset();
  ::close(descriptor_);
}

Event::~Event() {
  AutoMutexAquisition held(lock_);
  waiters_.RemoveAll();
}

void SetEvent(Event& event) {
  AutoMutexAquisition held(event.lock_);
  event.set_ = true;
  for (List::Loop loop(event.waiters_); !loop.Done(); ++loop) {
    static_cast<EventLink*>(loop.Current())->signal->Fire(&event);
  }
}

void ResetEvent(Event& event) {
  AutoMutexAquisition held(event.lock_);
  event.set_ = false;
}

void* GetEvent(Event&) {
  return nullptr;
}

namespace {

// Watches up to three events; returns the first found set or the one that
// fired, null on time-out.
Event* WaitForEvents(Event* const* events, int count, TimeInterval interval) {
  EventSignal signal;
  // Links live in raw storage so that exactly the ones made are destroyed,
  // last made first, before the signal.
  alignas(EventLink) unsigned char storage[3][sizeof(EventLink)];
  EventLink* links[3] = {};
  int made = 0;
  auto removeLinks = [&] {
    while (made > 0)
      links[--made]->~EventLink();
  };
  Event* result = nullptr;
  try {
    for (; made < count; ++made)
      links[made] = new (storage[made]) EventLink(signal, *events[made]);
  } catch (const AlreadySignaled& already) {
    removeLinks();
    return already.event;
  } catch (...) {
    removeLinks();
    throw;
  }
  try {
    result = signal.Wait(interval);
  } catch (...) {
    removeLinks();
    throw;
  }
  removeLinks();
  return result;
}

}  // namespace

bool WaitForSingleEvent(Event& event, TimeInterval interval) {
  Event* events[] = {&event};
  return WaitForEvents(events, 1, interval) != nullptr;
}

Event* WaitForTwoEvents(Event& first, Event& second, TimeInterval interval) {
  Event* events[] = {&first, &second};
  return WaitForEvents(events, 2, interval);
}

Event* WaitForThreeEvents(Event& first, Event& second, Event& third, TimeInterval interval) {
  Event* events[] = {&first, &second, &third};
  return WaitForEvents(events, 3, interval);
}

}  // namespace UnixPlatform

}  // namespace orv::base
