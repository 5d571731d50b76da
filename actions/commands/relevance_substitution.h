#pragma once

// RelevanceSubstitution: the relevance inside a command's argument text, replaced by its
// values when the command runs; one expression evaluated to a string; and a command line
// split into the argument vector of a process.
//
// Text syntax: an expression stands between "{" and "}". Outside an expression "{{" is a
// literal "{" (a lone "}" stays as it is, and so does a "{" that is the text's last byte);
// inside one "}}" is a literal "}" that belongs to the expression. Each expression is
// evaluated, coerced to "string", and replaced by its values in order, joined without
// separator (a plural result with no value gives nothing). Braces inside a value are not
// special.
//
// SubstituteStrings answers false, with the result left empty, when a "}" is missing or any
// expression fails to parse or evaluate; nothing is raised, and a half-substituted text is
// never handed out. The timer function (may be null) books the evaluation time to the
// running content for the length of the call; the process-table function (may be null) is
// called before each expression, so that what the expression reads of the process table is
// refreshed. A failure writes one line to the diagnostic log (never the text itself: it may
// hold secret parameter values).
//
// EvaluateRelevanceAsString (the appending form) evaluates one expression the same way and
// appends its values to result; values appended before a failure stay. The parsing form
// parses into the caller's StringGuardReceiver and leaves reading the values to the caller:
// it gives the expression's type name and the time the parsing took, and words a failure
// through the caller's ExpressionMessageMaker.
//
// Command lines (ConvertToArgv, GetFirstArgument): arguments are separated by blanks and
// tabs. A double quote opens a quoted stretch in which blanks and tabs belong to the
// argument and a backslash before a double quote stands for the quote; the next double
// quote closes it, and text directly after it continues the same argument (a"b c"d is one
// argument, ab cd). Outside quotes a backslash is an ordinary byte. An argument whose quote
// is not closed is not an argument: splitting stops before it. ConvertToArgv converts each
// argument to the local 8-bit encoding and answers a malloc'ed, null-terminated vector of
// malloc'ed strings (the caller frees each string, then the vector), or null when there is
// no argument, no conversion is installed, or one fails.
//
// Conversions: three process-wide hooks installed once at start-up (SetTranscodeFunctions),
// each (input, output, context text for its log line) -> bool; null means not available.
//
// Threads: the expression engine must be installed (start-up). Any thread may call; the
// inspector context must fit that thread's evaluations; the hooks are only read.
//
// Example:
//   AutoUString<UTF8> out;
//   RelevanceSubstitution::SubstituteStrings(U8("a {{b}} {\"c\" & \"}}\"}"), out, &ctx,
//                                            nullptr, nullptr);   // true, "a {b}} c}"
//   char** argv = RelevanceSubstitution::ConvertToArgv(U8("run \"a b\"c"));  // run, a bc

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base/bytes/data.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"

namespace orv::evaluation {
class ContentEvaluationTimer;
}  // namespace orv::evaluation
namespace orv::evaluation {
class ExpressionMessageMaker;
}  // namespace orv::evaluation
namespace orv::relevance_engine {
class InspectorContext;
}  // namespace orv::relevance_engine
namespace orv::evaluation {
class StringGuardReceiver;
}  // namespace orv::evaluation

namespace orv::commands {

class RelevanceSubstitution {
 public:
  using SetupTimerFunction = evaluation::ContentEvaluationTimer (*)();
  using UpdateProcessTableFlagFunction = void (*)();
  using UTF8ToLocalFunction = bool (*)(const base::UStringRef<base::UTF8>&,
                                       base::AutoUString<base::Local8Bit>&, const char*);
  using UTF8ToContentFunction = bool (*)(const base::UStringRef<base::UTF8>&,
                                         base::AutoUString<base::IANANamedTextEncoding>&,
                                         const char*);
  using LocalToUTF8Function = bool (*)(const base::UStringRef<base::Local8Bit>&,
                                       base::AutoUString<base::UTF8>&, const char*);

  static void SetTranscodeFunctions(UTF8ToLocalFunction utf8ToLocal,
                                    UTF8ToContentFunction utf8ToContent,
                                    LocalToUTF8Function localToUtf8);

  static bool SubstituteStrings(const base::UStringRef<base::UTF8>& text,
                                base::AutoUString<base::UTF8>& result,
                                relevance_engine::InspectorContext* context,
                                SetupTimerFunction setupTimer,
                                UpdateProcessTableFlagFunction updateProcessTable);

  static bool EvaluateRelevanceAsString(const base::UStringRef<base::UTF8>& expression,
                                        base::AutoUString<base::UTF8>& result,
                                        relevance_engine::InspectorContext* context,
                                        UpdateProcessTableFlagFunction prepare);
  // typeName is a view the receiver's evaluator keeps valid until it is reset.
  static bool EvaluateRelevanceAsString(const base::UStringRef<base::UTF8>& expression,
                                        evaluation::StringGuardReceiver& receiver,
                                        base::ConstData& typeName, base::TimeInterval& elapsed,
                                        evaluation::ExpressionMessageMaker& messages,
                                        UpdateProcessTableFlagFunction prepare);

  static char** ConvertToArgv(const base::UStringRef<base::UTF8>& commandLine);
  // The first argument as UTF-8; empty when there is none.
  static void GetFirstArgument(base::AutoUString<base::UTF8>& out,
                               const base::UStringRef<base::UTF8>& commandLine);
  // The arguments ConvertToArgv gives, as UTF-8 and without conversion; empty when the line
  // holds none.
  static std::vector<std::string> CommandLineArguments(
      const base::UStringRef<base::UTF8>& commandLine);
};

}  // namespace orv::commands
