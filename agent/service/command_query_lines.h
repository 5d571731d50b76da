#pragma once
// The scanners of the command poll's answer text, reachable without the poller itself.
//
//   ReadCommandNumber(text)      digits only, at most ten of them and at most 4294967295
//   ReadCommandQueryLines(text)  the "x-orv-command-query" lines of an answer, one command
//                                ClientCommandID::RealtimeQuery each (argument 1 the query
//                                id, argument 2 the operator number, 0 when none), in line
//                                order
//
// A query line is "{query id}[ {operator}]" with blanks or tabs between, the name in any
// case at the start of a line ending in CR, LF or the end of the text. A malformed line is
// dropped and nothing else is.
//
// Threads: any; no state.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/control/control_commands.h"

namespace orv::service {

std::optional<std::uint32_t> ReadCommandNumber(const std::string& text);
std::vector<control::ControlCommand> ReadCommandQueryLines(const std::string& text);

}  // namespace orv::service
