#include "agent/service/busy_tracker.h"

namespace orv::service {

ClientBusyTracker& ClientBusyTracker::The() {
  static ClientBusyTracker tracker;
  return tracker;
}

}  // namespace orv::service
