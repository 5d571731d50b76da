#pragma once
// Starting threads. Every thread of the system other than the main thread is
// started here, through the facility that fits its ownership:
//
//   UnixPlatform::CreateThread  a joinable thread running a Callable, for
//                               owners that join their threads. The callable
//                               is borrowed (keep it alive until the join) and
//                               must not let an exception escape.
//   PortableThread              a detached thread running a plain function
//                               with one argument. Owned form: the handle
//                               stays valid until the owner calls Abandon();
//                               the thread then deletes it (at once, or when
//                               the function returns). Self-deleting form
//                               (RunPortableThread, LaunchThread): the caller
//                               keeps no handle. Exceptions escaping the
//                               function are dropped.
//   Threadable / ThreadableRef  a reference-counted task whose Main() runs on
//                               its own detached thread; owners poll
//                               GetFinished(). The running thread holds a
//                               reference, so the task is deleted only when
//                               the thread and every ThreadableRef let go. An
//                               exception escaping Main() is recorded (the
//                               unhandled-exception flag) and dropped; a task
//                               that must carry an error further keeps a copy
//                               itself (foundation/base/errors/caught_exception.h).
//   BackgroundWorker            see foundation/base/threads/background_worker.h.
//
// Every new thread gets a stack of at least MinimumStackSize() (512 KiB; a
// larger default is kept) and runs DoThreadExitRoutines()
// (foundation/base/threads/thread_local.h) after its work, before it ends.
//
// Example:
//
//   struct Job : Threadable {
//     void Main() override { Download(); }
//   };
//   ThreadableRef job(new Job);
//   job.Run();
//   while (!job.GetFinished()) MilliSecondSleep(100);
//   bool failed = job.GetThreadable()->GetUnhandledException();

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/threads/callable.h"
#include "foundation/base/threads/mutex.h"
#include "foundation/base/threads/pthread_error.h"
#include "foundation/base/threads/sharing.h"

namespace orv::base {

// 524288 bytes: the least stack any thread of the system gets.
std::size_t MinimumStackSize();

namespace UnixPlatform {

// A POSIX call of UnixPlatform::Thread failed. It is a PthreadError, so
// callers may catch either name.
class ThreadError : public PthreadError {
 public:
  explicit ThreadError(std::int32_t number) : PthreadError(number) {}
};

// Raises ThreadError(error) when error is not 0.
void ThrowThreadError(int error);

// Raises the attribute object's stack size to `minimum` when it is smaller.
// Returns 0 or the error number of the failing call; `failedCall` (when not
// null) is set to the name of that call.
int ApplyMinimumStackSize(pthread_attr_t& attributes, std::size_t minimum,
                          const char** failedCall = nullptr);

// What a joinable thread shares with its handles.
struct ThreadData {
  explicit ThreadData(Callable& work) : callable(&work) {}
  Callable* callable;           // borrowed
  MutexGuarded<bool> finished;  // set when the callable has returned
};

// A copyable handle of a joinable thread; copies refer to the same thread.
// Join a thread once (through any one handle).
class Thread {
 public:
  Thread() = default;  // empty

  bool Empty() const { return !data_; }
  // True when the thread's callable has returned (false for an empty handle).
  bool IsFinished() const;
  pthread_t PThread() const { return id_; }

 private:
  friend Thread CreateThread(Callable& work, std::size_t stackSize);
  friend void JoinThread(Thread& thread);
  friend bool TryJoinThread(Thread& thread);

  pthread_t id_{};
  SharingPtr<ThreadData> data_;
};

// Starts a joinable thread that runs `work`. Raises ThreadError.
Thread CreateThread(Callable& work);
// The same with a stack of at least stackSize bytes (and never less than
// MinimumStackSize()).
Thread CreateThread(Callable& work, std::size_t stackSize);
// Waits for the thread to end and empties the handle; an empty handle returns
// at once. Raises ThreadError.
void JoinThread(Thread& thread);
// When the thread has finished (or the handle is empty): joins it, empties
// the handle and returns true. Otherwise returns false at once.
bool TryJoinThread(Thread& thread);

// The calling thread's identifier.
std::uint64_t CurrentThreadIdentifier();

}  // namespace UnixPlatform

class PortableThread {
 public:
  using Function = void (*)(void*);

  // A started, owned thread; null when `function` is null or the thread
  // cannot start. The caller owns the handle until Abandon().
  static PortableThread* CreatePortableThread(Function function, void* argument);
  // The same object unstarted (null for a null function); start it with
  // Start(), or delete it.
  static PortableThread* CreatePortableThreadSuspended(Function function, void* argument);
  // Starts a self-deleting thread; the caller keeps no handle. False when it
  // cannot start.
  static bool RunPortableThread(Function function, void* argument);

  PortableThread(const PortableThread&) = delete;
  PortableThread& operator=(const PortableThread&) = delete;
  ~PortableThread() = default;

  // Starts the thread; true also when it was started before. On failure
  // writes a line to standard error and returns false; the caller then
  // deletes the object.
  bool Start();
  // Gives the handle of a started thread up: the owner must not touch the
  // object afterwards. (Delete an unstarted object instead.)
  void Abandon() { abandoned_.store(true); }
  // True when the function has returned.
  bool IsCompleted() const { return completed_.load(); }
  // Called by the thread when the function has returned.
  void Complete() { completed_.store(true); }
  bool IsStarted() const { return !unstarted_; }

 private:
  PortableThread(Function function, void* argument, bool selfDeleting)
      : function_(function), argument_(argument), selfDeleting_(selfDeleting) {}

  static void* SelfDeletingRoutine(void* record);
  static void* OwnedRoutine(void* record);

  std::atomic<bool> abandoned_{false};  // written by the owner
  std::atomic<bool> completed_{false};  // written by the thread
  Function function_;
  void* argument_;
  bool unstarted_ = true;
  const bool selfDeleting_;
  pthread_t threadId_{};
};

// No thread could be started for LaunchThread.
class ThreadPoolError : public DebuggableException {};

// Runs function(argument) on a self-deleting PortableThread; exceptions that
// escape the function are dropped. Raises ThreadPoolError when no thread
// could be started.
void LaunchThread(PortableThread::Function function, void* argument);

class ThreadableRef;

// A task with its own thread. Allocate with new and hold through
// ThreadableRef: the last reference deletes it.
class Threadable {
 public:
  Threadable() = default;
  Threadable(const Threadable&) = delete;
  Threadable& operator=(const Threadable&) = delete;
  virtual void Main() = 0;
  virtual ~Threadable() = default;

  // Starts Main() on its own thread, once; later calls do nothing. A failure
  // to start is recorded: GetUnhandledException() and GetFinished() both
  // become true.
  void Run();

  bool GetFinished() const { return finished_.load(); }
  bool GetUnhandledException() const { return unhandledException_.load(); }
  // Nothing sets the time-out abort flag today; owners test it all the same.
  bool GetTimeoutAbort() const { return timeoutAbort_.load(); }

  // The flag setters the task's thread uses.
  void ThreadFinished() { finished_.store(true); }
  void UnhandledException() { unhandledException_.store(true); }

  // The new count. RemoveReference leaves a count of 0 alone.
  std::uint32_t AddReference();
  std::uint32_t RemoveReference();

 private:
  static void* Routine(void* reference);

  AccessLock lock_;
  std::uint32_t references_ ORV_GUARDED_BY(lock_) = 0;
  std::atomic<bool> started_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> unhandledException_{false};
  std::atomic<bool> timeoutAbort_{false};
};

// One counted reference to a Threadable (or to none). The reference that
// brings the count to 0 deletes the task.
class ThreadableRef {
 public:
  explicit ThreadableRef(Threadable* task = nullptr);
  ThreadableRef(const ThreadableRef& other);
  ThreadableRef& operator=(const ThreadableRef& other);
  ~ThreadableRef();

  // Forwarded to the task; with no task, GetFinished() and GetTimeoutAbort()
  // are true and the rest do nothing.
  void Run();
  void Main();
  bool GetFinished() const;
  bool GetTimeoutAbort() const;
  void ThreadFinished();
  void UnhandledException();
  Threadable* GetThreadable() const { return task_; }

 private:
  void Drop();
  Threadable* task_;
};

}  // namespace orv::base
