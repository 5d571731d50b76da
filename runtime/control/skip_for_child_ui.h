#pragma once

// SkipForChildUI: a named counter that lets the user interface go first while it is being
// accelerated. A periodic task (reporting, archiving) asks Skip before its work while the
// interface is accelerated and calls Reset whenever it is not. Skip answers true (skip this
// time) until both at least `minimumSkips` skips were answered and `minimumMinutes` have
// passed since the first one; then it answers false once and starts over, so an interface
// that drives too hard delays the task but never starves it.
//
// Diagnostic log: the first skip of a run writes "Skipping {name} processing for child UI
// acceleration.", the false answer "Resuming normal {name} processing (child UI driving too
// hard)." (both at detail 10). A clock set back before the first skip counts as time passed.
//
// Every counter is listed while it exists; ResetAll resets them all (the control manager
// does so when acceleration for the UI ends).
//
// Threads: a value used by one thread (the main thread's tasks); the list itself may be
// joined and left from any thread.
//
// Example:
//   SkipForChildUI skip("report", 5, 5);
//   if (ControlManager::The().GetAccelerateForUI()) {
//     if (skip.Skip()) return false;
//   } else {
//     skip.Reset();
//   }

#include <cstdint>
#include <string>

#include "foundation/base/time/instant.h"

namespace orv::control {

class SkipForChildUI {
 public:
  SkipForChildUI(const char* name, uint32_t minimumSkips, uint32_t minimumMinutes);
  ~SkipForChildUI();
  // A copy is listed on its own; an assignment takes the counts and keeps the listing.
  SkipForChildUI(const SkipForChildUI& other);
  SkipForChildUI& operator=(const SkipForChildUI& other) = default;

  // Resets every counter that exists now.
  static void ResetAll();

  bool Skip() { return Skip(base::Instant::Now()); }
  bool Skip(base::Instant now);
  void Reset() { skips_ = 0; }
  uint32_t Skips() const { return skips_; }

 private:
  std::string name_;
  uint32_t minimumSkips_;
  uint32_t minimumMinutes_;
  uint32_t skips_ = 0;
  base::Instant firstSkip_;
};

}  // namespace orv::control
