// Relevance text through the evaluation interface, as the agent drives it: create, add the
// text in pieces, end, ask the types, coerce to "string", first and next value, delete.
//
// The input is the expression text. It is evaluated three times: in one piece, in the pieces
// of a cut plan taken from the input, and one byte at a time (on the same object after
// Reset). The three answers (types and values, or the class and text of the error) must be
// the same.
//
// A long evaluation is ended by the context's interrupter after a fixed number of checks,
// the same number in each run, so that a plural over a huge range ends as the same
// interruption every time instead of as a time-out.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/relevance_budget_context.h"
#include "relevance/engine/evaluation_interface.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/inspector_expression.h"
#include "relevance/engine/inspector_interruption.h"
#include "relevance/engine/inspector_string.h"

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

using fuzz::BudgetContext;

constexpr unsigned kMaxValues = 200;

std::string Text(ConstData d) {
  return std::string(d.begin(), d.end());
}

// The answer for the text in the pieces of cuts, on expression e (new or just reset).
std::string Evaluate(InspectorExpression* e, BudgetContext& context, const std::uint8_t* data,
                     std::size_t size, const std::vector<std::size_t>& cuts) {
  std::string answer;
  try {
    fuzz::ForEachPiece(data, size, cuts, [&](const std::uint8_t* from, const std::uint8_t* to) {
      Add_Text_To_Inspector_Expression(e, UStringRef<UTF8>(from, to));
    });
    End_Text_Of_Inspector_Expression(e);
    ConstData type;
    Precoercion_Type_Name_Of_Inspector_Expression(e, &type);
    answer += Is_Inspector_Expression_Singular(e) ? "singular " : "";
    answer += Is_Inspector_Expression_Plural(e) ? "plural " : "";
    answer += Text(type) + ":";
    Coerce_Inspector_Expression(e, "string", "string");
    Type_Name_Of_Inspector_Expression(e, &type);
    answer += Text(type) + ":";
    // The budget counts from the first value, whatever the parse asked of the interrupter.
    context.Restart();
    unsigned n = 0;
    for (const void* v = First_Value_Of_Inspector_Expression(e); v != nullptr && n < kMaxValues;
         v = Next_Value_Of_Inspector_Expression(e), ++n) {
      const inspector_string& s = *static_cast<const inspector_string*>(v);
      answer += " | " + std::string(s.Begin(), s.End());
    }
  } catch (const std::exception& error) {
    answer += fuzz::Outcome(error);
  }
  return answer;
}

BudgetContext& Context() {
  static BudgetContext* context = [] {
    InstallGuardExpressionEngine();
    return new BudgetContext;
  }();
  return *context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  BudgetContext& context = Context();

  InspectorExpression* whole = Create_New_Inspector_Expression(&context);
  std::string inOnePiece = Evaluate(whole, context, data, size, {});

  InspectorExpression* cut = Create_New_Inspector_Expression(&context);
  std::string inPieces = Evaluate(cut, context, data, size, fuzz::CutsFor(data, size));
  Delete_Inspector_Expression(cut);
  fuzz::CheckEqual(inOnePiece, inPieces, "relevance: pieces answer otherwise than the whole");

  Reset_Inspector_Expression(whole);
  std::string byBytes = Evaluate(whole, context, data, size, fuzz::EveryByte(size));
  Delete_Inspector_Expression(whole);
  fuzz::CheckEqual(inOnePiece, byBytes, "relevance: bytes after Reset answer otherwise");
  return 0;
}
