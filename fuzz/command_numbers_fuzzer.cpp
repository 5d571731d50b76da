// The numbers of the agent-state command lines (actions/commands/command_numbers.h): any
// bytes as the trimmed text of an "exit" code and of a "restart" delay.
//
// Checks, against a reference that reads the digits into a wide integer:
// - a text is accepted exactly when it is the number's form (sign only for the exit code)
//   and its value fits;
// - an accepted value is the text's value, so no digit is dropped and nothing wraps.
#include <cstddef>
#include <cstdint>
#include <string>

#include "actions/commands/command_numbers.h"
#include "fuzz/fuzz_support.h"

using namespace orv::commands;

namespace {

// The value of an optional sign and digits, capped far above 32 bits; false for any other
// form.
bool Reference(const std::string& text, bool signAllowed, __int128& value) {
  size_t i = 0;
  bool negative = false;
  if (signAllowed && i < text.size() && (text[i] == '+' || text[i] == '-'))
    negative = text[i++] == '-';
  if (i == text.size())
    return false;
  value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9')
      return false;
    if (value < (__int128(1) << 80))
      value = value * 10 + (text[i] - '0');
  }
  if (negative)
    value = -value;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  __int128 expected = 0;

  int32_t code = 12345;
  bool codeOk = ParseExitCodeText(input, code);
  bool codeForm = Reference(input, true, expected);
  bool codeFits = codeForm && expected >= INT32_MIN && expected <= INT32_MAX;
  fuzz::Check(codeOk == codeFits, "exit code: accepted unlike the reference", input);
  if (codeOk)
    fuzz::Check(__int128(code) == expected, "exit code: another value", input,
                std::to_string(code));
  else
    fuzz::Check(code == 12345, "exit code: written on a refusal", input);

  uint32_t delay = 777;
  bool delayOk = ParseDelayText(input, delay);
  bool delayForm = Reference(input, false, expected);
  bool delayFits = delayForm && expected <= UINT32_MAX;
  fuzz::Check(delayOk == delayFits, "delay: accepted unlike the reference", input);
  if (delayOk)
    fuzz::Check(__int128(delay) == expected, "delay: another value", input, std::to_string(delay));
  else
    fuzz::Check(delay == 777, "delay: written on a refusal", input);
  return 0;
}
