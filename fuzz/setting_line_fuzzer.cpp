// The "setting" and "setting delete" line grammar (actions/engine/setting_line.h): any bytes
// as a line's substituted text, read both ways, and shown as the client log shows it.
//
// Checks:
// - reading never raises, and a failure is one of the fixed messages;
// - the name, value and site tail are views inside the text;
// - the shown text is the text itself, or the text with the value's bytes replaced by the
//   marker (nothing else changes).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "actions/engine/setting_line.h"
#include "fuzz/fuzz_support.h"

using namespace orv::action_engine;
using namespace orv::script;
using namespace orv::base;

namespace {

constexpr char kMarker[] = "<hidden>";

void Inside(const UStringRef<UTF8>& part, const UStringRef<UTF8>& text, const std::string& input) {
  if (part.SizeInUnits() == 0)
    return;
  fuzz::Check(part.begin() >= text.begin() &&
                  part.begin() + part.SizeInUnits() <= text.begin() + text.SizeInUnits(),
              "setting line: a part outside the text", input);
}

void Read(const std::string& input, bool remove) {
  const uint8_t* begin = reinterpret_cast<const uint8_t*>(input.data());
  const UStringRef<UTF8> text(begin, begin + input.size());
  SettingLineParts parts;
  ArgParser rest;
  const char* error = ReadSettingItem(text, remove, parts, rest);
  if (error == nullptr)
    error = ReadSettingTarget(rest, parts);
  if (error != nullptr)
    fuzz::Check(std::strlen(error) > 0, "setting line: an empty failure message", input);
  Inside(parts.name, text, input);
  Inside(parts.value, text, input);
  Inside(parts.siteUrl, text, input);
  if (remove)
    fuzz::Check(parts.value.SizeInUnits() == 0, "setting line: a value in a delete", input);
}

void Shown(const std::string& input) {
  const uint8_t* begin = reinterpret_cast<const uint8_t*>(input.data());
  const UStringRef<UTF8> text(begin, begin + input.size());
  const AutoUString<UTF8> shown = ShownSettingText(text, U8(kMarker));
  const std::string out(reinterpret_cast<const char*>(shown.Ref().begin()),
                        shown.Ref().SizeInUnits());
  if (out == input)
    return;
  SettingLineParts parts;
  ArgParser rest;
  fuzz::Check(ReadSettingItem(text, false, parts, rest) == nullptr,
              "setting line: changed a line that does not read", input);
  const size_t at = static_cast<size_t>(parts.value.begin() - begin);
  const std::string expected =
      input.substr(0, at) + kMarker + input.substr(at + parts.value.SizeInUnits());
  fuzz::CheckEqual(out, expected, "setting line: more than the value replaced");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = fuzz::Bytes(data, size);
  Read(input, false);
  Read(input, true);
  Shown(input);
  return 0;
}
