#include "programs/ui/action_request_store.h"

using namespace orv::messages;
using namespace orv::base;

namespace orv::xorvclientui {

void ActionRequestStore::UpdateActions(const std::vector<ActionRequest>& requests) {
  UpdateActionsAt(requests, Instant::Now());
}

void ActionRequestStore::UpdateActionsAt(const std::vector<ActionRequest>& requests, Instant now) {
  const Instant limit = now + TimeInterval::Minute() * 5;
  for (const ActionRequest& request : requests) {
    ActionRequest& stored = actions_[request.id] = request;
    NullOr<Instant> deadline = stored.Deadline();
    if (stored.forceRun && !deadline.IsNull() && *deadline < limit)
      stored.deadline = NullOr<TimeObject>(TimeObject(limit, TimeZone()));
  }
}

void ActionRequestStore::RemoveAction(uint64_t id) {
  if (actions_.erase(id) == 0)
    throw NoSuchActionRequestID();
}

bool ActionRequestStore::HasAction(uint64_t id) const {
  return actions_.count(id) != 0;
}

const ActionRequest& ActionRequestStore::GetAction(uint64_t id) const {
  auto it = actions_.find(id);
  if (it == actions_.end())
    throw NoSuchActionRequestID();
  return it->second;
}

}  // namespace orv::xorvclientui
