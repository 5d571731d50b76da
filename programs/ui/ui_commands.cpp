/*
 * Hands commands from the threads that queue them to a reader, which swaps the whole queue out in
 * one step; both sides take the same lock, so no command is lost or reordered.
 */
#include "programs/ui/ui_commands.h"

namespace orv::xorvclientui {

using namespace orv::base;

UICommandQueue uiCommandQ;

void UICommandQueue::WriteMessage(std::unique_ptr<UICommand> command) {
  AccessLocker locked(lock_);
  queue_.push_back(std::move(command));
}

void UICommandQueue::ReadMessages(UICommandFIFO& fifo) {
  AccessLocker locked(lock_);
  queue_.swap(fifo);
}

void QueueCommand(UICommandType type, uint64_t id, int32_t minutes, int64_t seconds) {
  uiCommandQ.WriteMessage(std::make_unique<UICommand>(
      type, id, minutes, static_cast<uint32_t>(static_cast<uint64_t>(seconds))));
}

}  // namespace orv::xorvclientui
