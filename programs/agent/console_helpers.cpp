#include "programs/agent/console_helpers.h"

#include <pwd.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "programs/agent/internal/byte_text.h"
#include "foundation/base/text/local8bit.h"
#include "foundation/base/text/text_ops.h"

namespace orv::orvclient {

using namespace orv::base;

namespace {

bool g_quietMode = false;

std::string LocalBytes(const UStringRef<UTF8>& text) {
  try {
    AutoUString<Local8Bit> local = base::UnixPlatform::ToLocal8Bit(text);
    return std::string(reinterpret_cast<const char*>(local.begin()), local.SizeInUnits());
  } catch (const DebuggableException&) {
    // A console line is never dropped: the bytes as they are say more than nothing.
    return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
  }
}

AutoUString<UTF8> Utf8FromLocal(const char* begin, size_t size) {
  const auto* p = reinterpret_cast<const unsigned char*>(begin);
  try {
    return base::UnixPlatform::ToUTF8(UStringRef<Local8Bit>(p, p + size));
  } catch (const DebuggableException&) {
    return MakeUString(UStringRef<UTF8>(p, p + size));
  }
}

// One line of standard input without its line break; what was read before the end of input.
AutoUString<UTF8> ReadLine() {
  std::string line;
  int c;
  while ((c = std::fgetc(stdin)) != EOF && c != '\n')
    line.push_back(static_cast<char>(c));
  return Utf8FromLocal(line.data(), line.size());
}

using verbs_internal::Ref;
using verbs_internal::Std;

}  // namespace

void PrintToCommandLine(const UStringRef<UTF8>& text, bool lineBreak, bool toStandardError) {
  std::FILE* stream = toStandardError ? stderr : stdout;
  const std::string bytes = LocalBytes(text);
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  if (lineBreak) {
    std::fputc('\n', stream);
    std::fflush(stream);
  }
}

void Print(const UStringRef<UTF8>& text) {
  PrintToCommandLine(text, false, false);
}
void PrintLn(const UStringRef<UTF8>& text) {
  PrintToCommandLine(text, true, false);
}
void PrintErr(const UStringRef<UTF8>& text) {
  PrintToCommandLine(text, false, true);
}
void PrintErrLn(const UStringRef<UTF8>& text) {
  PrintToCommandLine(text, true, true);
}

std::int32_t FindOption(const PromptOptions& options, const UStringRef<UTF8>& answer) {
  for (size_t i = 0; i < options.size(); ++i)
    for (const CopiedUString<UTF8>& accepted : options[i].answers)
      if (CompareIgnoreCase(accepted.Ref(), answer) == 0)
        return static_cast<std::int32_t>(i);
  return -1;
}

std::int32_t Prompt(const UStringRef<UTF8>& prompt, AutoUString<UTF8>& answer,
                    const PromptOptions& options, bool askAgainOnInvalid,
                    const UStringRef<UTF8>& defaultText) {
  (void)defaultText;  // reaches the loop but never replaces an answer
  PrintErr(prompt);
  for (;;) {
    if (!options.empty()) {
      PrintErr(U8("["));
      for (size_t i = 0; i < options.size(); ++i) {
        if (i != 0)
          PrintErr(U8("/"));
        if (!options[i].answers.empty())
          PrintErr(options[i].answers.front().Ref());
      }
      PrintErr(U8("]"));
    }
    PrintErr(U8(": "));
    std::fflush(stderr);
    AutoUString<UTF8> line = ReadLine();
    if (options.empty()) {
      answer = line;
      return 0;
    }
    const std::int32_t index = FindOption(options, line.Ref());
    if (index >= 0) {
      answer = line;
      return index;
    }
    if (!askAgainOnInvalid)
      ThrowCLIError(U8("Invalid prompt response."), 6);
    // End of input would ask forever: an empty line is what every further read gives.
    if (std::feof(stdin))
      ThrowCLIError(U8("Invalid prompt response."), 6);
  }
}

AutoUString<UTF8> Prompt(const UStringRef<UTF8>& prompt, const UStringRef<UTF8>& defaultText) {
  AutoUString<UTF8> answer;
  Prompt(prompt, answer, PromptOptions(), false, defaultText);
  return answer;
}

std::int32_t Prompt(const UStringRef<UTF8>& prompt, const PromptOptions& options,
                    bool askAgainOnInvalid, std::int32_t defaultIndex) {
  UStringRef<UTF8> defaultText;
  if (defaultIndex >= 0 && static_cast<size_t>(defaultIndex) < options.size() &&
      !options[static_cast<size_t>(defaultIndex)].answers.empty())
    defaultText = options[static_cast<size_t>(defaultIndex)].answers.front().Ref();
  AutoUString<UTF8> answer;
  return Prompt(prompt, answer, options, askAgainOnInvalid, defaultText);
}

void SetTerminalEcho(bool on) {
  termios settings;
  if (::tcgetattr(STDIN_FILENO, &settings) != 0)
    return;
  if (on)
    settings.c_lflag |= ECHO;
  else
    settings.c_lflag &= ~tcflag_t(ECHO);
  (void)::tcsetattr(STDIN_FILENO, TCSANOW, &settings);
}

AutoUString<UTF8> GetPassword(const UStringRef<UTF8>& prompt) {
  SetTerminalEcho(false);
  AutoUString<UTF8> answer;
  try {
    answer = Prompt(prompt, UStringRef<UTF8>());
  } catch (...) {
    SetTerminalEcho(true);
    throw;
  }
  PrintErrLn(UStringRef<UTF8>());
  SetTerminalEcho(true);
  return answer;
}

CLIError::CLIError(const UStringRef<UTF8>& message, std::int32_t code)
    : message_(message), code_(code), narrow_(LocalBytes(message)) {}

CLIError::~CLIError() = default;

const char* CLIError::what() const noexcept {
  return narrow_.c_str();
}

UStringRef<UTF8> CLIError::uwhat() const noexcept {
  return message_.Ref();
}

void ThrowCLIError(const UStringRef<UTF8>& message, std::int32_t code) {
  throw CLIError(message, code);
}

CommandLineParser::CommandLineParser(int count, char** words) {
  for (int i = 0; i < count; ++i)
    args_.push_back(Utf8FromLocal(words[i], std::strlen(words[i])));
}

void CommandLineParser::SetAppName(const UStringRef<UTF8>& name) {
  appName_ = name;
}

bool GlobalQuietMode() {
  return g_quietMode;
}
void SetGlobalQuietMode(bool quiet) {
  g_quietMode = quiet;
}

AutoUString<UTF8> getUserHomeDirectory() {
  const passwd* entry = ::getpwuid(::getuid());
  if (entry == nullptr || entry->pw_dir == nullptr)
    return AutoUString<UTF8>();
  return Utf8FromLocal(entry->pw_dir, std::strlen(entry->pw_dir));
}

AutoUString<UTF8> usage() {
  static const std::string text =
      "Usage: vrq <GET|DELETE> <Resource> [-q] [--outFile FILE] [--param value]*\n"
      "    OR vrq <POST|PUT> [inputFile] <Resource> [-q] [--outFile FILE] [--param value]*\n"
      "    OR vrq login [-q] [--server=SERVER[:PORT]] [--user=USER] [--password=PASS]\n"
      "           [--masthead=PATH_TO_TRUSTED_MASTHEAD]\n"
      " -q    : Quiet mode.  Input prompts disabled.";
  return MakeUString(Ref(text));
}

}  // namespace orv::orvclient
