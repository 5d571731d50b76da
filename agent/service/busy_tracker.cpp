#include "agent/service/busy_tracker.h"

ClientBusyTracker& ClientBusyTracker::The() {
  static ClientBusyTracker tracker;
  return tracker;
}
