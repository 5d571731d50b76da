#pragma once
// Manual-reset events that a thread can wait on, alone or with one or two
// others.
//
// An event is clear when made. SetEvent sets it and wakes every thread that
// waits on it; it stays set (every later wait returns at once) until
// ResetEvent. Any thread may set, reset or wait on an event; its state is
// guarded by its own lock.
//
// A waiting call registers one link per watched event (on its own stack, so
// waits never allocate) and sleeps on its own signal; SetEvent fires the
// signal of every registered waiter. The wait ends when an event fires or is
// found set, or when the time-out passes:
//   - an event that is already set when the wait begins is returned at once,
//     and when several are, the first in argument order;
//   - when two watched events fire before the waiter wakes, the one fired last
//     is returned;
//   - a zero or negative interval returns at once unless an event is set;
//     an interval of 4294967295 ms or more never times out;
//   - a wake-up without a firing waits on until the deadline.
// Deadlines are measured on the monotonic clock.
//
// Lock order: an event's lock is taken before a waiter's signal mutex; a
// waiter never holds its signal mutex while it takes an event's lock. An
// event must not be destroyed while a call waits on it.
//
// `EventMaster` is the name the rest of the system uses for the event type.
//
// Example:
//
//   EventMaster stop;                        // clear
//   // worker:  while (!UnixPlatform::WaitForSingleEvent(stop, TimeInterval::Second())) Work();
//   // owner:   UnixPlatform::SetEvent(stop);

#include <pthread.h>

#include <optional>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/threads/list.h"
#include "foundation/base/threads/mutex.h"
#include "foundation/base/time/instant.h"

namespace orv::base {

namespace UnixPlatform {

class Event;

// A POSIX call on a waiter's signal failed.
class EventError : public DebuggableException {
 public:
  explicit EventError(std::int32_t number) : error(number) {}
  std::int32_t error;  // the POSIX error number
};

// Raised while registering a waiter with an event that is already set. The
// wait functions catch it; it never reaches their callers.
class AlreadySignaled : public DebuggableException {
 public:
  explicit AlreadySignaled(Event* signaled) : event(signaled) {}
  Event* event;
};

// The per-call wake-up of a waiter.
class EventSignal {
 public:
  EventSignal();
  EventSignal(const EventSignal&) = delete;
  EventSignal& operator=(const EventSignal&) = delete;
  ~EventSignal();

  // Records that `event` fired and wakes the waiter. A later firing replaces
  // an earlier one.
  void Fire(Event* event);
  // Waits until a firing or the interval (see the header note); returns the
  // fired event, or null on time-out.
  Event* Wait(TimeInterval interval);
  // Every later firing also makes the descriptor (an eventfd) readable; set before the
  // signal is linked to any event.
  void WakeDescriptor(int descriptor) { wakeDescriptor_ = descriptor; }

 private:
  // The condition's POSIX mutex, known to the thread-safety analysis.
  struct ORV_CAPABILITY("mutex") Guard {
    pthread_mutex_t native;
  };
  int Lock() ORV_ACQUIRE(mutex_);
  void Unlock() ORV_RELEASE(mutex_);

  Guard mutex_;
  pthread_cond_t condition_;
  Event* fired_ ORV_GUARDED_BY(mutex_) = nullptr;
  int wakeDescriptor_ = -1;
};

// One watched event of a waiting call; registers with the event on
// construction (raising AlreadySignaled when it is set) and leaves it on
// destruction.
class EventLink : public ListNode {
 public:
  EventLink(EventSignal& signal, Event& event);
  EventLink(const EventLink&) = delete;
  EventLink& operator=(const EventLink&) = delete;
  ~EventLink();

  EventSignal* signal;
  Event* event;
};

class Event {
 public:
  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  ~Event();

 private:
  friend class EventLink;
  friend void SetEvent(Event& event);
  friend void ResetEvent(Event& event);

  Mutex lock_;
  List waiters_ ORV_GUARDED_BY(lock_);  // EventLinks in registration order
  bool set_ ORV_GUARDED_BY(lock_) = false;
};

// A descriptor that poll can watch for an event, for a thread that sleeps in poll on its
// sockets and must still see the event at once: readable from the moment the event is set
// (from construction when it is set already), and it stays readable, whatever ResetEvent
// does later. The event must outlive it. EventError when no descriptor can be made.
class EventWakeDescriptor {
 public:
  explicit EventWakeDescriptor(Event& event);
  EventWakeDescriptor(const EventWakeDescriptor&) = delete;
  EventWakeDescriptor& operator=(const EventWakeDescriptor&) = delete;
  ~EventWakeDescriptor();

  int Descriptor() const { return descriptor_; }

 private:
  EventSignal signal_;
  int descriptor_;
  std::optional<EventLink> link_;
};

// Sets the event and wakes every current waiter.
void SetEvent(Event& event);
// Clears the event.
void ResetEvent(Event& event);
// There is no native event handle on this platform: always null.
void* GetEvent(Event& event);

// True when the event is or becomes set within the interval.
bool WaitForSingleEvent(Event& event, TimeInterval interval);
// The event found set or that fired; null on time-out.
Event* WaitForTwoEvents(Event& first, Event& second, TimeInterval interval);
Event* WaitForThreeEvents(Event& first, Event& second, Event& third, TimeInterval interval);

}  // namespace UnixPlatform

using EventMaster = UnixPlatform::Event;

}  // namespace orv::base
