#pragma once

// The syntax errors of an action script.
//
// Every error the script parser (and, for its own checks, the executor) finds in a script
// is thrown as one of the classes below. Each carries the parser's line number at the time
// it was raised and a fixed message; what() stays the class name, as for every
// DebuggableException, and the message is a field of its own that the action engine
// writes to the client log and keeps as the action's last error.
//
//   try { parser.GetCommand(text); }
//   catch (const ActionSyntaxError& e) {
//     Log(e.Message());     // "Unknown action command."
//     e.LineNumber();       // the line the parser had reached
//   }
//
// The messages are static texts; an error object is a small value.

#include <cstdint>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"

namespace orv::script {

class ActionSyntaxError : public base::DebuggableException {
 public:
  explicit ActionSyntaxError(uint16_t lineNumber,
                             const char* message = "Non-specific syntax error.")
      : lineNumber_(lineNumber), message_(message) {}

  uint16_t LineNumber() const { return lineNumber_; }
  // The fixed UTF-8 text of the error (ASCII in every class below).
  const char* MessageText() const { return message_; }
  base::UStringRef<base::UTF8> Message() const;

 private:
  uint16_t lineNumber_;
  const char* message_;
};

// One class per error; the default message is the one the engine logs.
#define ORV_ACTION_SYNTAX_ERROR(Name, Text)                        \
  class Name : public ActionSyntaxError {                          \
   public:                                                         \
    explicit Name(uint16_t lineNumber, const char* message = Text) \
        : ActionSyntaxError(lineNumber, message) {}                \
  }

ORV_ACTION_SYNTAX_ERROR(UnknownCommand, "Unknown action command.");
ORV_ACTION_SYNTAX_ERROR(RelevanceSubstitutionSyntaxError,
                        "Relevance substitution missing trailing '}'.");
ORV_ACTION_SYNTAX_ERROR(RelevanceSubstitutionNotAllowed, "Relevance substitution not allowed.");
ORV_ACTION_SYNTAX_ERROR(InvalidInsidePrefetchBlock, "Command invalid inside prefetch block.");
ORV_ACTION_SYNTAX_ERROR(InvalidOutsidePrefetchBlock, "Command invalid outside prefetch block.");
ORV_ACTION_SYNTAX_ERROR(MultiplePrefetchBlocks, "Only a single begin prefetch block is allowed.");
ORV_ACTION_SYNTAX_ERROR(InvalidPrefetchBlockLocation,
                        "Only comments and blank lines are allowed before prefetch block.");
ORV_ACTION_SYNTAX_ERROR(MissingBeginPrefetchBlock,
                        "End prefetch block found before begin prefetch block.");
ORV_ACTION_SYNTAX_ERROR(ElseifWithoutIf, "ElseIf encountered without If.");
ORV_ACTION_SYNTAX_ERROR(ElseifAfterElse, "Elseif encountered after Else.");
ORV_ACTION_SYNTAX_ERROR(ElseWithoutIf, "Else encountered without If.");
ORV_ACTION_SYNTAX_ERROR(ElseAfterElse, "Else encountered after Else.");
ORV_ACTION_SYNTAX_ERROR(EndifWithoutIf, "Endif encountered without If.");
ORV_ACTION_SYNTAX_ERROR(MissingCreateFileDelimiter,
                        "Missing 'createfile until' end delimiter definition.");
ORV_ACTION_SYNTAX_ERROR(MissingCreateFileEndDelimiter,
                        "Missing 'createfile until' end delimiter in action.");
ORV_ACTION_SYNTAX_ERROR(MissingOverrideDelimiter,
                        "Missing 'override' end delimiter in definition.");
ORV_ACTION_SYNTAX_ERROR(UnknownOverrideCommand, "Overrides not available for this command.");
ORV_ACTION_SYNTAX_ERROR(MissingOverrideCommandTerminator,
                        "Missing 'override' end delimiter in action.");
// Raised by the override block of the executor; their messages are echoed to the log.
ORV_ACTION_SYNTAX_ERROR(UnknownOverrideCommandKeyword,
                        "Override keyword is unknown for this command.");
ORV_ACTION_SYNTAX_ERROR(UnknownOverrideCommandValue, "Override value is unknown for this keyword.");
ORV_ACTION_SYNTAX_ERROR(InvalidOverrideCommandValue, "Override value is invalid for this keyword.");

#undef ORV_ACTION_SYNTAX_ERROR

}  // namespace orv::script
