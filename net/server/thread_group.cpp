/*
 * Each thread shares an atomic flag with its AutoThread and raises it when the task returns, so
 * the group can pick out finished threads and join them without waiting for running ones.
 */
#include "net/server/thread_group.h"

namespace orv::server {

AutoThread AutoThread::CreateThread(std::function<void()> task) {
  AutoThread t;
  t.done_ = std::make_shared<std::atomic<bool>>(false);
  t.thread_ = std::thread([task = std::move(task), done = t.done_] {
    // Captured by shared pointer, the flag outlives either side. It rises just before the thread
    // exits, so a later join waits for that short tail.
    struct Mark {
      std::atomic<bool>& d;
      ~Mark() { d.store(true); }
    } mark{*done};
    task();
  });
  return t;
}

AutoThread::AutoThread(AutoThread&& other) noexcept
    : thread_(std::move(other.thread_)), done_(std::move(other.done_)) {}

AutoThread& AutoThread::operator=(AutoThread&& other) noexcept {
  if (this == &other)
    return *this;
  // The old thread is moved out first because assigning over a joinable std::thread terminates the
  // program.
  AutoThread old;
  old.Swap(*this);
  thread_ = std::move(other.thread_);
  done_ = std::move(other.done_);
  return *this;  // old joins its thread here
}

AutoThread::~AutoThread() {
  Join();
}

void AutoThread::Join() {
  if (thread_.joinable())
    thread_.join();
}

void AutoThread::Swap(AutoThread& other) noexcept {
  std::swap(thread_, other.thread_);
  std::swap(done_, other.done_);
}

void ThreadGroup::CreateThread(std::function<void()> task) {
  threads_.push_back(AutoThread::CreateThread(std::move(task)));
}

void ThreadGroup::ReapFinishedThreads() {
  std::vector<AutoThread> kept;
  kept.reserve(threads_.size());
  for (auto& t : threads_) {
    if (t.Done())
      t.Join();
    else
      kept.push_back(std::move(t));
  }
  threads_ = std::move(kept);
}

void ThreadGroup::JoinAll() {
  for (auto& t : threads_)
    t.Join();
  threads_.clear();
}

}  // namespace orv::server
