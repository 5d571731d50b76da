#pragma once
// Owned worker threads.
//
//   AutoThread   the single owner of one joinable thread; destroying or reassigning it
//                waits for the thread it held
//   ThreadGroup  the worker threads plug-in handlers start; the server reaps finished ones
//                every pass and joins them all before it frees anything they may use
//
// A task is kept alive until its thread has been joined. Both are used by one thread (the
// serving thread); the workers never touch the group.
//
// Example:
//   ThreadGroup group;
//   group.CreateThread([&] { Work(); });
//   group.ReapFinishedThreads();   // never blocks
//   group.JoinAll();               // blocks until every worker has ended

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace orv::server {

class AutoThread {
 public:
  AutoThread() = default;
  static AutoThread CreateThread(std::function<void()> task);
  AutoThread(AutoThread&& other) noexcept;
  // Takes other's thread, then waits for the one held before.
  AutoThread& operator=(AutoThread&& other) noexcept;
  ~AutoThread();

  // Whether the thread has finished its task (true for an empty owner).
  bool Done() const { return !done_ || done_->load(); }
  bool Empty() const { return !thread_.joinable(); }
  void Join();
  void Swap(AutoThread& other) noexcept;

 private:
  std::thread thread_;
  std::shared_ptr<std::atomic<bool>> done_;
};

class ThreadGroup {
 public:
  ThreadGroup() = default;
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;
  ~ThreadGroup() { JoinAll(); }

  void CreateThread(std::function<void()> task);
  // Joins and drops every entry whose thread has ended; keeps the others in order.
  void ReapFinishedThreads();
  void JoinAll();
  std::uint64_t NumberOfThreads() const { return threads_.size(); }
  std::uint64_t NumberOfActiveThreads() {
    ReapFinishedThreads();
    return NumberOfThreads();
  }

 private:
  std::vector<AutoThread> threads_;
};

}  // namespace orv::server
