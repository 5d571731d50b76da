#include "trust/crypto/internal/parallel_fan_out.h"

#include <algorithm>
#include <cstring>

#include "foundation/base/threads/callable.h"

namespace orv::crypto {

using namespace orv::base;

namespace crypto_internal {

struct ParallelFanOut::Worker : Callable {
  Worker(ParallelFanOut* owner, std::size_t index) : owner(owner), index(index) {}
  void operator()() override { owner->Work(index); }

  ParallelFanOut* owner;
  std::size_t index;
  base::UnixPlatform::Thread thread;
};

ParallelFanOut::ParallelFanOut(std::vector<DataReceiver*> receivers)
    : receivers_(std::move(receivers)) {}

ParallelFanOut::~ParallelFanOut() {
  StopWorkers();
}

void ParallelFanOut::Start() {
  for (Block& block : blocks_) {
    if (block.bytes.empty())
      block.bytes.resize(kBlockSize);
    block.used = 0;
  }
  current_ = 0;
  for (DataReceiver* receiver : receivers_)
    receiver->Start();
}

void ParallelFanOut::Receive(ConstData d) {
  RethrowFailure();
  const unsigned char* p = d.Start();
  std::uint64_t left = d.Length();
  while (left > 0) {
    Block& block = blocks_[current_];
    std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(left, kBlockSize - block.used));
    std::memcpy(block.bytes.data() + block.used, p, n);
    block.used += n;
    p += n;
    left -= n;
    if (block.used == kBlockSize)
      Publish();
  }
}

void ParallelFanOut::ReceiveEnd() {
  RethrowFailure();
  Block& last = blocks_[current_];
  if (workers_.empty()) {
    // The stream fitted in one block: no thread was needed.
    for (DataReceiver* receiver : receivers_) {
      if (last.used > 0)
        receiver->Receive(ConstData(last.bytes.data(), last.used));
    }
  } else {
    if (last.used > 0) {
      {
        base::CheckedHold hold(lock_);
        pending_[current_] = workers_.size();
        ++published_;
      }
      changed_.notify_all();
    }
    WaitForAllWorkers();
    RethrowFailure();
  }
  for (DataReceiver* receiver : receivers_)
    receiver->ReceiveEnd();
}

void ParallelFanOut::Publish() {
  if (workers_.empty())
    StartWorkers();
  {
    base::CheckedHold hold(lock_);
    pending_[current_] = workers_.size();
    ++published_;
  }
  changed_.notify_all();
  current_ ^= 1;
  {
    base::CheckedHold hold(lock_);
    changed_.wait(hold.ForWait(), [this]() ORV_REQUIRES(lock_) { return pending_[current_] == 0; });
  }
  blocks_[current_].used = 0;
  RethrowFailure();
}

void ParallelFanOut::WaitForAllWorkers() {
  base::CheckedHold hold(lock_);
  changed_.wait(hold.ForWait(), [this]() ORV_REQUIRES(lock_) {
    for (std::uint64_t done : done_) {
      if (done != published_)
        return false;
    }
    return true;
  });
}

void ParallelFanOut::RethrowFailure() {
  std::exception_ptr failure;
  {
    base::CheckedHold hold(lock_);
    failure = failure_;
  }
  if (failure)
    std::rethrow_exception(failure);
}

void ParallelFanOut::StartWorkers() {
  {
    base::CheckedHold hold(lock_);
    done_.assign(receivers_.size(), 0);
    failed_.assign(receivers_.size(), false);
  }
  for (std::size_t i = 0; i < receivers_.size(); ++i) {
    workers_.push_back(std::make_unique<Worker>(this, i));
    workers_.back()->thread = base::UnixPlatform::CreateThread(*workers_.back());
  }
}

void ParallelFanOut::StopWorkers() {
  {
    base::CheckedHold hold(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::unique_ptr<Worker>& worker : workers_) {
    try {
      base::UnixPlatform::JoinThread(worker->thread);
    } catch (...) {
      // A thread that cannot be joined has ended or never began; nothing is left to wait for.
    }
  }
}

void ParallelFanOut::Work(std::size_t index) {
  try {
    base::CheckedHold hold(lock_);
    for (;;) {
      changed_.wait(hold.ForWait(),
                    [&]() ORV_REQUIRES(lock_) { return stopping_ || published_ > done_[index]; });
      if (published_ == done_[index])
        return;
      const std::size_t slot = done_[index] % 2;
      Block& block = blocks_[slot];
      bool skip = failed_[index];
      hold.Unlock();
      if (!skip) {
        try {
          receivers_[index]->Receive(ConstData(block.bytes.data(), block.used));
        } catch (...) {
          std::exception_ptr failure = std::current_exception();
          try {
            std::rethrow_exception(failure);
          } catch (const std::exception& e) {
            // The text of a crypto failure comes from this thread's error queue.
            (void)e.what();
          } catch (...) {
            // Not a std::exception: it has no text to fix on this thread.
          }
          base::CheckedHold record(lock_);
          failed_[index] = true;
          if (!failure_)
            failure_ = failure;
        }
      }
      hold.Lock();
      ++done_[index];
      --pending_[slot];
      changed_.notify_all();
    }
  } catch (...) {
    // Only the lock can fail here; the worker then ends, and so does nothing else.
  }
}

}  // namespace crypto_internal

}  // namespace orv::crypto
