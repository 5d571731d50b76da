#pragma once
// Test helper: one relevance expression end to end, through the plain-function interface
// exactly as the agent calls it (create, add the text in pieces, end, coerce to "string",
// first and next value, delete), answered as a line a table can hold:
//
//   "<type>: <v1> | <v2> ..."   the result type before coercion and the values as strings
//   "plural <type>: ..."        the same for a plural result (nothing after the colon when
//                               there is no value)
//   "error: <message>"          the sentence a user is shown for the error
//
// Example:
//   EXPECT_EQ(expression_test::Evaluate("1 + 1", {}), "integer: 2");
//   EXPECT_EQ(expression_test::Evaluate("1 + 1", {2}), "integer: 2");   // cut after "1 "

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "relevance/engine/engine_errors.h"
#include "relevance/engine/evaluation_interface.h"
#include "relevance/engine/expression_tree.h"
#include "relevance/engine/inspector_expression.h"
#include "relevance/engine/parser.h"
#include "relevance/types/inspector_string.h"

namespace expression_test {

inline std::string Text(ConstData d) {
  return std::string(d.begin(), d.end());
}

// The sentence a user is shown for the error that ended an evaluation.
inline std::string MessageOf(const std::exception& e) {
  ConstData parse = ParseErrorMessage(e);
  if (!parse.IsEmpty())
    return Text(parse);
  if (dynamic_cast<const ArgumentDoesNotExist*>(&e))
    return "Singular expression refers to nonexistent object.";
  if (dynamic_cast<const ArgumentNotUnique*>(&e))
    return "Singular expression refers to non-unique object.";
  if (dynamic_cast<const ValueNotConverted*>(&e))
    return "Could not convert value to required type.";
  if (dynamic_cast<const IncompatibleTypes*>(&e))
    return "Incompatible types.";
  if (dynamic_cast<const SingularExpressionRequired*>(&e))
    return "A singular expression is required.";
  if (dynamic_cast<const BooleanExpressionRequired*>(&e))
    return "A boolean expression is required.";
  if (dynamic_cast<const ItUsedWithoutWhose*>(&e))
    return "\"It\" used outside of \"whose\" clause.";
  if (auto* o = dynamic_cast<const OperationNotDefined*>(&e))
    return "The operator \"" + Text(o->Name()) + "\" is not defined.";
  if (auto* b = dynamic_cast<const InspectorBlacklisted*>(&e))
    return "The inspector '" + b->Name() + "' is blacklisted.";
  if (auto* c = dynamic_cast<const ConversionHasWrongType*>(&e))
    return "The conversion \"as " + Text(c->CastName()) + "\" does not produce the required type.";
  if (auto* u = dynamic_cast<const UserDefinedInspectionError*>(&e))
    return "User-defined error: " + Text(u->Message());
  return std::string("unexpected exception ") + e.what();
}

// The answer for text given in the pieces that cuts mark (byte offsets, ascending). The
// engine must be installed (InstallGuardExpressionEngine).
inline std::string Evaluate(const std::string& text, const std::vector<std::size_t>& cuts) {
  static struct Context : InspectorContext {
  } context;
  InspectorExpression* e = Create_New_Inspector_Expression(&context);
  std::string answer;
  try {
    const std::uint8_t* p = reinterpret_cast<const std::uint8_t*>(text.data());
    std::size_t from = 0;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
      std::size_t to = i < cuts.size() ? cuts[i] : text.size();
      Add_Text_To_Inspector_Expression(e, UStringRef<UTF8>(p + from, p + to));
      from = to;
    }
    End_Text_Of_Inspector_Expression(e);
    ConstData type;
    Precoercion_Type_Name_Of_Inspector_Expression(e, &type);
    bool plural = Is_Inspector_Expression_Plural(e);
    answer = (plural ? "plural " : "") + Text(type) + ":";
    Coerce_Inspector_Expression(e, "string", "string");
    std::string values;
    for (const void* v = First_Value_Of_Inspector_Expression(e); v != nullptr;
         v = Next_Value_Of_Inspector_Expression(e)) {
      const inspector_string& s = *static_cast<const inspector_string*>(v);
      values += (values.empty() ? " " : " | ") + std::string(s.Begin(), s.End());
    }
    answer += values;
  } catch (const std::exception& error) {
    answer = "error: " + MessageOf(error);
  }
  Delete_Inspector_Expression(e);
  return answer;
}

}  // namespace expression_test
