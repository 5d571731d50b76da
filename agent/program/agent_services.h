#pragma once
// The services that lower layers ask of the running agent, installed once at start-up.
//
//   InstallAgentServices    after the options manager exists and before the sites are
//                           loaded: the evaluation pacing's services over the background
//                           evaluation pool, the agent's evaluation context, the report and
//                           archive managers' environments, the content services of the
//                           client log, secret protection, the certificate-data maker, the
//                           transcoding services, the options manager's own installations,
//                           the inspectors' sources, the gather and site callbacks
//   UninstallAgentServices  puts back the defaults (the objects live until process exit)
//   WorkerLogQueue          the locked queue of worker-thread log records that the main
//                           thread writes each pass; bounded, what overflows is counted and
//                           logged once when it drains
//
// Threads: both installs on the main thread; WorkerLogQueue::Push from any thread.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

#include "agent/service/main_utilities.h"

void InstallAgentServices();
void UninstallAgentServices();

class WorkerLogQueue {
 public:
  static constexpr std::size_t kLimit = 4096;
  static WorkerLogQueue& The();
  void Push(UILogData record);
  // Writes every waiting record (main thread).
  void Drain();
  std::uint64_t Dropped() const;

 private:
  mutable std::mutex mutex_;
  std::deque<UILogData> records_;
  std::uint64_t dropped_ = 0;
  std::uint64_t reported_ = 0;
};
