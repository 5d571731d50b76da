#pragma once

// The pending action requests by ID, from which the dialogs build their summaries.
//
// UpdateActions stores a full copy of each request under its ID (replacing one stored
// under that ID; others stay) and moves the deadline of a force-run request that falls
// before now + 5 minutes to now + 5 minutes, so that no summary shows a forced deadline
// nearer than that; the main loop still takes the request at its real deadline.
//
// Main thread only.
//
// Example:
//   ActionRequestStore store;
//   store.UpdateActions(actions);
//   if (store.HasAction(42)) Show(store.GetAction(42).title);

#include <cstdint>
#include <map>
#include <vector>

#include "foundation/base/errors/debuggable_exception.h"
#include "ui/messages/ui_messages.h"

namespace orv::xorvclientui {

// The store holds no request with the ID asked for.
class NoSuchActionRequestID : public base::DebuggableException {};

class ActionRequestStore {
 public:
  void UpdateActions(const std::vector<messages::ActionRequest>& requests);
  // The same with the clock read as `now`.
  void UpdateActionsAt(const std::vector<messages::ActionRequest>& requests, base::Instant now);
  void RemoveAction(uint64_t id);
  bool HasAction(uint64_t id) const;
  const messages::ActionRequest& GetAction(uint64_t id) const;

 private:
  std::map<uint64_t, messages::ActionRequest> actions_;
};

}  // namespace orv::xorvclientui
