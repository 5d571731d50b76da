#pragma once
// EvaluateString: one relevance expression evaluated in an inspector context, its values
// converted to a requested type and then to "string", each returned as UTF-8 text.
//
// - A result already of the requested type is only converted to "string"; otherwise it is
//   cast to the requested type, and when that cast does not exist, through "string" first.
// - values holds the text of each value in the order of evaluation (none is not a failure);
//   plural tells whether the expression is a list; fingerprint is what the evaluation
//   depended on, starting from all words 0.
// - Every failure of parsing, conversion or evaluation (an interruption by the context's
//   time-out included) raises RelevanceStringEvaluationError whose text is the sentence the
//   expression messages give for it; no partial result is returned.
//
// Threads: the thread that owns the context; the expression engine must be installed.
//
// Example:
//   EvaluateString_Result r = EvaluateString(&context, U8("(\"a\"; \"b\")"), "html");
//   // r.values == {"a", "b"}, r.plural == true

#include <vector>

#include "foundation/base/errors/exception_pl.h"
#include "foundation/base/text/ustring.h"
#include "relevance/engine/evaluation_interface.h"

namespace orv::relevance_engine {
class InspectorContext;
}  // namespace orv::relevance_engine

namespace orv::agent_ui {

class RelevanceStringEvaluationError : public base::ExceptionPL {
 public:
  explicit RelevanceStringEvaluationError(const base::UStringRef<base::UTF8>& text)
      : ExceptionPL(text) {}
};

struct EvaluateString_Result {
  std::vector<base::CopiedUString<base::UTF8>> values;
  bool plural = false;
  relevance_engine::InspectionFingerprint fingerprint;
};

EvaluateString_Result EvaluateString(relevance_engine::InspectorContext* context,
                                     const base::UStringRef<base::UTF8>& text,
                                     const char* typeName);

}  // namespace orv::agent_ui
