#pragma once

// A push stage that feeds several receivers with one stream, each on a thread of its own,
// so that digests of a large file by several algorithms take about as long as the slowest
// of them rather than their sum.
//
// The stream is collected into blocks of kBlockSize bytes; each full block is handed to
// every receiver's worker thread while the next block is being filled (two blocks take
// turns). Start and ReceiveEnd of the receivers run on the caller's thread, while no worker
// is busy; each receiver gets every byte, in order, in block-sized pieces. The workers are
// started at the first full block, so a stream that fits in one block runs on the caller's
// thread alone. They are stopped and joined when the stage is destroyed.
//
// A receiver that throws on its worker is given nothing more; the first such exception is
// thrown again on the caller's thread by the next Receive or by ReceiveEnd (its text is
// built on the worker first, where the failing call queued its errors). The stage serves
// one stream.
//
// Threads: the stage itself is used by one thread; the receivers must not be used
// elsewhere while it runs.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "foundation/base/bytes/stream.h"
#include "foundation/base/threads/checked_locks.h"
#include "foundation/base/threads/thread.h"

namespace orv::crypto {

namespace crypto_internal {

class ParallelFanOut : public base::DataReceiver {
 public:
  using base::DataReceiver::Receive;
  static constexpr std::size_t kBlockSize = 512 * 1024;

  // The receivers are borrowed and must outlive the stage.
  explicit ParallelFanOut(std::vector<base::DataReceiver*> receivers);
  ParallelFanOut(const ParallelFanOut&) = delete;
  ParallelFanOut& operator=(const ParallelFanOut&) = delete;
  ~ParallelFanOut() override;

  void Start() override;
  void Receive(base::ConstData d) override;
  void ReceiveEnd() override;

  // Whether worker threads were started (for tests).
  bool UsedWorkers() const { return !workers_.empty(); }

 private:
  struct Block {
    std::vector<unsigned char> bytes;
    std::size_t used = 0;
  };
  struct Worker;

  void StartWorkers();
  void StopWorkers();
  // Hands the current block to the workers and waits until the other block is free.
  void Publish();
  void WaitForAllWorkers();
  void RethrowFailure();
  void Work(std::size_t index);

  std::vector<base::DataReceiver*> receivers_;
  std::vector<std::unique_ptr<Worker>> workers_;
  Block blocks_[2];
  std::size_t current_ = 0;

  base::CheckedMutex lock_;
  std::condition_variable changed_;  // a block was published, finished, or stop was asked
  // Per block: the workers still digesting it.
  std::size_t pending_[2] ORV_GUARDED_BY(lock_) = {0, 0};
  // Blocks handed to the workers so far.
  std::uint64_t published_ ORV_GUARDED_BY(lock_) = 0;
  // Per worker: blocks it has finished.
  std::vector<std::uint64_t> done_ ORV_GUARDED_BY(lock_);
  // Per worker: its receiver threw.
  std::vector<bool> failed_ ORV_GUARDED_BY(lock_);
  // The first exception of a worker.
  std::exception_ptr failure_ ORV_GUARDED_BY(lock_);
  bool stopping_ ORV_GUARDED_BY(lock_) = false;
};

}  // namespace crypto_internal

}  // namespace orv::crypto
