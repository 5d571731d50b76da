#include "actions/commands/relevance_substitution.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/seams/seams.h"
#include "content/evaluation/background_evaluation_services.h"
#include "content/evaluation/expression_message_maker.h"
#include "content/evaluation/guard_receivers.h"
#include "relevance/engine/inspector_string.h"
#include "trust/registry/site_services.h"

using namespace orv::evaluation;

namespace orv::commands {

using namespace orv::registry;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

RelevanceSubstitution::UTF8ToLocalFunction utf8ToLocalHook = nullptr;
RelevanceSubstitution::UTF8ToContentFunction utf8ToContentHook = nullptr;
RelevanceSubstitution::LocalToUTF8Function localToUtf8Hook = nullptr;

void Debug(const char* line) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(line);
  SiteServices::The().DebugMessage(UStringRef<UTF8>(p, p + std::strlen(line)));
}

// Raised, and caught at once, so that the message maker words a text that did not parse as
// it words every other parsing failure (it reads the exception in flight).
class ExpressionNotUnderstood : public DebuggableException {};

ConstData Bytes(const UStringRef<UTF8>& text) {
  return ConstData(text.begin(), text.SizeInUnits());
}

// Feeds the expression to the receiver as one clause; false (and the receiver not ok) when
// the text cannot be parsed.
void FeedExpression(StringGuardReceiver& receiver, const UStringRef<UTF8>& expression) {
  receiver.Reset();
  receiver.Start();
  receiver.Receive(Bytes(expression));
  receiver.ReceiveEnd();
}

// The arguments of a command line as UTF-8, split as the header says; stops before an
// argument whose quote is not closed.
std::vector<std::string> SplitCommandLine(const UStringRef<UTF8>& line) {
  std::vector<std::string> arguments;
  const std::uint8_t* p = line.begin();
  const std::uint8_t* end = p + line.SizeInUnits();
  auto blank = [](std::uint8_t c) { return c == ' ' || c == '\t'; };
  while (true) {
    while (p != end && blank(*p))
      ++p;
    if (p == end)
      return arguments;
    std::string argument;
    while (p != end && !blank(*p)) {
      if (*p != '"') {
        argument += static_cast<char>(*p++);
        continue;
      }
      ++p;
      bool closed = false;
      while (p != end) {
        if (*p == '\\' && p + 1 != end && p[1] == '"') {
          argument += '"';
          p += 2;
          continue;
        }
        if (*p == '"') {
          ++p;
          closed = true;
          break;
        }
        argument += static_cast<char>(*p++);
      }
      if (!closed)
        return arguments;
    }
    arguments.push_back(std::move(argument));
  }
}

bool Substitute(const UStringRef<UTF8>& text, AutoUString<UTF8>& out, InspectorContext* context,
                RelevanceSubstitution::UpdateProcessTableFlagFunction prepare) {
  const std::uint8_t* p = text.begin();
  const std::uint8_t* end = p + text.SizeInUnits();
  while (p < end) {
    // Only bytes before the last may open an expression: a final "{" is text.
    if (*p != '{' || p + 1 == end) {
      const std::uint8_t* run = p;
      while (p < end && (*p != '{' || p + 1 == end))
        ++p;
      out += UStringRef<UTF8>(run, p);
      continue;
    }
    if (p[1] == '{') {
      out += U8("{");
      p += 2;
      continue;
    }
    // An expression: up to the first "}" that is not "}}".
    AutoUString<UTF8> expression;
    ++p;
    bool closed = false;
    while (p < end) {
      if (*p == '}') {
        if (p + 1 < end && p[1] == '}') {
          expression += U8("}");
          p += 2;
          continue;
        }
        ++p;
        closed = true;
        break;
      }
      const std::uint8_t* run = p;
      while (p < end && *p != '}')
        ++p;
      expression += UStringRef<UTF8>(run, p);
    }
    if (!closed) {
      Debug("RelevanceSubstitution::SubstituteStrings() error, can't find matching '}'");
      return false;
    }
    if (!RelevanceSubstitution::EvaluateRelevanceAsString(expression.Ref(), out, context,
                                                          prepare)) {
      Debug("RelevanceSubstitution::SubstituteStrings() error, returning false");
      return false;
    }
  }
  return true;
}

}  // namespace

void RelevanceSubstitution::SetTranscodeFunctions(UTF8ToLocalFunction utf8ToLocal,
                                                  UTF8ToContentFunction utf8ToContent,
                                                  LocalToUTF8Function localToUtf8) {
  utf8ToLocalHook = utf8ToLocal;
  utf8ToContentHook = utf8ToContent;
  localToUtf8Hook = localToUtf8;
  seams::MarkInstalled(seams::Seam::TranscodeFunctions, utf8ToLocal != nullptr &&
                                                            utf8ToContent != nullptr &&
                                                            localToUtf8 != nullptr);
}

bool RelevanceSubstitution::SubstituteStrings(const UStringRef<UTF8>& text,
                                              AutoUString<UTF8>& result, InspectorContext* context,
                                              SetupTimerFunction setupTimer,
                                              UpdateProcessTableFlagFunction updateProcessTable) {
  AutoUString<UTF8> out;
  bool ok = true;
  if (text.SizeInUnits() != 0) {
    if (setupTimer != nullptr) {
      ContentEvaluationTimer timer = setupTimer();
      ok = Substitute(text, out, context, updateProcessTable);
    } else {
      ok = Substitute(text, out, context, updateProcessTable);
    }
  }
  if (!ok) {
    result = AutoUString<UTF8>();
    return false;
  }
  result = std::move(out);
  return true;
}

bool RelevanceSubstitution::EvaluateRelevanceAsString(const UStringRef<UTF8>& expression,
                                                      AutoUString<UTF8>& result,
                                                      InspectorContext* context,
                                                      UpdateProcessTableFlagFunction prepare) {
  if (prepare != nullptr)
    prepare();
  // Made inside the guard: without an installed engine the receiver cannot be built, and
  // that too is a failed evaluation, not an exception for the caller.
  std::optional<StringGuardReceiver> made;
  try {
    StringGuardReceiver& receiver = made.emplace(context);
    FeedExpression(receiver, expression);
    if (!receiver.Ok()) {
      Debug("RelevanceSubstitution::EvaluateRelevanceAsString() expr not Comprehensible. Exiting");
      return false;
    }
    receiver.CloseExpression();
    if (!receiver.Ok()) {
      Debug("RelevanceSubstitution::EvaluateRelevanceAsString() expr not Comprehensible. Exiting");
      return false;
    }
    if (!receiver.Started()) {
      Debug("RelevanceSubstitution::EvaluateRelevanceAsString() not FoundGuard. Exiting");
      return false;
    }
    receiver.evaluator.Coerce("string", "string");
  } catch (...) {
    Debug("RelevanceSubstitution::EvaluateRelevanceAsString() exception. Exiting");
    return false;
  }
  StringGuardReceiver& receiver = *made;
  try {
    const bool plural = receiver.evaluator.Plural();
    for (const void* v = receiver.evaluator.FirstValue(); v != nullptr;
         v = receiver.evaluator.NextValue()) {
      const inspector_string& s = *static_cast<const inspector_string*>(v);
      result += UStringRef<UTF8>(reinterpret_cast<const std::uint8_t*>(s.Begin()),
                                 reinterpret_cast<const std::uint8_t*>(s.End()));
      if (!plural)
        break;
    }
  } catch (const DebuggableException& e) {
    const std::string line =
        std::string(
            "RelevanceSubstitution::EvaluateRelevanceAsString() error DebuggableException: ") +
        e.what();
    Debug(line.c_str());
    return false;
  } catch (...) {
    Debug("RelevanceSubstitution::EvaluateRelevanceAsString() error.");
    return false;
  }
  return true;
}

bool RelevanceSubstitution::EvaluateRelevanceAsString(const UStringRef<UTF8>& expression,
                                                      StringGuardReceiver& receiver,
                                                      ConstData& typeName, TimeInterval& elapsed,
                                                      ExpressionMessageMaker& messages,
                                                      UpdateProcessTableFlagFunction prepare) {
  if (prepare != nullptr)
    prepare();
  bool coercing = false;
  try {
    const auto started = std::chrono::steady_clock::now();
    FeedExpression(receiver, expression);
    if (!receiver.Ok())
      throw ExpressionNotUnderstood();
    receiver.CloseExpression();
    elapsed = TimeInterval(std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::steady_clock::now() - started)
                               .count());
    if (!receiver.Ok() || !receiver.Started())
      throw ExpressionNotUnderstood();
    typeName = receiver.evaluator.PrecoercionTypeName();
    coercing = true;
    receiver.evaluator.Coerce("string", "string");
  } catch (...) {
    if (coercing)
      messages.HandleCoercionException();
    else
      messages.HandleParsingException();
    return false;
  }
  return true;
}

char** RelevanceSubstitution::ConvertToArgv(const UStringRef<UTF8>& commandLine) {
  const std::vector<std::string> arguments = SplitCommandLine(commandLine);
  if (!arguments.empty() && utf8ToLocalHook == nullptr)
    seams::UninstalledCall(seams::Seam::TranscodeFunctions);
  if (arguments.empty() || utf8ToLocalHook == nullptr)
    return nullptr;
  auto** argv = static_cast<char**>(std::calloc(arguments.size() + 1, sizeof(char*)));
  if (argv == nullptr)
    return nullptr;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(arguments[i].data());
    AutoUString<Local8Bit> local;
    bool ok = utf8ToLocalHook(UStringRef<UTF8>(b, b + arguments[i].size()), local,
                              "RelevanceSubstitution::ConvertToArgv");
    char* copy = ok ? static_cast<char*>(std::malloc(local.SizeInUnits() + 1)) : nullptr;
    if (copy == nullptr) {
      for (std::size_t j = 0; j < i; ++j)
        std::free(argv[j]);
      std::free(argv);
      return nullptr;
    }
    if (local.SizeInUnits() != 0)
      std::memcpy(copy, local.Ref().begin(), local.SizeInUnits());
    copy[local.SizeInUnits()] = '\0';
    argv[i] = copy;
  }
  return argv;
}

void RelevanceSubstitution::GetFirstArgument(AutoUString<UTF8>& out,
                                             const UStringRef<UTF8>& commandLine) {
  const std::vector<std::string> arguments = SplitCommandLine(commandLine);
  out = AutoUString<UTF8>();
  if (arguments.empty())
    return;
  const auto* b = reinterpret_cast<const std::uint8_t*>(arguments[0].data());
  out = MakeUString(UStringRef<UTF8>(b, b + arguments[0].size()));
}

std::vector<std::string> RelevanceSubstitution::CommandLineArguments(
    const UStringRef<UTF8>& commandLine) {
  return SplitCommandLine(commandLine);
}

}  // namespace orv::commands
