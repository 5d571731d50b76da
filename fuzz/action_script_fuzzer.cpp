// The action script parser (actions/script/action_shell_parser.h): any bytes as a script.
//
// Checks, stepping the script as the action engine does (every condition true, then every
// condition false):
// - only errors of the ActionSyntaxError family leave the parser;
// - every GetCommand moves the text forwards, and the walk ends;
// - a line's argument text lies inside the script and holds no line break;
// - the line number never passes the number of line breaks plus one;
// - the command line listing raises nothing but syntax errors either.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "actions/script/action_shell_parser.h"
#include "fuzz/fuzz_support.h"

using namespace orv::script;
using namespace orv::base;

namespace {

class FixedConditions : public ActionShellParser {
 public:
  explicit FixedConditions(bool answer) : answer_(answer) {}

 protected:
  bool EvaluateCondition(const UStringRef<UTF8>&) override { return answer_; }

 private:
  bool answer_;
};

void Walk(const std::string& input, bool answer) {
  const uint8_t* begin = reinterpret_cast<const uint8_t*>(input.data());
  const uint8_t* end = begin + input.size();
  size_t breaks = 0;
  for (char c : input)
    breaks += c == '\r' || c == '\n';
  FixedConditions parser(answer);
  parser.ResetParser();
  UStringRef<UTF8> rest(begin, end);
  for (;;) {
    const uint8_t* before = rest.begin();
    try {
      if (!parser.GetCommand(rest))
        break;
      UStringRef<UTF8> arg = parser.ArgumentText();
      (void)arg;
      uint32_t delta = 0;
      bool staticDownload, dynamicItem;
      if (!parser.ProcessBlockControl(rest, delta, staticDownload, dynamicItem, false)) {
        if (parser.CurrentCommand() == ActionShellParser::CMD_CREATEFILE_UNTIL)
          parser.SkipCreateFile(rest, delta);
        else if (parser.CurrentCommand() == ActionShellParser::CMD_OVERRIDE)
          parser.SkipOverride(rest, delta);
      }
    } catch (const ActionSyntaxError&) {
      if (parser.CurrentCommand() == ActionShellParser::CMD_NONE && rest.begin() == before)
        fuzz::Fail("script: an unknown command did not move the text", input, "");
      if (parser.CurrentCommand() != ActionShellParser::CMD_NONE)
        break;  // the engine fails the action here
      continue;
    }
    fuzz::Check(rest.begin() > before && rest.begin() <= end, "script: no progress", input);
    UStringRef<UTF8> arg = parser.ArgumentText();
    for (uint8_t c : arg)
      fuzz::Check(c != '\r' && c != '\n', "script: a line break in an argument", input);
    fuzz::Check(parser.LineNumber() <= breaks + 1, "script: more lines than the text has", input);
  }
  fuzz::Check(parser.LineNumber() <= breaks + 1, "script: more lines than the text has", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input = fuzz::Bytes(data, size);
  Walk(input, true);
  Walk(input, false);
  const uint8_t* begin = reinterpret_cast<const uint8_t*>(input.data());
  std::vector<CopiedUString<UTF8>> lines;
  try {
    ActionShellParser::BuildCommandLineList(UStringRef<UTF8>(begin, begin + input.size()), lines,
                                            UnknownCommandBehavior::IgnoreUnknownCommands());
    ActionShellParser::GetNumberOfActionLines(UStringRef<UTF8>(begin, begin + input.size()));
  } catch (const ActionSyntaxError&) {
  }
  ActionShellParser::ShellCommandsAllowedInSiteLockedMode(
      UStringRef<UTF8>(begin, begin + input.size()));
  return 0;
}
