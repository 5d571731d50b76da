#pragma once

// ActionShellParser: reads an action script one command at a time.
//
// An action script is UTF-8 text, one command per line. The parser finds each line's
// command in the command table (below), splits off the line's argument text, counts lines
// for the error messages, keeps the if/elseif/else/endif nesting, enforces where the
// prefetch block and static downloads may stand, skips here-document ("createfile until")
// and override bodies in false branches and checks relevance braces. It executes nothing:
// the executor and the download-list walks derive from it and act on the lines it hands
// out.
//
// Calling order for one script: ResetParser once, then per step GetCommand; when that
// returns true, ProcessBlockControl; when that returns false, the subclass acts on the
// line. A false GetCommand means the script is finished. The caller owns the text and
// passes the same view (or owned text) back on every call; the parser moves it forwards.
//
//   ActionShellParser parser;
//   UStringRef<UTF8> rest = script;
//   uint32_t delta; bool staticDownload, dynamicItem;
//   while (parser.GetCommand(rest))
//     if (!parser.ProcessBlockControl(rest, delta, staticDownload, dynamicItem, false))
//       Act(parser.CurrentCommand(), parser.ArgumentText());
//
// Every syntax error is an exception of the ActionSyntaxError family (action_syntax_error.h)
// carrying LineNumber(). A parser is used by one thread at a time; the command table is
// constant data.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "actions/script/action_syntax_error.h"
#include "actions/script/arg_parser.h"
#include "foundation/base/numbers/win_version.h"
#include "foundation/base/text/ustring.h"

namespace orv::commands {
class DownloadList;
}  // namespace orv::commands

namespace orv::script {

class UnknownCommandBehavior;

class ActionShellParser {
 public:
  // The command of a script line. The values are fixed: they cross into the log and the
  // evaluation context by number. CMD_NONE and CMD_UNASSIGNED have no keyword.
  enum CommandType : uint32_t {
    CMD_NONE = 0,
    CMD_DELETE = 1,
    CMD_COPY = 2,
    CMD_MOVE = 3,
    CMD_REGSET = 4,
    CMD_REGDELETE = 5,
    CMD_PRAGLE_DELETE = 6,
    CMD_ENABLE_GATHERING = 7,
    CMD_PAUSE_WHILE = 8,
    CMD_PRAGLE_CLOSE = 9,
    CMD_PRAGLE_RESTORE = 10,
    CMD_BROWSE_TO = 11,
    CMD_DOS = 12,
    CMD_RUN = 13,
    CMD_WAIT = 14,
    CMD_SCRIPT = 15,
    CMD_OPEN = 16,
    CMD_DOWNLOAD = 17,
    CMD_APPENDFILE = 18,
    CMD_UNSUBSCRIBE = 19,
    CMD_SITE_FORCE_EVALUATION = 20,
    CMD_SITE_GATHER_SCHEDULE_PUBLISHER = 21,
    CMD_SITE_GATHER_SCHEDULE_MANUAL = 22,
    CMD_SITE_GATHER_SCHEDULE_DISABLE = 23,
    CMD_SITE_GATHER_SCHEDULE_SECONDS = 24,
    CMD_CONTINUE_IF = 25,
    CMD_COMMENT = 26,
    CMD_SET_CLOCK = 27,
    CMD_RESTART = 28,
    CMD_SHUTDOWN = 29,
    CMD_ACTION_LOCK_INDEFINITE = 30,
    CMD_ACTION_UNLOCK = 31,
    CMD_ACTION_LOCK_UNTIL = 32,
    CMD_ACTION_REQUIRES_RESTART = 33,
    CMD_ACTION_MAY_REQUIRE_RESTART = 34,
    CMD_ACTION_REQUIRES_LOGIN = 35,
    CMD_ACTION_PARAMETER_QUERY = 36,
    CMD_SETTING = 37,
    CMD_SETTING_DELETE = 38,
    CMD_ADMINISTRATOR_ADD = 39,
    CMD_ADMINISTRATOR_DELETE = 40,
    CMD_ADMINISTRATIVE_RIGHTS_ENABLE = 41,
    CMD_ADMINISTRATIVE_RIGHTS_DISABLE = 42,
    CMD_RUNDETACHED = 43,
    CMD_WAITDETACHED = 44,
    CMD_RELAY_SELECT = 45,
    CMD_ARCHIVE_NOW = 46,
    CMD_EXTRACT = 47,
    CMD_UTILITY = 48,
    CMD_DOWNLOAD_AS = 49,
    CMD_DOWNLOAD_NOW_AS = 50,
    CMD_IF = 51,
    CMD_ELSEIF = 52,
    CMD_ELSE = 53,
    CMD_ENDIF = 54,
    CMD_PARAMETER = 55,
    CMD_CREATEFILE_UNTIL = 56,
    CMD_PREFETCH = 57,
    CMD_CUSTOM_SITE_SUBSCRIBE = 58,
    CMD_CUSTOM_SITE_UNSUBSCRIBE = 59,
    CMD_RUNHIDDEN = 60,
    CMD_WAITHIDDEN = 61,
    CMD_ACTION_USES_WOW64_REDIRECTION = 62,
    CMD_REGSET64 = 63,
    CMD_REGDELETE64 = 64,
    CMD_SCRIPT64 = 65,
    CMD_ACTION_LAUNCH_PREFERENCE_LOW_PRIORITY = 66,
    CMD_ACTION_LAUNCH_PREFERENCE_NORMAL_PRIORITY = 67,
    CMD_NOTIFY_CLIENT = 68,
    CMD_BEGIN_PREFETCH_BLOCK = 69,
    CMD_ADD_NOHASH_PREFETCH_ITEM = 70,
    CMD_ADD_PREFETCH_ITEM = 71,
    CMD_END_PREFETCH_BLOCK = 72,
    CMD_COLLECT_PREFETCH_ITEMS = 73,
    CMD_EXECUTE_PREFETCH_PLUG_IN = 74,
    CMD_EXIT = 75,
    CMD_FOLDER_CREATE = 76,
    CMD_FOLDER_DELETE = 77,
    CMD_OVERRIDE = 78,
    CMD_ACTION_LOG_COMMAND = 79,
    CMD_ACTION_LOG_ALL = 80,
    CMD_UNASSIGNED = 81,
    CMD_CLIENT_RESTART = 82,
    CMD_ACTION_USES_FILE_ENCODING = 83,
    CMD_QUARANTINE = 84,
    CMD_AGENT_INTERFACE = 85,
    CMD_RESET_A2A_AGENT = 86,
    CMD_BINARY_NAME_DELETE = 87,
    CMD_BINARY_NAME_COPY = 88,
    CMD_BINARY_NAME_MOVE = 89,
    CMD_BINARY_NAME_FOLDER_CREATE = 90,
    CMD_BINARY_NAME_FOLDER_DELETE = 91,
    CMD_REGKEYDELETE = 92,
    CMD_REGKEYDELETE64 = 93,
    CMD_PLUGIN_STORE = 94,
    CMD_CLIENT_CERTIFICATE_REFRESH = 95,
    CMD_SUBSCRIBE = 96,
  };
  static constexpr uint32_t NumCommandTypes = 97;

  // 0: echo lines carry the argument text; 1: they carry only the keyword.
  enum LoggingState : uint32_t {
    LOGGING_NORMAL = 0,
    LOGGING_COMMAND_ONLY = 1,
  };

  // One row of the command table.
  struct CommandTable {
    std::string_view keyword;  // lower-case ASCII, words separated by one blank
    CommandType type;
    bool available;
    bool allowedInSiteLockedMode;
    base::WinVersion minimumVersion;  // 0.0.0.0: no minimum

    base::UStringRef<base::UTF8> Keyword() const {
      const uint8_t* p = reinterpret_cast<const uint8_t*>(keyword.data());
      return base::UStringRef<base::UTF8>(p, p + keyword.size());
    }
  };

  // The table in lookup order: the first row whose keyword begins a line wins, so a keyword
  // that begins with another stands before it ("runhidden" before "run").
  static constexpr uint32_t NumCommands = 95;
  static const CommandTable commandTable[NumCommands];

  // One open if/elseif/else chain.
  struct BlockItem {
    bool inTrueBlock;
    bool consumed;       // a branch of the chain was taken, or none can be any more
    bool processedElse;  // the chain's else has been seen
  };
  using BlockList = std::vector<BlockItem>;

  ActionShellParser();
  virtual ~ActionShellParser();
  ActionShellParser(const ActionShellParser&) = default;
  ActionShellParser& operator=(const ActionShellParser&) = default;

  // --- The command table -------------------------------------------------------------

  // The first available row whose keyword is a prefix of the text, ignoring ASCII case; or
  // null.
  virtual const CommandTable* FindCommand(const base::UStringRef<base::UTF8>& text) const;
  // True, with the type, when the word equals a row's whole keyword ignoring ASCII case.
  static bool KeywordToCommandType(const base::UStringRef<base::UTF8>& word, CommandType& type);
  // The keyword of the first row with the type; empty for CMD_NONE, CMD_UNASSIGNED and
  // values without a row (the log writes no echo line for those).
  static base::UStringRef<base::UTF8> KeywordOf(CommandType type);
  // KeywordOf the current command, or "unknown" when it has none.
  base::UStringRef<base::UTF8> GetCommandName() const;

  // True when every line of the script (body lines included) is a known command and, with
  // siteLocked, one whose row is allowed in site-locked mode. An empty script is allowed.
  // The availability flag is not consulted.
  static bool ShellCommandsAllowed(const base::UStringRef<base::UTF8>& script, bool siteLocked);
  static bool ShellCommandsAllowedInSiteLockedMode(const base::UStringRef<base::UTF8>& script) {
    return ShellCommandsAllowed(script, true);
  }

  // --- Reading -----------------------------------------------------------------------

  // Reads the next command from the text, which it advances past the line. False when the
  // text is empty. Raises UnknownCommand (the text has then moved past the line). The
  // owned form stores the remainder back also when it raises.
  bool GetCommand(base::UStringRef<base::UTF8>& text);
  bool GetCommand(base::AutoUString<base::UTF8>& text);
  // One physical line (ended by CR LF, LF CR, CR or LF), without its terminator. False when
  // the text is empty. Counts a line.
  bool GetLine(base::UStringRef<base::UTF8>& text, base::UStringRef<base::UTF8>& line);
  // True when the current argument text holds a relevance substitution ("{...}"; "{{" and
  // "}}" are literal braces). Raises RelevanceSubstitutionSyntaxError for an unclosed one.
  bool ContainsRelevance() const;
  static bool ContainsRelevance(const base::UStringRef<base::UTF8>& text, uint16_t lineNumber);

  // Block lines and prefetch placement; see the .cpp for the table of checks. True when the
  // line was consumed here (block lines and every line of a false branch, whose
  // here-document or override body is skipped too); false when the caller must act on it.
  // lineDelta counts the physical body lines skipped; the two flags report a static
  // download and a dynamic prefetch item. With skipConditions, if/elseif conditions are
  // taken as true without evaluating them.
  bool ProcessBlockControl(base::UStringRef<base::UTF8>& text, uint32_t& lineDelta,
                           bool& staticDownload, bool& dynamicPrefetchItem, bool skipConditions);
  bool ProcessBlockControl(base::AutoUString<base::UTF8>& text, uint32_t& lineDelta,
                           bool& staticDownload, bool& dynamicPrefetchItem, bool skipConditions);
  // Advance the text past the body of the current here-document (up to and including the
  // line that holds its delimiter, FindHereDocumentDelimiter) or override block (up to and
  // including the run or wait line that ends it).
  void SkipCreateFile(base::UStringRef<base::UTF8>& text, uint32_t& lineDelta);
  // Where a here-document's delimiter stands in one of its lines: its first occurrence,
  // case-sensitive, whatever stands beside it ("END" ends "BACKEND" after "BACK"); content
  // relies on a delimiter ending a body even inside a word. Null when none.
  static const uint8_t* FindHereDocumentDelimiter(const base::UStringRef<base::UTF8>& line,
                                                  const base::UStringRef<base::UTF8>& delimiter);
  void SkipOverride(base::UStringRef<base::UTF8>& text, uint32_t& lineDelta);

  // The line number a fresh parser reaches over the whole script.
  static uint16_t GetNumberOfActionLines(const base::UStringRef<base::UTF8>& script);
  // Splits a script into the text of each command line (trimmed) and of each here-document
  // or override body line (untrimmed), in order. Unknown commands raise UnknownCommand
  // unless the behaviour lets their line be passed over (it is then listed too).
  static void BuildCommandLineList(const base::UStringRef<base::UTF8>& script,
                                   std::vector<base::CopiedUString<base::UTF8>>& lines,
                                   const UnknownCommandBehavior& behavior);

  // --- State -------------------------------------------------------------------------

  // Line number 0, static download count 0, no current command, prefetch flags clear, no
  // open block. The logging state, the argument text and the highest required version stay.
  void ResetParser();
  virtual void Reset();

  uint16_t LineNumber() const { return lineNumber_; }
  CommandType CurrentCommand() const { return currentCommand_; }
  base::UStringRef<base::UTF8> CurrentKeyword() const { return currentKeyword_; }
  base::UStringRef<base::UTF8> ArgumentText() const { return argumentText_; }
  LoggingState GetLoggingState() const { return loggingState_; }
  void SetLoggingState(LoggingState state) { loggingState_ = state; }
  // The highest minimum version among all commands read since the parser was made.
  const base::WinVersion& HighestRequiredVersion() const { return highestRequiredVersion_; }
  // The engine adds one per reported static download; a download line's ordinal in the
  // action's download list is the count plus one.
  uint32_t StaticDownloadCount() const { return staticDownloadCount_; }
  void AddStaticDownload() { ++staticDownloadCount_; }
  // The script read so far opened a prefetch block.
  bool PrefetchBlockSeen() const { return prefetchBlockSeen_; }
  // The innermost open block is true (no open block counts as true).
  bool InTrueBlock() const { return blocks_.empty() || blocks_.back().inTrueBlock; }
  const BlockList& Blocks() const { return blocks_; }

 protected:
  // Decides an if/elseif condition; this class answers true.
  virtual bool EvaluateCondition(const base::UStringRef<base::UTF8>& condition);
  // Evaluates a relevance expression to text; this class leaves the result unchanged.
  virtual void EvaluateRelevanceAsString(const base::UStringRef<base::UTF8>& expression,
                                         base::AutoUString<base::UTF8>& result);
  // This class answers true.
  virtual bool NeedToDownloadFiles(const orv::commands::DownloadList& list, uint32_t count);

  void CountLine() {
    if (lineNumber_ != UINT16_MAX)
      ++lineNumber_;
  }

 private:
  void ProcessIf(bool skipConditions);
  void ProcessElseIf(bool skipConditions);
  void ProcessElse();
  void ProcessEndIf();
  // The first argument of the argument text, quotes kept: a delimiter or command word.
  base::UStringRef<base::UTF8> FirstArgumentKeepingQuotes();

  uint16_t lineNumber_ = 0;
  uint32_t staticDownloadCount_ = 0;
  ArgParser args_;
  base::UStringRef<base::UTF8> currentKeyword_;
  base::WinVersion highestRequiredVersion_;
  BlockList blocks_;
  bool prefetchBlockSeen_ = false;
  bool insidePrefetchBlock_ = false;
  bool commandSeen_ = false;
  CommandType currentCommand_ = CMD_NONE;
  LoggingState loggingState_ = LOGGING_NORMAL;
  base::CopiedUString<base::UTF8> argumentText_;
};

// Which unknown commands a listing of command lines may pass over.
class UnknownCommandBehavior {
 public:
  // Only lines that begin with one of the names (compared exactly).
  static UnknownCommandBehavior IgnoreCommands(std::set<std::string> names);
  // No unknown command may be passed over.
  static UnknownCommandBehavior ThrowOnUnknownCommands();
  // Every unknown command may be passed over.
  static UnknownCommandBehavior IgnoreUnknownCommands();

  bool CommandCanBeIgnored(const base::UStringRef<base::UTF8>& text) const;

 private:
  std::optional<std::set<std::string>> names_;
};

}  // namespace orv::script
