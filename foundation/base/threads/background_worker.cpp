#include "foundation/base/threads/background_worker.h"

#include <algorithm>
#include <thread>

#include "foundation/base/threads/thread.h"

namespace orv::base {

namespace {
constexpr std::uint32_t kTickMilliseconds = 100;
}

BackgroundWorker::BackgroundWorker(bool startPaused)
    : startPaused_(startPaused), paused_(startPaused) {}

void BackgroundWorker::Launch() {
  if (launched_)
    return;
  LaunchThread(Loop, this);
  launched_ = true;
}

void BackgroundWorker::Loop(void* self) {
  auto* worker = static_cast<BackgroundWorker*>(self);
  worker->SetPausedFlag(worker->startPaused_);
  using Clock = std::chrono::steady_clock;
  constexpr auto kTick = std::chrono::milliseconds(kTickMilliseconds);
  // The tick at which DoWork() is next due; ticks between it and now would only count down.
  Clock::time_point due = Clock::now();
  for (;;) {
    if (worker->shutdownRequested_.load()) {
      // Clear the request before recording the stop: once the owner sees
      // shutdownDone_ it may destroy the worker.
      worker->shutdownRequested_.store(false);
      worker->shutdownDone_.store(true);
      return;
    }
    if (worker->pauseRequested_.load()) {
      worker->SetPausedFlag(true);
      worker->pauseRequested_.store(false);
      worker->pauseAcknowledged_.store(true);
    } else if (worker->resumeRequested_.load()) {
      worker->SetPausedFlag(false);
      worker->resumeRequested_.store(false);
      worker->resumeAcknowledged_.store(true);
    }
    if (!worker->IsPaused() && Clock::now() >= due) {
      std::uint32_t countdown = 0;
      try {
        countdown = worker->DoWork();
      } catch (...) {
        countdown = 0;  // try the step again on the next tick
      }
      // The delay counted down by whole ticks, the first one after the step.
      const std::uint32_t ticks = countdown > kTickMilliseconds
                                      ? (countdown + kTickMilliseconds - 1) / kTickMilliseconds
                                      : 1;
      due = Clock::now() + kTick * ticks;
    }
    worker->WaitForTick(worker->IsPaused(), due);
  }
}

void BackgroundWorker::Wake() {
  {
    CheckedHold hold(wakeLock_);
    woken_ = true;
  }
  wakeChanged_.notify_all();
}

void BackgroundWorker::WaitForTick(bool untilRequest, std::chrono::steady_clock::time_point tick) {
  CheckedHold hold(wakeLock_);
  auto woken = [this]() ORV_REQUIRES(wakeLock_) { return woken_; };
  if (untilRequest)
    wakeChanged_.wait(hold.ForWait(), woken);
  else
    wakeChanged_.wait_until(hold.ForWait(), tick, woken);
  woken_ = false;
}

// Looked at every few milliseconds rather than once a second: a stop waits for several
// workers in turn, and each whole second slept past its acknowledgement added to it.
bool BackgroundWorker::WaitFor(const std::atomic<bool>& acknowledged, unsigned seconds) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kLook = std::chrono::milliseconds(5);
  const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
  while (!acknowledged.load()) {
    const Clock::time_point now = Clock::now();
    if (now >= end)
      break;
    std::this_thread::sleep_for(std::min<Clock::duration>(kLook, end - now));
  }
  return acknowledged.load();
}

bool BackgroundWorker::Shutdown(unsigned seconds) {
  shutdownRequested_.store(true);
  Wake();
  NotifyShutdownRequested();
  return WaitFor(shutdownDone_, seconds);
}

bool BackgroundWorker::Pause(unsigned seconds) {
  pauseAcknowledged_.store(false);
  pauseRequested_.store(true);
  Wake();
  NotifyPauseRequested();
  return WaitFor(pauseAcknowledged_, seconds);
}

bool BackgroundWorker::Resume(unsigned seconds) {
  resumeAcknowledged_.store(false);
  resumeRequested_.store(true);
  Wake();
  return WaitFor(resumeAcknowledged_, seconds);
}

}  // namespace orv::base
