#pragma once
// Long-running workers that the main thread can pause, resume and shut down.
//
// A subclass implements DoWork(), which does one step and returns the
// milliseconds until the next step. Launch() starts the worker's thread,
// which first calls SetPausedFlag(start paused) and then ticks every 100 ms:
//   a. on a shutdown request: records that it shut down and ends;
//   b. on a pause request: SetPausedFlag(true) and records the pause;
//      otherwise on a resume request: SetPausedFlag(false) and records it;
//   c. when not paused and the delay from the last DoWork() has run out:
//      calls DoWork() and takes its result as the new delay;
//   d. shortens the delay by 100 (not below 0) and sleeps 100 ms.
// So DoWork() runs again about n ms (rounded up to whole ticks) after it
// returned n, and every request is seen within a tick of DoWork() returning.
// A tick with nothing to do is not taken: the thread waits for the tick at which
// DoWork() is due, or while paused for the next request, and a request wakes it
// at once.
// An exception that escapes DoWork() (InterruptWorkException above all, by
// which a step abandons its work when IsShutdownRequested() or
// IsPauseRequested() turns true) is dropped, and the step is tried again on
// the next tick.
//
// Shutdown, Pause and Resume run on the controlling thread: each sets its
// request (Shutdown and Pause then call NotifyShutdownRequested /
// NotifyPauseRequested, where a subclass wakes a DoWork() that is waiting),
// then waits at most the given number of seconds (the monotonic clock), looking
// every few milliseconds, for the worker to acknowledge, and returns whether it
// did. With 0 seconds the current acknowledgement is returned at once.
//
// Every flag has one writer (the controlling thread writes requests, the
// worker thread acknowledgements and the paused flag) and is atomic. The
// worker must outlive its thread: Shutdown() returning true is the proof that
// the thread has ended.
//
// Example:
//
//   class Uploader : public BackgroundWorker {
//    public:
//     Uploader() : BackgroundWorker(true) {}   // starts paused
//     std::uint32_t DoWork() override { UploadSome(); return 1000; }
//   };
//   Uploader uploader;
//   uploader.Launch();
//   uploader.Resume(5);
//   ...
//   uploader.Shutdown(30);

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/threads/checked_locks.h"

namespace orv::base {

// Thrown by a worker's step to abandon its work when a stop or pause was
// requested; the worker loop drops it.
class InterruptWorkException : public DebuggableException {};

class BackgroundWorker {
 public:
  explicit BackgroundWorker(bool startPaused);
  BackgroundWorker(const BackgroundWorker&) = delete;
  BackgroundWorker& operator=(const BackgroundWorker&) = delete;
  virtual ~BackgroundWorker() = default;

  // Starts the worker thread (once). Raises ThreadPoolError when it cannot.
  void Launch();

  virtual bool Shutdown(unsigned seconds);
  virtual bool Pause(unsigned seconds);
  bool Resume(unsigned seconds);

  bool IsPaused() const { return paused_.load(); }
  bool IsShutdownRequested() const { return shutdownRequested_.load(); }
  bool IsPauseRequested() const { return pauseRequested_.load(); }
  bool IsShutdownDone() const { return shutdownDone_.load(); }
  // Whether Launch started the thread (controlling thread only).
  bool IsLaunched() const { return launched_; }

 protected:
  // One step of work; returns the milliseconds until the next step.
  virtual std::uint32_t DoWork() = 0;
  // Called on the controlling thread after the request is set.
  virtual void NotifyShutdownRequested() {}
  virtual void NotifyPauseRequested() {}
  // Called on the worker thread. Overrides must store the flag too (call the
  // base).
  virtual void SetPausedFlag(bool paused) { paused_.store(paused); }

 private:
  static void Loop(void* worker);
  bool WaitFor(const std::atomic<bool>& acknowledged, unsigned seconds);
  // Wakes the worker's wait for its next tick (controlling thread, after a request).
  void Wake();
  // Waits until the time given, or while paused until a request comes (worker thread).
  void WaitForTick(bool untilRequest, std::chrono::steady_clock::time_point tick);

  CheckedMutex wakeLock_;
  std::condition_variable wakeChanged_;
  bool woken_ ORV_GUARDED_BY(wakeLock_) = false;

  std::atomic<bool> shutdownRequested_{false};
  std::atomic<bool> shutdownDone_{false};
  std::atomic<bool> pauseRequested_{false};
  std::atomic<bool> pauseAcknowledged_{false};
  std::atomic<bool> resumeRequested_{false};
  std::atomic<bool> resumeAcknowledged_{false};
  const bool startPaused_;
  std::atomic<bool> paused_;
  bool launched_ = false;
};

// Pauses a worker for a scope: Pause(seconds) on construction, Resume(seconds)
// on destruction.
class PauseBackgroundWorker {
 public:
  PauseBackgroundWorker(BackgroundWorker& worker, unsigned seconds)
      : worker_(worker), seconds_(seconds) {
    worker_.Pause(seconds_);
  }
  PauseBackgroundWorker(const PauseBackgroundWorker&) = delete;
  PauseBackgroundWorker& operator=(const PauseBackgroundWorker&) = delete;
  ~PauseBackgroundWorker() { worker_.Resume(seconds_); }

 private:
  BackgroundWorker& worker_;
  unsigned seconds_;
};

}  // namespace orv::base
