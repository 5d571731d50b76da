#pragma once

// RelevanceSubstitution: the relevance inside a command's argument text, replaced by its
// values when the command runs.
//
// Text syntax: an expression stands between "{" and "}". Outside an expression "{{" is a
// literal "{" (a lone "}" stays as it is); inside one "}}" is a literal "}" that belongs to
// the expression. Each expression is evaluated, coerced to "string", and replaced by its
// values in order, joined without separator (a plural result with no value gives nothing).
//
// SubstituteStrings answers false, with the result left empty, when a "}" is missing or any
// expression fails to parse or evaluate; nothing is raised. The timer function (may be null)
// books the evaluation time to the running content for the length of the substitution; the
// process-table function (may be null) is called once after a text that held an expression,
// so that the next loop pass refreshes what the expressions read.
//
// Threads: the expression engine must be installed (start-up). Any thread may call; the
// inspector context must fit that thread's evaluations.
//
// Example:
//   AutoUString<UTF8> out;
//   RelevanceSubstitution::SubstituteStrings(U8("a {{b}} {\"c\" & \"}}\"}"), out, &ctx,
//                                            nullptr, nullptr);   // true, "a {b}} c}"

#include <string>
#include <vector>

#include "base/text/ustring.h"

class ContentEvaluationTimer;
class InspectorContext;

class RelevanceSubstitution {
 public:
  using SetupTimerFunction = ContentEvaluationTimer (*)();
  using UpdateProcessTableFlagFunction = void (*)();

  static bool SubstituteStrings(const UStringRef<UTF8>& text, AutoUString<UTF8>& result,
                                InspectorContext* context, SetupTimerFunction setupTimer,
                                UpdateProcessTableFlagFunction updateProcessTable);

  // A substituted command line split into program arguments the way the argument splitter
  // reads a command's arguments (double quotes group and are dropped); empty when the line
  // holds none.
  static std::vector<std::string> ConvertToArgv(const UStringRef<UTF8>& commandLine);
};
