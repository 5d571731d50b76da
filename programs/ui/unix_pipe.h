#pragma once

// XORVClientUI's end of the two pipes the agent made for it: a read thread turns the frames
// arriving on standard input into UIMessage values in one queue, a write thread turns the
// messages of another queue into frames on standard output. The main thread touches only
// the two queues and Killed().
//
// UIMessage and UIMessageQueue are the program's message values and their lock-guarded
// FIFO: ReadMessages exchanges the whole queue with the caller's FIFO under the lock,
// WriteMessage appends (and wakes a writer waiting in WaitForMessages).
//
// Frames are those of ui/messages/ui_frame.h (a frame is read within the 2 MiB limit; a
// write resumes after EINTR and short writes until the frame is whole).
//
// Kill ends the transfer, once: it closes the write descriptor (the agent reads end of
// file) and marks the pipe killed. It never closes the read descriptor, which the read
// thread may be blocked on. Causes: end of file or a bad frame on the read side, a failed
// write, or an empty message in the write queue (the request to stop: the messages after
// it are discarded).
//
// Lifetime: the object is shared (std::shared_ptr) between its owner and its two threads;
// the last holder destroys it, closing the descriptors still open (0 stands for none, so
// standard input is never closed by this object).
//
// Example:
//   UIMessageQueue readQ, writeQ;
//   auto pipe = std::make_shared<UnixPipe>(readQ, writeQ);
//   pipe->Start(pipe, 0, 1);
//   writeQ.WriteMessage(UIMessage{0, document});

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <cstdint>
#include <string>

#include "foundation/base/threads/checked_locks.h"

namespace orv::xorvclientui {

struct UIMessage {
  uint32_t channel = 0;  // always 0 in this program
  std::string text;      // one UTF-8 XML document
};

using UIMessageFIFO = std::deque<UIMessage>;

class UIMessageQueue {
 public:
  void WriteMessage(UIMessage message);
  void ReadMessages(UIMessageFIFO& fifo);
  bool IsEmpty();
  // Waits until a message is queued or the time has passed.
  void WaitForMessages(std::chrono::milliseconds limit);

 private:
  base::CheckedMutex lock_;
  std::condition_variable queued_;
  UIMessageFIFO queue_ ORV_GUARDED_BY(lock_);
};

class UnixPipe {
 public:
  UnixPipe(UIMessageQueue& readQ, UIMessageQueue& writeQ) : readQ_(readQ), writeQ_(writeQ) {}
  UnixPipe(const UnixPipe&) = delete;
  UnixPipe& operator=(const UnixPipe&) = delete;
  ~UnixPipe();

  // Stores the descriptors and starts the read thread and, if that worked, the write
  // thread; `self` is the shared handle the threads keep. True when both run.
  bool Start(const std::shared_ptr<UnixPipe>& self, int readFd, int writeFd);
  void Kill();
  bool Killed();

  // The thread bodies.
  void ServiceReadLoop();
  void ServiceWriteLoop();

 private:
  UIMessageQueue& readQ_;
  UIMessageQueue& writeQ_;
  base::CheckedMutex killLock_;
  bool killed_ ORV_GUARDED_BY(killLock_) = false;
  // Held while a frame is written and while writeFd_ is closed.
  base::CheckedMutex writeLock_;
  int readFd_ = 0;
  int writeFd_ ORV_GUARDED_BY(writeLock_) = 0;
};

}  // namespace orv::xorvclientui
