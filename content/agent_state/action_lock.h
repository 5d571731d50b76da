#pragma once
// The action lock for relevance: "action lock state" and its properties. The lock is the
// dated setting "__LockState" of the section "Client" in the agent's settings store: "true"
// (any ASCII case) locks with no end, "false" unlocks, any other text locks until the
// date and time it states (which must name its zone). Who controls the lock comes from the
// system record (InspectorSystemContext); the present time against which an expiry is
// judged is the apparent server time of the deployment record, or the local clock in whole
// seconds while that is the epoch (none). Nothing here changes the lock.
//
//   action_lock_state    holds only the controller code (0 client, 1 console, 2 nobody);
//                        every property reads the setting afresh
//   ReadActionLockExpiry the setting as indefinite, unlocked or until a time. A stated
//                        time is an ordinary time, so one at or before 1970 is an expiry
//                        long past, never "no end". NoSuchObject without the setting; the
//                        time grammar's error (NoTimeZone, InvalidTime, ...) for any other
//                        text, a cleared setting's empty text too
//   ActionLockRuns       whether an expiry time is still ahead of the present (equal: run
//                        out)
//   Locked               indefinite: true; unlocked: false; until: while it runs; any
//                        failure to read the lock (no setting, unreadable text, no settings
//                        area) is false
//   ExpirationDate       the stated time; NoSuchObject for controller 2, no setting, or
//                        "true"/"false"
//   EffectiveDate        the setting's date stamp; NoSuchObject for controller 2 or no setting
//   Controller           "client", "console", else "nobody"
//   LockString           "Yes" when locked, else empty
//   AsString             the stated time as local-time text while it runs, else empty;
//                        NoSuchObject for controller 2 or no setting
//
// The system area missing raises NoInspectorContext (the query tools have none), a system
// area without its member InspectorSystemContextError, one that answers false NoSuchObject.
//
// Threads: the evaluating thread (the agent's main thread), no lock.
//
// Example:
//   action_lock_state s = ActionLockStateOfWorld();
//   bool locked = Locked(s).Value();

#include <cstdint>

#include "foundation/base/time/instant.h"
#include "inspectors/values/moment.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/inspector_string.h"

namespace orv::agent_state {

class action_lock_state {
 public:
  explicit action_lock_state(std::uint32_t controller) : controller_(controller) {}
  std::uint32_t Controller() const { return controller_; }
  static const char* TypeName() { return "action lock state"; }

 private:
  std::uint32_t controller_;
};

struct ActionLockExpiry {
  enum Kind { Indefinite, Unlocked, Until };
  Kind kind = Unlocked;
  base::Instant until;  // a whole second; only for Until
};

ActionLockExpiry ReadActionLockExpiry();
bool ActionLockRuns(const base::Instant& until);

action_lock_state ActionLockStateOfWorld();
relevance_engine::boolean Locked(const action_lock_state& s);
values::moment ExpirationDate(const action_lock_state& s);
values::moment EffectiveDate(const action_lock_state& s);
relevance_engine::inspector_string Controller(const action_lock_state& s);
relevance_engine::inspector_string LockString(const action_lock_state& s);
relevance_engine::inspector_string AsString(const action_lock_state& s);

}  // namespace orv::agent_state
