// Texts of actions as the running action and its completion take them: any bytes as a
// shell script whose line ends are made LF, and as a restart or shutdown line.
//
// Checks:
// - the converted script holds no CR, and its line count is its LF count plus one (capped);
// - converting twice changes nothing more;
// - a restart line yields type 0 (unchanged), 28 or 29, a delay of at most 2147483647, and
//   a delay flag only together with a restart type.
#include <cstddef>
#include <cstdint>
#include <string>

#include "actions/engine/action_completion.h"
#include "actions/engine/active_action.h"
#include "fuzz/fuzz_support.h"

using namespace orv::action_engine;
using namespace orv::script;
using namespace orv::http;
using namespace orv::base;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = fuzz::Bytes(data, size);

  std::uint16_t lines = 0;
  const std::string converted = ConvertScriptLineEnds(input, lines);
  fuzz::Check(converted.find('\r') == std::string::npos, "script: a CR is left", input);
  std::size_t feeds = 0;
  for (char c : converted)
    feeds += c == '\n';
  const std::size_t expected = feeds + 1 > 0xFFFF ? 0xFFFF : feeds + 1;
  fuzz::Check(lines == expected, "script: line count", input, std::to_string(lines));
  std::uint16_t again = 0;
  fuzz::CheckEqual(ConvertScriptLineEnds(converted, again), converted, "script: not stable");

  const std::uint8_t* p = reinterpret_cast<const std::uint8_t*>(input.data());
  ActionShellParser::CommandType type = ActionShellParser::CommandType(0);
  std::uint32_t delay = 0;
  bool given = false;
  GetRestartTypeAndDelay(UStringRef<UTF8>(p, p + input.size()), type, delay, given);
  fuzz::Check(type == 0 || type == ActionShellParser::CMD_RESTART ||
                  type == ActionShellParser::CMD_SHUTDOWN,
              "restart: type", input, std::to_string(int(type)));
  fuzz::Check(delay <= 2147483647u, "restart: delay", input, std::to_string(delay));
  fuzz::Check(!given || type != 0, "restart: delay without a type", input);
  return 0;
}
