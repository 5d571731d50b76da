#include "ui/agent/ui_message_queue.h"

#include <utility>

namespace orv::agent_ui {

void UIMessageQueue::WriteMessage(const UIMessage& message) {
  std::list<UIMessage> node{message};  // copied outside the lock
  base::CheckedHold hold(lock_);
  messages_.splice(messages_.end(), node);
  if (arrivalWake_)
    arrivalWake_();
}

void UIMessageQueue::SetArrivalWake(std::function<void()> wake) {
  base::CheckedHold hold(lock_);
  arrivalWake_ = std::move(wake);
}

void UIMessageQueue::ReadMessages(std::list<UIMessage>& into) {
  std::list<UIMessage> taken;
  {
    base::CheckedHold hold(lock_);
    taken.swap(messages_);
  }
  into.splice(into.end(), taken);
}

bool UIMessageQueue::IsEmpty() const {
  base::CheckedHold hold(lock_);
  return messages_.empty();
}

}  // namespace orv::agent_ui
