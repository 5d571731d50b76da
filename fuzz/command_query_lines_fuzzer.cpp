// The command poll's answer text as the relay sends it, scanned for its query lines.
//
// Checks:
// - every command found is a real-time query, and no more are found than lines were given;
// - each command, written back as a query line, is found again with the same numbers;
// - a number read back is the decimal text it came from.
#include <cstddef>
#include <cstdint>
#include <string>

#include "agent/service/command_query_lines.h"
#include "fuzz/fuzz_support.h"

using namespace orv::service;
using namespace orv::control;
using namespace orv::http;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<ControlCommand> found = ReadCommandQueryLines(text);
  std::size_t lines = 1;
  for (char c : text)
    lines += c == '\r' || c == '\n';
  fuzz::Check(found.size() <= lines, "more commands than lines", std::to_string(found.size()),
              std::to_string(lines));
  std::string again;
  for (const ControlCommand& c : found) {
    fuzz::Check(c.command == ClientCommandID::RealtimeQuery, "a command other than a query",
                std::to_string(static_cast<int>(c.command)), "");
    again += "X-ORV-Command-Query:\t" + std::to_string(c.argument1) + " " +
             std::to_string(c.argument2) + "\r\n";
  }
  const std::vector<ControlCommand> back = ReadCommandQueryLines(again);
  fuzz::Check(back.size() == found.size(), "written back, found otherwise", again, text);
  for (std::size_t i = 0; i < back.size(); ++i)
    fuzz::Check(back[i].argument1 == found[i].argument1 && back[i].argument2 == found[i].argument2,
                "numbers changed on the way back", again, text);
  if (const auto n = ReadCommandNumber(text))
    fuzz::Check(std::to_string(*n) == text.substr(text.find_first_not_of('0') == std::string::npos
                                                      ? text.size() - 1
                                                      : text.find_first_not_of('0')),
                "a number that is not its text", std::to_string(*n), text);
  return 0;
}
