#include "actions/commands/relevance_substitution.h"

#include <utility>

#include "actions/script/arg_parser.h"
#include "content/evaluation/background_evaluation_services.h"
#include "relevance/engine/evaluation_interface.h"
#include "relevance/engine/inspector_string.h"

namespace {

// Appends the string values of one expression; false when it cannot be evaluated.
bool AppendValues(const UStringRef<UTF8>& expression, AutoUString<UTF8>& out,
                  InspectorContext* context) {
  InspectorExpression* e = nullptr;
  bool ok = true;
  try {
    e = Create_New_Inspector_Expression(context);
    Add_Text_To_Inspector_Expression(e, expression);
    End_Text_Of_Inspector_Expression(e);
    Coerce_Inspector_Expression(e, "string", "string");
    for (const void* v = First_Value_Of_Inspector_Expression(e); v != nullptr;
         v = Next_Value_Of_Inspector_Expression(e)) {
      const inspector_string& s = *static_cast<const inspector_string*>(v);
      out += UStringRef<UTF8>(reinterpret_cast<const uint8_t*>(s.Begin()),
                              reinterpret_cast<const uint8_t*>(s.End()));
      if (Is_Inspector_Expression_Singular(e))
        break;
    }
  } catch (...) {
    ok = false;
  }
  Delete_Inspector_Expression(e);
  return ok;
}

}  // namespace

bool RelevanceSubstitution::SubstituteStrings(const UStringRef<UTF8>& text,
                                              AutoUString<UTF8>& result,
                                              InspectorContext* context,
                                              SetupTimerFunction setupTimer,
                                              UpdateProcessTableFlagFunction updateProcessTable) {
  AutoUString<UTF8> out;
  const uint8_t* p = text.begin();
  const uint8_t* end = p + text.SizeInUnits();
  bool evaluated = false;
  bool ok = true;
  while (ok && p < end) {
    if (*p != '{') {
      const uint8_t* run = p;
      while (p < end && *p != '{')
        ++p;
      out += UStringRef<UTF8>(run, p);
      continue;
    }
    if (p + 1 < end && p[1] == '{') {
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
      const uint8_t* run = p;
      while (p < end && *p != '}')
        ++p;
      expression += UStringRef<UTF8>(run, p);
    }
    if (!closed) {
      ok = false;
      break;
    }
    if (setupTimer != nullptr) {
      ContentEvaluationTimer timer = setupTimer();
      ok = AppendValues(expression.Ref(), out, context);
    } else {
      ok = AppendValues(expression.Ref(), out, context);
    }
    evaluated = true;
  }
  if (evaluated && updateProcessTable != nullptr)
    updateProcessTable();
  if (!ok) {
    result = AutoUString<UTF8>();
    return false;
  }
  result = std::move(out);
  return true;
}

std::vector<std::string> RelevanceSubstitution::ConvertToArgv(const UStringRef<UTF8>& commandLine) {
  std::vector<std::string> argv;
  ArgParser args(commandLine);
  for (;;) {
    UStringRef<UTF8> rest = args.Rest();
    const uint8_t* p = rest.begin();
    const uint8_t* e = p + rest.SizeInUnits();
    while (p < e && ArgParser::IsArgWhiteSpace(*p))
      ++p;
    if (p >= e)
      return argv;
    UStringRef<UTF8> arg = args.GetNextArg(false);
    argv.emplace_back(reinterpret_cast<const char*>(arg.begin()), arg.SizeInUnits());
  }
}
