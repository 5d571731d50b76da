#include "programs/ui/unix_pipe.h"

#include <unistd.h>

#include <thread>

#include "ui/messages/ui_frame.h"

using namespace orv::messages;
using namespace orv::base;

namespace orv::xorvclientui {

void UIMessageQueue::WriteMessage(UIMessage message) {
  {
    CheckedHold locked(lock_);
    queue_.push_back(std::move(message));
  }
  queued_.notify_all();
}

void UIMessageQueue::ReadMessages(UIMessageFIFO& fifo) {
  CheckedHold locked(lock_);
  queue_.swap(fifo);
}

bool UIMessageQueue::IsEmpty() {
  CheckedHold locked(lock_);
  return queue_.empty();
}

void UIMessageQueue::WaitForMessages(std::chrono::milliseconds limit) {
  CheckedHold locked(lock_);
  queued_.wait_for(locked.ForWait(), limit,
                   [this]() ORV_REQUIRES(lock_) { return !queue_.empty(); });
}

UnixPipe::~UnixPipe() {
  if (writeFd_ != 0)
    close(writeFd_);
  if (readFd_ != 0)
    close(readFd_);
}

namespace {

// Runs the loop on a thread of its own that holds the pipe while it runs; false when the
// thread cannot be made.
bool StartThread(const std::shared_ptr<UnixPipe>& self, void (UnixPipe::*loop)()) {
  try {
    std::thread([self, loop] {
      try {
        (self.get()->*loop)();
      } catch (...) {
        // The loop's end is the pipe's end: the other side sees the pipe close.
      }
    }).detach();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

bool UnixPipe::Start(const std::shared_ptr<UnixPipe>& self, int readFd, int writeFd) {
  readFd_ = readFd;
  {
    CheckedHold writing(writeLock_);
    writeFd_ = writeFd;
  }
  return StartThread(self, &UnixPipe::ServiceReadLoop) &&
         StartThread(self, &UnixPipe::ServiceWriteLoop);
}

void UnixPipe::Kill() {
  {
    CheckedHold locked(killLock_);
    if (killed_)
      return;
    killed_ = true;
  }
  // Never while a frame is being written on it: the number could be reused meanwhile.
  CheckedHold writing(writeLock_);
  if (writeFd_ != 0) {
    close(writeFd_);
    writeFd_ = 0;
  }
}

bool UnixPipe::Killed() {
  CheckedHold locked(killLock_);
  return killed_;
}

void UnixPipe::ServiceReadLoop() {
  try {
    while (!Killed()) {
      UIMessage message;
      if (!ReadUIFrame(readFd_, message.text))
        break;
      readQ_.WriteMessage(std::move(message));
    }
  } catch (...) {
    // A failed read ends the loop as the end of the pipe does; the other side sees it close.
  }
  Kill();
}

void UnixPipe::ServiceWriteLoop() {
  try {
    while (!Killed()) {
      UIMessageFIFO batch;
      writeQ_.ReadMessages(batch);
      for (UIMessage& message : batch) {
        if (message.text.empty()) {
          Kill();
          return;
        }
        CheckedHold writing(writeLock_);
        if (writeFd_ == 0)
          break;
        WriteUIFrame(writeFd_, message.text);
      }
      // A message queued meanwhile wakes the loop at once; otherwise it looks again after
      // 100 ms, so a kill from the read side ends it soon.
      writeQ_.WaitForMessages(std::chrono::milliseconds(100));
    }
  } catch (...) {
    // A failed write ends the loop as the end of the pipe does; the other side sees it close.
  }
  Kill();
}

}  // namespace orv::xorvclientui
