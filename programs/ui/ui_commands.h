#pragma once

// The user's decisions on their way from the X callbacks to the one-second timer.
//
// A dialog button never acts on the agent itself: it queues a UICommand (QueueCommand) on
// the process-wide uiCommandQ, and the timer takes every queued command in one step
// (ReadMessages) and carries them out in the order queued.
//
// Threads: callbacks and timer both run on the main thread; the queue locks all the same,
// for writers and the reader alike.
//
// Example:
//   QueueCommand(UICmdTakeAction, 42, 0, 0);
//   std::deque<std::unique_ptr<UICommand>> taken;
//   uiCommandQ.ReadMessages(taken);        // taken holds the command; the queue is empty

#include <cstdint>
#include <deque>
#include <memory>

#include "foundation/base/threads/mutex.h"

namespace orv::xorvclientui {

enum UICommandType : int32_t {
  UICmdTakeAllActions = 0,
  UICmdActionDetails = 1,
  UICmdDetailsClosed = 2,
  UICmdCancelAction = 3,
  UICmdTakeAction = 4,
  UICmdSnooze = 5,
  UICmdConfirmOK = 6,
  UICmdConfirmCancel = 7,
  UICmdQuietModeOK = 8,
  UICmdOpen = 9,
};

struct UICommand {
  UICommand(UICommandType type_, uint64_t id_, int32_t minutes_, uint32_t seconds_)
      : type(type_), ID(id_), minutes(minutes_), seconds(seconds_) {}
  virtual ~UICommand() = default;

  UICommandType type;
  uint64_t ID;       // the action request concerned, 0 when none
  int32_t minutes;   // snooze length (snooze only)
  uint32_t seconds;  // snooze reference time, whole seconds since 1970 GMT (snooze only)
};

using UICommandFIFO = std::deque<std::unique_ptr<UICommand>>;

class UICommandQueue {
 public:
  // Appends the command under the lock.
  void WriteMessage(std::unique_ptr<UICommand> command);
  // Exchanges the whole queue with `fifo` under the lock: the caller receives every queued
  // command in order, and the queue keeps what `fifo` held.
  void ReadMessages(UICommandFIFO& fifo);

 private:
  base::AccessLock lock_;
  UICommandFIFO queue_ ORV_GUARDED_BY(lock_);
};

extern UICommandQueue uiCommandQ;

// Queues a command on uiCommandQ; only the low 32 bits of `seconds` are kept.
void QueueCommand(UICommandType type, uint64_t id, int32_t minutes, int64_t seconds);

}  // namespace orv::xorvclientui
