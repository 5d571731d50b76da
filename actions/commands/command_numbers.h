#pragma once

// The numbers the agent-state commands read from a script line, after substitution and
// trimming: nothing but the number itself is accepted, and a value that does not fit is
// refused, never cut.
//
//   ParseExitCodeText   "exit": an optional "+" or "-", then decimal digits; a signed
//                       32-bit value
//   ParseDelayText      "restart" and "shutdown": decimal digits only; at most 4294967295
//
//   int32_t code;  ParseExitCodeText("-7", code);          // true, -7
//   uint32_t delay; ParseDelayText("4294967296", delay);   // false
//
// Pure functions; any thread. The output is written only on success.

#include <cstdint>
#include <string>

namespace orv::commands {

bool ParseExitCodeText(const std::string& text, int32_t& out);
bool ParseDelayText(const std::string& text, uint32_t& out);

}  // namespace orv::commands
