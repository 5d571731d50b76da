#pragma once

// UIMessage and UIMessageQueue: the framed documents between the UI I/O manager and the
// pipe threads of its channels.
//
// A UIMessage is one document and the login id of the channel it came from or goes to.
// In a channel's outbound queue an empty text asks the channel to close; the read threads
// never queue an empty text.
//
// UIMessageQueue is a locked first-in-first-out list. Each channel has one outbound queue
// (the manager writes, the channel's write thread reads); all channels share one inbound
// queue (every read thread writes, the manager reads). The reader may install an arrival
// wake, called after each message is queued, that ends the pause of its loop; without one
// the reader finds the message at its next pass. The lock is held only to append one
// message (and call the wake), to swap the list out or to test for emptiness, never while
// a pipe is read or written.
//
// Example:
//   UIMessageQueue inbound;
//   inbound.WriteMessage(UIMessage{7, "<UIToClient>...</UIToClient>"});
//   std::list<UIMessage> taken;
//   inbound.ReadMessages(taken);    // every waiting message, oldest first; queue empty

#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include "foundation/base/threads/checked_locks.h"

namespace orv::agent_ui {

struct UIMessage {
  std::uint32_t channelId = 0;
  std::string text;  // one UTF-8 document; empty in an outbound queue: close the channel
};

class UIMessageQueue {
 public:
  UIMessageQueue() = default;
  UIMessageQueue(const UIMessageQueue&) = delete;
  UIMessageQueue& operator=(const UIMessageQueue&) = delete;

  void WriteMessage(const UIMessage& message);
  // Appends every waiting message to `into` (callers pass an empty list) and empties the
  // queue.
  void ReadMessages(std::list<UIMessage>& into);
  bool IsEmpty() const;
  // `wake` is called after each message is queued, until it is replaced (an empty
  // function: none). It runs under the queue's lock: it must be short and must not touch
  // this queue.
  void SetArrivalWake(std::function<void()> wake);

 private:
  mutable base::CheckedMutex lock_;
  std::list<UIMessage> messages_ ORV_GUARDED_BY(lock_);
  std::function<void()> arrivalWake_ ORV_GUARDED_BY(lock_);
};

}  // namespace orv::agent_ui
