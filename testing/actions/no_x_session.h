#pragma once
// Test support of the programs an action starts (test code only): no X session values are
// known, as on a machine with nobody at the console. Installed for the object's lifetime;
// at namespace scope, for the whole test program.
//
//   const NoXSession noXSession;

#include <string>

#include "actions/launch/child_process.h"

class NoXSession {
 public:
  NoXSession() {
    orv::launch::UnixRunAs::SetXSessionSource(
        [](const std::string&) { return orv::launch::UnixRunAs::XSession(); });
  }
  ~NoXSession() { orv::launch::UnixRunAs::SetXSessionSource(nullptr); }
  NoXSession(const NoXSession&) = delete;
  NoXSession& operator=(const NoXSession&) = delete;
};
