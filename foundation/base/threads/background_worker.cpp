#include "foundation/base/threads/background_worker.h"

#include "foundation/base/threads/thread.h"
#include "foundation/base/time/clock.h"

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
  std::uint32_t countdown = 0;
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
    if (!worker->IsPaused() && countdown == 0) {
      try {
        countdown = worker->DoWork();
      } catch (...) {
        countdown = 0;  // try the step again on the next tick
      }
    }
    countdown = countdown >= kTickMilliseconds ? countdown - kTickMilliseconds : 0;
    MilliSecondSleep(kTickMilliseconds);
  }
}

bool BackgroundWorker::WaitFor(const std::atomic<bool>& acknowledged, unsigned seconds) {
  while (!acknowledged.load() && seconds > 0) {
    MilliSecondSleep(1000);
    --seconds;
  }
  return acknowledged.load();
}

bool BackgroundWorker::Shutdown(unsigned seconds) {
  shutdownRequested_.store(true);
  NotifyShutdownRequested();
  return WaitFor(shutdownDone_, seconds);
}

bool BackgroundWorker::Pause(unsigned seconds) {
  pauseAcknowledged_.store(false);
  pauseRequested_.store(true);
  NotifyPauseRequested();
  return WaitFor(pauseAcknowledged_, seconds);
}

bool BackgroundWorker::Resume(unsigned seconds) {
  resumeAcknowledged_.store(false);
  resumeRequested_.store(true);
  return WaitFor(resumeAcknowledged_, seconds);
}

}  // namespace orv::base
