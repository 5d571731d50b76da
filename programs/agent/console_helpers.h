#pragma once
// Console helpers of the system's command-line programs: printing in the local encoding,
// prompts (free answers or one of a list of choices), a password read with the terminal's
// echo off, the command-line error, the holder of the command-line words, a process-wide
// quiet-mode flag, the real user's home folder and the usage text of the REST client.
//
//   PrintToCommandLine   text (UTF-8) converted to the local encoding and written to standard
//                        output or standard error; with lineBreak, a line break follows and
//                        the stream is flushed. Text the local encoding cannot represent is
//                        written as its UTF-8 bytes (a console line is never dropped).
//   Print, PrintLn, PrintErr, PrintErrLn   the four combinations
//   FindOption           the index of the first option that accepts the answer (ignoring
//                        letter case), -1 when none does
//   Prompt               the prompt loop: the prompt text once on standard error, then
//                        "[a/b]" (the first answer of each option) and ": ", then one line of
//                        standard input without its line break. Without options the line is
//                        the answer (index 0). With options a line no option accepts asks
//                        again (the bracket and ": " only) or, when asking again is not
//                        allowed, throws CLIError("Invalid prompt response.", 6). The default
//                        text and index reach the loop but never replace an answer: an empty
//                        line is an answer like any other. End of input ends the line.
//   SetTerminalEcho      ECHO of the terminal on standard input on or off, at once
//                        (TCSANOW); nothing happens when standard input is no terminal
//   GetPassword          echo off, the prompt without options, an empty line on standard
//                        error (the typed line break was not echoed), echo on again
//   CLIError             message (UTF-8) and code; what() is the message in the local
//                        encoding, uwhat() the message itself
//   CommandLineParser    the words converted from the local encoding to UTF-8, the program's
//                        name first, and a name set by SetAppName
//   GlobalQuietMode      a process-wide flag, false at start; nothing else consults it
//   getUserHomeDirectory the home folder of the real user (password database), empty when
//                        the user has no entry
//   usage                the REST client's usage text
//
// Threads: meant for the main thread of a command-line run; the standard streams and the
// terminal are used without locks.
//
// Example:
//   AutoUString<UTF8> password = GetPassword(U8("Enter the password"));
//   PromptOptions yesNo = {{{U8("yes"), U8("y")}}, {{U8("no"), U8("n")}}};
//   if (Prompt(U8("Go on"), yesNo, true, 0) == 0) PrintLn(U8("going on"));

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"

namespace orv::orvclient {

void PrintToCommandLine(const base::UStringRef<base::UTF8>& text, bool lineBreak,
                        bool toStandardError);
void Print(const base::UStringRef<base::UTF8>& text);
void PrintLn(const base::UStringRef<base::UTF8>& text);
void PrintErr(const base::UStringRef<base::UTF8>& text);
void PrintErrLn(const base::UStringRef<base::UTF8>& text);

// One choice of a prompt: its accepted answers, the first one shown.
struct PromptOption {
  std::vector<base::CopiedUString<base::UTF8>> answers;
};
using PromptOptions = std::vector<PromptOption>;

std::int32_t FindOption(const PromptOptions& options, const base::UStringRef<base::UTF8>& answer);

std::int32_t Prompt(const base::UStringRef<base::UTF8>& prompt,
                    base::AutoUString<base::UTF8>& answer, const PromptOptions& options,
                    bool askAgainOnInvalid, const base::UStringRef<base::UTF8>& defaultText);
base::AutoUString<base::UTF8> Prompt(const base::UStringRef<base::UTF8>& prompt,
                                     const base::UStringRef<base::UTF8>& defaultText);
std::int32_t Prompt(const base::UStringRef<base::UTF8>& prompt, const PromptOptions& options,
                    bool askAgainOnInvalid, std::int32_t defaultIndex);

void SetTerminalEcho(bool on);
base::AutoUString<base::UTF8> GetPassword(const base::UStringRef<base::UTF8>& prompt);

class CLIError : public base::DebuggableException {
 public:
  CLIError(const base::UStringRef<base::UTF8>& message, std::int32_t code);
  ~CLIError() override;
  const char* what() const noexcept override;
  base::UStringRef<base::UTF8> uwhat() const noexcept override;
  std::int32_t Code() const { return code_; }

 private:
  base::CopiedUString<base::UTF8> message_;
  std::int32_t code_;
  std::string narrow_;
};

[[noreturn]] void ThrowCLIError(const base::UStringRef<base::UTF8>& message, std::int32_t code);

class CommandLineParser {
 public:
  CommandLineParser(int count, char** words);
  void SetAppName(const base::UStringRef<base::UTF8>& name);
  const base::CopiedUString<base::UTF8>& AppName() const { return appName_; }
  std::vector<base::CopiedUString<base::UTF8>>& GetArgs() { return args_; }

 private:
  base::CopiedUString<base::UTF8> appName_;
  std::vector<base::CopiedUString<base::UTF8>> args_;
};

bool GlobalQuietMode();
void SetGlobalQuietMode(bool quiet);

base::AutoUString<base::UTF8> getUserHomeDirectory();
base::AutoUString<base::UTF8> usage();

}  // namespace orv::orvclient
