// The two commands that take the lines after their own: "createfile until" (a here-document
// written to "__createfile" in the file encoding of written files) and "override" (keyword
// lines that set how the next "run" or "wait" starts its program).

#include <string>
#include <utility>

#include "actions/commands/action_shell_command.h"
#include "actions/commands/file_text_encoding.h"
#include "actions/commands/relevance_substitution.h"
#include "actions/commands/run_commands.h"
#include "actions/script/arg_parser.h"
#include "actions/script/overrides.h"
#include "foundation/base/text/named_encoding.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/open_file.h"
#include "foundation/files/retry.h"
#include "foundation/charsets/character_set.h"

using namespace orv::script;
using namespace orv::http;
using namespace orv::base;
using namespace orv::files;

namespace orv::commands {

namespace {

// The command word of the last override block.
ActionShellParser::CommandType g_overrideCommandType = ActionShellParser::CMD_NONE;

constexpr char kCreateFileName[] = "__createfile";

// What the log shows in place of a password line.
UStringRef<UTF8> PasswordMask() {
  return U8("password=\"********\"");
}

// A line that begins with the password keyword never reaches the log as written, whether
// or not it is a well-formed keyword line.
bool IsPasswordLine(const UStringRef<UTF8>& line) {
  return StartsWithIgnoringCase(TrimAsciiWhitespace(line), U8("password"));
}

UStringRef<UTF8> ForLog(const UStringRef<UTF8>& line) {
  return IsPasswordLine(line) ? PasswordMask() : line;
}

enum class Encoded { kOk, kTranscodingError };

// The bytes of one substituted line in the file encoding of written files.
Encoded EncodeLine(const ActionShellCommand& exec, const UStringRef<UTF8>& text, bool firstLine,
                   std::string& bytes) {
  return EncodeFileText(text, exec.FileEncoding(), exec.FileEncodingSpecified(),
                        firstLine && !exec.FileEncodingNoBom(), true, bytes)
             ? Encoded::kOk
             : Encoded::kTranscodingError;
}

}  // namespace

bool ActionShellCommand::CreateFileCommand(AutoUString<UTF8>& script, uint32_t& lineDelta) {
  ArgParser args;
  const CopiedUString<UTF8> delimiter(args.GetFirstArg(ArgumentText(), true));
  if (delimiter.SizeInUnits() == 0) {
    LogEchoFailure(U8("Missing delimiter in command"), ArgumentText());
    return false;
  }
  // The body ends at the first place the delimiter stands, even inside a word ("bEND").
  {
    ActionShellParser scanner;
    UStringRef<UTF8> rest = script.Ref();
    UStringRef<UTF8> line;
    bool found = false;
    while (!found && scanner.GetLine(rest, line))
      found = FindHereDocumentDelimiter(line, delimiter.Ref()) != nullptr;
    if (!found) {
      LogEchoFailure(U8("Missing delimiter in script"), ArgumentText());
      return false;
    }
  }
  const FileLocation target = workingFolder_.Child(U8(kCreateFileName));

  UStringRef<UTF8> rest = script.Ref();
  auto moveScript = [&] {
    AutoUString<UTF8> remaining = MakeUString(rest);
    script = std::move(remaining);
  };
  try {
    // A folder goes with its content; a link is only unlinked.
    if (!files::UnixPlatform::Exists(target)) {
    } else if (target.IsDirectory())
      ForceDeleteRecursiveWithRetry(target, context_.GetFileRetryLog());
    else
      ForceNonexistenceWithRetry(target, context_.GetFileRetryLog());
  } catch (...) {
    AutoUString<UTF8> message = MakeUString(U8("Can't remove old '"));
    message += U8(kCreateFileName);
    message += U8("'");
    LogEchoFailure(message.Ref(), ArgumentText());
    return false;
  }

  try {
    FileWritingPath file(target, OpenNewFile);
    FileWriter writer(file, 0);
    UStringRef<UTF8> line;
    std::string bytes;
    for (bool first = true; GetLine(rest, line); first = false) {
      ++lineDelta;
      // The line that holds the delimiter is cut before it and ends the file without LF.
      const uint8_t* at = FindHereDocumentDelimiter(line, delimiter.Ref());
      const bool last = at != nullptr;
      if (last)
        line = UStringRef<UTF8>(line.begin(), at);
      AutoUString<UTF8> text;
      {
        substituting_ = true;
        bool ok = RelevanceSubstitution::SubstituteStrings(
            line, text, context_.GetInspectorContext(), context_.GetSetupTimerFunction(),
            context_.GetUpdateProcessTableFlagFunction());
        substituting_ = false;
        if (!ok) {
          file.Close();
          moveScript();
          LogEchoFailure(U8("Substitution failed while writing file"), ArgumentText());
          return false;
        }
        if (!last)
          text += U8("\n");
      }
      if (EncodeLine(*this, text.Ref(), first, bytes) == Encoded::kTranscodingError) {
        file.Close();
        moveScript();
        AutoUString<UTF8> message = MakeUString(U8("Transcoding error to "));
        const std::string name(FileEncoding().Name());
        message += UStringRef<UTF8>(reinterpret_cast<const uint8_t*>(name.data()),
                                    reinterpret_cast<const uint8_t*>(name.data()) + name.size());
        message += U8(" while writing file");
        // The line as substituted, without the line feed the file would have got.
        UStringRef<UTF8> shown = text.Ref();
        if (!last)
          shown = UStringRef<UTF8>(shown.begin(), shown.begin() + shown.SizeInUnits() - 1);
        LogEchoFailure(message.Ref(), shown);
        return false;
      }
      writer << ConstData(bytes.data(), bytes.size());
      if (last) {
        file.Close();
        moveScript();
        // The log shows what the body's last line became: the text before the delimiter.
        LogEchoSuccess(text.Ref());
        return true;
      }
    }
  } catch (...) {
    substituting_ = false;
  }
  moveScript();
  LogEchoFailure(U8("Unable to create file"), ArgumentText());
  return false;
}

bool ActionShellCommand::OverrideCommand(PortableThread*& thread, AutoUString<UTF8>& script,
                                         uint32_t& lineDelta) {
  thread = nullptr;
  const CopiedUString<UTF8> definition(ArgumentText());
  ArgParser args;
  const CopiedUString<UTF8> word(args.GetFirstArg(definition.Ref(), true));
  if (word.SizeInUnits() == 0) {
    LogEchoFailure(U8("Missing 'override' end delimiter in definition."), definition.Ref());
    return false;
  }
  CommandType overridden = CMD_NONE;
  if (!KeywordToCommandType(word.Ref(), overridden) ||
      (overridden != CMD_RUN && overridden != CMD_WAIT)) {
    LogEchoFailure(U8("Overrides not available for this command."), definition.Ref());
    return false;
  }
  g_overrideCommandType = overridden;
  ProgramExecuteOverrides record = ProgramExecuteOverrides::Defaults(overridden);
  LogEchoSuccess(definition.Ref());

  UStringRef<UTF8> rest = script.Ref();
  bool replaced = false;  // the script already starts past the command line
  auto moveScript = [&] {
    if (replaced)
      return;
    AutoUString<UTF8> remaining = MakeUString(rest);
    script = std::move(remaining);
  };
  // Echoes first: the text may view the script that moveScript replaces.
  auto fail = [&](const UStringRef<UTF8>& message, const UStringRef<UTF8>& text) {
    LogEchoFailure(message, text);
    moveScript();
    return false;
  };
  try {
    // Lines are read without counting them here: the keyword lines are counted one by one,
    // the command line by GetCommand when it reads it again.
    ActionShellParser scanner;
    UStringRef<UTF8> line;
    for (UStringRef<UTF8> before = rest; scanner.GetLine(rest, line); before = rest) {
      ++lineDelta;
      line = TrimAsciiWhitespace(line);
      if (Overrides::EndOverrideBlock(word.Ref(), line)) {
        AutoUString<UTF8> command = MakeUString(before);
        script = std::move(command);
        replaced = true;
        CurrentProgramLaunch().Reset();
        GetCommand(script);
        AutoUString<UTF8> substituted;
        if (!SubstituteArguments(substituted))
          return false;
        ProgramExecuteAttributes attributes(record, substituted.Ref());
        return ProgramExecute(thread, attributes, substituted.Ref());
      }
      CountLine();

      AutoUString<UTF8> substituted;
      if (!RelevanceSubstitution::SubstituteStrings(
              line, substituted, context_.GetInspectorContext(), context_.GetSetupTimerFunction(),
              context_.GetUpdateProcessTableFlagFunction())) {
        LogEchoSubstitutionFailure(ForLog(line));
        moveScript();
        return false;
      }
      Overrides::KeywordEnum keyword = Overrides::KW_UNKNOWN;
      Overrides::ValueEnum value = Overrides::VAL_INVALID;
      CopiedUString<UTF8> valueText;
      uint32_t number = 0;
      Overrides::Lookup(g_overrideCommandType, substituted.Ref(), keyword, value, valueText,
                        number);
      const UStringRef<UTF8> shown =
          IsPasswordLine(line) ? PasswordMask() : ForLog(substituted.Ref());
      switch (keyword) {
        case Overrides::KW_COMPLETION:
          record.completion = value;
          break;
        case Overrides::KW_RUNAS:
          record.runas = value;
          break;
        case Overrides::KW_USER:
          record.user = value;
          if (value == Overrides::VAL_USER_GIVEN)
            record.userName = valueText.Ref();
          break;
        case Overrides::KW_PASSWORD:
          record.password = value;
          if (value == Overrides::VAL_PASSWORD_GIVEN)
            record.passwordText = valueText.Ref();
          break;
        case Overrides::KW_TIMEOUT_SECONDS:
          if (value == Overrides::VAL_INVALID)
            return fail(U8("Override value is invalid for this keyword."), shown);
          record.timeout = value;
          record.timeoutSeconds = number;
          currentTimeout_ = number;
          break;
        case Overrides::KW_DISPOSITION:
          record.disposition = value;
          currentTerminate_ = value == Overrides::VAL_DISPOSITION_TERMINATE;
          break;
        default:
          return fail(U8("Override keyword is unknown for this command."), shown);
      }
      if (value == Overrides::VAL_INVALID)
        return fail(U8("Override value is unknown for this keyword."), shown);
      LogEchoSuccess(ForLog(line));
    }
  } catch (...) {
    // A block that cannot be read is refused below as unterminated.
  }
  return fail(U8("Missing 'override' end delimiter in action."), definition.Ref());
}

}  // namespace orv::commands
