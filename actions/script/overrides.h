#pragma once

// The vocabulary of override blocks, and the record an override block hands to the
// program launch.
//
// An override block is "override run" or "override wait", then keyword lines
// (keyword, "=", value), then the run or wait line that ends it. Overrides::Lookup reads
// one keyword line; the block (in the executor) collects the values into a
// ProgramExecuteOverrides and refuses keywords this system does not accept.
//
//   Overrides::KeywordEnum keyword; Overrides::ValueEnum value;
//   CopiedUString<UTF8> text; uint32_t number;
//   Overrides::Lookup(ActionShellParser::CMD_WAIT, U8("completion = Job"),
//                     keyword, value, text, number);   // KW_COMPLETION, VAL_COMPLETION_JOB
//
// Everything here is constant data and pure functions; any thread.

#include <cstddef>
#include <cstdint>

#include "actions/script/action_shell_parser.h"
#include "foundation/base/text/ustring.h"

namespace orv::script {

class Overrides {
 public:
  enum KeywordEnum : uint32_t {
    KW_COMPLETION = 0,
    KW_PRIORITY = 1,
    KW_HIDDEN = 2,
    KW_DETACHED = 3,
    KW_RUNAS = 4,
    KW_RESERVED = 5,  // no word
    KW_USER = 6,
    KW_PASSWORD = 7,
    KW_ASADMIN = 8,
    KW_TARGETUSER = 9,
    KW_TIMEOUT_SECONDS = 10,
    KW_DISPOSITION = 11,
    KW_UNKNOWN = 12,
  };

  enum ValueEnum : uint32_t {
    VAL_COMPLETION_NONE = 0,
    VAL_COMPLETION_PROCESS = 1,
    VAL_COMPLETION_JOB = 2,
    VAL_PRIORITY_NORMAL = 3,
    VAL_PRIORITY_LOW = 4,
    VAL_HIDDEN_FALSE = 5,
    VAL_HIDDEN_TRUE = 6,
    VAL_DETACHED_FALSE = 7,
    VAL_DETACHED_TRUE = 8,
    VAL_RUNAS_AGENT = 9,
    VAL_RUNAS_CURRENTUSER = 10,
    VAL_RUNAS_LOCALUSER = 11,
    VAL_USER_EMPTY = 12,
    VAL_USER_GIVEN = 13,
    VAL_USER_INVALID = 14,
    VAL_TARGETUSER_EMPTY = 15,
    VAL_TARGETUSER_GIVEN = 16,
    VAL_TARGETUSER_INVALID = 17,
    VAL_PASSWORD_REQUIRED = 18,
    VAL_PASSWORD_IMPERSONATE = 19,
    VAL_PASSWORD_EMPTY = 20,
    VAL_PASSWORD_SYSTEM = 21,
    VAL_PASSWORD_NONE = 22,  // the block has no password line
    VAL_PASSWORD_GIVEN = 23,
    VAL_ASADMIN_TRUE = 24,
    VAL_ASADMIN_FALSE = 25,
    VAL_ASADMIN_INTERACTIVE = 26,
    VAL_ASADMIN_EMPTY = 27,
    VAL_TIMEOUT_EMPTY = 28,
    VAL_TIMEOUT_GIVEN = 29,
    VAL_DISPOSITION_ABANDON = 30,
    VAL_DISPOSITION_TERMINATE = 31,
    VAL_INVALID = 32,
  };

  struct ValueEntry {
    const char* word;
    ValueEnum value;
  };
  struct KeywordEntry {
    KeywordEnum keyword;
    const char* word;
    const ValueEntry* values;  // null for user, targetuser, timeout_seconds and password
    size_t numValues;
  };
  // Rows in lookup order: completion, priority, hidden, detached, runas, user, targetuser,
  // password, timeout_seconds, disposition, asadmin.
  static constexpr size_t numKeywords = 11;
  static const KeywordEntry keywordTable[numKeywords];
  // abandon, terminate: also the words of the global disposition setting.
  static constexpr size_t numDispositionValues = 2;
  static const ValueEntry dispositionValueEntries[numDispositionValues];

  // The unquoted value text that marks a quoted value without its closing quote.
  static base::UStringRef<base::UTF8> InvalidValueMark() { return base::U8("'"); }

  // Reads one keyword line of a block overriding a run or wait command. Returns the bytes
  // consumed (through the value), 0 when no keyword matched; keyword, value, the value
  // text (user names, passwords) and the number (timeout_seconds) are set in every case.
  // Any other command type gives KW_UNKNOWN and VAL_INVALID.
  static size_t Lookup(ActionShellParser::CommandType command,
                       const base::UStringRef<base::UTF8>& line, KeywordEnum& keyword,
                       ValueEnum& value, base::CopiedUString<base::UTF8>& valueText,
                       uint32_t& number);
  // "abandon" or "terminate" (ASCII case ignored) after leading whitespace, followed by the
  // end or whitespace: the bytes consumed; otherwise 0 and VAL_INVALID.
  static size_t GetDispositionValue(const base::UStringRef<base::UTF8>& text, ValueEnum& value);
  // True when the line, trimmed, is longer than the command word, begins with it (ASCII
  // case ignored) and has whitespace right after it: 'wait /bin/x' ends an override of
  // "wait"; "wait", 'waits x' and 'waithidden x' do not.
  static bool EndOverrideBlock(const base::UStringRef<base::UTF8>& commandWord,
                               const base::UStringRef<base::UTF8>& line);
  // Whether an override block on this system accepts the keyword at all.
  static bool AcceptedOnThisSystem(KeywordEnum keyword);
  // The word of a keyword ("completion"), empty for KW_RESERVED and KW_UNKNOWN.
  static base::UStringRef<base::UTF8> KeywordWord(KeywordEnum keyword);
};

// What an override block sets for the next program, before the launch turns it into its
// attributes. The defaults are those of a block with no keyword lines.
struct ProgramExecuteOverrides {
  // The defaults for a block overriding the command (run: no completion wait; wait: the
  // process).
  static ProgramExecuteOverrides Defaults(ActionShellParser::CommandType command);

  Overrides::ValueEnum completion = Overrides::VAL_COMPLETION_NONE;
  Overrides::ValueEnum priority = Overrides::VAL_PRIORITY_NORMAL;
  Overrides::ValueEnum hidden = Overrides::VAL_HIDDEN_FALSE;
  Overrides::ValueEnum detached = Overrides::VAL_DETACHED_FALSE;
  Overrides::ValueEnum runas = Overrides::VAL_RUNAS_AGENT;
  Overrides::ValueEnum user = Overrides::VAL_USER_EMPTY;
  Overrides::ValueEnum password = Overrides::VAL_PASSWORD_NONE;
  Overrides::ValueEnum asadmin = Overrides::VAL_ASADMIN_EMPTY;
  Overrides::ValueEnum targetuser = Overrides::VAL_TARGETUSER_EMPTY;
  Overrides::ValueEnum timeout = Overrides::VAL_TIMEOUT_EMPTY;
  Overrides::ValueEnum disposition = Overrides::VAL_DISPOSITION_ABANDON;
  base::CopiedUString<base::UTF8> userName;
  base::CopiedUString<base::UTF8> targetUserName;  // no block line sets it
  // A secret: never write it to a log or the action history.
  base::CopiedUString<base::UTF8> passwordText;
  uint32_t timeoutSeconds = 0;
};

}  // namespace orv::script
