/*
 * Exercises manual-reset events and the objects under them, first on one thread and then with
 * setters and waiters racing. Zero intervals let the single-threaded cases ask for the state
 * without sleeping, while the threaded ones join their threads before the events go out of scope.
 * The last cases watch an event through poll instead of a wait call.
 */
#include "foundation/base/threads/event.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <time.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace orv::base {

namespace {

using UnixPlatform::Event;

// On the clock that wait deadlines use, so measured spans compare with intervals. The division
// drops part microseconds: 2 s and 5000999 ns give 2005000.
std::int64_t MonotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

TEST(Event, SetEventIsSeenByEveryLaterWait) {
  EventMaster event;
  EXPECT_FALSE(UnixPlatform::WaitForSingleEvent(event, TimeInterval::Zero()));
  UnixPlatform::SetEvent(event);
  EXPECT_TRUE(UnixPlatform::WaitForSingleEvent(event, TimeInterval::Zero()));
  // Returns without sleeping although the interval has no deadline: linking to a set event raises
  // AlreadySignaled before the wait begins.
  EXPECT_TRUE(UnixPlatform::WaitForSingleEvent(event, TimeInterval::Greatest()));
  UnixPlatform::ResetEvent(event);
  EXPECT_FALSE(UnixPlatform::WaitForSingleEvent(event, TimeInterval(-5)));
  EXPECT_EQ(UnixPlatform::GetEvent(event), nullptr);
}

TEST(Event, FirstSetEventInArgumentOrderWins) {
  Event a, b, c;
  UnixPlatform::SetEvent(b);
  UnixPlatform::SetEvent(c);
  // Links are made in argument order, so a is linked, b raises AlreadySignaled and c is never
  // looked at.
  EXPECT_EQ(UnixPlatform::WaitForThreeEvents(a, b, c, TimeInterval::Zero()), &b);
  EXPECT_EQ(UnixPlatform::WaitForThreeEvents(a, c, b, TimeInterval::Zero()), &c);
  UnixPlatform::SetEvent(a);
  EXPECT_EQ(UnixPlatform::WaitForTwoEvents(a, b, TimeInterval::Zero()), &a);
  Event d, e;
  EXPECT_EQ(UnixPlatform::WaitForTwoEvents(d, e, TimeInterval::Zero()), nullptr);
}

TEST(EventSignal, LaterFiringReplacesEarlier) {
  Event a, b;
  UnixPlatform::EventSignal signal;
  // No event is linked here. The signal keeps one pointer, so the second firing overwrites the
  // first, and Wait finds it non-null and skips sleeping.
  signal.Fire(&a);
  signal.Fire(&b);
  EXPECT_EQ(signal.Wait(TimeInterval::Zero()), &b);
}

TEST(Event, TimedWaitTimesOut) {
  Event never;
  std::int64_t before = MonotonicMicroseconds();
  EXPECT_FALSE(UnixPlatform::WaitForSingleEvent(never, TimeInterval::Millisecond() * 50));
  // Only a lower bound is checked, because a busy machine may wake the thread late.
  EXPECT_GE(MonotonicMicroseconds() - before, 50000);
  before = MonotonicMicroseconds();
  // Naming one event twice puts two separate links in its waiter list, and both must leave it
  // again after the time-out.
  EXPECT_EQ(UnixPlatform::WaitForTwoEvents(never, never, TimeInterval::Millisecond() * 20),
            nullptr);
  EXPECT_GE(MonotonicMicroseconds() - before, 20000);
}

TEST(Event, WaitWithoutDeadlineWakesOnSet) {
  // 4294967295 ms and more means no deadline.
  for (TimeInterval forever :
       {TimeInterval::Millisecond() * 4294967295LL, TimeInterval::Greatest()}) {
    // Made anew for each interval, so that each round starts clear.
    Event event;
    std::thread setter([&] {
      // Only a hint to the scheduler: the set may come before or after the wait registers, and
      // both must return true.
      std::this_thread::yield();
      UnixPlatform::SetEvent(event);
    });
    EXPECT_TRUE(UnixPlatform::WaitForSingleEvent(event, forever));
    setter.join();
  }
}

TEST(Event, ManyWaitersManyRounds) {
  // Every waiter of every round is woken by the one SetEvent of the round,
  // whether it registered before or after it.
  constexpr int kWaiters = 8;
  constexpr int kRounds = 200;
  // Events can be neither copied nor moved, so the vector holds pointers. One event per round,
  // never reset, lets a slow waiter still find its round set.
  std::vector<std::unique_ptr<Event>> events;
  for (int r = 0; r < kRounds; ++r)
    events.push_back(std::make_unique<Event>());
  Event never;
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int w = 0; w < kWaiters; ++w) {
    waiters.emplace_back([&, w] {
      for (int r = 0; r < kRounds; ++r) {
        Event& round = *events[r];
        bool ok;
        // With 8 waiters, 0, 3 and 6 watch one event, 1, 4 and 7 two, and 2 and 5 three. The last
        // two groups also add and remove links on the shared never event concurrently.
        switch (w % 3) {
          case 0:
            ok = UnixPlatform::WaitForSingleEvent(round, TimeInterval::Greatest());
            break;
          case 1:
            // The minute limit turns a lost wake-up into a wrong count instead of a hang.
            ok = UnixPlatform::WaitForTwoEvents(never, round, TimeInterval::Minute()) == &round;
            break;
          default:
            ok = UnixPlatform::WaitForThreeEvents(never, never, round, TimeInterval::Minute()) ==
                 &round;
            break;
        }
        if (ok)
          woken.fetch_add(1);
      }
    });
  }
  for (int r = 0; r < kRounds; ++r) {
    // Yielding on even rounds only varies whether the setter runs ahead of the waiters.
    if (r % 2 == 0)
      std::this_thread::yield();
    UnixPlatform::SetEvent(*events[r]);
  }
  for (auto& t : waiters)
    t.join();
  // 8 waiters times 200 rounds make 1600.
  EXPECT_EQ(woken.load(), kWaiters * kRounds);
}

TEST(Event, SetAndResetRaceWithShortWaits) {
  // Waits register and leave while another thread flips the event; nothing
  // here may race or deadlock, and a set at the end is seen by everyone.
  Event event;
  std::atomic<bool> stop{false};
  std::vector<std::thread> waiters;
  for (int w = 0; w < 6; ++w) {
    waiters.emplace_back([&] {
      while (!stop.load())
        UnixPlatform::WaitForSingleEvent(event, TimeInterval::Millisecond());
      // A waiter gets here only after the last reset, so the final SetEvent cannot be undone
      // before it is seen.
      EXPECT_TRUE(UnixPlatform::WaitForSingleEvent(event, TimeInterval::Minute()));
    });
  }
  for (int i = 0; i < 2000; ++i) {
    UnixPlatform::SetEvent(event);
    UnixPlatform::ResetEvent(event);
  }
  // Must follow the loop of resets and precede the last set.
  stop = true;
  UnixPlatform::SetEvent(event);
  for (auto& t : waiters)
    t.join();
}

bool Readable(int descriptor, int milliseconds) {
  // A time-out of 0 only looks, and -1 waits without limit. The eventfd is never read, so its
  // counter is not drained and looking changes nothing.
  pollfd p{descriptor, POLLIN, 0};
  return ::poll(&p, 1, milliseconds) == 1 && (p.revents & POLLIN);
}

TEST(EventWakeDescriptor, ReadableOnceTheEventIsSet) {
  // Set while a poll without deadline waits, or already set when watching begins; either
  // way it stays readable, a reset or a second setting changing nothing.
  for (const bool setFirst : {false, true}) {
    SCOPED_TRACE(setFirst ? "set before" : "set while polled");
    Event event;
    if (setFirst)
      UnixPlatform::SetEvent(event);
    UnixPlatform::EventWakeDescriptor wake(event);
    if (!setFirst) {
      EXPECT_FALSE(Readable(wake.Descriptor(), 0));
      std::thread setter([&] {
        std::this_thread::yield();
        UnixPlatform::SetEvent(event);
      });
      EXPECT_TRUE(Readable(wake.Descriptor(), -1));
      setter.join();
    }
    // When the event was set first, no link exists: the constructor caught AlreadySignaled and
    // fired the signal itself.
    EXPECT_TRUE(Readable(wake.Descriptor(), 0));
    UnixPlatform::ResetEvent(event);
    UnixPlatform::SetEvent(event);
    EXPECT_TRUE(Readable(wake.Descriptor(), 0));
    // Waits on the event itself are untouched.
    EXPECT_TRUE(UnixPlatform::WaitForSingleEvent(event, TimeInterval::Zero()));
  }
}

TEST(EventWakeDescriptor, GoneBeforeTheEventIsSet) {
  Event event;
  { UnixPlatform::EventWakeDescriptor wake(event); }
  UnixPlatform::SetEvent(event);  // no link left behind to a freed signal
  EXPECT_TRUE(UnixPlatform::WaitForSingleEvent(event, TimeInterval::Zero()));
}

}  // namespace

}  // namespace orv::base
