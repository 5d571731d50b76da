// Argument texts of action-script commands through relevance substitution, as a command
// handler substitutes them. The input is the text.
//
// Checks: nothing escapes; a text without "{" comes back unchanged; the same text with every
// "{" doubled (so that it holds no expression) always succeeds and gives the text back with
// single braces. Evaluations are cut short by the context's interrupter after a fixed number
// of checks, so a huge plural ends as a failed substitution instead of a time-out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "actions/commands/relevance_substitution.h"
#include "relevance/engine/evaluation_interface.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/inspector_expression.h"
#include "fuzz/relevance_budget_context.h"
#include "relevance/engine/inspector_interruption.h"

using namespace orv::commands;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

using fuzz::BudgetContext;

BudgetContext& Context() {
  static BudgetContext* context = [] {
    InstallGuardExpressionEngine();
    return new BudgetContext();
  }();
  return *context;
}

UStringRef<UTF8> Ref(const std::string& s) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

std::string Text(const AutoUString<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096)
    return 0;
  BudgetContext& context = Context();
  std::string text(reinterpret_cast<const char*>(data), size);

  context.Restart();
  AutoUString<UTF8> out;
  bool ok = RelevanceSubstitution::SubstituteStrings(Ref(text), out, &context, nullptr, nullptr);
  if (text.find('{') == std::string::npos && (!ok || Text(out) != text))
    std::abort();
  if (!ok && out.SizeInUnits() != 0)
    std::abort();

  std::string doubled;
  for (char c : text) {
    doubled += c;
    if (c == '{')
      doubled += '{';
  }
  AutoUString<UTF8> back;
  if (!RelevanceSubstitution::SubstituteStrings(Ref(doubled), back, &context, nullptr, nullptr) ||
      Text(back) != text)
    std::abort();
  return 0;
}
